/*
 * Keeps a scope's two switches as dynamic properties on the scope widget and works out a widget's
 * effective mode by walking up its parents whenever it is asked, so no separate tree of scopes is
 * needed. Setting a scope sends an event through its whole subtree. A watcher filters the events
 * of its widget, asks again, and emits only when the answer differs from the one it holds.
 */
#include "engine/ticker_mode.h"

#include <QCoreApplication>
#include <QVariant>

namespace nestova {

namespace {

constexpr const char *kTickersProperty = "_nestova_tickers";
constexpr const char *kHeroesProperty = "_nestova_heroes";

bool enabledBy(const QWidget *widget, const char *property)
{
    // A widget without the property has no say and is passed over, so with no scope on the way up,
    // or for a null widget, the answer is true.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(property);
        if (value.isValid() && !value.toBool())
            return false;
    }
    return true;
}

} // namespace

QEvent::Type TickerMode::changeEventType()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

void TickerMode::set(QWidget *scope, bool tickers, bool heroes)
{
    if (!scope)
        return;
    const QVariant oldTickers = scope->property(kTickersProperty);
    const QVariant oldHeroes = scope->property(kHeroesProperty);
    // A scope set for the first time goes on even with both values true, since its properties are
    // still invalid.
    if (oldTickers.isValid() && oldTickers.toBool() == tickers && oldHeroes.isValid() && oldHeroes.toBool() == heroes)
        return;
    scope->setProperty(kTickersProperty, tickers);
    scope->setProperty(kHeroesProperty, heroes);
    // Everything below hears of it; a watcher compares with what it last saw, so a widget whose
    // effective mode stayed the same (a scope above still switches it off) changes nothing.
    QList<QWidget *> widgets{scope};
    widgets += scope->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        QEvent event(changeEventType());
        QCoreApplication::sendEvent(widget, &event);
    }
}

bool TickerMode::tickersEnabled(const QWidget *widget)
{
    return enabledBy(widget, kTickersProperty);
}

bool TickerMode::heroesEnabled(const QWidget *widget)
{
    return enabledBy(widget, kHeroesProperty);
}

TickerModeWatcher::TickerModeWatcher(QWidget *widget)
    : QObject(widget), m_widget(widget), m_enabled(TickerMode::tickersEnabled(widget))
{
    if (widget)
        widget->installEventFilter(this);
}

bool TickerModeWatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_widget &&
        (event->type() == TickerMode::changeEventType() || event->type() == QEvent::ParentChange ||
         event->type() == QEvent::Show))
        recheck();
    // The event is only observed; the widget still receives it.
    return QObject::eventFilter(watched, event);
}

void TickerModeWatcher::recheck()
{
    const bool enabled = TickerMode::tickersEnabled(m_widget);
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    Q_EMIT changed(enabled);
}

} // namespace nestova
