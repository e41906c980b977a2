/*
 * Holds the app's six tabs in one stack, with a side rail for wide windows and a bottom bar for
 * narrow ones. A click or key press in either ends in selectTab(), which builds the page if
 * needed, shows it and marks the tab in both. The first show also starts the live services, which
 * are shared between shells. An owner serial records whose services are running, and starts and
 * teardown stops go through one ordered queue, so a new shell can follow an old one without their
 * steps mixing. Signing out or destroying the shell gives the services up.
 */
#include "app/screens/shell/campus_shell.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/providers/pending_applications.h"
#include "app/screens/accommodation/stays_screen.h"
#include "app/screens/connect/campus_connect_screen.h"
#include "app/screens/freelance/freelance_screen.h"
#include "app/screens/home/activity_navigation.h"
#include "app/screens/home/campus_home_screen.h"
#include "app/screens/marketplace/marketplace_screen.h"
#include "app/screens/shell/shell_live_services.h"
#include "app/screens/user/profile_screen.h"
#include "app/services/communication/social_api.h"
#include "app/utils/failure_details.h"
#include "app/widgets/show_app_error.h"
#include "app/utils/secure_store.h"
#include "app/utils/session_keys.h"
#include "app/widgets/app_wordmark.h"
#include "app/widgets/breakpoint.h"
#include "app/widgets/connect_unread_icon.h"
#include "app/widgets/pending_stays_icon.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/verification_badge.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "engine/plugin_registry.h"
#include "engine/theme/focus_ring.h"
#include "engine/theme/theme_style.h"
#include "engine/preferences.h"
#include "engine/ticker_mode.h"

namespace nestova {

namespace {

constexpr int kShellIconSize = 24;
constexpr int kRailRowHeight = 48;

// An icon drawn as a character of the icon font, in a fixed box of 32 by 32 (24 plus 8), so that
// it takes the same room in either colour.
QLabel *glyphLabel(const QString &icon, const QColor &colour)
{
    auto *label = new QLabel(AppFonts::iconGlyph(icon));
    label->setFont(AppFonts::iconFont(kShellIconSize));
    label->setAlignment(Qt::AlignCenter);
    label->setFixedSize(kShellIconSize + 8, kShellIconSize + 8);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(ThemeStyle::css(colour.rgba())));
    return label;
}

// A row or a bar button that selects its tab on a click, Return or Space.
class Destination : public QWidget {
public:
    Destination(int index, std::function<void(int)> onSelect, QWidget *parent = nullptr)
        : QWidget(parent), m_index(index), m_onSelect(std::move(onSelect))
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(CampusShell::tabLabel(index));
        setAttribute(Qt::WA_Hover);
    }

    // Written directly by the bar or rail that owns the widget, which must call update()
    // afterwards for the change to be painted.
    bool selected = false;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Pressing and then releasing outside the widget does not select.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            select();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
            select();
            return;
        }
        // Other keys go to QWidget, which ignores them so that they can reach the parent.
        QWidget::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        const bool ringed = FocusRing::shows(this);
        // An unselected tab without a focus ring has nothing of its own to paint.
        if (!selected && !ringed)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Inset by 4 at the sides and 2 above and below: a rail row 48 high gets an outline 44
        // high. The fill and the focus ring share it.
        const QRectF outline = QRectF(rect()).adjusted(4, 2, -4, -2);
        if (selected) {
            QColor fill = QColor::fromRgba(CampusPalette::of(this).accentOnSurface());
            fill.setAlphaF(0.12);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(outline, 12, 12);
        }
        if (ringed)
            FocusRing::paint(&painter, this, outline, 12);
    }

private:
    void select()
    {
        if (m_onSelect)
            m_onSelect(m_index);
    }

    int m_index;
    std::function<void(int)> m_onSelect;
};

} // namespace

// ---- ActiveHeroStack ----

ActiveHeroStack::ActiveHeroStack(int slotCount, QWidget *parent) : QStackedWidget(parent)
{
    // Empty boxes fill the slots, so that a stack index equals its tab index before the pages
    // exist.
    for (int i = 0; i < slotCount; ++i)
        addWidget(new QWidget);
}

