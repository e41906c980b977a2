/*
 * Ties the ticker mode of one page to the selected tab of the controller above it. Construction, a
 * parent change and a show event all lead to bindController(), which moves the signal connection
 * to the controller it finds and then calls apply(). After that, the controller's changed signal
 * calls apply() directly.
 */
#include "app/widgets/active_tab_heroes.h"

#include <QEvent>
#include <QVBoxLayout>

#include "engine/tab_controller.h"
#include "engine/ticker_mode.h"

namespace nestova {

ActiveTabHeroes::ActiveTabHeroes(int index, QWidget *child, QWidget *parent)
    : QWidget(parent), m_index(index), m_child(child)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
    bindController();
}

bool ActiveTabHeroes::isActive() const
{
    // Also true once a bound controller is destroyed, because the QPointer then reads as null.
    return !m_controller || m_controller->index() == m_index;
}

bool ActiveTabHeroes::event(QEvent *event)
{
    // The controller belongs to the view above, which a page usually joins after it was made.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        bindController();
    return QWidget::event(event);
}

void ActiveTabHeroes::bindController()
{
    TabController *found = TabController::of(parentWidget());
    if (found != m_controller) {
        disconnect(m_listener);
        m_controller = found;
        if (found)
            m_listener = connect(found, &TabController::changed, this, &ActiveTabHeroes::apply);
    }
    apply();
}

void ActiveTabHeroes::apply()
{
    const bool active = isActive();
    TickerMode::set(this, active, active);
    update();
}

} // namespace nestova
