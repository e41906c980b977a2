/*
 * Holds the state and requests of the stays screen. initialize() reads the profile and the
 * institutions, settles which scope the roles allow and goes on to load(), which gets its pages
 * from m_loader; the loader calls fetchPage() for each page. Search, filters, scope changes,
 * saving and the pages opened from here change the fields and end in load() or render(), and
 * render() draws the views from those fields. The methods are coroutines that can outlive the
 * widget, so they check a QPointer after a wait before they touch a member again.
 */
#include "app/screens/accommodation/stays_screen.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/providers/pending_applications.h"
#include "app/screens/accommodation/applications_screen.h"
#include "app/screens/accommodation/stay_card_kind.h"
#include "app/screens/accommodation/stay_create_page.h"
#include "app/screens/accommodation/stay_detail_page.h"
#include "app/screens/accommodation/stay_filter_sheet.h"
#include "app/screens/settings/profile_setup_page.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/communication/social_api.h"
#include "app/utils/failure_details.h"
#include "app/utils/paged_loader.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/card_grid_view.h"
#include "app/widgets/confirm_dialog.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/show_app_error.h"
#include "engine/async/debouncer.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

QString staysFailureText(std::exception_ptr failure)
{
    // The exception pointer outlives its catch block, so callers can wait, check that the screen
    // still exists and only then ask for the text.
    return failureText<AccommodationException>(failure, StaysScreen::kFailureText);
}

} // namespace

StaysScreen::StaysScreen(QWidget *parent)
    : QWidget(parent), m_api(std::make_shared<AccommodationApi>()), m_pending(&PendingApplications::shared()),
      m_debounce(new Debouncer(std::chrono::milliseconds(kSearchDelayMs), [this] { startDetached(load()); }, this)),
      m_loader(new PagedLoader([this](QString cursor) { return fetchPage(std::move(cursor)); }, this)),
      m_creating(new BusyAction(this))
{
    setObjectName(QStringLiteral("staysScreen"));
    // The views must exist before render(), which uses them without null checks, and before
    // initialize(), which asks m_base for a ticket before its first wait.
    buildViews();
    render();
    if (m_pending)
        m_pending->attach();
    startDetached(initialize());
}

StaysScreen::~StaysScreen()
{
    // Only what the screen took when it was made.
    m_debounce->cancel();
    // Balances the attach() of the constructor. The pointer is null if the shared counter was
    // destroyed first.
    if (m_pending)
        m_pending->detach();
    // Closed by hand because coroutines and opened pages hold their own shared pointers, so the
    // client may live on after the screen.
    m_api->close();
}

bool StaysScreen::hasFilters() const
{
    // The scope is not a filter: switching to saved or own stays alone does not bring up "Clear
    // filters".
    return !m_filters.search.isEmpty() || !m_filters.city.isEmpty() || m_filters.institutionId.has_value() ||
           m_filters.maxPrice.has_value() || m_filters.propertyType.has_value();
}

QString StaysScreen::summaryText() const
{
    QStringList parts;
    if (m_filters.institutionId) {
        // The id stands in for the name when the institution list does not contain it, for example
        // before the list has loaded.
        QString name = *m_filters.institutionId;
        for (const CampusInstitution &institution : m_institutions)
            if (institution.id == *m_filters.institutionId)
                name = institution.name;
        parts << name;
    }
    // Rounded to whole dollars, halves upwards: 450.5 reads "Up to USD 451 / person / month".
    if (m_filters.maxPrice)
        parts << QStringLiteral("Up to USD ") + QString::number(std::llround(*m_filters.maxPrice)) +
                     QStringLiteral(" / person / month");
    return parts.join(QStringLiteral(" · "));
}

bool StaysScreen::isLoading() const
{
    return m_base->state() == ScreenBase::State::loading;
}

bool StaysScreen::isLoadingMore() const
{
    return m_loader->isLoadingNext();
}

bool StaysScreen::hasMore() const
{
    return m_loader->hasMore();
}

