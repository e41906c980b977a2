// The views of the stays screen: the app bar, the controls above the grid, the grid of cards,
// the body below it and the floating button, drawn from the screen's state.

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/providers/pending_applications.h"
#include "app/screens/accommodation/applications_screen.h"
#include "app/screens/accommodation/stay_alerts_screen.h"
#include "app/screens/accommodation/stay_card_kind.h"
#include "app/screens/accommodation/stay_empty.h"
#include "app/screens/accommodation/stays_map.h"
#include "app/screens/accommodation/stays_screen.h"
#include "app/screens/provider/provider_dashboard_screen.h"
#include "app/services/communication/social_api.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/breakpoint.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/card_grid_view.h"
#include "app/widgets/form_field.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/segmented_control.h"
#include "app/widgets/skeleton_refresh_indicator.h"
#include "app/widgets/tap_frame.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

// Shared by the header, the footer and the grid's side margin, so change it here for all three.
constexpr int kPagePadding = 16;
constexpr int kGridSpacing = 16;

// The card at the top that counts the applications waiting for the provider.
class PendingBanner : public TapFrame {
public:
    // The icons stay without pixmaps until the theme callback draws them, as their colour comes
    // from the theme.
    PendingBanner(std::function<void()> onTap, QWidget *parent) : TapFrame(std::move(onTap), parent)
    {
        // The style sheet below selects by this name, which keeps the background and the rounded
        // corners on the frame and off its labels.
        setObjectName(QStringLiteral("pendingBanner"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 12, 12);
        row->setSpacing(12);
        m_icon = new QLabel(this);
        row->addWidget(m_icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        title = new QLabel(this);
        title->setObjectName(QStringLiteral("pendingBannerTitle"));
        title->setProperty("textStyle", "subtitle");
        subtitle = new QLabel(QStringLiteral("Review students applying for your stays"), this);
        subtitle->setProperty("textStyle", "muted");
        texts->addWidget(title);
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        m_chevron = new QLabel(this);
        row->addWidget(m_chevron);
        ThemeFollower::follow(this, [this](const MaterialTheme &theme) {
            setStyleSheet(QStringLiteral("QFrame#pendingBanner { background: %1; border-radius: 12px; }")
                              .arg(ThemeStyle::css(theme.scheme.secondaryContainer)));
            const QColor colour = QColor::fromRgba(theme.scheme.onSecondaryContainer);
            m_icon->setPixmap(AppFonts::icon(QStringLiteral("assignment"), colour, 24).pixmap(24, 24));
            m_chevron->setPixmap(AppFonts::icon(QStringLiteral("chevron_right"), colour, 24).pixmap(24, 24));
        });
    }

    // Public because buildHeader() keeps the title in m_bannerTitle, where renderBanner() writes
    // the count.
    QLabel *title;
    QLabel *subtitle;

private:
    QLabel *m_icon;
    QLabel *m_chevron;
};

QPushButton *staysIconButton(const QString &text, const QString &icon, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setProperty("variant", "outlined");
    // The icon's name is kept as a property, and the theme callback reads it each time. A button
    // whose icon is swapped later, as the map button's is, therefore keeps the right one after a
    // theme change.
    button->setProperty("materialIcon", icon);
    ThemeFollower::follow(button, [button](const MaterialTheme &theme) {
        button->setIcon(AppFonts::icon(button->property("materialIcon").toString(), QColor::fromRgba(theme.scheme.primary), 18));
    });
    return button;
}

} // namespace

// Runs once, from the constructor. It creates the widgets and connects them; what they show and
// whether they are visible is mostly left to render(). The grid is the scrolling surface, with the
// controls as its header and the other bodies in its footer, so loading, failure, empty panel and
// map all appear below the same controls.
void StaysScreen::buildViews()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    // The callbacks are stored in objects that are shared or may be called late, so they hold a
    // guarded pointer and do nothing once the screen has gone.
    QPointer<StaysScreen> self(this);
    m_cards = std::make_shared<StayCardKind>(
        [self](const StayListing &listing) {
            if (self)
                startDetached(self->save(listing));
        },
        [self](const StayListing &listing) {
            if (self)
                startDetached(self->openListing(listing));
        });
    m_grid = new CardGridView(m_cards);
    m_grid->setObjectName(QStringLiteral("staysGrid"));
    m_grid->setBackgroundMeasuring(false); // a card's height is a constant: nothing to measure
    m_grid->setSpacing(kGridSpacing);
    m_grid->setSideMargin(kPagePadding);
    m_grid->setColumnRule([](int width) {
        // The wider breakpoint is tested first: a width that reaches both gives three columns, one
        // that reaches only the second gives two, and anything narrower gives one.
        if (breakpoints::kStayGridThreeColumns.reachedBy(width))
            return 3;
        return breakpoints::kStayGridTwoColumns.reachedBy(width) ? 2 : 1;
    });
    m_grid->setHeader(buildHeader());
    m_grid->setFooter(buildFooter());

