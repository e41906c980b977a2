/*
 * Keeps a tab index within range, passes its changes to bound tab bars through the changed signal,
 * and lets widgets find a controller through a property on one of their ancestors.
 */
#include "engine/tab_controller.h"

#include <QTabBar>
#include <QVariant>
#include <QWidget>

namespace nestova {

namespace {
constexpr const char *kControllerProperty = "_nestova_tabController";
}

// The start index is clamped, not refused: length 3 with index 7 starts at 2.
TabController::TabController(int length, int initialIndex, QObject *parent)
    : QObject(parent), m_length(qMax(0, length)), m_index(m_length == 0 ? 0 : qBound(0, initialIndex, m_length - 1))
{
}

void TabController::setIndex(int index)
{
    // Ignoring an equal index also ends the round trip with a bound bar, which reports back the
    // index it was just given.
    if (index < 0 || index >= m_length || index == m_index)
        return;
    m_index = index;
    Q_EMIT changed(index);
}

void TabController::provide(QWidget *scope, TabController *controller)
{
    // The QPointer turns null when the controller is deleted; the scope does not own it.
    if (scope)
        scope->setProperty(kControllerProperty, QVariant::fromValue(QPointer<QObject>(controller)));
}

TabController *TabController::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(kControllerProperty);
        if (value.isValid())
            // A controller that is gone counts as none, and does not hide one further up.
            if (auto *controller = qobject_cast<TabController *>(value.value<QPointer<QObject>>().data()))
                return controller;
    }
    return nullptr;
}

void TabController::bindTabBar(QTabBar *tabBar)
{
    if (!tabBar)
        return;
    // Set before connecting, so the controller's index wins over the bar's.
    if (tabBar->currentIndex() != m_index)
        tabBar->setCurrentIndex(m_index);
    connect(tabBar, &QTabBar::currentChanged, this, &TabController::setIndex);
    connect(this, &TabController::changed, tabBar, [tabBar](int index) {
        if (tabBar->currentIndex() != index)
            tabBar->setCurrentIndex(index);
    });
}

} // namespace nestova