// Replaces the widget in one slot and keeps the other indexes. With index 2, the new page goes in
// at 2 and pushes the old one to 3; removing the old one moves the later slots back.
void ActiveHeroStack::setPage(int index, QWidget *page)
{
    QWidget *old = widget(index);
    // Read before the insertion, which shifts the current index.
    const bool current = currentIndex() == index;
    insertWidget(index, page);
    if (old) {
        removeWidget(old);
        // Deleted later, as removeWidget() takes the widget out of the stack without deleting it
        // and its events may still be running.
        old->deleteLater();
    }
    // Removing the current widget makes the stack turn to another one, so the slot is selected
    // again.
    if (current)
        setCurrentIndex(index);
    const bool active = currentIndex() == index;
    TickerMode::set(page, active, active);
}

QWidget *ActiveHeroStack::pageAt(int index) const
{
    // The test is for the exact meta-object. A page class has to declare Q_OBJECT, or it would
    // report QWidget's own and be taken for an empty box.
    QWidget *page = widget(index);
    // An empty box is a plain QWidget: no page yet.
    return page && page->metaObject() != &QWidget::staticMetaObject ? page : nullptr;
}

void ActiveHeroStack::select(int index)
{
    setCurrentIndex(index);
    // A page that is not shown runs no animations and takes part in no hero transitions, also
    // while it is still visible (being swapped out, or grabbed for a transition).
    for (int i = 0; i < count(); ++i)
        TickerMode::set(widget(i), i == index, i == index);
}

// ---- Destination icons ----

QColor campusDestinationColour(const QWidget *context, bool selected)
{
    const CampusPalette palette = CampusPalette::of(context);
    return QColor::fromRgba(selected ? palette.accentOnSurface() : palette.mutedOnChrome());
}

// Builds the icon for one tab. Stays, Connect and Profile have widgets of their own, and the rest
// are plain glyphs; setDestinationIconSelected() has to know each kind made here in order to
// recolour it.
QWidget *campusDestinationIcon(const QWidget *context, int index, bool selected)
{
    const QColor colour = campusDestinationColour(context, selected);
    QWidget *icon = nullptr;
    switch (index) {
    case CampusShell::stays:
        icon = new PendingStaysIcon(colour, kShellIconSize, CampusShell::tabIcon(index));
        break;
    case CampusShell::connect:
        icon = new ConnectUnreadIcon(CampusShell::tabIcon(index), colour, kShellIconSize);
        break;
    case CampusShell::profile:
        icon = new VerificationBadge(glyphLabel(CampusShell::tabIcon(index), colour));
        break;
    default:
        icon = glyphLabel(CampusShell::tabIcon(index), colour);
        break;
    }
    icon->setObjectName(QStringLiteral("destinationIcon%1").arg(index));
    // Lets clicks pass through to the Destination underneath, which does the selecting.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    return icon;
}

// Recolours an icon in place, so that a badge widget and what it shows survive a change of tab or
// theme. A verification badge has no colour set here: the call repeats itself on the glyph inside
// it.
void setDestinationIconSelected(QWidget *icon, const QWidget *context, int index, bool selected)
{
    const QColor colour = campusDestinationColour(context, selected);
    if (auto *stays = qobject_cast<PendingStaysIcon *>(icon))
        stays->setColour(colour);
    else if (auto *unread = qobject_cast<ConnectUnreadIcon *>(icon))
        unread->setColour(colour);
    else if (auto *badge = qobject_cast<VerificationBadge *>(icon))
        setDestinationIconSelected(badge->child(), context, index, selected);
    else if (auto *label = qobject_cast<QLabel *>(icon))
        label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(ThemeStyle::css(colour.rgba())));
}

// ---- CampusBottomNavigation ----