    // Refreshing runs initialize(), not load(), so changed roles and institutions are picked up
    // along with the list.
    m_refresh = new SkeletonRefreshIndicator(m_grid, [self]() -> QCoro::Task<> {
        if (self)
            co_await self->initialize();
    });
    m_scaffold = new AppScaffold(m_refresh, this);
    outer->addWidget(m_scaffold);

    m_fab = new QPushButton(QStringLiteral("List a place"));
    m_fab->setObjectName(QStringLiteral("listPlaceButton"));
    m_fab->setProperty("variant", "fab");
    m_fab->setStyleSheet(QStringLiteral("QPushButton#listPlaceButton { padding: 0 20px; }"));
    ThemeFollower::follow(m_fab, [this](const MaterialTheme &theme) {
        m_fab->setIcon(AppFonts::icon(QStringLiteral("add"), QColor::fromRgba(theme.scheme.onPrimaryContainer), 24));
    });
    // The button and the empty panel's "List a place" both start create() through m_creating, so
    // the two share one busy state.
    m_creating->addControl(m_fab);
    connect(m_fab, &QPushButton::clicked, this, [this] { m_creating->start([this] { return create(); }); });
    m_scaffold->setFloatingActionButton(m_fab);

    // Pending applications, as the shared counter says.
    if (m_pending)
        connect(m_pending, &IntValueNotifier::changed, this, [this] { renderBanner(); });

    // Cards grow with the user's text scale.
    ThemeFollower::follow(this, [this](const MaterialTheme &theme) {
        // A scale of zero or less counts as 1.0. The comparison keeps a theme change that only
        // alters colours from measuring the cards again, while a step from 1.0 to 1.3 sets the new
        // scale first and then remeasures.
        const double scale = theme.textScale > 0 ? theme.textScale : 1.0;
        if (scale != m_cards->textScale()) {
            m_cards->setTextScale(scale);
            m_grid->remeasure();
        }
    });
}

