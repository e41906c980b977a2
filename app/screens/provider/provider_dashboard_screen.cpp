/*
 * Shows a provider of stays their figures, pending applications, listings and enquiries, or for
 * the market kind simply hosts a SellerDashboardScreen and leaves the rest unbuilt. One request in
 * load() fills m_data or m_error, and render() then draws the page from those two. Widgets are
 * thrown away and rebuilt on each redraw, so whatever must outlive a redraw, such as the
 * confirmations under way in m_confirming, is kept in members. Live changes reach load() through a
 * debouncer, while the refresh controls and the end of a visit to a stay or its applications call
 * it directly. The coroutines hold a QPointer to the screen and test it after waiting, because the
 * screen may be destroyed meanwhile.
 */
#include "app/screens/provider/provider_dashboard_screen.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/screens/accommodation/applications_screen.h"
#include "app/screens/accommodation/stay_detail_page.h"
#include "app/screens/chat/conversation_screen.h"
#include "app/screens/marketplace/seller_dashboard_screen.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/marketplace_api.h"
#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "app/utils/campus_institution.h"
#include "app/utils/failure_details.h"
#include "app/utils/url_path.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/breakpoint.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/page_text.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/skeleton_refresh_indicator.h"
#include "app/widgets/tap_frame.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/debouncer.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_style.h"
#include "app/utils/whole_number.h"

namespace nestova {

namespace {

const QString kStayWord = QStringLiteral("stay");

// Reads one array of the answer as a list of objects. Before the first answer, or when the key is
// missing or not an array, the list is empty; elements that are not objects are dropped, so
// callers can read fields without checking the element type.
QList<QJsonObject> dashboardList(const std::optional<QJsonObject> &data, const QString &key)
{
    QList<QJsonObject> list;
    if (!data)
        return list;
    for (const QJsonValue &value : data->value(key).toArray())
        if (value.isObject())
            list.append(value.toObject());
    return list;
}

// A glyph of the icon font in one of the theme's roles.
QLabel *dashboardIcon(const QString &name, QRgb ColorScheme::*role, int size = 22)
{
    // The role is a pointer to a ColorScheme member, so the colour is looked up in whichever theme
    // is handed in, and the pixmap is drawn again with it rather than keeping the colour of the
    // day it was built.
    auto *label = new QLabel;
    label->setFixedSize(size, size);
    ThemeFollower::follow(label, [label, name, role, size](const MaterialTheme &theme) {
        label->setPixmap(AppFonts::icon(name, QColor::fromRgba(theme.scheme.*role), size).pixmap(size, size));
    });
    return label;
}

// A section heading whose action stands at the end of its row, or below the text when the
// heading is narrower than 400 px.
class ProviderDashboardHeading : public QWidget {
public:
    // The action may be null, which leaves a plain heading. The placing done here uses the width
    // the widget has before any layout has sized it; resizeEvent() corrects it once the real width
    // is known.
    ProviderDashboardHeading(QLabel *text, QWidget *action) : m_text(text), m_action(action)
    {
        m_grid = new QGridLayout(this);
        m_grid->setContentsMargins(0, 0, 0, 0);
        m_grid->addWidget(m_text, 0, 0);
        place();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        place();
    }

private:
    void place()
    {
        if (!m_action)
            return;
        const bool inline_ = breakpoints::kSectionHeadingInline.reachedBy(width());
        // Moving the action changes the layout, so it is done only when the side really flips.
        // m_placed starts empty, which lets the first call through whatever the width is.
        if (m_placed && *m_placed == inline_)
            return;
        m_placed = inline_;
        // The action has to leave its old cell first, or the grid would hold it twice.
        m_grid->removeWidget(m_action);
        if (inline_)
            m_grid->addWidget(m_action, 0, 1, Qt::AlignRight | Qt::AlignVCenter);
        else
            m_grid->addWidget(m_action, 1, 0, Qt::AlignLeft);
    }