CampusBottomNavigation::CampusBottomNavigation(int selected, std::function<void(int)> onSelect, QWidget *parent)
    : QWidget(parent), m_selected(selected)
{
    setObjectName(QStringLiteral("campusBottomNavigation"));
    setFixedHeight(kHeight);
    setAutoFillBackground(true);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(0);
    // `m_buttons` and `m_icons` are filled in step, so that position i in both belongs to tab i;
    // setSelected() depends on it.
    for (int i = 0; i < CampusShell::kTabCount; ++i) {
        auto *button = new Destination(i, onSelect, this);
        button->setObjectName(QStringLiteral("bottomDestination%1").arg(i));
        // The bar shows no labels: the tab's name comes up on hover (the accessible name is set).
        button->setToolTip(CampusShell::tabLabel(i));
        auto *inner = new QVBoxLayout(button);
        inner->setContentsMargins(0, 0, 0, 0);
        QWidget *icon = campusDestinationIcon(this, i, i == selected);
        inner->addWidget(icon, 0, Qt::AlignCenter);
        row->addWidget(button, 1);
        m_buttons.append(button);
        m_icons.append(icon);
    }
    // The icons take their colours from the theme.
    ThemeFollower::follow(this, [this](const MaterialTheme &) { setSelected(m_selected); });
}

// Also run when the theme changes, with the tab unchanged, to fetch the new colours. It therefore
// must not return early for the same index.
void CampusBottomNavigation::setSelected(int index)
{
    m_selected = index;
    for (int i = 0; i < m_buttons.size(); ++i) {
        // Destination has no Q_OBJECT, so qobject_cast cannot find it. The cast holds because the
        // constructor puts nothing else in the list.
        auto *button = static_cast<Destination *>(m_buttons[i]);
        button->selected = i == index;
        setDestinationIconSelected(m_icons[i], this, i, i == index);
        button->update();
    }
}

// ---- CampusNavigationRail ----

CampusNavigationRail::CampusNavigationRail(int selected, std::function<void(int)> onSelect, QWidget *parent)
    : QWidget(parent), m_selected(selected)
{
    setObjectName(QStringLiteral("campusNavigationRail"));
    setFixedWidth(kWidth);
    auto *column = new QVBoxLayout(this);
    // The right margin is one pixel wider than the left, which leaves room for the line that
    // paintEvent() draws there.
    column->setContentsMargins(12, 20, 13, 16);
    column->setSpacing(4);
    auto *wordmark = new AppWordmark(23, this);
    column->addWidget(wordmark, 0, Qt::AlignLeft);
    column->addSpacing(20);
    // The icons with a badge are wider than the plain ones (room for the count); each sits centred
    // in a slot as wide as the widest, so that the icons and the labels line up in one column.
    QList<QWidget *> icons;
    // The widest icon must be known before the first slot is made, hence two loops. With width
    // hints of 28 and 40, all slots become 40 wide.
    int slotWidth = 0;
    for (int i = 0; i < CampusShell::kTabCount; ++i) {
        icons.append(campusDestinationIcon(this, i, i == selected));
        slotWidth = qMax(slotWidth, icons.last()->sizeHint().width());
    }
    for (int i = 0; i < CampusShell::kTabCount; ++i) {
        auto *row = new Destination(i, onSelect, this);
        row->setObjectName(QStringLiteral("railDestination%1").arg(i));
        row->setFixedHeight(kRailRowHeight);
        auto *inner = new QHBoxLayout(row);
        inner->setContentsMargins(12, 0, 12, 0);
        inner->setSpacing(12);
        QWidget *icon = icons[i];
        auto *slot = new QWidget(row);
        slot->setObjectName(QStringLiteral("railIconSlot%1").arg(i));
        // The slot covers part of the row, so it has to let clicks through as the icon and label
        // do.
        slot->setAttribute(Qt::WA_TransparentForMouseEvents);
        slot->setFixedWidth(slotWidth);
        auto *centred = new QHBoxLayout(slot);
        centred->setContentsMargins(0, 0, 0, 0);
        centred->addWidget(icon, 0, Qt::AlignCenter);
        inner->addWidget(slot);
        auto *label = new QLabel(CampusShell::tabLabel(i), row);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        inner->addWidget(label, 1);
        column->addWidget(row);
        m_rows.append(row);
        m_icons.append(icon);
        m_labels.append(label);
    }
    column->addStretch();
    // The icons and labels take their colours from the theme.
    ThemeFollower::follow(this, [this](const MaterialTheme &) { setSelected(m_selected); });
}

