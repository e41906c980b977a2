#pragma once

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "engine/click_mark.h"
#include "engine/engine_export.h"

namespace nestova {

class SnackBarHost;

// How a modal route (dialog or bottom sheet) shows.
struct ModalOptions {
    // Tapping the scrim or pressing Escape closes the route with no value.
    bool dismissible = true;
    // Bottom sheets: the sheet's height as a fraction of the view (0 = its content's height,
    // at most 9/16 of the view).
    double heightFraction = 0;
    // Bottom sheets: the widest the sheet gets (0 = the theme's bottom-sheet width).
    int maxWidth = 0;
};

// The stack of pages of the app's view, with awaited results. Pages fill the view; dialogs and
// bottom sheets are modal routes on the same stack, drawn over the page below them with a scrim.
// A route's result is the value it is popped with, or an invalid QVariant when it is closed
// without one (dismissed). When the navigator goes away with routes still on it, their awaiters
// do not resume: each awaited task ends with Cancelled (engine/async/cancelled.h), which ends the
// coroutines awaiting it and which the detached runner takes as a quiet end.
class NESTOVA_ENGINE_EXPORT Navigator : public QWidget {
    Q_OBJECT
public:
    enum class RouteKind { Page, Dialog, Sheet };
    using RouteBuilder = std::function<QWidget *(const QVariant &arguments)>;
    // Builds the page of a route name that no builder was registered for; null for none.
    using RouteGenerator = std::function<QWidget *(const QString &name, const QVariant &arguments)>;
    // A guard says whether a user's back action may pop its page (asked by maybePop only).
    using PopGuard = std::function<QCoro::Task<bool>()>;

    explicit Navigator(QWidget *parent = nullptr);
    ~Navigator() override;

    // The navigator that shows `context` (its nearest ancestor navigator), or the outermost one
    // when `root` is set; null outside any navigator.
    static Navigator *of(const QWidget *context, bool root = false);
    // Whether `context` still belongs to a route of its navigator (false once its route was
    // popped or when it lies outside every navigator).
    static bool isShown(const QWidget *context);

    // Shows `page` on top and completes with the value it is popped with. The navigator owns
    // the page from now on and deletes it after it is popped.
    QCoro::Task<QVariant> push(QWidget *page, const QString &name = {});
    // Pushes the page that the route `name` builds from `arguments` (the registered builder, else
    // the route generator); throws std::invalid_argument when neither gives a page.
    QCoro::Task<QVariant> pushNamed(const QString &name, const QVariant &arguments = {});
    // Replaces the top page with `page`: the old one completes with `result`.
    QCoro::Task<QVariant> pushReplacement(QWidget *page, const QString &name = {}, const QVariant &result = {});
    // Replaces the top page with the page of the route `name` (built as pushNamed builds it).
    QCoro::Task<QVariant> pushReplacementNamed(const QString &name, const QVariant &arguments = {});
    void registerRoute(const QString &name, RouteBuilder builder);
    void setRouteGenerator(RouteGenerator generator);

    QCoro::Task<QVariant> showDialog(QWidget *content, ModalOptions options = {});
    QCoro::Task<QVariant> showBottomSheet(QWidget *content, ModalOptions options = {});

    // Pops the top route with `value`. False (and nothing happens) when only the first page is left.
    // Programmatic pops do not ask the guards.
    bool pop(const QVariant &value = {});
    // A user's back action: asks the top page's guard first; true when the route was popped.
    QCoro::Task<bool> maybePop(QVariant value = {});
    // Closes the route of `context` (wherever it is in the stack) with `value`.
    bool popRoute(const QWidget *context, const QVariant &value = {});
    // Pops until the first page is on top.
    void popToFirst();
    bool canPop() const { return m_routes.size() > 1; }

    void setPopGuard(QWidget *page, PopGuard guard);
    void setPopGuard(QWidget *page, std::function<bool()> guard);
    // The page's own question before a user's back action leaves it (a form asking whether to
    // throw away what was typed): asked by maybePop after the route's guard allowed the pop; a
    // false answer keeps the page. It lives on the page, so a page may set it while it is built,
    // before any route holds it; an empty question removes it.
    static void setLeaveQuestion(QWidget *page, PopGuard question);

    // Whether `context` lies in the top route (nothing, not even a dialog, above it).
    bool isTopRoute(const QWidget *context) const;
    int depth() const { return int(m_routes.size()); }
    QWidget *topRoute() const;
    QString topRouteName() const;
    RouteKind topRouteKind() const;

    SnackBarHost *snackBars() const { return m_snackBars; }

Q_SIGNALS:
    void routesChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Under a modal route, Tab and Backtab cycle through that route's controls only.
    bool focusNextPrevChild(bool next) override;

private:
    struct Route;
    QCoro::Task<QVariant> pushRoute(std::shared_ptr<Route> route);
    QWidget *buildNamed(const QString &name, const QVariant &arguments);
    std::shared_ptr<Route> makeRoute(QWidget *content, RouteKind kind, const QString &name, ModalOptions options);
    void removeAt(size_t index, const QVariant &value);
    int routeIndexOf(const QWidget *context) const;
    void layoutRoutes();
    void layoutModal(Route &route);
    static bool isBackKey(const QKeyEvent *event);
    // The navigator that a back key sent to `receiver` pops a page of; null when there is none
    // or a dialog or sheet is open on the way.
    static Navigator *backTarget(const QWidget *receiver);
    // The outermost modal route above the last page: the one snack bars sit under.
    QWidget *lowestModal() const;
    // The route now on top remembers the last press, to refuse the rest of its double-click.
    void armAgainstStaleClick();
    // Whether a mouse event to `receiver` belongs to a double-click begun before its route came on top.
    bool takeStaleClick(const QWidget *receiver, QMouseEvent *event);
    friend class SnackBarHost;

    std::vector<std::shared_ptr<Route>> m_routes;
    QHash<QString, RouteBuilder> m_builders;
    RouteGenerator m_generator;
    SnackBarHost *m_snackBars = nullptr;
    ClickMark m_lastPress; // the last mouse press the application delivered
    bool m_closing = false; // being destroyed: routes opened now end at once with Cancelled
};

// Shorthands on the root navigator of `context`; they complete at once with no value when
// `context` is outside every navigator.
NESTOVA_ENGINE_EXPORT QCoro::Task<QVariant> showDialog(const QWidget *context, QWidget *content, ModalOptions options = {});
NESTOVA_ENGINE_EXPORT QCoro::Task<QVariant> showBottomSheet(const QWidget *context, QWidget *content,
                                                            ModalOptions options = {});

} // namespace nestova