    QLabel *m_text;
    QWidget *m_action;
    QGridLayout *m_grid;
    std::optional<bool> m_placed;
};

} // namespace

// Builds the fixed frame of the page once; the figures and sections inside it are filled by
// render().
ProviderDashboardScreen::ProviderDashboardScreen(std::shared_ptr<SocialApi> api, ProviderDashboardKind kind, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_kind(kind)
{
    setObjectName(QStringLiteral("providerDashboardScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The market kind stops here, so m_live, m_debounce, m_scroll, m_status and m_sections are not
    // set up. That is why load(), live(), the destructor and several other methods test the kind
    // or a pointer before going on.
    if (market()) {
        m_seller = new SellerDashboardScreen(std::make_shared<MarketplaceApi>(m_api->sharedApi()));
        outer->addWidget(m_seller);
        return;
    }
    m_live = &SocialLive::shared();
    // Each live change goes through this delay, so a burst of changes can end in one request
    // instead of one per change.
    m_debounce = new Debouncer(std::chrono::milliseconds(kReloadDelayMs), [this] { startDetached(load()); }, this);

    auto *scroll = new QScrollArea;
    m_scroll = scroll;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(16, 16, 16, 24);
    auto *centre = new QWidget;
    // The centre takes all the width up to kMaxWidth; beyond that the two empty stretches share
    // the rest and keep the column in the middle.
    centre->setMaximumWidth(kMaxWidth);
    row->addStretch(0);
    row->addWidget(centre, 1);
    row->addStretch(0);
    m_column = new QVBoxLayout(centre);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(16);
    m_status = new ScreenBase;
    m_status->setObjectName(QStringLiteral("providerDashboardStatus"));
    m_status->setSkeleton(SkeletonLayout::cards, 2);
    m_status->setFailureForm(FailureView::Form::line);
    m_status->failureView()->setObjectName(QStringLiteral("providerDashboardFailure"));
    // The status widget gets the same load() as the refresh controls, so a reload started from
    // there also ends in render() and updates the whole page.
    m_status->setLoader([this] { return load(); });
    m_column->addWidget(m_status);
    m_sections = new QWidget;
    m_sections->setObjectName(QStringLiteral("providerDashboardSections"));
    // The number of columns depends on the width of this widget, not of the window, so its own
    // resize events are watched in eventFilter().
    m_sections->installEventFilter(this);
    m_column->addWidget(m_sections);
    m_column->addStretch(1);
    scroll->setWidget(content);
    auto *refresh = new SkeletonRefreshIndicator(scroll, [this] { return load(); });

    auto *scaffold = new AppScaffold(refresh, this);
    auto *bar = new AppBar(QStringLiteral("Stays dashboard"));
    bar->addAction(QStringLiteral("refresh"), QStringLiteral("Refresh"), [this] { startDetached(load()); });
    scaffold->setAppBar(bar);
    outer->addWidget(scaffold);

    connect(m_live.data(), &SocialLive::changed, this, &ProviderDashboardScreen::live);
    // Draws the waiting state before the request starts: the skeleton, dashes for the figures and
    // empty cards, so the page has its shape while the first answer is on its way.
    render();
    startDetached(load());
}

// Both steps stop a late reload from reaching a half-destroyed screen. QObject would drop the
// connection by itself, but only in its own destructor, after the members of this class are gone.
ProviderDashboardScreen::~ProviderDashboardScreen()
{
    if (m_debounce)
        m_debounce->cancel();
    if (m_live)
        disconnect(m_live.data(), &SocialLive::changed, this, &ProviderDashboardScreen::live);
}

QString ProviderDashboardScreen::scope() const
{
    return market() ? QStringLiteral("market") : kStayWord;
}

// False for the market kind as well, which has no debouncer.
bool ProviderDashboardScreen::isReloadPending() const
{
    return m_debounce && m_debounce->isPending();
}

void ProviderDashboardScreen::live()
{
    if (m_debounce)
        m_debounce->trigger();
}

QCoro::Task<> ProviderDashboardScreen::load()
{
    if (market())
        co_return;
    // Everything needed after the wait is taken beforehand: the guarded pointer tells whether the
    // screen still exists, and the local api copy does not depend on it.
    QPointer<ProviderDashboardScreen> self(this);
    auto api = m_api->sharedApi();
    QueryParams query;
    query.append(qMakePair(QStringLiteral("type"), kStayWord));
    // Loads may overlap: only the newest one's answer is applied.
    auto pending = m_status->guard(api->request(QStringLiteral("GET"), QStringLiteral("/provider/dashboard"),
                                                RequestOptions().withQuery(std::move(query))));
    const LoadAnswer<QJsonObject> answer = co_await std::move(pending);
    // The screen is tested first, since no member may be touched once it is gone. An answer that
    // is no longer current is dropped without a redraw, as the newer load will do that.
    if (!self || !answer.current)
        co_return;
    // A failure leaves m_data alone, so after a failed refresh the lists of the last good answer
    // stay on the page beneath the failure line. A success replaces the data and clears the
    // earlier failure.
    if (answer.failure) {
        m_error = chatFailureDetails(answer.failure);
    } else {
        m_data = *answer.value;
        m_error.reset();
    }
    render();
}

// Tells the server that a stay is still available, then reloads. The listing is taken by value
// because the redraw below discards the button, and the lambda that holds the caller's copy, while
// this coroutine is still waiting.
QCoro::Task<> ProviderDashboardScreen::confirm(QJsonObject listing)
{
    const QString id = listing.value(QStringLiteral("id")).toString();
    // A second call for the same stay ends here while the first is running; other stays can be
    // confirmed at the same time.
    if (m_confirming.contains(id))
        co_return;
    QPointer<ProviderDashboardScreen> self(this);
    m_confirming.insert(id);
    // Redraws so that the button appears disabled. Its state comes from m_confirming and not from
    // the button itself, because any reload in between builds a new button.
    render();
    auto api = m_api->sharedApi();
    std::exception_ptr failure;
    try {
        co_await api->request(QStringLiteral("PUT"), idPath(QStringLiteral("/provider/listings/stay"), id, QStringLiteral("/availability")));
        // The id is still in m_confirming during this reload, so the redraw inside load() keeps
        // the button disabled until the whole sequence has ended.
        if (self)
            co_await load();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Started on its own instead of awaited, so the button is released below without waiting for
    // the error display to finish.
    if (failure)
        startDetached(showAppError(this, chatFailureDetails(failure)));
    // Reached after success and failure alike; leaving the id in the set would keep the button
    // disabled for as long as the screen lives.
    m_confirming.remove(id);
    render();
}

QCoro::Task<> ProviderDashboardScreen::listing(QJsonObject listing)
{
    QPointer<ProviderDashboardScreen> self(this);
    auto api = m_api->sharedApi();
    // C++ does not allow co_await inside a catch block, so the exception is kept here and shown
    // after the block.
    std::exception_ptr failure;
    try {
        // The detail page needs the stay, the profile and the institutions, so the three are
        // fetched one after another and a failure of any one means the page is not opened.
        StayListing stay = co_await api->detail(listing.value(QStringLiteral("id")).toString());
        StayProfile profile = co_await api->profile();
        QList<CampusInstitution> institutions = co_await CampusInstitution::load();
        if (!self)
            co_return;
        Navigator *navigator = Navigator::of(this);
        if (!navigator)
            co_return;
        co_await navigator->push(new StayDetailPage(api, std::move(stay), std::move(profile), std::move(institutions), false),
                                 QStringLiteral("StayDetailPage"));
        // The stay may have been changed on the page just left, so the dashboard is fetched again.
        if (self)
            co_await load();
    } catch (...) {
        failure = std::current_exception();
    }
    // Comes before the error display, so that a cancellation is passed on instead of being shown
    // to the provider as a failure.
    rethrowIfCancelled(failure);
    if (failure && self)
        co_await showAppError(self, chatFailureDetails(failure));
}

// With a listing id the page is opened for that stay, as from a row; without one it is opened for
// all, as from the button in the heading.
QCoro::Task<> ProviderDashboardScreen::applicationsPage(std::optional<QString> listingId)
{
    QPointer<ProviderDashboardScreen> self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    co_await navigator->push(new ApplicationsScreen(m_api, std::move(listingId), true), QStringLiteral("ApplicationsScreen"));
    if (self)
        co_await load();
}

// Fetches the conversation record first, because the chat screen is built from it. Unlike the stay
// and application pages, coming back from a chat does not reload the dashboard.
QCoro::Task<> ProviderDashboardScreen::conversation(QString conversationId)
{
    QPointer<ProviderDashboardScreen> self(this);
    auto api = m_api;
    std::exception_ptr failure;
    try {
        QJsonObject record = co_await api->getConversation(conversationId);
        if (!self)
            co_return;
        if (Navigator *navigator = Navigator::of(this))
            co_await navigator->push(new ConversationScreen(api, std::make_shared<QJsonObject>(std::move(record))),
                                     QStringLiteral("ConversationScreen"));
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (failure && self)
        co_await showAppError(self, chatFailureDetails(failure));
}

// Words the number of free places. The field may arrive as a number or as text: 3 gives "3 spaces
// available", " 1 " is trimmed and gives "1 space available", and "abc" or a missing field gives
// "Vacancies not specified".
QString ProviderDashboardScreen::spacesLabel(const QJsonObject &listing)
{
    const QJsonValue value = listing.value(QStringLiteral("studentsNeeded"));
    std::optional<qint64> spaces;
    if (value.isDouble())
        spaces = wholeNumber<qint64>(value.toDouble());
    else if (value.isString()) {
        bool ok = false;
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            spaces = parsed;
    }
    // A rented stay has no spaces whatever number it carries, so this test comes first. An empty
    // optional does not equal 0, so an unknown number falls through to the next case.
    if (listing.value(QStringLiteral("status")).toString() == QLatin1String("rented") || spaces == 0)
        return QStringLiteral("No spaces available");
    if (!spaces)
        return QStringLiteral("Vacancies not specified");
    return QStringLiteral("%1 space%2 available").arg(*spaces).arg(*spaces == 1 ? QString() : QStringLiteral("s"));
}

// Keeps the listings of type "stay" only. The figures, the listings section and the titles of the
// enquiries all use this list, so they agree with one another.
QList<QJsonObject> ProviderDashboardScreen::shownListings() const
{
    QList<QJsonObject> shown;
    for (const QJsonObject &listing : dashboardList(m_data, QStringLiteral("listings")))
        if (listing.value(QStringLiteral("type")).toString() == kStayWord)
            shown.append(listing);
    return shown;
}

QList<QJsonObject> ProviderDashboardScreen::shownApplications() const
{
    return dashboardList(m_data, QStringLiteral("applications"));
}

QList<QJsonObject> ProviderDashboardScreen::shownEnquiries() const
{
    QList<QJsonObject> shown;
    for (const QJsonObject &enquiry : dashboardList(m_data, QStringLiteral("enquiries")))
        if (enquiry.value(QStringLiteral("listingType")).toString() == kStayWord)
            shown.append(enquiry);
    return shown;
}

// Gives the three figures in the order pending, active, stale, which statisticsPanel() matches to
// its labels by position. Before the first answer they are dashes, since a zero would claim
// something not yet known.
QStringList ProviderDashboardScreen::statistics() const
{
    if (!m_data)
        return {QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("—")};
    const bool stayScope = m_data->value(QStringLiteral("scope")).toString() == kStayWord;
    // The totals count only if the answer says it covers stays. Otherwise an empty object stands
    // in and each figure falls back to the local count.
    const QJsonObject totals = stayScope ? m_data->value(QStringLiteral("totals")).toObject() : QJsonObject();
    const QList<QJsonObject> listings = shownListings();
    qint64 active = 0;
    qint64 stale = 0;
    for (const QJsonObject &listing : listings) {
        if (listing.value(QStringLiteral("status")).toString() != QLatin1String("active"))
            continue;
        // Staleness is counted among active stays alone, as in the warning of listingsSection().
        // With four listings, three of them active, and one active and one rented stay marked
        // stale, the fallbacks are 3 and 1.
        ++active;
        if (listing.value(QStringLiteral("stale")).toBool())
            ++stale;
    }
    auto figure = [&totals](const QString &key, qint64 fallback) {
        const QJsonValue value = totals.value(key);
        return QString::number(value.isDouble() ? wholeNumber<qint64>(value.toDouble()) : fallback);
    };
    return {figure(QStringLiteral("pendingApplications"), shownApplications().size()),
            figure(QStringLiteral("activeListings"), active), figure(QStringLiteral("staleListings"), stale)};
}

bool ProviderDashboardScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_sections && event->type() == QEvent::Resize) {
        const bool two = breakpoints::kProviderDashboardTwoColumns.reachedBy(m_sections->width());
        // Acts only when the width crosses the breakpoint, so dragging the window edge does not
        // rebuild the sections at every step. The rebuild is queued because it deletes the layout
        // of the very widget whose resize is being delivered.
        if (two != m_twoColumns) {
            m_twoColumns = two;
            QMetaObject::invokeMethod(this, [this] { renderSections(); }, Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ProviderDashboardScreen::render()
{
    // A redraw keeps the place the provider has scrolled to (the rebuilt panels take a moment to
    // reach their height again).
    if (m_scroll) {
        // Read before anything is removed: a shorter page has a smaller scroll range, and the bar
        // cuts its value down to that range.
        const int kept = m_scroll->verticalScrollBar()->value();
        QPointer<QScrollArea> scroll(m_scroll);
        QMetaObject::invokeMethod(
            this,
            [scroll, kept] {
                if (scroll)
                    scroll->verticalScrollBar()->setValue(kept);
            },
            Qt::QueuedConnection);
    }
    if (m_stats) {
        m_stats->hide();
        m_column->removeWidget(m_stats);
        // The old panel is hidden at once but deleted later, from the event loop, so it neither
        // shows beside the new one nor disappears under code still running in it.
        m_stats->deleteLater();
    }
    // A failure takes precedence over data, so the line shows even when older lists are still
    // drawn below it.
    if (m_error)
        m_status->showFailure(*m_error);
    else if (!m_data)
        m_status->showLoading();
    else if (m_status->state() != ScreenBase::State::content)
        m_status->showContent(new QWidget);
    // The failure's one line starts at the left; the placeholder spans the column.
    m_column->setAlignment(m_status, m_error ? Qt::AlignLeft : Qt::Alignment());
    m_status->setVisible(m_status->state() != ScreenBase::State::content);
    m_stats = statisticsPanel();
    // The place is found from m_status, so the new figures land between the status line and the
    // sections each time.
    m_column->insertWidget(m_column->indexOf(m_status) + 1, m_stats);
    renderSections();
}

QWidget *ProviderDashboardScreen::statisticsPanel()
{
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("providerDashboardStats"));
    panel->setProperty("role", "card");
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(8, 12, 8, 12);
    const QStringList values = statistics();
    const QStringList labels{QStringLiteral("Pending applications"), QStringLiteral("Active stays"), QStringLiteral("Needs confirmation")};
    // Values and labels are paired by index, so a change of order in statistics() must be repeated
    // in the labels.
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            auto *divider = new QFrame;
            divider->setObjectName(QStringLiteral("providerStatDivider"));
            divider->setFixedWidth(1);
            divider->setMinimumHeight(40);
            ThemeFollower::follow(divider, [divider](const MaterialTheme &theme) {
                divider->setStyleSheet(QStringLiteral("QFrame#providerStatDivider { background: %1; border: none; }")
                                           .arg(ThemeStyle::css(theme.scheme.outlineVariant)));
            });
            row->addWidget(divider);
        }
        auto *cell = new QWidget;
        auto *column = new QVBoxLayout(cell);
        auto *value = new QLabel(values[i]);
        value->setObjectName(QStringLiteral("providerStatValue%1").arg(i));
        value->setAlignment(Qt::AlignCenter);
        value->setProperty("textStyle", "headline");
        if (i == 0)
            ThemeFollower::follow(value, [value](const MaterialTheme &theme) {
                value->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(theme.scheme.primary).name()));
            });
        column->addWidget(value);
        auto *label = plainText(labels[i], "caption");
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
        row->addWidget(cell, 1);
    }
    return panel;
}

QWidget *ProviderDashboardScreen::heading(const QString &text, QWidget *action)
{
    auto *title = plainText(text, "title");
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    return new ProviderDashboardHeading(title, action);
}

// Stacks the entries in a card with a divider before each one but the first: three entries get two
// dividers. The card takes ownership of the entries, and an empty list gives a bare card.
QWidget *ProviderDashboardScreen::panel(const QList<QWidget *> &entries)
{
    auto *frame = new QFrame;
    frame->setProperty("role", "card");
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    for (int i = 0; i < entries.size(); ++i) {
        if (i > 0) {
            auto *divider = new QFrame;
            divider->setProperty("role", "divider");
            column->addWidget(divider);
        }
        column->addWidget(entries[i]);
    }
    return frame;
}

QWidget *ProviderDashboardScreen::empty(const QString &icon, const QString &title, const QString &line)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(dashboardIcon(icon, &ColorScheme::onSurfaceVariant), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->addWidget(plainText(title, "subtitle"));
    texts->addWidget(plainText(line, "muted"));
    layout->addLayout(texts, 1);
    return row;
}

QWidget *ProviderDashboardScreen::applicationsSection()
{
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("providerApplications"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    auto *all = new QPushButton(QStringLiteral("View all applications"));
    all->setProperty("variant", "text");
    connect(all, &QPushButton::clicked, this, [this] { startDetached(applicationsPage()); });
    column->addWidget(heading(QStringLiteral("Applications"), all));
    QList<QWidget *> entries;
    for (const QJsonObject &application : shownApplications()) {
        const QString listingId = application.value(QStringLiteral("listingId")).toString();
        auto *entry = new TapFrame([this, listingId] { startDetached(applicationsPage(listingId)); });
        auto *row = new QHBoxLayout(entry);
        row->setContentsMargins(16, 10, 12, 10);
        row->addWidget(dashboardIcon(QStringLiteral("person"), &ColorScheme::primary));
        auto *texts = new QVBoxLayout;
        texts->addWidget(plainText(QStringLiteral("@") + application.value(QStringLiteral("username")).toString(), "subtitle"));
        texts->addWidget(plainText(application.value(QStringLiteral("title")).toString(), "muted"));
        row->addLayout(texts, 1);
        row->addWidget(dashboardIcon(QStringLiteral("chevron_right"), &ColorScheme::onSurfaceVariant));
        entries.append(entry);
    }
    // The notice needs an answer to be present; until then the card stays bare, so the page does
    // not say there are none while still loading.
    if (entries.isEmpty() && m_data)
        entries.append(empty(QStringLiteral("inbox"), QStringLiteral("No pending applications."),
                             QStringLiteral("New applications for your stays will appear here.")));
    column->addWidget(panel(entries));
    return section;
}

QWidget *ProviderDashboardScreen::enquiriesSection()
{
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("providerEnquiries"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(heading(QStringLiteral("Enquiries"), nullptr));
    const QList<QJsonObject> listings = shownListings();
    QList<QWidget *> entries;
    for (const QJsonObject &enquiry : shownEnquiries()) {
        const QString listingId = enquiry.value(QStringLiteral("listingId")).toString();
        // An enquiry carries only the id of its stay, so the title is looked up among the shown
        // listings. This general wording remains when the stay is not among them.
        QString title = QStringLiteral("Accommodation enquiry");
        for (const QJsonObject &listing : listings)
            if (listing.value(QStringLiteral("id")).toString() == listingId) {
                title = listing.value(QStringLiteral("title")).toString();
                break;
            }
        const QString conversationId = enquiry.value(QStringLiteral("conversationId")).toString();
        auto *entry = new TapFrame([this, conversationId] { startDetached(conversation(conversationId)); });
        entry->setObjectName(QStringLiteral("providerEnquiry"));
        auto *row = new QHBoxLayout(entry);
        row->setContentsMargins(16, 10, 12, 10);
        row->addWidget(dashboardIcon(QStringLiteral("chat_bubble_outline"), &ColorScheme::primary));
        auto *texts = new QVBoxLayout;
        texts->addWidget(plainText(QStringLiteral("@") + enquiry.value(QStringLiteral("username")).toString(), "subtitle"));
        auto *titleLabel = plainText(title, "muted");
        titleLabel->setObjectName(QStringLiteral("providerEnquiryTitle"));
        texts->addWidget(titleLabel);
        row->addLayout(texts, 1);
        row->addWidget(dashboardIcon(QStringLiteral("chevron_right"), &ColorScheme::onSurfaceVariant));
        entries.append(entry);
    }
    if (entries.isEmpty() && m_data)
        entries.append(empty(QStringLiteral("forum"), QStringLiteral("No recent enquiries"),
                             QStringLiteral("Messages about your stays will appear here.")));
    column->addWidget(panel(entries));
    return section;
}

QWidget *ProviderDashboardScreen::listingsSection()
{
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("providerListings"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(heading(QStringLiteral("Listings & availability"), nullptr));
    column->addWidget(plainText(QStringLiteral("Confirm availability every 30 days. Rented stays do not receive reminders."), "muted"));
    QList<QWidget *> entries;
    for (const QJsonObject &listing : shownListings()) {
        const QString id = listing.value(QStringLiteral("id")).toString();
        const QString status = listing.value(QStringLiteral("status")).toString();
        const bool active = status == QLatin1String("active");
        // The captured object hides the method of the same name, hence the explicit this->.
        // Pressing anywhere on the entry does the same as its "Manage listing" button.
        auto *entry = new TapFrame([this, listing] { startDetached(this->listing(listing)); });
        entry->setObjectName(QStringLiteral("providerListing-") + id);
        auto *outer = new QVBoxLayout(entry);
        outer->setContentsMargins(16, 10, 12, 10);
        auto *row = new QHBoxLayout;
        row->addWidget(dashboardIcon(QStringLiteral("bed"), &ColorScheme::primary), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->addWidget(plainText(listing.value(QStringLiteral("title")).toString(), "subtitle"));
        texts->addWidget(plainText(listing.value(QStringLiteral("city")).toString() + QStringLiteral(" · ") + status, "muted"));
        auto *spaces = plainText(spacesLabel(listing), "muted");
        spaces->setObjectName(QStringLiteral("providerListingSpaces"));
        texts->addWidget(spaces);
        row->addLayout(texts, 1);
        row->addWidget(dashboardIcon(QStringLiteral("chevron_right"), &ColorScheme::onSurfaceVariant), 0, Qt::AlignTop);
        outer->addLayout(row);
        if (active && listing.value(QStringLiteral("stale")).toBool()) {
            auto *warning = new QWidget;
            warning->setObjectName(QStringLiteral("providerStaleWarning"));
            auto *line = new QHBoxLayout(warning);
            line->setContentsMargins(0, 0, 0, 0);
            line->addWidget(dashboardIcon(QStringLiteral("update"), &ColorScheme::error, 18));
            line->addWidget(plainText(QStringLiteral("Availability not recently confirmed"), "error"), 1);
            outer->addWidget(warning);
        }
        auto *actions = new QHBoxLayout;
        actions->addStretch(1);
        auto *manage = new QPushButton(QStringLiteral("Manage listing"));
        manage->setProperty("variant", "text");
        connect(manage, &QPushButton::clicked, this, [this, listing] { startDetached(this->listing(listing)); });
        actions->addWidget(manage);
        if (active) {
            auto *still = new QPushButton(QStringLiteral("Still available"));
            still->setObjectName(QStringLiteral("providerStillAvailable"));
            still->setProperty("variant", "outlined");
            ThemeFollower::follow(still, [still](const MaterialTheme &theme) {
                still->setIcon(AppFonts::icon(QStringLiteral("check"), QColor::fromRgba(theme.scheme.primary), 18));
            });
            // The button is new at every redraw, so a confirmation still under way has to be read
            // back from m_confirming here.
            still->setEnabled(!m_confirming.contains(id));
            connect(still, &QPushButton::clicked, this, [this, listing] { startDetached(confirm(listing)); });
            actions->addWidget(still);
        }
        outer->addLayout(actions);
        entries.append(entry);
    }
    if (entries.isEmpty() && m_data)
        entries.append(empty(QStringLiteral("bed"), QStringLiteral("No stays listed yet"), QStringLiteral("Your stays will appear here.")));
    column->addWidget(panel(entries));
    return section;
}

void ProviderDashboardScreen::renderSections()
{
    if (!m_sections)
        return;
    // The sections of the last drawing go, nested columns and all.
    for (QWidget *old : m_sections->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // Deleting these directly would be wrong when the rebuild comes from a click inside them:
        // "Still available" runs confirm() up to its first wait, redraw included, while the button
        // is still sending its signal. If a second rebuild meets widgets already marked for
        // deletion, marking them again does no harm.
        old->hide();
        old->deleteLater();
    }
    // This one must go at once, because a widget accepts no new layout while it still has one.
    // Nested layouts go with it, but not the widgets; deleting a null layout on the first drawing
    // does nothing.
    delete m_sections->layout();
    QWidget *applications = applicationsSection();
    QWidget *listings = listingsSection();
    QWidget *enquiries = enquiriesSection();
    if (m_twoColumns) {
        auto *row = new QHBoxLayout(m_sections);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(24);
        auto *right = new QVBoxLayout;
        right->setSpacing(16);
        right->addWidget(applications);
        right->addWidget(enquiries);
        right->addStretch(1);
        // Listings get three parts of the width and the other column two: of 1024 px, less the
        // spacing of 24, that is about 600 and 400. In the single column the listings stand
        // between applications and enquiries instead.
        row->addWidget(listings, 3, Qt::AlignTop);
        row->addLayout(right, 2);
    } else {
        auto *column = new QVBoxLayout(m_sections);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(16);
        column->addWidget(applications);
        column->addWidget(listings);
        column->addWidget(enquiries);
    }
}

// Takes the column count from the present width and rebuilds straight away, whether or not the
// count changed, where eventFilter() waits for a change and queues the work. It needs m_sections,
// which the market kind does not have.
void ProviderDashboardScreen::arrangeSections()
{
    m_twoColumns = breakpoints::kProviderDashboardTwoColumns.reachedBy(m_sections->width());
    renderSections();
}

} // namespace nestova
