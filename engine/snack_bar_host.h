#pragma once

#include <QObject>
#include <QPointer>
#include <QRgb>
#include <QRect>
#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "engine/engine_export.h"

class QFrame;
class QWidget;

namespace nestova {

class ClockTimer;

// A short message at the bottom of the view, with an optional action.
struct SnackBar {
    QString text;
    std::chrono::milliseconds duration{4000};
    QString actionLabel;
    std::function<void()> action;
    std::optional<QRgb> background; // the theme's snack-bar colour when unset
    // The bar's width for the view's width; the default width when unset.
    std::function<int(int viewWidth)> width;
    // A Material icon (its ligature name) before the text, 18 px in white; none when empty.
    QString icon;
    // The text on one line, cut with an ellipsis.
    bool singleLine = false;
    // The corners' radius; the theme's when unset.
    std::optional<int> cornerRadius;
};

// Shows snack bars over a view one at a time: a bar asked for while another shows waits for it.
// Each bar closes after its duration (on the app's Clock), when its action is chosen, or when
// hidden by code.
class NESTOVA_ENGINE_EXPORT SnackBarHost : public QObject {
    Q_OBJECT
public:
    explicit SnackBarHost(QWidget *view);
    ~SnackBarHost() override;

    void show(SnackBar bar);
    // Closes the shown bar at once; the next waiting one follows.
    void hideCurrent();
    // Closes the shown bar and drops the waiting ones.
    void clear();

    bool isShowing() const { return m_current != nullptr; }
    QString currentText() const;
    int waitingCount() const { return int(m_queue.size()); }
    QWidget *currentWidget() const;
    // Where the shown bar is, in the view's coordinates; empty while none shows.
    QRect currentGeometry() const;
    QWidget *view() const { return m_view; }
    // Places the shown bar at the bottom of the view (called when the view resizes).
    void relayout();

Q_SIGNALS:
    void shown(const QString &text);
    void hidden(const QString &text);
    // The shown bar appeared, moved or went away: floating controls move out of its way.
    void geometryChanged();

private:
    void showNext();

    QWidget *m_view;
    std::deque<SnackBar> m_queue;
    std::unique_ptr<SnackBar> m_current;
    QPointer<QFrame> m_widget;
    std::unique_ptr<ClockTimer> m_timer;
};

// Shows `bar` on the root navigator of `context`; nothing when `context` is outside every navigator.
NESTOVA_ENGINE_EXPORT void showSnackBar(const QWidget *context, SnackBar bar);

} // namespace nestova