// Sets fill, icon colour, label weight and label colour together for each row. It also serves
// theme changes, so it works through the rows even when the index is the same.
void CampusNavigationRail::setSelected(int index)
{
    m_selected = index;
    for (int i = 0; i < m_rows.size(); ++i) {
        auto *row = static_cast<Destination *>(m_rows[i]);
        const bool selected = i == index;
        row->selected = selected;
        setDestinationIconSelected(m_icons[i], this, i, selected);
        QFont font = m_labels[i]->font();
        font.setWeight(selected ? QFont::Bold : QFont::Medium);
        m_labels[i]->setFont(font);
        m_labels[i]->setStyleSheet(
            QStringLiteral("color: %1;").arg(ThemeStyle::css(campusDestinationColour(this, selected).rgba())));
        row->update();
    }
}

void CampusNavigationRail::paintEvent(QPaintEvent *)
{
    const CampusPalette palette = CampusPalette::of(this);
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(palette.chrome()));
    // A line one pixel wide at the right edge, between the rail and the pages.
    painter.fillRect(QRect(width() - 1, 0, 1, height()), QColor::fromRgba(palette.border()));
}

// ---- CampusShell ----

CampusShell::CampusShell(QString displayName, QString userEmail, Callback onSignOut, QWidget *parent)
    : QWidget(parent), m_displayName(std::move(displayName)), m_userEmail(std::move(userEmail)),
      m_onSignOut(std::move(onSignOut)), m_pending(&PendingApplications::shared()),
      m_services(ShellLiveServices::shared()), m_pages(kTabCount)
{
    setObjectName(QStringLiteral("campusShell"));
    // Tells this shell from others that use the same services. `owner` holds the serial of the
    // shell whose services run, or 0 for none.
    m_serial = ++m_services->nextSerial;
    // Both navigations keep a copy of this callback; the weak pointer makes it do nothing once the
    // shell is gone.
    auto select = [self = QPointer<CampusShell>(this)](int index) {
        if (self)
            self->selectTab(index);
    };
    m_rail = new CampusNavigationRail(m_tab, select, this);
    m_bottomBar = new CampusBottomNavigation(m_tab, select, this);
    m_pages.setObjectName(QStringLiteral("shellPages"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_rail);
    // `m_pages` is a member, although the layout makes the shell its parent. Members are destroyed
    // before QWidget deletes its children, so the stack has left the parent by then and is not
    // deleted twice.
    row->addWidget(&m_pages, 1);
    column->addLayout(row, 1);
    column->addWidget(m_bottomBar);

    buildPage(home);
    // Home and Connect are built at once, the other tabs on their first visit. Inside this class
    // `connect` is the tab's enumerator and hides QObject::connect.
    buildPage(connect);
    m_pages.select(m_tab);
    applyLayout();
}

CampusShell::~CampusShell()
{
    // Only what the shell took when it was made: the app's instances may be ending too.
    if (m_attached && m_pending)
        m_pending->detach();
    // The shared pointer is copied into the queued stop, so the services outlive this shell until
    // they have stopped.
    auto services = m_services;
    // Only the shell whose services run stops them; a newer shell has taken them over otherwise.
    if (services->owner != m_serial)
        return;
    // Given up before the stop is queued. A start of this shell that is still waiting for
    // something then sees that it no longer owns the services and stops what it began.
    services->owner = 0;
    startDetached(services->order.run<void>([services]() { return services->stopAll(); }));
}

// The order must match the tab enumerators, as in tabIcon(). An index outside the list gives an
// empty string.
QString CampusShell::tabLabel(int index)
{
    static const QStringList labels{QStringLiteral("Home"),   QStringLiteral("Stays"),     QStringLiteral("Connect"),
                                    QStringLiteral("Market"), QStringLiteral("Freelance"), QStringLiteral("Profile")};
    return labels.value(index);
}

QString CampusShell::tabIcon(int index)
{
    static const QStringList icons{QStringLiteral("home"),         QStringLiteral("apartment"), QStringLiteral("groups"),
                                   QStringLiteral("shopping_bag"), QStringLiteral("work"),      QStringLiteral("person")};
    return icons.value(index);
}

// Builds a tab's page once; later visits find the same widget with its state. An unknown index
// returns before it reaches the stack.
void CampusShell::buildPage(int index)
{
    if (isBuilt(index))
        return;
    QWidget *page = nullptr;
    switch (index) {
    case home:
        // The page's callback returns to the shell through a weak pointer, here to open the
        // Profile tab.
        page = new CampusHomeScreen(new AppWordmark(20), [self = QPointer<CampusShell>(this)] {
            if (self)
                self->selectTab(profile);
        });
        break;
    case stays:
        page = new StaysScreen;
        break;
    case connect:
        page = new CampusConnectScreen;
        break;
    case market:
        page = new MarketplaceScreen(false);
        break;
    case freelance:
        page = new FreelanceScreen;
        break;
    case profile:
        page = new ProfileScreen(m_displayName, m_userEmail, [self = QPointer<CampusShell>(this)]() -> QCoro::Task<> {
            // The caller awaits the result, so a shell that is gone still has to return a finished
            // task.
            if (!self)
                return []() -> QCoro::Task<> { co_return; }();
            return self->signOut();
        });
        break;
    default:
        return;
    }
    m_pages.setPage(index, page);
}

// The one way to change tabs. An index out of range changes nothing.
void CampusShell::selectTab(int index)
{
    if (index < 0 || index >= kTabCount)
        return;
    m_tab = index;
    // Built before it is selected, or the stack would show an empty box.
    buildPage(index);
    m_pages.select(index);
    // The hidden navigation is updated as well, so that it shows the right tab when a resize
    // brings it up.
    m_rail->setSelected(index);
    m_bottomBar->setSelected(index);
}

void CampusShell::applyLayout()
{
    m_rail->setVisible(m_wide);
    m_bottomBar->setVisible(!m_wide);
}

void CampusShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool wide = breakpoints::kShellRail.reachedBy(width());
    // The navigations are swapped only when the width crosses the breakpoint, not at each step of
    // a resize.
    if (wide != m_wide) {
        m_wide = wide;
        applyLayout();
    }
}

