#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "engine/engine_export.h"

namespace nestova {

// Whether the animations ("tickers") and the shared-element ("hero") transitions inside a widget
// may run. A widget can be made a scope that switches either off for everything below it; a
// widget's mode is on only while no scope above it (itself included) switches it off, so scopes
// nest: a tab inside a page that is not shown stays off whatever its own scope says.
//
// Widgets that animate ask `tickersEnabled` when they would start, and follow the changes through
// a `TickerModeWatcher`.
class NESTOVA_ENGINE_EXPORT TickerMode {
public:
    // Makes `scope` switch its subtree's tickers and heroes on or off; every widget below whose
    // mode changed is told with a `changeEventType` event (the scope itself included).
    static void set(QWidget *scope, bool tickers, bool heroes);
    static bool tickersEnabled(const QWidget *widget);
    static bool heroesEnabled(const QWidget *widget);
    // The event sent to the widgets of a subtree whose mode changed.
    static QEvent::Type changeEventType();
};

// Follows the ticker mode of one widget: `changed` fires when it turns on or off, whether its
// scope switched or the widget moved under another scope (checked when it is reparented or
// shown).
class NESTOVA_ENGINE_EXPORT TickerModeWatcher : public QObject {
    Q_OBJECT
public:
    explicit TickerModeWatcher(QWidget *widget);

    bool tickersEnabled() const { return m_enabled; }

Q_SIGNALS:
    void changed(bool tickersEnabled);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void recheck();

    QPointer<QWidget> m_widget;
    bool m_enabled;
};

} // namespace nestova