// Creates every control whatever the roles are, since the profile is not known yet. render() later
// shows either the notice or m_controls, so neither has to be built or destroyed when the roles
// change.
QWidget *StaysScreen::buildHeader()
{
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("staysHeader"));
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(kPagePadding, 8, kPagePadding, 8);
    column->setSpacing(12);

    // Returned as a QWidget member, because the banner's class is known only inside this file.
    auto *banner = new PendingBanner([this] { startDetached(openPendingApplications()); }, header);
    m_banner = banner;
    m_bannerTitle = banner->title;
    column->addWidget(banner);

    m_notice = new QLabel(QStringLiteral("Accommodation browsing is available to students. Enable accommodation in your "
                                         "profile to manage your own listings."),
                          header);
    m_notice->setObjectName(QStringLiteral("staysNotice"));
    m_notice->setProperty("textStyle", "body");
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->setWordWrap(true);
    m_notice->setContentsMargins(8, 40, 8, 40);
    column->addWidget(m_notice);

    // One container for the scope selector, the search box and the button row, so that render()
    // can hide them together. The clear button and the summary lie outside it and have their own
    // visibility.
    m_controls = new QWidget(header);
    auto *controls = new QVBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(12);
    m_segments = new SegmentedControl(m_controls);
    m_segments->setObjectName(QStringLiteral("staysScope"));
    connect(m_segments, &SegmentedControl::selectionChanged, this, &StaysScreen::selectScope);
    controls->addWidget(m_segments, 0, Qt::AlignLeft);

    m_searchBox = new QLineEdit(m_controls);
    m_searchBox->setObjectName(QStringLiteral("staysSearch"));
    // Longer input is cut off by the box itself, so a typed search never exceeds 180 characters.
    m_searchBox->setMaxLength(kSearchMaxLength);
    m_searchBox->setPlaceholderText(QStringLiteral("Search by title, description or city"));
    // Both actions start with an empty icon; the theme callback below supplies the real ones in
    // the theme's colour.
    auto *searchIcon = m_searchBox->addAction(QIcon(), QLineEdit::LeadingPosition);
    m_clearSearch = m_searchBox->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_clearSearch->setToolTip(QStringLiteral("Clear search"));
    // The box starts empty and textChanged has not fired yet, so the action must be hidden by
    // hand.
    m_clearSearch->setVisible(false);
    ThemeFollower::follow(m_searchBox, [searchIcon, this](const MaterialTheme &theme) {
        const QColor colour = QColor::fromRgba(theme.scheme.onSurfaceVariant);
        searchIcon->setIcon(AppFonts::icon(QStringLiteral("search"), colour, 20));
        m_clearSearch->setIcon(AppFonts::icon(QStringLiteral("close"), colour, 20));
    });
    connect(m_clearSearch, &QAction::triggered, this, [this] {
        m_searchBox->clear();
        // clear() emits textChanged but not textEdited, so the search has to be told about the
        // empty text. It then follows the usual delay.
        searchPlaces(QString());
    });
    // textChanged also covers changes made in code, so the clear action disappears after
    // clearFilters() and resetToFirstPage() as well.
    connect(m_searchBox, &QLineEdit::textChanged, this, [this](const QString &text) { m_clearSearch->setVisible(!text.isEmpty()); });
    // textEdited fires for the user's typing only. With textChanged, clearing the box in code
    // would start a delayed search on top of the load that follows anyway.
    connect(m_searchBox, &QLineEdit::textEdited, this, &StaysScreen::searchPlaces);
    connect(m_searchBox, &QLineEdit::returnPressed, this, &StaysScreen::submitSearch);
    m_searchField = new FormField(nullptr, QStringLiteral("Search places"), m_searchBox, {}, m_controls);
    controls->addWidget(m_searchField);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_scopeHint = new QLabel(m_controls);
    m_scopeHint->setObjectName(QStringLiteral("staysScopeHint"));
    m_scopeHint->setProperty("textStyle", "muted");
    // The stretch lets the hint take the free width and keeps the two buttons at the right edge,
    // even when the hint is empty in the browse scope.
    row->addWidget(m_scopeHint, 1);
    m_mapButton = staysIconButton(QStringLiteral("Map"), QStringLiteral("map"), m_controls);
    m_mapButton->setObjectName(QStringLiteral("staysMapButton"));
    connect(m_mapButton, &QPushButton::clicked, this, &StaysScreen::toggleMap);
    row->addWidget(m_mapButton);
    m_filtersButton = staysIconButton(QStringLiteral("Filters"), QStringLiteral("tune"), m_controls);
    m_filtersButton->setObjectName(QStringLiteral("staysFiltersButton"));
    connect(m_filtersButton, &QPushButton::clicked, this, [this] { startDetached(filters()); });
    row->addWidget(m_filtersButton);
    controls->addLayout(row);
    column->addWidget(m_controls);

    m_clearFilters = new QPushButton(QStringLiteral("Clear filters"), header);
    m_clearFilters->setObjectName(QStringLiteral("staysClearFilters"));
    m_clearFilters->setProperty("variant", "text");
    connect(m_clearFilters, &QPushButton::clicked, this, &StaysScreen::clearFilters);
    column->addWidget(m_clearFilters, 0, Qt::AlignLeft);

    m_summary = new QLabel(header);
    m_summary->setObjectName(QStringLiteral("staysSummary"));
    m_summary->setProperty("textStyle", "muted");
    m_summary->setWordWrap(true);
    column->addWidget(m_summary);
    return header;
}

