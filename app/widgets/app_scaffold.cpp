/*
 * Lays out a page as a vertical stack of app bar, stretching body and bottom bar, with the
 * floating button kept outside the layout and positioned by hand. placeFab() therefore runs again
 * on resizes, layout requests and snack bar geometry changes. A parent change derives the polished
 * theme anew and, like a show event, looks up the snack bar host again. Setting the app bar or the
 * body also ties the body's scrolling to the bar.
 */
#include "app/widgets/app_scaffold.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/config/polish_campus_theme.h"
#include "engine/app_bar.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {
constexpr int kFabMargin = 16;

// The old widget leaves the layout at once but is deleted only later, from the event loop, so a
// replacement made inside one of its own signal handlers does not destroy it mid-call. A null
// widget just empties the slot.
void replaceIn(QVBoxLayout *layout, QPointer<QWidget> &slot, QWidget *widget, int index, int stretch)
{
    if (slot) {
        layout->removeWidget(slot);
        slot->deleteLater();
    }
    slot = widget;
    if (widget)
        layout->insertWidget(index, widget, stretch);
}
} // namespace

AppScaffold::AppScaffold(QWidget *body, QWidget *parent) : QWidget(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    if (body)
        setBody(body);
    connect(&ThemeScope::notifier(), &ThemeScope::appThemeChanged, this, &AppScaffold::applyPolishedTheme);
    applyPolishedTheme();
}

void AppScaffold::setAppBar(AppBar *appBar)
{
    // replaceIn() needs a QPointer<QWidget>, which a QPointer<AppBar> cannot bind to, so a copy
    // goes in and the member is updated afterwards.
    QPointer<QWidget> slot = m_appBar.data();
    replaceIn(m_layout, slot, appBar, 0, 0);
    m_appBar = appBar;
    watchScrolling();
}

void AppScaffold::setBody(QWidget *body)
{
    replaceIn(m_layout, m_body, body, m_appBar ? 1 : 0, 1);
    watchScrolling();
}

// The bar goes last: -1 appends after the old bar is taken out (the count before that would
// point past the end).
void AppScaffold::setBottomNavigationBar(QWidget *bar) { replaceIn(m_layout, m_bottomBar, bar, -1, 0); }

void AppScaffold::setFloatingActionButton(QWidget *button)
{
    if (m_fab)
        m_fab->deleteLater();
    m_fab = button;
    if (button) {
        // Changing a widget's parent hides it, hence the explicit show().
        button->setParent(this);
        button->show();
        placeFab();
    }
}

void AppScaffold::setBackgroundColor(std::optional<QRgb> color)
{
    m_background = color;
    update();
}

QRgb AppScaffold::backgroundColor() const
{
    return m_background ? *m_background : ThemeScope::of(this).scaffoldBackground;
}

bool AppScaffold::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange)
        applyPolishedTheme();
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        watchSnackBars();
    if (event->type() == QEvent::LayoutRequest)
        placeFab();
    return QWidget::event(event);
}

void AppScaffold::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(backgroundColor()));
}

void AppScaffold::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeFab();
}

void AppScaffold::applyPolishedTheme()
{
    // The theme in force around the scaffold, not the one it put in place itself.
    const MaterialTheme around = parentWidget() ? ThemeScope::of(parentWidget()) : ThemeScope::appTheme();
    const MaterialTheme polished = polishCampusTheme(around);
    if (polished == around) {
        // Only a theme put here earlier is removed, so that the surrounding one applies again.
        if (ThemeScope::holdsTheme(this))
            ThemeScope::clear(this);
    } else {
        ThemeScope::put(this, polished);
    }
    update();
}

void AppScaffold::placeFab()
{
    if (!m_fab)
        return;
    const QSize size = m_fab->sizeHint().expandedTo(m_fab->minimumSize());
    const int bottom = m_bottomBar ? m_bottomBar->height() : 0;
    // For a 400 by 600 page, a 56 by 56 button and a bottom bar 80 high, the button lands at x
    // 328, y 448.
    QRect place(width() - size.width() - kFabMargin, height() - bottom - size.height() - kFabMargin, size.width(),
                size.height());
    // A snack bar that would cover the button lifts it above the bar.
    const QRect bar = m_snackBars ? m_snackBars->currentGeometry() : QRect();
    // mapFrom() requires the view to be an ancestor of this widget, so this test must come first.
    if (!bar.isEmpty() && m_snackBars->view() && m_snackBars->view()->isAncestorOf(this)) {
        const QRect barHere(mapFrom(m_snackBars->view(), bar.topLeft()), bar.size());
        // Continuing the example, the button's last row is 503, so a bar below it starting at row
        // 500 overlaps and moves that last row to 484.
        if (place.intersects(barHere))
            place.moveBottom(barHere.top() - kFabMargin);
    }
    m_fab->setGeometry(place);
    m_fab->raise();
}

void AppScaffold::watchSnackBars()
{
    Navigator *navigator = Navigator::of(this, true);
    SnackBarHost *host = navigator ? navigator->snackBars() : nullptr;
    if (host == m_snackBars)
        return;
    disconnect(m_snackBarConnection);
    m_snackBars = host;
    if (host)
        m_snackBarConnection = connect(host, &SnackBarHost::geometryChanged, this, &AppScaffold::placeFab);
    placeFab();
}

// Called by both setters because either part may arrive first. The scroll area must already be
// inside the body at that moment, as the search is not repeated when children are added.
void AppScaffold::watchScrolling()
{
    if (!m_appBar || !m_body)
        return;
    auto *area = qobject_cast<QAbstractScrollArea *>(m_body.data());
    if (!area)
        area = m_body->findChild<QAbstractScrollArea *>();
    if (!area)
        return;
    QScrollBar *bar = area->verticalScrollBar();
    // With the app bar as context object, the connection ends when that bar is destroyed.
    connect(bar, &QScrollBar::valueChanged, m_appBar, [appBar = m_appBar, bar](int value) {
        if (appBar)
            appBar->setScrolledUnder(value > bar->minimum());
    });
}

} // namespace nestova
