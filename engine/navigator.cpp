#include "engine/navigator.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QPushButton>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <coroutine>
#include <stdexcept>
#include <utility>

#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/click_mark.h"
#include "engine/hero_flight.h"
#include "engine/snack_bar_host.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

// The outcome of one route, and the coroutine waiting for it.
struct RouteResult {
    QVariant value;
    bool finished = false;
    bool cancelled = false; // the navigator went away with the route still on it
    std::coroutine_handle<> waiting;

    // Popped or dismissed: the awaiter resumes from the event loop, after whatever closed the
    // route has returned.
    static void finish(const std::shared_ptr<RouteResult> &result, const QVariant &value)
    {
        if (result->finished)
            return;
        result->value = value;
        result->finished = true;
        if (result->waiting) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [result] {
                    if (auto waiting = std::exchange(result->waiting, {}))
                        waiting.resume();
                },
                Qt::QueuedConnection);
        }
    }

    // The navigator is going: the awaiter resumes now, while the navigator and its pages still
    // stand, and ends with Cancelled; nothing is left for an event loop that may not run again.
    static void cancel(const std::shared_ptr<RouteResult> &result)
    {
        if (result->finished)
            return;
        result->cancelled = true;
        result->finished = true;
        if (auto waiting = std::exchange(result->waiting, {}))
            waiting.resume();
    }
};

struct RouteWait {
    std::shared_ptr<RouteResult> result;

    bool await_ready() const noexcept { return result->finished; }
    void await_suspend(std::coroutine_handle<> waiting) noexcept { result->waiting = waiting; }
    QVariant await_resume() const
    {
        if (result->cancelled)
            throw Cancelled();
        return result->value;
    }
};

QCoro::Task<QVariant> awaitResult(std::shared_ptr<RouteResult> result)
{
    RouteWait wait{std::move(result)};
    co_return co_await wait;
}

QCoro::Task<QVariant> noResult() { co_return QVariant(); }

// The scrim under a dialog or sheet; a press on it (outside the route's frame) dismisses the route.
class ModalBarrier : public QWidget {
public:
    ModalBarrier(QWidget *parent, std::function<void()> onDismiss) : QWidget(parent), m_onDismiss(std::move(onDismiss))
    {
        setAttribute(Qt::WA_NoSystemBackground);
    }

    void setSurface(QWidget *surface) { m_surface = surface; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor scrim = QColor::fromRgba(ThemeScope::of(this).scheme.scrim);
        scrim.setAlphaF(0.45);
        painter.fillRect(rect(), scrim);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        // A press on the surface's own blank area (or on a label in it) comes up to the barrier
        // too: only the scrim around the surface dismisses.
        if (m_surface && m_surface->isVisible() && m_surface->geometry().contains(event->position().toPoint()))
            return;
        if (m_onDismiss)
            m_onDismiss();
    }

private:
    std::function<void()> m_onDismiss;
    QPointer<QWidget> m_surface;
};

// The leave question of a page, kept as a child of the page.
class LeaveQuestion : public QObject {
public:
    LeaveQuestion(QWidget *page, Navigator::PopGuard question) : QObject(page), ask(std::move(question)) {}
    Navigator::PopGuard ask;
};

LeaveQuestion *leaveQuestionOf(const QWidget *page)
{
    if (!page)
        return nullptr;
    for (QObject *child : page->children())
        if (auto *question = dynamic_cast<LeaveQuestion *>(child))
            return question;
    return nullptr;
}

bool contains(const QWidget *container, const QWidget *widget)
{
    return container && widget && (container == widget || container->isAncestorOf(widget));
}

} // namespace

struct Navigator::Route {
    RouteKind kind = RouteKind::Page;
    QString name;
    QPointer<QWidget> content;
    QPointer<QWidget> container; // the page itself, or the barrier holding a modal's frame
    QPointer<QFrame> frame;      // modal routes: the dialog or sheet surface
    ModalOptions options;
    PopGuard guard;
    std::shared_ptr<RouteResult> result = std::make_shared<RouteResult>();
    // The last press before the route came on top: the second press of a double-click begun
    // there, with its double-click and release, is not the route's (see takeStaleClick).
    ClickMark staleClick;
    bool swallowing = false; // a stale press was taken; its double-click and release go too
};