QString StaysScreen::bodyKind() const
{
    // The order of the tests matters. During a reload m_listings still holds the old rows, so
    // loading and failure are tested before them; the role test comes before the empty list so
    // that a user with no role gets no empty panel.
    if (isLoading())
        return QStringLiteral("loading");
    if (m_base->state() == ScreenBase::State::failure)
        return QStringLiteral("error");
    if (m_profile && !isStudent() && !isProvider())
        return QString();
    if (m_listings.isEmpty())
        return QStringLiteral("empty");
    return m_mapView ? QStringLiteral("map") : QStringLiteral("grid");
}

QCoro::Task<> StaysScreen::initialize()
{
    QPointer<StaysScreen> self(this);
    if (m_pending)
        startDetached(m_pending->refresh());
    // load() takes a new ticket too, so a scope change or search during this read makes the ticket
    // stale and the results below are dropped.
    const quint64 ticket = m_base->nextLoad();
    m_error.reset();
    m_base->showLoading();
    render();
    // The local copy keeps the client object alive while the coroutine waits, even if the screen
    // is destroyed.
    auto api = m_api;
    // Both at once; both are awaited whatever the other does.
    auto profileLoad = api->profile();
    auto institutionsLoad = CampusInstitution::load();
    std::optional<StayProfile> profile;
    QList<CampusInstitution> institutions;
    std::exception_ptr failure;
    try {
        profile = co_await std::move(profileLoad);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        institutions = co_await std::move(institutionsLoad);
    } catch (...) {
        // The profile's failure takes precedence; the one from the institutions is shown only when
        // the profile was read.
        if (!failure)
            failure = std::current_exception();
    }
    if (!self || !m_base->isCurrent(ticket))
        co_return; // gone, or started over meanwhile
    if (failure) {
        m_error = staysFailureText(failure);
        m_base->showFailure(QStringLiteral("Could not load places"));
        render();
        co_return;
    }
    m_profile = profile;
    // A user who is not a student manages their own stays; one who is not a provider has none.
    if (!profile->isStudent)
        m_scope = kMine;
    if (!profile->isProvider && m_scope == kMine)
        m_scope = kBrowse;
    m_institutions = institutions;
    // With neither role there is nothing to list: the rows go, a page on its way is dropped and
    // the loading state ends here, since load() would return at once.
    if (!profile->isStudent && !profile->isProvider) {
        m_listings.clear();
        ++m_rowsVersion;
        m_gridDirty = true;
        m_loader->clear();
        m_base->showContent(nullptr);
        render();
        co_return;
    }
    // Shows the controls that fit the roles while the body still says loading, before the first
    // page is asked for.
    render();
    co_await load();
}

QCoro::Task<> StaysScreen::load(bool more)
{
    // Stops only a user known to have no role; with no profile yet the load goes ahead.
    if (m_profile && !isStudent() && !isProvider())
        co_return;
    if (more && (!m_loader->hasMore() || m_loader->isRunning()))
        co_return; // no page follows, or the list is on its way already
    QPointer<StaysScreen> self(this);
    m_error.reset();
    if (!more) {
        m_base->nextLoad(); // a profile read on its way is dropped
        m_base->showLoading();
    }
    // Asked for before render(), which reads isLoadingMore() to label and disable the "Load more
    // places" button.
    auto pending = more ? m_loader->next() : m_loader->reload();
    render();
    const PagedLoader::Answer answer = co_await std::move(pending);
    // A newer load owns the list; a screen that is gone takes nothing.
    if (!self || !answer.current)
        co_return;
    if (answer.page) {
        // Takes back the listings that fetchPage() filed in m_rows under these items.
        const QList<StayListing> listings = m_rows.read(answer.page->items);
        if (more) {
            m_listings += listings;
            // Appending spares a refill of the whole grid. If the grid is hidden or out of date,
            // renderBody() fills it from m_listings instead, so nothing is added here.
            if (m_gridShown && !m_gridDirty) {
                QList<GridItem> items;
                for (const StayListing &listing : listings)
                    items.append(StayCardKind::item(listing, m_savingIds.contains(listing.id), isStudent()));
                m_grid->appendItems(items);
            }
        } else {
            m_listings = listings;
            m_gridDirty = true;
            m_base->showContent(nullptr); // the cards, or what render() puts in their place
        }
        m_page = more ? m_page + 1 : 1;
        ++m_rowsVersion;
    } else if (more) {
        // A failed next page leaves m_error and the rows alone, so the list stays and the button
        // can be pressed again.
        startDetached(showAppError(this, staysFailureText(answer.failure)));
    } else {
        m_error = staysFailureText(answer.failure);
        m_base->showFailure(QStringLiteral("Could not load places"));
    }
    render();
}