QWidget *StaysScreen::buildFooter()
{
    auto *footer = new QWidget;
    footer->setObjectName(QStringLiteral("staysFooter"));
    auto *column = new QVBoxLayout(footer);
    // Room at the bottom for the floating button.
    column->setContentsMargins(kPagePadding, 0, kPagePadding, 88);
    column->setSpacing(12);
    // In place of the cards: the placeholder, the failure, an empty panel or the map.
    m_base = new ScreenBase(footer);
    m_base->setObjectName(QStringLiteral("staysBody"));
    m_base->setSkeleton(SkeletonLayout::grid, 2);
    m_base->failureView()->setIconName(QStringLiteral("cloud_off"));
    m_base->failureView()->setRetryText(QStringLiteral("Try again"));
    // Without a profile, trying again starts over; with one, it reloads the list.
    m_base->setLoader([this] { return m_profile ? load() : initialize(); });
    column->addWidget(m_base);
    m_loadMore = new QPushButton(QStringLiteral("Load more places"), footer);
    m_loadMore->setObjectName(QStringLiteral("staysLoadMore"));
    m_loadMore->setProperty("variant", "outlined");
    // load(true) returns at once when no page follows or one is already running, so an extra click
    // does no harm.
    connect(m_loadMore, &QPushButton::clicked, this, [this] { startDetached(load(true)); });
    column->addWidget(m_loadMore, 0, Qt::AlignHCenter);
    return footer;
}

QStringList StaysScreen::appBarActions() const
{
    QStringList tooltips;
    // There is no bar until the first renderAppBar().
    if (!m_scaffold->appBar())
        return tooltips;
    for (QToolButton *button : m_scaffold->appBar()->findChildren<QToolButton *>())
        if (!button->property("materialIcon").toString().isEmpty() && button->isVisibleTo(m_scaffold->appBar()))
            tooltips << button->toolTip();
    return tooltips;
}

void StaysScreen::triggerAppBarAction(const QString &tooltip)
{
    // Needs an app bar to be set. It clicks each tool button with this tooltip, and a tooltip that
    // matches none does nothing.
    for (QToolButton *button : m_scaffold->appBar()->findChildren<QToolButton *>())
        if (button->toolTip() == tooltip)
            button->click();
}

// Brings the views in line with the state and may be called after any change. It starts no
// request. The costly parts, the app bar, the segments and the body, compare first and are rebuilt
// only when something they depend on has changed.
void StaysScreen::render()
{
    renderAppBar();
    renderBanner();
    const bool known = m_profile.has_value();
    const bool member = isStudent() || isProvider();
    // Three cases: before the profile is known both notice and controls are hidden, a student or
    // provider gets the controls, and a user with neither role gets the notice.
    m_notice->setVisible(known && !member);
    m_controls->setVisible(known && member);
    if (known && member) {
        // A user with both roles gets Browse, Saved and My stays; a student gets the first two and
        // a provider only the last.
        QList<SegmentedControl::Segment> segments;
        if (isStudent())
            segments << SegmentedControl::Segment{kBrowse, QStringLiteral("Browse")}
                     << SegmentedControl::Segment{kSaved, QStringLiteral("Saved")};
        if (isProvider())
            segments << SegmentedControl::Segment{kMine, QStringLiteral("My stays")};
        // Compares the labels as one string, such as "Browse|Saved|My stays", so the segments are
        // replaced only when the roles change and not on each render.
        if (m_segments->keys().size() != segments.size() || m_segments->labels().join('|') !=
                                                                 [&] {
                                                                     QStringList labels;
                                                                     for (const auto &segment : segments)
                                                                         labels << segment.label;
                                                                     return labels.join('|');
                                                                 }())
            m_segments->setSegments(segments);
        m_segments->setSelected(m_scope);
    }
    m_scopeHint->setText(m_scope == kMine    ? QStringLiteral("Manage the places you offer")
                         : m_scope == kSaved ? QStringLiteral("Places you want to come back to")
                                             : QString());
    m_mapButton->setText(m_mapView ? QStringLiteral("List") : QStringLiteral("Map"));
    // The property is set along with the icon, because the theme callback from staysIconButton()
    // redraws from the property and would otherwise bring the old icon back.
    m_mapButton->setProperty("materialIcon", m_mapView ? QStringLiteral("view_list") : QStringLiteral("map"));
    m_mapButton->setIcon(AppFonts::icon(m_mapButton->property("materialIcon").toString(),
                                        QColor::fromRgba(ThemeScope::of(m_mapButton).scheme.primary), 18));
    m_clearFilters->setVisible(hasFilters());
    const QString summary = summaryText();
    m_summary->setText(summary);
    m_summary->setVisible(!summary.isEmpty());
    renderBody();
    const bool loadingMore = isLoadingMore();
    // Offered only below rows that are on display: not during a first load, after its failure or
    // under an empty panel. While a next page loads the button stays in place, disabled and with
    // another label, so the layout does not jump.
    m_loadMore->setVisible(!isLoading() && !m_error && hasMore() && (bodyKind() == QLatin1String("grid") || bodyKind() == QLatin1String("map")));
    m_loadMore->setEnabled(!loadingMore);
    m_loadMore->setText(loadingMore ? QStringLiteral("Loading…") : QStringLiteral("Load more places"));
    // Shown for any known profile, even one with neither role: create() then offers to set the
    // profile up.
    m_fab->setVisible(known);
}