Navigator::Navigator(QWidget *parent) : QWidget(parent), m_snackBars(new SnackBarHost(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setProperty("role", "page");
    setAttribute(Qt::WA_StyledBackground);
    // Back keys are looked at on their way to the focused control (see eventFilter).
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

Navigator::~Navigator()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
    // Nobody resumes after awaiting a route of a navigator that is gone: each awaiter ends with
    // Cancelled, the top route's first, while the pages still stand (they go with this widget).
    m_closing = true;
    auto routes = std::move(m_routes);
    m_routes.clear();
    for (auto it = routes.rbegin(); it != routes.rend(); ++it)
        RouteResult::cancel((*it)->result);
}

Navigator *Navigator::of(const QWidget *context, bool root)
{
    Navigator *found = nullptr;
    for (QWidget *w = const_cast<QWidget *>(context); w; w = w->parentWidget()) {
        if (auto *navigator = qobject_cast<Navigator *>(w)) {
            found = navigator;
            if (!root)
                break;
        }
    }
    return found;
}

bool Navigator::isShown(const QWidget *context)
{
    if (!context)
        return false;
    // A navigator nested in a page is shown while that page is.
    for (const QWidget *w = context; w;) {
        Navigator *navigator = of(w);
        if (!navigator)
            return false;
        if (navigator->routeIndexOf(w) < 0)
            return false;
        w = navigator->parentWidget();
        if (!of(w))
            return true;
    }
    return true;
}

std::shared_ptr<Navigator::Route> Navigator::makeRoute(QWidget *content, RouteKind kind, const QString &name,
                                                       ModalOptions options)
{
    auto route = std::make_shared<Route>();
    route->kind = kind;
    route->name = name;
    route->content = content;
    route->options = options;
    if (kind == RouteKind::Page) {
        content->setParent(this);
        route->container = content;
        return route;
    }
    std::weak_ptr<RouteResult> weak = route->result;
    auto *barrier = new ModalBarrier(this, [this, weak, dismissible = options.dismissible] {
        if (!dismissible)
            return;
        auto result = weak.lock();
        for (size_t i = 0; result && i < m_routes.size(); ++i) {
            if (m_routes[i]->result == result) {
                removeAt(i, QVariant());
                return;
            }
        }
    });
    auto *frame = new QFrame(barrier);
    barrier->setSurface(frame);
    frame->setProperty("role", kind == RouteKind::Dialog ? "dialog" : "sheet");
    frame->setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (kind == RouteKind::Sheet && ThemeScope::of(this).bottomSheet.showDragHandle) {
        auto *handle = new QFrame(frame);
        handle->setProperty("role", "dragHandle");
        handle->setAttribute(Qt::WA_StyledBackground);
        layout->addSpacing(14);
        layout->addWidget(handle, 0, Qt::AlignHCenter);
        layout->addSpacing(8);
    } else if (kind == RouteKind::Sheet) {
        layout->addSpacing(20);
    }
    layout->addWidget(content);
    route->container = barrier;
    route->frame = frame;
    return route;
}

QCoro::Task<QVariant> Navigator::pushRoute(std::shared_ptr<Route> route)
{
    auto result = route->result;
    if (m_closing) {
        // A route opened while the navigator goes away (by code that caught its awaiter's end)
        // never shows; its content goes with the navigator's other children.
        RouteResult::cancel(result);
        return awaitResult(result);
    }
    // The page left behind, whose heroes fly into a pushed page.
    QPointer<QWidget> below;
    if (route->kind == RouteKind::Page && !m_routes.empty() && m_routes.back()->kind == RouteKind::Page)
        below = m_routes.back()->container;
    m_routes.push_back(route);
    armAgainstStaleClick();
    layoutRoutes();
    route->container->show();
    if (below)
        HeroFlight::start(this, below, route->container, true);
    if (route->content)
        route->content->setFocus(Qt::OtherFocusReason);
    Q_EMIT routesChanged();
    return awaitResult(result);
}

QCoro::Task<QVariant> Navigator::push(QWidget *page, const QString &name)
{
    return pushRoute(makeRoute(page, RouteKind::Page, name, {}));
}

QWidget *Navigator::buildNamed(const QString &name, const QVariant &arguments)
{
    const auto it = m_builders.constFind(name);
    QWidget *page = nullptr;
    if (it != m_builders.constEnd())
        page = (*it)(arguments);
    else if (m_generator)
        page = m_generator(name, arguments);
    if (!page)
        throw std::invalid_argument("no route named " + name.toStdString());
    return page;
}

QCoro::Task<QVariant> Navigator::pushNamed(const QString &name, const QVariant &arguments)
{
    return push(buildNamed(name, arguments), name);
}

QCoro::Task<QVariant> Navigator::pushReplacementNamed(const QString &name, const QVariant &arguments)
{
    return pushReplacement(buildNamed(name, arguments), name);
}

void Navigator::setRouteGenerator(RouteGenerator generator) { m_generator = std::move(generator); }

QCoro::Task<QVariant> Navigator::pushReplacement(QWidget *page, const QString &name, const QVariant &result)
{
    auto task = pushRoute(makeRoute(page, RouteKind::Page, name, {}));
    if (m_routes.size() > 1)
        removeAt(m_routes.size() - 2, result);
    return task;
}

void Navigator::registerRoute(const QString &name, RouteBuilder builder) { m_builders.insert(name, std::move(builder)); }

QCoro::Task<QVariant> Navigator::showDialog(QWidget *content, ModalOptions options)
{
    return pushRoute(makeRoute(content, RouteKind::Dialog, {}, options));
}

QCoro::Task<QVariant> Navigator::showBottomSheet(QWidget *content, ModalOptions options)
{
    return pushRoute(makeRoute(content, RouteKind::Sheet, {}, options));
}

bool Navigator::pop(const QVariant &value)
{
    if (m_routes.size() <= 1)
        return false;
    removeAt(m_routes.size() - 1, value);
    return true;
}

QCoro::Task<bool> Navigator::maybePop(QVariant value)
{
    if (m_routes.size() <= 1)
        co_return false;
    QPointer self(this);
    const std::shared_ptr<Route> top = m_routes.back();
    if (top->guard) {
        const PopGuard guard = top->guard;
        const bool allowed = co_await guard();
        if (!self || !allowed)
            co_return false;
    }
    if (top->kind == RouteKind::Page) {
        if (LeaveQuestion *question = leaveQuestionOf(top->content)) {
            const PopGuard ask = question->ask;
            const bool leave = co_await ask();
            if (!self || !leave)
                co_return false;
        }
    }
    // The stack may have changed while the guard was asked.
    for (size_t i = 0; i < m_routes.size(); ++i) {
        if (m_routes[i] == top && i > 0) {
            removeAt(i, value);
            co_return true;
        }
    }
    co_return false;
}

bool Navigator::popRoute(const QWidget *context, const QVariant &value)
{
    const int index = routeIndexOf(context);
    if (index <= 0)
        return false;
    removeAt(size_t(index), value);
    return true;
}

void Navigator::popToFirst()
{
    while (m_routes.size() > 1)
        removeAt(m_routes.size() - 1, QVariant());
}

void Navigator::setPopGuard(QWidget *page, PopGuard guard)
{
    const int index = routeIndexOf(page);
    if (index >= 0)
        m_routes[size_t(index)]->guard = std::move(guard);
}

void Navigator::setPopGuard(QWidget *page, std::function<bool()> guard)
{
    setPopGuard(page, PopGuard([guard]() -> QCoro::Task<bool> { return [](bool allowed) -> QCoro::Task<bool> {
                          co_return allowed;
                      }(guard()); }));
}

void Navigator::setLeaveQuestion(QWidget *page, PopGuard question)
{
    if (!page)
        return;
    delete leaveQuestionOf(page);
    if (question)
        new LeaveQuestion(page, std::move(question));
}

bool Navigator::isTopRoute(const QWidget *context) const
{
    return !m_routes.empty() && contains(m_routes.back()->container, context);
}

QWidget *Navigator::topRoute() const { return m_routes.empty() ? nullptr : m_routes.back()->content.data(); }

QString Navigator::topRouteName() const { return m_routes.empty() ? QString() : m_routes.back()->name; }

Navigator::RouteKind Navigator::topRouteKind() const
{
    return m_routes.empty() ? RouteKind::Page : m_routes.back()->kind;
}

void Navigator::removeAt(size_t index, const QVariant &value)
{
    std::shared_ptr<Route> route = m_routes[index];
    const bool wasTop = index + 1 == m_routes.size();
    m_routes.erase(m_routes.begin() + std::ptrdiff_t(index));
    if (wasTop)
        armAgainstStaleClick(); // the route it uncovers is on top again
    if (route->container) {
        route->container->hide();
        route->container->deleteLater();
    }
    layoutRoutes();
    // A page popped off the top sends its heroes back into the page it uncovers.
    if (wasTop && route->kind == RouteKind::Page && route->container && !m_routes.empty() &&
        m_routes.back()->kind == RouteKind::Page && m_routes.back()->container && !m_closing)
        HeroFlight::start(this, route->container, m_routes.back()->container, false);
    if (!m_routes.empty() && m_routes.back()->content && index == m_routes.size())
        m_routes.back()->content->setFocus(Qt::OtherFocusReason);
    Q_EMIT routesChanged();
    RouteResult::finish(route->result, value);
}

int Navigator::routeIndexOf(const QWidget *context) const
{
    for (int i = int(m_routes.size()) - 1; i >= 0; --i) {
        if (contains(m_routes[size_t(i)]->container, context))
            return i;
    }
    return -1;
}

void Navigator::layoutRoutes()
{
    int lastPage = -1;
    for (size_t i = 0; i < m_routes.size(); ++i) {
        if (m_routes[i]->kind == RouteKind::Page)
            lastPage = int(i);
    }
    for (size_t i = 0; i < m_routes.size(); ++i) {
        Route &route = *m_routes[i];
        if (!route.container)
            continue;
        route.container->setGeometry(rect());
        if (route.kind != RouteKind::Page)
            layoutModal(route);
        const bool visible = int(i) >= lastPage;
        route.container->setVisible(visible);
        if (visible)
            route.container->raise();
    }
    m_snackBars->relayout(); // snack bars sit over the page, under dialogs and sheets
}

QWidget *Navigator::lowestModal() const
{
    for (auto it = m_routes.rbegin(); it != m_routes.rend(); ++it) {
        if ((*it)->kind == RouteKind::Page)
            break;
        if (std::next(it) == m_routes.rend() || (*std::next(it))->kind == RouteKind::Page)
            return (*it)->container;
    }
    return nullptr;
}

void Navigator::layoutModal(Route &route)
{
    if (!route.frame)
        return;
    const MaterialTheme theme = ThemeScope::of(route.container);
    const QRect area = rect();
    if (route.kind == RouteKind::Dialog) {
        const QMargins inset = theme.dialog.insetPadding;
        const int maxWidth = std::max(0, area.width() - inset.left() - inset.right());
        const int maxHeight = std::max(0, area.height() - inset.top() - inset.bottom());
        const QSize hint = route.frame->sizeHint();
        const int width = std::clamp(hint.width(), std::min(280, maxWidth), maxWidth);
        const int wanted = route.frame->hasHeightForWidth() ? route.frame->heightForWidth(width) : hint.height();
        const int height = std::min(std::max(wanted, hint.height()), maxHeight);
        route.frame->setGeometry((area.width() - width) / 2, (area.height() - height) / 2, width, height);
        return;
    }
    const int maxWidth = route.options.maxWidth > 0 ? route.options.maxWidth : theme.bottomSheet.maxWidth;
    const int width = std::min(area.width(), maxWidth);
    int height;
    if (route.options.heightFraction > 0) {
        height = int(area.height() * std::min(route.options.heightFraction, 1.0));
    } else {
        const int wanted = route.frame->hasHeightForWidth() ? route.frame->heightForWidth(width)
                                                             : route.frame->sizeHint().height();
        height = std::min(wanted, area.height() * 9 / 16);
    }
    route.frame->setGeometry((area.width() - width) / 2, area.height() - height, width, height);
}

void Navigator::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutRoutes();
}