void CampusShell::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Checks the width once more, so that the right navigation is up when the shell appears.
    const bool wide = breakpoints::kShellRail.reachedBy(width());
    if (wide != m_wide) {
        m_wide = wide;
        applyLayout();
    }
    // A widget can be shown many times; the services are started on the first show only.
    if (m_started)
        return;
    m_started = true;
    if (m_pending) {
        m_pending->attach();
        // Remembered so that the destructor detaches only what was attached.
        m_attached = true;
    }
    startDetached(startLive());
}

// Starts the outbox and then the socket for this shell. It first needs a stored token of
// sufficient length; the rest is queued behind earlier starts and stops.
QCoro::Task<> CampusShell::startLive()
{
    QPointer<CampusShell> self(this);
    std::optional<QString> token;
    try {
        token = co_await secureRead(session_keys::kAccessToken);
    } catch (...) {
        qCWarning(lcLive).noquote() << "reading the session failed; the live services stay off:"
                                    << chatFailureDetails(std::current_exception());
        co_return;
    }
    if (!self)
        co_return;
    // A malformed stored token starts nothing and shows nothing.
    if (token.value_or(QString()).size() < kMinimumTokenLength)
        co_return;

    // Copied out of the shell, because the queued start may run after the shell is gone.
    auto services = m_services;
    const quint64 serial = m_serial;
    auto start = [services, serial, self]() -> QCoro::Task<> {
        // The inner lambda captures nothing and receives its values as parameters. A coroutine
        // keeps its parameters in its own frame, whereas captures live in the lambda object, which
        // may be destroyed during a wait.
        return [](std::shared_ptr<ShellLiveServices> services, quint64 serial,
                  QPointer<CampusShell> self) -> QCoro::Task<> {
            if (!self)
                co_return; // taken down while earlier starts and stops ran
            // If shell 3 still owns the services when shell 4 starts, they are stopped first and
            // then taken over.
            if (services->owner != 0 && services->owner != serial) {
                // A shell that is still being taken down left its services running.
                auto stop = services->stopAll();
                co_await std::move(stop);
                if (!self)
                    co_return;
            }
            // Claimed before the outbox work waits for anything, so that a shell destroyed in the
            // middle of its start knows the services are its own to stop.
            services->owner = serial;
            try {
                Preferences &prefs = platform<Preferences>();
                QString userId = prefs.text(session_keys::kUserId).value_or(QString());
                // The server is asked for the user id only when none is stored; the result is then
                // kept for the next start.
                if (userId.isEmpty()) {
                    auto lookUp = services->lookUpUserId();
                    userId = co_await std::move(lookUp);
                }
                platform<Preferences>().setValue(session_keys::kUserId, userId);
                auto initialize = services->initializeOutbox(userId);
                co_await std::move(initialize);
                services->triggerSync();
            } catch (...) {
                // The app runs on without the outbox's replay; the socket still starts.
                qCWarning(lcLive).noquote() << "starting the outbox failed:"
                                            << chatFailureDetails(std::current_exception());
            }
            // Reached after a failed outbox too. The waits above give a sign-out or teardown time
            // to clear `owner`, so it is compared again before the socket starts.
            if (!self || services->owner != serial) {
                // Signed out or taken down meanwhile: nothing of this start may keep running.
                auto stop = services->stopAll();
                co_await std::move(stop);
                co_return;
            }
            // Installed before the socket starts, so that the first notification already finds its
            // handler. Both handlers hold the shell weakly.
            services->installHandlers(
                [self](const QJsonObject &notification) {
                    if (self)
                        startDetached(self->openActivity(notification));
                },
                [self](const QString &text) {
                    if (self)
                        showSnackBar(self, SnackBar{text});
                });
            services->startSocket();
        }(services, serial, self);
    };
    auto ordered = services->order.run<void>(start);
    co_await std::move(ordered);
}