void StaysScreen::renderAppBar()
{
    // One digit for each role: "10" is a student, "01" a provider and "11" both. The bar is built
    // again only when this changes, as its actions depend on nothing else.
    const QString signature = QStringLiteral("%1%2").arg(int(isStudent())).arg(int(isProvider()));
    if (signature == m_appBarSignature && m_scaffold->appBar())
        return;
    m_appBarSignature = signature;
    auto *bar = new AppBar(QStringLiteral("Stays"));
    bar->setObjectName(QStringLiteral("staysAppBar"));
    bar->setCenterTitle(false);
    QPointer<StaysScreen> self(this);
    // The order of these blocks is the order of the actions. A user with both roles gets alerts,
    // dashboard and applications, while a provider who is not a student gets the dashboard alone.
    if (isStudent())
        bar->addAction(QStringLiteral("notifications_active"), QStringLiteral("Accommodation alerts"), [self] {
            if (self)
                startDetached(self->openPage(new StayAlertsScreen(self->m_api), QStringLiteral("StayAlertsScreen")));
        });
    if (isProvider())
        bar->addAction(QStringLiteral("dashboard"), QStringLiteral("Stays dashboard"), [self] {
            if (self)
                startDetached(self->openPage(new ProviderDashboardScreen(std::make_shared<SocialApi>(self->m_api),
                                                                         ProviderDashboardKind::stays),
                                             QStringLiteral("ProviderDashboardScreen")));
        });
    if (isStudent())
        bar->addAction(QStringLiteral("assignment"), QStringLiteral("My applications"), [self] {
            if (self)
                startDetached(self->openPage(new ApplicationsScreen(std::make_shared<SocialApi>(self->m_api), std::nullopt, false),
                                             QStringLiteral("ApplicationsScreen")));
        });
    m_scaffold->setAppBar(bar);
}

void StaysScreen::renderBanner()
{
    // No counter counts as zero, which hides the banner. Otherwise 1 gives "1 pending application"
    // and 3 gives "3 pending applications".
    const qint64 count = m_pending ? m_pending->value() : 0;
    m_banner->setVisible(count > 0);
    m_bannerTitle->setText(QString::number(count) + QStringLiteral(" pending ") +
                           (count == 1 ? QStringLiteral("application") : QStringLiteral("applications")));
}