void Navigator::keyPressEvent(QKeyEvent *event)
{
    // Back keys on pages are taken before the focused control sees them (see eventFilter); what
    // arrives here went through a dialog or sheet first, which may have used it.
    const bool closes = event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back;
    const bool confirm = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (m_routes.size() <= 1 || m_routes.back()->kind == RouteKind::Page || !(closes || confirm)) {
        QWidget::keyPressEvent(event);
        return;
    }
    const Route &top = *m_routes.back();
    if (confirm) {
        // Return presses the modal route's default button, wherever the focus is inside it.
        for (QPushButton *button : top.frame ? top.frame->findChildren<QPushButton *>() : QList<QPushButton *>()) {
            if (button->isDefault() && button->isVisible() && button->isEnabled()) {
                event->accept();
                button->click();
                return;
            }
        }
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    if (top.options.dismissible)
        pop();
}

bool Navigator::isBackKey(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return (event->key() == Qt::Key_Escape && modifiers == Qt::NoModifier) || event->key() == Qt::Key_Back ||
           (event->key() == Qt::Key_Left && modifiers == Qt::AltModifier);
}

Navigator *Navigator::backTarget(const QWidget *receiver)
{
    // A popup (a menu, a combo box's list, a completer) closes on Escape by itself.
    if (!receiver || QApplication::activePopupWidget())
        return nullptr;
    const QWidget *window = receiver->window();
    Navigator *target = nullptr;
    // From the innermost navigator out: a dialog or sheet anywhere on the way takes the key
    // (pages under it stay put), else the innermost navigator that has a page to go back from.
    for (Navigator *navigator = of(receiver); navigator && navigator->window() == window;
         navigator = of(navigator->parentWidget())) {
        if (!navigator->m_routes.empty() && navigator->m_routes.back()->kind != RouteKind::Page)
            return nullptr;
        if (!target && navigator->canPop())
            target = navigator;
    }
    return target;
}

bool Navigator::focusNextPrevChild(bool next)
{
    if (m_routes.empty() || m_routes.back()->kind == RouteKind::Page || !m_routes.back()->container)
        return QWidget::focusNextPrevChild(next);
    // The routes below a modal one are out of the focus chain until it closes.
    QWidget *scope = m_routes.back()->container;
    QWidget *start = QApplication::focusWidget();
    if (!contains(scope, start))
        start = scope;
    QWidget *w = start;
    // The focus chain is a ring through the whole window; one lap is enough.
    for (int guard = 0; guard < 10000; ++guard) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == start)
            break;
        if (contains(scope, w) && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isVisible() &&
            w->isEnabled() && !w->focusProxy()) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return true; // nothing else to focus in the route: the focus stays where it is
}