QCoro::Task<LoadedPage> StaysScreen::fetchPage(QString cursor)
{
    QPointer<StaysScreen> self(this);
    // The cursor of a next page is its number.
    const int page = cursor.isEmpty() ? 1 : cursor.toInt();
    auto api = m_api;
    auto listing = api->listings(m_filters, m_scope, page);
    StayPage reply = co_await std::move(listing);
    LoadedPage loaded;
    // Without the screen there is no m_rows to file into, so an empty page goes back.
    if (!self)
        co_return loaded;
    loaded.items = m_rows.file(std::move(reply.listings));
    if (reply.hasMore)
        loaded.nextCursor = QString::number(page + 1);
    co_return loaded;
}

void StaysScreen::searchPlaces(const QString &text)
{
    // The running page was asked with the old text, so it is dropped before the new text is
    // stored. The timer starts afresh with each change: three keystrokes 100 ms apart give one
    // search, 350 ms after the last.
    m_debounce->cancel();
    if (m_loader->isRunning())
        m_loader->clear(); // the page on its way is dropped
    m_filters.search = text.trimmed();
    m_debounce->trigger();
    render();
}

void StaysScreen::submitSearch()
{
    // The text is already in m_filters from the last edit; cancelling the timer avoids a second
    // load of the same search.
    m_debounce->cancel();
    startDetached(load());
}

void StaysScreen::selectScope(const QString &scope)
{
    m_scope = scope;
    startDetached(load());
}

void StaysScreen::toggleMap()
{
    // Needs no request: map and grid show the same m_listings.
    m_mapView = !m_mapView;
    render();
}

QCoro::Task<> StaysScreen::filters()
{
    QPointer<StaysScreen> self(this);
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    auto showing = StayFilterSheet::show(this, m_filters, m_institutions);
    const std::optional<StayFilters> chosen = co_await std::move(showing);
    // A sheet closed without a choice leaves the filters and a waiting search as they were.
    if (!self || !chosen)
        co_return;
    m_debounce->cancel();
    m_filters = *chosen;
    co_await load();
}

void StaysScreen::clearFilters()
{
    m_debounce->cancel();
    // clear() does not emit textEdited, so searchPlaces() is not called; the search text goes with
    // the filters on the next line.
    m_searchBox->clear();
    m_filters = StayFilters();
    startDetached(load());
}

void StaysScreen::resetToFirstPage()
{
    // Goes to the user's own stays, unfiltered, so that a stay just created is not hidden by an
    // old search. It only sets state; the caller must load afterwards.
    m_scope = kMine;
    m_filters = StayFilters();
    m_searchBox->clear();
    m_debounce->cancel();
}