// Works in two steps. First the grid is filled or emptied, depending on whether it is the body;
// then m_base gets its content, but only if the signature differs from the last one drawn. load()
// must render in the loading state before it waits: that changes the signature, so an empty panel
// or a map is built anew after the reload.
void StaysScreen::renderBody()
{
    const QString kind = bodyKind();
    // The grid holds the rows only while it is the body.
    if (kind == QLatin1String("grid")) {
        // Filled when the grid comes into use or its rows were replaced. After a next page load()
        // has appended the cards itself and left m_gridDirty false, so nothing is set again here.
        if (!m_gridShown || m_gridDirty) {
            QList<GridItem> items;
            items.reserve(m_listings.size());
            const bool canSave = isStudent();
            for (const StayListing &listing : m_listings)
                items.append(StayCardKind::item(listing, m_savingIds.contains(listing.id), canSave));
            m_grid->setItems(items);
            m_gridShown = true;
            m_gridDirty = false;
        }
    } else if (m_gridShown || !m_grid->items().isEmpty()) {
        // Emptying the grid leaves no cards above the map, the placeholder or a panel. Marking it
        // dirty makes the next switch back to the grid fill it from m_listings.
        m_grid->setItems({});
        m_gridShown = false;
        m_gridDirty = true;
    }

    // The kind is an empty string for a user with neither role; then the base hides too and only
    // the notice in the header remains.
    m_base->setVisible(kind != QLatin1String("grid") && !kind.isEmpty());
    // The signature names all that decides which body is built. Empty panels differ by scope, as
    // in "empty:saved" and "empty:mine", and a failure differs by its text and by whether a
    // profile is known.
    QString signature = kind;
    if (kind == QLatin1String("error"))
        signature += QLatin1Char(':') + m_error.value_or(QString()) + QLatin1Char(':') + QString::number(int(m_profile.has_value()));
    else if (kind == QLatin1String("empty"))
        signature += QLatin1Char(':') + m_scope;
    if (signature == m_bodySignature) {
        // The map stays while it is shown: later pages and changed rows only change its pins.
        if (auto *map = qobject_cast<StaysMap *>(body()); map && m_mapRowsVersion != m_rowsVersion) {
            m_mapRowsVersion = m_rowsVersion;
            map->setListings(m_listings, hasMore());
        }
        return;
    }
    m_bodySignature = signature;
    if (kind == QLatin1String("loading"))
        return; // the base's placeholder, shown by the load
    if (kind == QLatin1String("error")) {
        // load() or initialize() has already put up the failure with its title; only the detail
        // line is added here.
        m_base->failureView()->setDetail(m_error.value_or(QString()));
        return;
    }
    QPointer<StaysScreen> self(this);
    QWidget *shown = nullptr;
    if (kind == QLatin1String("empty")) {
        // Each scope has its own panel: own stays lead to creating one, while the saved and browse
        // panels open the filter sheet.
        if (m_scope == kMine)
            shown = new StayEmpty(QStringLiteral("apartment"), QStringLiteral("Your first listing starts here"),
                                  QStringLiteral("Add photos and details so students can discover your place."),
                                  QStringLiteral("List a place"), [self] {
                                      if (self)
                                          self->m_creating->start([self] { return self->create(); });
                                  });
        else if (m_scope == kSaved)
            shown = new StayEmpty(QStringLiteral("favorite"), QStringLiteral("No saved places yet"),
                                  QStringLiteral("Tap the heart on a place to save it here."), QStringLiteral("Change filters"),
                                  [self] {
                                      if (self)
                                          startDetached(self->filters());
                                  });
        else
            shown = new StayEmpty(QStringLiteral("apartment"), QStringLiteral("No places found"),
                                  QStringLiteral("Try another campus, city, or rent range. New listings will appear here."),
                                  QStringLiteral("Change filters"), [self] {
                                      if (self)
                                          startDetached(self->filters());
                                  });
    } else if (kind == QLatin1String("map")) {
        // The new map gets the current rows directly, so the version is noted now and the next
        // render does not hand them over again.
        m_mapRowsVersion = m_rowsVersion;
        shown = new StaysMap(m_listings, hasMore(), [self](const StayListing &listing) {
            if (self)
                startDetached(self->openListing(listing));
        });
    }
    // For the grid, and for a user with neither role, shown is still null, which takes away
    // whatever stood in place of the cards.
    m_base->showContent(shown);
}

QWidget *StaysScreen::body() const
{
    return m_base->shownView();
}

// Redraws one card after its saving state or its listing has changed, without setting the other
// items again. save() calls it when a request starts and when it ends.
void StaysScreen::renderCard(const QString &id)
{
    // A hidden or outdated grid needs no update: when renderBody() fills it, each card is made
    // from the current m_listings and m_savingIds.
    if (!m_gridShown || m_gridDirty)
        return;
    // An id that is no longer in the list, such as a stay just removed from the saved scope,
    // matches nothing and the loop ends without a change.
    for (const StayListing &listing : m_listings)
        if (listing.id == id) {
            m_grid->updateItem(id, StayCardKind::item(listing, m_savingIds.contains(id), isStudent()).data);
            return;
        }
}

} // namespace nestova