void Navigator::armAgainstStaleClick()
{
    if (m_routes.empty())
        return;
    m_routes.back()->staleClick = m_lastPress;
    m_routes.back()->swallowing = false;
}

bool Navigator::takeStaleClick(const QWidget *receiver, QMouseEvent *event)
{
    Route *top = m_routes.empty() ? nullptr : m_routes.back().get();
    const bool inTop = top && contains(top->container, receiver);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (inTop && top->staleClick.beginsDoubleClickWith(event)) {
            top->swallowing = true;
            return true;
        }
        if (inTop)
            top->staleClick = {}; // a press of the route's own: the guard is done
        m_lastPress = ClickMark::of(event);
        return false;
    case QEvent::MouseButtonDblClick:
        return inTop && top->swallowing;
    case QEvent::MouseButtonRelease:
        if (!inTop || !top->swallowing)
            return false;
        top->swallowing = false;
        return true;
    default:
        return false;
    }
}

bool Navigator::eventFilter(QObject *watched, QEvent *event)
{
    // A page, dialog or sheet that came on top under the first click of a double-click (the
    // click opened it, or closed what covered it) does not take the second click: the user meant
    // the control that is gone, not whatever of the new route lies under the pointer.
    if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick ||
         event->type() == QEvent::MouseButtonRelease) &&
        watched->isWidgetType()) {
        if (takeStaleClick(static_cast<QWidget *>(watched), static_cast<QMouseEvent *>(event))) {
            event->accept();
            return true;
        }
        return false;
    }
    // Escape, Alt+Left and the Back key go back from a pushed page as its back button does. They
    // are taken as the application hands them to the focused control, before it can use them
    // (a button moves the focus on Left, whatever the modifiers).
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isBackKey(key) && backTarget(static_cast<QWidget *>(watched)) == this) {
            key->accept();
            if (!key->isAutoRepeat()) // holding the key down goes back one page, not to the first
                startDetached([](QPointer<Navigator> self) -> QCoro::Task<> {
                    if (self)
                        co_await self->maybePop(QVariant());
                }(QPointer<Navigator>(this)));
            return true;
        }
        return false;
    }
    // A modal's content may change size after it was shown (text set later, sections revealed);
    // the application-wide filter sees its frame's layout requests too.
    if (event->type() == QEvent::LayoutRequest) {
        for (auto &route : m_routes) {
            if (route->frame == watched)
                layoutModal(*route);
        }
    }
    return QWidget::eventFilter(watched, event);
}

namespace {

// Shows a modal route on the root navigator of `context`, in the theme in force at `context`.
QCoro::Task<QVariant> showModal(const QWidget *context, QWidget *content, ModalOptions options, bool sheet)
{
    Navigator *navigator = Navigator::of(context, true);
    if (!navigator) {
        delete content;
        return noResult();
    }
    const MaterialTheme theme = ThemeScope::of(context);
    auto task = sheet ? navigator->showBottomSheet(content, options) : navigator->showDialog(content, options);
    QWidget *frame = content->parentWidget();
    if (frame && frame->parentWidget() && !(theme == ThemeScope::of(navigator)))
        ThemeScope::put(frame->parentWidget(), theme);
    return task;
}

} // namespace

QCoro::Task<QVariant> showDialog(const QWidget *context, QWidget *content, ModalOptions options)
{
    return showModal(context, content, options, false);
}

QCoro::Task<QVariant> showBottomSheet(const QWidget *context, QWidget *content, ModalOptions options)
{
    return showModal(context, content, options, true);
}

} // namespace nestova