QCoro::Task<> StaysScreen::save(StayListing listing)
{
    const QString id = listing.id;
    // A second tap while the first request runs is ignored, so one listing never has two saves
    // under way.
    if (m_savingIds.contains(id))
        co_return;
    m_savingIds.insert(id);
    renderCard(id);
    QPointer<StaysScreen> self(this);
    auto api = m_api;
    const bool wanted = !listing.saved;
    std::exception_ptr failure;
    try {
        auto saving = api->save(id, wanted);
        co_await std::move(saving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        ++m_rowsVersion;
        // In the saved scope a stay that is no longer saved leaves the list. It is taken out of
        // both m_listings and the grid, which keeps them in step without a refill.
        if (m_scope == kSaved && !wanted) {
            m_listings.removeIf([&id](const StayListing &row) { return row.id == id; });
            if (m_gridShown && !m_gridDirty)
                m_grid->removeItem(id);
        } else {
            for (StayListing &row : m_listings)
                if (row.id == id)
                    row = row.withSaved(wanted);
        }
    } else {
        startDetached(showAppError(this, staysFailureText(failure)));
    }
    // The id must go before renderCard(), which reads m_savingIds. The full render() after it
    // shows the empty panel if the last row has just left.
    m_savingIds.remove(id);
    renderCard(id);
    render();
}

QCoro::Task<> StaysScreen::openPage(QWidget *page, QString name)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator) {
        // The page belongs to this method from the call on, so it is deleted when no navigator can
        // take it.
        delete page;
        co_return;
    }
    auto pushing = navigator->push(page, name);
    co_await std::move(pushing);
}

QCoro::Task<> StaysScreen::openListing(StayListing listing)
{
    QPointer<StaysScreen> self(this);
    auto *page = new StayDetailPage(m_api, std::move(listing), m_profile.value_or(StayProfile()), m_institutions, false);
    auto opening = openPage(page, QStringLiteral("StayDetailPage"));
    co_await std::move(opening);
    // Reads the list again from its first page, since the stay may have changed while its page was
    // open.
    if (self)
        co_await load();
}

QCoro::Task<bool> StaysScreen::askOfferAccommodation()
{
    auto asking = askToConfirm(this, {QStringLiteral("offerAccommodation"), QStringLiteral("Offer accommodation"),
                                      QStringLiteral("Enable accommodation and choose the campuses you serve in your profile. "
                                                     "Students can offer accommodation too."),
                                      QStringLiteral("Set up profile"), true, QStringLiteral("Later")});
    co_return co_await std::move(asking);
}

QCoro::Task<> StaysScreen::create()
{
    if (!m_profile)
        co_return;
    QPointer<StaysScreen> self(this);
    // The roles and campuses may have changed since the screen loaded, so the profile is read
    // again before deciding.
    auto api = m_api;
    std::optional<StayProfile> fresh;
    std::exception_ptr failure;
    try {
        auto reading = api->profile();
        fresh = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        startDetached(showAppError(this, staysFailureText(failure)));
        co_return;
    }
    m_profile = fresh;
    render();
    // Offering a stay needs the provider role and at least one campus; a provider without campuses
    // is sent to the profile setup as well.
    if (fresh->isProvider && !fresh->campusIds.isEmpty()) {
        Navigator *navigator = Navigator::of(this);
        if (!navigator)
            co_return;
        auto pushing = navigator->push(new StayCreatePage(m_api, *fresh, m_institutions, CurrentLocationService()),
                                       QStringLiteral("StayCreatePage"));
        const QVariant saved = co_await std::move(pushing);
        // A page closed without a result gives an invalid QVariant, which reads as false, and the
        // list stays as it is.
        if (!self || !saved.toBool())
            co_return;
        resetToFirstPage();
        co_await load();
        co_return;
    }
    auto asking = askOfferAccommodation();
    const bool setUp = co_await std::move(asking);
    if (!self || !setUp)
        co_return;
    auto opening = openPage(new ProfileSetupPage(m_api), QStringLiteral("ProfileSetupPage"));
    co_await std::move(opening);
    // The setup can change the roles, so everything starts over instead of only the list.
    if (self)
        co_await initialize();
}

QCoro::Task<> StaysScreen::openPendingApplications()
{
    QPointer<StaysScreen> self(this);
    // A pointer of its own, because the shared counter is to be refreshed even if this screen has
    // gone by then.
    QPointer<PendingApplications> pending = m_pending;
    auto opening = openPage(new ApplicationsScreen(std::make_shared<SocialApi>(m_api), std::nullopt, true),
                            QStringLiteral("ApplicationsScreen"));
    co_await std::move(opening);
    if (pending) {
        auto refreshing = pending->refresh();
        co_await std::move(refreshing);
    }
    if (self)
        co_await load();
}

} // namespace nestova