// Stops the live services, then runs the sign-out callback that the shell was given.
QCoro::Task<> CampusShell::signOut()
{
    // Taken as locals because the shell may be destroyed while the services stop; no member is
    // used after the wait.
    auto services = m_services;
    auto onSignOut = m_onSignOut;
    const quint64 serial = m_serial;
    // Best effort and bounded: the session is cleared whatever the stops do.
    auto stop = services->stopAll();
    co_await std::move(stop);
    // Cleared only if it is still this shell's; another shell may have taken over during the wait.
    if (services->owner == serial)
        services->owner = 0;
    if (onSignOut)
        co_await onSignOut();
}

// Opens the page that a notification points to, with a client made for this one use.
QCoro::Task<> CampusShell::openActivity(QJsonObject notification)
{
    QPointer self(this);
    auto api = std::make_shared<SocialApi>();
    std::exception_ptr failure;
    try {
        auto opening = openNotificationRoute(this, api, std::move(notification));
        co_await std::move(opening);
    } catch (...) {
        // Held until after the handler, where co_await is allowed again and the client can be
        // closed on success and failure alike.
        failure = std::current_exception();
    }
    api->api().close();
    // A cancelled opening is passed on to the caller and not shown to the user as an error.
    rethrowIfCancelled(failure);
    // The error is shown only if the shell still exists and is on screen.
    if (failure && self && Navigator::isShown(self))
        co_await showAppError(self, chatFailureDetails(failure));
}

} // namespace nestova
