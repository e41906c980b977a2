/*
 * Draws the ratings of one subject: a summary with bars, the viewer's own rating with its buttons,
 * the paged reviews, and the dialog that asks for stars and a text. Data runs one way: fetchPage()
 * checks an answer and files it, takePages() merges the filed pages into the panel's fields, and
 * redraw() builds new widgets from those fields. Saving and deleting share one busy action and
 * change nothing locally; the reload that follows brings the new state. Coroutines that use the
 * panel after a wait hold a QPointer to it and check that first, since the panel may be gone by
 * then.
 */
#include "app/screens/provider/provider_ratings_panel.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHash>
#include <QJsonArray>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariant>
#include <algorithm>
#include <cmath>

#include "app/utils/iso_time.h"
#include "app/utils/number_text.h"
#include "app/config/campus_palette.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "app/utils/failure_details.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/confirm_removal.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/item_snack_bar.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"
#include "app/utils/whole_number.h"
#include "app/widgets/page_text.h"

namespace nestova {

namespace {

constexpr int kRatingsSummaryRadius = 20;
constexpr int kRatingsBarHeight = 7;
// More than half the bar's height, so paintEvent() caps it: at a height of 7 the drawn radius is
// 3.5.
constexpr int kRatingsBarRadius = 8;
constexpr int kRatingsReviewAvatar = 36;
constexpr int kRatingsReviewStars = 15;
constexpr int kRatingsDialogStar = 36;
constexpr int kRatingsDialogWidth = 380;

// Whole numbers pass too, as JSON has a single number type; a number written as a string, such as
// "4", does not.
bool ratingsIsNumber(const QJsonValue &value) { return value.isDouble(); }

// The identity a rating is merged by; none for a rating without one (never merged).
std::optional<QString> ratingMergeKey(const QJsonObject &rating)
{
    const QJsonValue id = rating.value(QStringLiteral("id"));
    if (id.isString())
        return id.toString();
    // Seventeen significant digits tell any two doubles apart, so different numeric ids do not end
    // up with one key. A number 12 and a string "12" do share the key "12".
    if (id.isDouble())
        return QString::number(id.toDouble(), 'g', 17);
    return std::nullopt;
}

// The star count of a rating or summary as written: 4 for 4.0, 3.5 as it is.
QString ratingStarsText(const QJsonValue &value) { return QString::number(value.toDouble()); }

// Null, a missing field and other types all give an empty text, which buildEntry() takes as no
// review and the dialog as an empty field.
QString ratingTextOf(const QJsonValue &value) { return value.isString() ? value.toString() : QString(); }

// One horizontal bar of the distribution, filled to its share.
class RatingShareBar : public QWidget {
public:
    // The clamp keeps the fill inside the track: a share of 1.2, from a distribution entry larger
    // than the total count, is drawn and reported as 1.0.
    explicit RatingShareBar(double fraction, QWidget *parent = nullptr) : QWidget(parent), m_fraction(std::clamp(fraction, 0.0, 1.0))
    {
        setFixedHeight(kRatingsBarHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumWidth(60);
    }
    double fraction() const { return m_fraction; }

protected:
    // Paints the full track first and the filled part over it: a bar 200 wide with a share of 0.25
    // is filled for 50. The theme is read at each paint, so the bar keeps no colours of its own.
    void paintEvent(QPaintEvent *) override
    {
        const MaterialTheme theme = ThemeScope::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const qreal radius = std::min<qreal>(kRatingsBarRadius, height() / 2.0);
        painter.setBrush(QColor::fromRgba(theme.scheme.surfaceContainerHighest));
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
        if (m_fraction > 0) {
            painter.setBrush(QColor::fromRgba(CampusPalette::fromTheme(theme).ratingStar()));
            painter.drawRoundedRect(QRectF(0, 0, width() * m_fraction, height()), radius, radius);
        }
    }

private:
    double m_fraction;
};

// Callers pass no parent here; the layout they add the line to gives it one.
QFrame *ratingsDivider(QWidget *parent = nullptr)
{
    auto *line = new QFrame(parent);
    line->setProperty("role", "divider");
    return line;
}

} // namespace

// ---- The panel ----

ProviderRatingsPanel::ProviderRatingsPanel(std::shared_ptr<SocialApi> api, QString subjectId, bool ownView,
                                           QString subjectNoun, QWidget *parent)
    : ProviderRatingsPanel(std::move(api), std::move(subjectId), ownView, std::move(subjectNoun), ProviderRatingsHooks(),
                           parent)
{
}

// Makes every connection before load() starts at the end. A coroutine runs at once up to its first
// wait, so the loader may already signal inside that call, and its slots redraw with m_layout and
// m_body, which must exist by then.
ProviderRatingsPanel::ProviderRatingsPanel(std::shared_ptr<SocialApi> api, QString subjectId, bool ownView,
                                           QString subjectNoun, ProviderRatingsHooks hooks, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_subjectId(std::move(subjectId)), m_ownView(ownView),
      m_subjectNoun(std::move(subjectNoun)), m_hooks(std::move(hooks)), m_live(&SocialLive::shared()),
      m_loader(new PagedLoader([this](QString cursor) { return fetchPage(std::move(cursor)); }, this)),
      m_save(new BusyAction(this)), m_body(new ScreenBase)
{
    setObjectName(QStringLiteral("providerRatingsPanel"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(12);
    m_body->setObjectName(QStringLiteral("ratingsBody"));
    m_body->setSkeleton(SkeletonLayout::list, 2);
    m_layout->addWidget(m_body);
    // A reload asked while one runs is owed as a follow-up instead of being started beside it.
    // load() and reloadAfterChange() both count on this.
    m_loader->setOverlap(PagedLoader::Overlap::FollowUp);
    // A new load takes the last failure off the screen as soon as it starts. The pages already
    // merged stay in place, so the old reviews remain visible while it runs.
    connect(m_loader, &PagedLoader::started, this, [this] {
        m_error.reset();
        redraw();
    });
    connect(m_loader, &PagedLoader::landed, this, [this] {
        m_firstEnded = true;
        takePages();
        redraw();
    });
    // A failure ends the first load as well: without the flag redraw() would stop at the
    // placeholder and the message would not appear. Pages that landed earlier are kept and drawn
    // together with the failure box.
    connect(m_loader, &PagedLoader::failed, this, [this] {
        m_firstEnded = true;
        m_error = chatFailureDetails(m_loader->failure());
        redraw();
    });
    // Button texts and enabled states are worked out from isRunning() while drawing, so both
    // running flags need a redraw when they flip.
    connect(m_loader, &PagedLoader::runningChanged, this, &ProviderRatingsPanel::redraw);
    connect(m_save, &BusyAction::runningChanged, this, &ProviderRatingsPanel::redraw);
    connect(m_live.data(), &SocialLive::changed, this, &ProviderRatingsPanel::live);
    startDetached(load());
}

ProviderRatingsPanel::~ProviderRatingsPanel() = default;

QList<ProviderRatingsPanel::Star> ProviderRatingsPanel::stars(double value)
{
    QList<Star> out;
    for (int i = 1; i <= 5; ++i)
        out.append(value >= i ? Star::Full : value >= i - 0.5 ? Star::Half : Star::Empty);
    return out;
}

// Returns a row without a parent; the layout it is added to takes it over. The accessible text
// carries the value with one decimal, not the drawn halves: 4.3 draws four full stars and an empty
// one but reads "4.3 out of 5 stars".
QWidget *ProviderRatingsPanel::starRow(double value, int size) const
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("starRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QColor amber = QColor::fromRgba(CampusPalette::of(this).ratingStar());
    int index = 0;
    for (const Star star : stars(value)) {
        auto *icon = new QLabel(row);
        const QString glyph = star == Star::Full   ? QStringLiteral("star")
                              : star == Star::Half ? QStringLiteral("star_half")
                                                   : QStringLiteral("star_border");
        icon->setObjectName(QStringLiteral("star%1").arg(++index));
        icon->setProperty("glyph", glyph);
        icon->setFixedSize(size, size);
        icon->setPixmap(AppFonts::icon(glyph, amber, size).pixmap(size, size));
        layout->addWidget(icon);
    }
    layout->addStretch(1);
    row->setAccessibleName(QStringLiteral("%1 out of 5 stars").arg(QString::number(value, 'f', 1)));
    return row;
}

// With no ratings an average says nothing, so a dash stands in for it whatever number came along.
// Otherwise one decimal is kept, so 4 reads "4.0".
QString ProviderRatingsPanel::averageText(double average, qint64 count)
{
    return count == 0 ? QStringLiteral("—") : QString::number(average, 'f', 1);
}

QString ProviderRatingsPanel::countText(qint64 count)
{
    if (count == 0)
        return QStringLiteral("No ratings yet");
    return countedText(count, QStringLiteral("rating"), QStringLiteral("ratings"));
}

// Gives an empty text for a missing, non-string or unreadable time, and buildEntry() then leaves
// the date label out. The day is the viewer's local one: 23:30 UTC on March 3 shows as Mar 4 two
// hours further east. The fixed English locale keeps month names independent of the system
// language.
QString ProviderRatingsPanel::reviewDate(const QJsonValue &updatedAt)
{
    if (!updatedAt.isString())
        return QString();
    const QDateTime when = readIsoTime(updatedAt.toString()).value_or(QDateTime());
    if (!when.isValid())
        return QString();
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(when.toLocalTime().date(), QStringLiteral("MMM d, yyyy"));
}

// Taken from the page's own "myRating" field rather than searched in the merged list, so it is
// found even when that review sits on a page that has not been loaded. None before the first page
// lands or when the field is not an object.
std::optional<QJsonObject> ProviderRatingsPanel::ownRating() const
{
    if (!m_page)
        return std::nullopt;
    const QJsonValue mine = m_page->value(QStringLiteral("myRating"));
    if (!mine.isObject())
        return std::nullopt;
    return mine.toObject();
}

// ---- Loading ----

bool ProviderRatingsPanel::loading() const
{
    return m_loader->isRunning();
}

bool ProviderRatingsPanel::saving() const
{
    return m_save->isRunning();
}

bool ProviderRatingsPanel::reloadPending() const
{
    return m_loader->isFollowUpAsked();
}

// Null once content has replaced the placeholder, even though the body widget itself lives on.
QWidget *ProviderRatingsPanel::skeleton() const
{
    return m_body->state() == ScreenBase::State::loading ? m_body->skeleton() : nullptr;
}

// With `next` the loader is asked for the following page; otherwise loading starts again from the
// first page. A first-page load is kept in m_reloading as a shared task, so that several callers
// can wait for the same one.
QCoro::Task<> ProviderRatingsPanel::load(bool next)
{
    if (next) {
        auto pending = m_loader->next();
        co_await std::move(pending);
        co_return;
    }
    if (m_reloading.isValid() && !m_reloading.isDone()) {
        // Folded into the running first page, which loads once more when it ends.
        auto pending = m_loader->reload();
        co_await std::move(pending);
        co_return;
    }
    // Stored before the wait, so a call that comes in meanwhile finds it unfinished and folds into
    // it. The wait uses a copy held in this frame, because a later load may replace the member and
    // the panel's end destroys it.
    m_reloading = SharedTask<PagedLoader::Answer>::start(m_loader->reload());
    auto running = m_reloading;
    co_await running.result();
}

// Called by the loader for each page; an empty cursor means the first page and is passed on as no
// cursor. An answer of the wrong shape throws, so it ends in the loader's failure and not in a
// half-filled view.
QCoro::Task<LoadedPage> ProviderRatingsPanel::fetchPage(QString cursor)
{
    QPointer self(this);
    const std::optional<QString> before = cursor.isEmpty() ? std::nullopt : std::optional<QString>(cursor);
    // Kept in this frame: a hook's coroutine may use the hook's captures while it waits.
    auto loadPage = m_hooks.loadPage;
    // The frame owns its share of the API and its own subject id, so the request can run to its
    // end after the panel is destroyed.
    auto api = m_api;
    const QString subject = m_subjectId;
    QJsonObject answer;
    if (loadPage)
        answer = co_await loadPage(before);
    else
        answer = co_await api->providerRatings(subject, before);
    // These three fields are required of each page, not just the first, because takePages() draws
    // the summary from the last page it reads.
    if (!ratingsIsNumber(answer.value(QStringLiteral("average"))) || !ratingsIsNumber(answer.value(QStringLiteral("count"))) ||
        !answer.value(QStringLiteral("ratings")).isArray())
        throw AccommodationException(kUnreadableText);
    LoadedPage page;
    // Unlike the fields checked above, a null or missing cursor is a valid answer and simply is
    // not copied.
    const QJsonValue next = answer.value(QStringLiteral("nextCursor"));
    if (next.isString())
        page.nextCursor = next.toString();
    // m_pages belongs to the panel, so when the panel is gone the page goes back without items.
    // The whole answer is filed as one row: a loader item therefore stands for a page, not for a
    // single rating, and takePages() reads the page back through it.
    if (self)
        page.items = m_pages.file({std::move(answer)});
    co_return page;
}

// Rebuilds the list from all loaded pages, dropping repeats that appear when ratings move between
// two requests. If page one holds A and B, and page two holds a newer B and C, the result is A,
// newer B, C.
void ProviderRatingsPanel::takePages()
{
    const QList<QJsonObject> pages = m_pages.read(m_loader->items());
    // With no page to read, the fields keep what was shown before.
    if (pages.isEmpty())
        return;
    QList<QJsonObject> merged;
    QHash<QString, qsizetype> places;
    for (const QJsonObject &page : pages) {
        for (const QJsonValue &entry : page.value(QStringLiteral("ratings")).toArray()) {
            const QJsonObject rating = entry.toObject();
            const std::optional<QString> key = ratingMergeKey(rating);
            if (key) {
                const auto at = places.constFind(*key);
                if (at != places.cend()) {
                    // The later page was answered later, so its version replaces the earlier one,
                    // but at the earlier place, which keeps the order of the list.
                    merged[*at] = rating;
                    continue;
                }
                // The size before the append below is the index this rating is about to get;
                // inserting after the append would point one place too far.
                places.insert(*key, merged.size());
            }
            merged.append(rating);
        }
    }
    m_ratings = std::move(merged);
    m_nextCursor = m_loader->hasMore() ? std::optional<QString>(m_loader->cursor()) : std::nullopt;
    // Average, count, distribution and the viewer's own rating come with every page, and the last
    // page carries the most recently loaded set.
    m_page = pages.last();
}

// Any live change reloads from the first page; a burst of them folds into the running load through
// load().
void ProviderRatingsPanel::live()
{
    startDetached(load());
}

// Waits for more than load() does when a first page is already running: for the extra load it asks
// for and for the shared running one. afterChange() thus calls its hook only when both waits are
// over.
QCoro::Task<> ProviderRatingsPanel::reloadAfterChange()
{
    if (m_reloading.isValid() && !m_reloading.isDone()) {
        // The running load may have asked before the change landed: it owes one more.
        QPointer self(this);
        auto owing = m_loader->reload();
        co_await std::move(owing);
        if (!self)
            co_return;
        // Read after the check above because it is a member. By now it may hold a later load than
        // the one seen on entry, and that one is waited for too.
        auto running = m_reloading;
        co_await running.result();
        co_return;
    }
    co_await load();
}

// Runs after a successful save or delete, with the reload first, so the hook's owner is told when
// the panel has finished asking for the new state.
QCoro::Task<> ProviderRatingsPanel::afterChange()
{
    QPointer self(this);
    co_await reloadAfterChange();
    if (!self)
        co_return;
    // Copied into this frame, since the panel and its hooks may be destroyed while the callback
    // waits.
    auto changed = m_hooks.onRatingsChanged;
    if (!changed)
        co_return;
    try {
        co_await changed();
    } catch (...) {
        // A cancelled wait has to go on up to the caller. Other failures are just logged, because
        // the rating itself has already been changed on the server and the user has nothing to
        // retry.
        rethrowIfCancelled(std::current_exception());
        qCWarning(lcUi) << "ratings: the change callback failed:" << chatFailureDetails(std::current_exception());
    }
}

// ---- Rating actions ----

QCoro::Task<> ProviderRatingsPanel::edit()
{
    // Saving and deleting share m_save, so an edit does not open while either of them runs.
    if (m_save->isRunning())
        co_return;
    QPointer self(this);
    const std::optional<QJsonObject> own = ownRating();
    int stars = 0;
    QString review;
    // The starting values come from a choice whose save failed, else from the stored rating, else
    // they are zero stars and no text. With zero stars the dialog's save button stays disabled
    // until a star is picked.
    if (m_pendingChoice) {
        stars = m_pendingChoice->first;
        review = m_pendingChoice->second;
    } else if (own) {
        stars = wholeNumber<int>(own->value(QStringLiteral("stars")).toDouble());
        review = ratingTextOf(own->value(QStringLiteral("review")));
    }
    auto asking = ProviderRatingDialog::ask(this, stars, review, QStringLiteral("Rate this ") + m_subjectNoun);
    const std::optional<Choice> choice = co_await std::move(asking);
    // The dialog may have been open for a long time: the panel may be gone, the user may have
    // cancelled, or another save or delete may have begun meanwhile, so the check from the start
    // is made again.
    if (!self || !choice || m_save->isRunning())
        co_return;
    // Remembered before the request starts, so that a failure has nothing left to rescue; success
    // clears it.
    m_pendingChoice = choice;
    // The action works on its own copies of the hook, the API, the subject and the choice, so the
    // request does not need the panel. What follows the request does, and it sits behind the check
    // of self.
    auto saving = m_save->run([self, save = m_hooks.saveRating, api = m_api, subject = m_subjectId, chosen = *choice]() -> QCoro::Task<> {
        // The exception is carried out of the handler so that success and failure pass the same
        // check for a destroyed panel before either touches it.
        std::exception_ptr failure;
        try {
            if (save)
                co_await save(chosen.first, chosen.second);
            else
                co_await api->rateProvider(subject, chosen.first, chosen.second);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            // The choice stays pending, so the next dialog opens with it.
            showSnackBar(self, itemSnackBar(chatFailureDetails(failure)));
            co_return;
        }
        self->m_pendingChoice.reset();
        // Awaited inside the action, so saving() stays true and the buttons stay disabled until
        // the reload and the callback have ended, not just the request.
        co_await self->afterChange();
    });
    co_await std::move(saving);
}

QCoro::Task<> ProviderRatingsPanel::remove()
{
    if (m_save->isRunning())
        co_return;
    QPointer self(this);
    auto asking = confirmRemoval(this, QStringLiteral("your rating"), kDeleteText);
    const bool confirmed = co_await std::move(asking);
    // Checked again for the same reason as in edit(): the confirmation is a wait during which
    // another action can start.
    if (!self || !confirmed || m_save->isRunning())
        co_return;
    auto removing = m_save->run([self, drop = m_hooks.deleteRating, api = m_api, subject = m_subjectId]() -> QCoro::Task<> {
        std::exception_ptr failure;
        try {
            if (drop)
                co_await drop();
            else
                co_await api->removeProviderRating(subject);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            showSnackBar(self, itemSnackBar(chatFailureDetails(failure)));
            co_return;
        }
        // Also drops a choice left from an earlier failed save; otherwise the next dialog would
        // open with stars for a rating the user has just deleted.
        self->m_pendingChoice.reset();
        co_await self->afterChange();
    });
    co_await std::move(removing);
}

// ---- The view ----

QList<double> ProviderRatingsPanel::barFractions() const
{
    QList<double> out;
    // The cast holds because buildSummary() is the one place that fills m_bars, and it adds only
    // RatingShareBar widgets. The order is five stars first, down to one.
    for (QWidget *bar : m_bars)
        out.append(static_cast<RatingShareBar *>(bar)->fraction());
    return out;
}

// Throws away the title row and the body and builds them again from the fields, so nothing has to
// be updated in place. Both ways out emit redrawn(). A widget pointer taken from the panel before
// a redraw must not be used after it.
void ProviderRatingsPanel::redraw()
{
    if (m_content) {
        // Redraws run from the panel's own buttons' clicks: the old view goes once they return.
        m_layout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    // Cleared before building, since the old widgets are about to be deleted. A part this redraw
    // leaves out, such as the delete button without an own rating, then reads as null instead of
    // as a dying widget.
    m_title = nullptr;
    m_refresh = nullptr;
    m_summary = nullptr;
    m_average = nullptr;
    m_count = nullptr;
    m_bars.clear();
    m_yourRating = nullptr;
    m_hidden = nullptr;
    m_rate = nullptr;
    m_delete = nullptr;
    m_errorLabel = nullptr;
    m_retry = nullptr;
    m_more = nullptr;
    m_entries.clear();

    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(ratingsDivider());

    auto *header = new QHBoxLayout;
    m_title = new QLabel(m_ownView ? QStringLiteral("My lister ratings") : QStringLiteral("Ratings & reviews"));
    m_title->setObjectName(QStringLiteral("ratingsTitle"));
    m_title->setProperty("textStyle", "title");
    header->addWidget(m_title, 1);
    m_refresh = new QToolButton;
    m_refresh->setObjectName(QStringLiteral("refreshRatings"));
    m_refresh->setToolTip(QStringLiteral("Refresh ratings"));
    m_refresh->setAccessibleName(QStringLiteral("Refresh ratings"));
    m_refresh->setEnabled(!loading() && !saving());
    ThemeFollower::follow(m_refresh, [button = m_refresh](const MaterialTheme &theme) {
        button->setIcon(AppFonts::icon(QStringLiteral("refresh"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 24));
    });
    connect(m_refresh, &QToolButton::clicked, this, [this] { startDetached(load()); });
    header->addWidget(m_refresh);
    column->addLayout(header);
    // Index 0 puts the title row above m_body, which has been in the layout since the constructor
    // and survives the redraws.
    m_layout->insertWidget(0, m_content);
    // Shown at once, not on the layout's later turn: for that turn the panel would be only as
    // tall as what is below the content, and a page scrolled down to it would jump up.
    m_content->show();
    // Until the first load has landed or failed, there is just the title row over the placeholder.
    // Later reloads skip this branch and keep the old content on screen.
    if (!m_firstEnded) {
        m_body->showLoading();
        Q_EMIT redrawn();
        return;
    }

    // What the loads brought, below the title row.
    auto *body = new QWidget;
    column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // There is no page when the first load failed; the body then holds only the failure box.
    if (m_page) {
        m_summary = buildSummary(*m_page);
        column->addWidget(m_summary);
        // The rating buttons need both another person's view and the server's "canRate"; a missing
        // or non-boolean flag counts as no.
        if (!m_ownView && m_page->value(QStringLiteral("canRate")).toBool())
            column->addWidget(buildOwnRating(*m_page));
    }

    if (m_error) {
        auto *failure = new FailureView(FailureView::Form::box, *m_error);
        failure->setObjectName(QStringLiteral("ratingsFailure"));
        m_errorLabel = failure->messageLabel();
        m_retry = failure->retryButton();
        m_retry->setEnabled(!loading());
        // Retrying starts again from the first page, even if the failure came from asking for more
        // ratings.
        connect(failure, &FailureView::retryRequested, this, [this] { startDetached(load()); });
        column->addWidget(failure);
    }

    // In their own view the subject sees the summary alone, without the single reviews or the
    // button for more.
    if (!m_ownView) {
        auto *reviews = new QVBoxLayout;
        reviews->setSpacing(8);
        for (const QJsonObject &rating : m_ratings) {
            QWidget *entry = buildEntry(rating);
            m_entries.append(entry);
            reviews->addWidget(entry);
        }
        column->addLayout(reviews);
        if (m_nextCursor) {
            m_more = new QPushButton(loading() ? QStringLiteral("Loading…") : QStringLiteral("More ratings"));
            m_more->setObjectName(QStringLiteral("moreRatings"));
            m_more->setProperty("variant", "text");
            m_more->setEnabled(!loading() && !saving());
            connect(m_more, &QPushButton::clicked, this, [this] { startDetached(load(true)); });
            column->addWidget(m_more, 0, Qt::AlignHCenter);
        }
    }

    m_body->showContent(body);
    Q_EMIT redrawn();
}

// Builds the box from one page's figures and sets m_average, m_count and m_bars on the way. The
// returned box has no parent until redraw() adds it to its column.
QWidget *ProviderRatingsPanel::buildSummary(const QJsonObject &page)
{
    const double average = page.value(QStringLiteral("average")).toDouble();
    const qint64 count = wholeNumber<qint64>(page.value(QStringLiteral("count")).toDouble());
    const QJsonObject distribution = page.value(QStringLiteral("distribution")).toObject();

    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("ratingsSummary"));
    ThemeFollower::follow(box, [box](const MaterialTheme &theme) {
        // The object name in the selector keeps the border off the labels inside, because a QLabel
        // is a QFrame too and would match a plain type selector. The two colours fill the first
        // two places in one call, and the radius fills the third.
        box->setStyleSheet(QStringLiteral("QFrame#ratingsSummary { background: %1; border: 1px solid %2; border-radius: %3px; }")
                               .arg(ThemeStyle::css(theme.scheme.surfaceContainerLow),
                                    ThemeStyle::css(CampusPalette::fromTheme(theme).border()))
                               .arg(kRatingsSummaryRadius));
    });
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(20, 16, 20, 16);
    row->setSpacing(24);

    auto *left = new QVBoxLayout;
    left->setSpacing(4);
    m_average = new QLabel(averageText(average, count));
    m_average->setObjectName(QStringLiteral("ratingsAverage"));
    m_average->setProperty("textStyle", "headline");
    left->addWidget(m_average);
    left->addWidget(starRow(average, 18));
    m_count = new QLabel(countText(count));
    m_count->setObjectName(QStringLiteral("ratingsCount"));
    m_count->setProperty("textStyle", "muted");
    left->addWidget(m_count);
    left->addStretch(1);
    row->addLayout(left);

    auto *right = new QVBoxLayout;
    right->setSpacing(6);
    for (int value = 5; value >= 1; --value) {
        auto *line = new QHBoxLayout;
        line->setSpacing(10);
        auto *label = new QLabel(QString::number(value));
        label->setProperty("textStyle", "caption");
        label->setFixedWidth(10);
        line->addWidget(label);
        const QJsonValue entry = distribution.value(QString::number(value));
        // Each bar is that star's share of all ratings: 6 five-star ratings out of 8 fill 0.75. A
        // missing entry gives an empty bar, and the test of the count keeps a subject without
        // ratings from dividing by zero.
        const double fraction = count > 0 && entry.isDouble() ? entry.toDouble() / double(count) : 0.0;
        auto *bar = new RatingShareBar(fraction);
        bar->setObjectName(QStringLiteral("ratingBar%1").arg(value));
        m_bars.append(bar);
        line->addWidget(bar, 1, Qt::AlignVCenter);
        right->addLayout(line);
    }
    row->addLayout(right, 1);
    return box;
}

// Shows the viewer's stored rating, if any, above the button that opens edit(). The delete button
// exists only with a stored rating.
QWidget *ProviderRatingsPanel::buildOwnRating(const QJsonObject &page)
{
    auto *block = new QWidget;
    block->setObjectName(QStringLiteral("ownRating"));
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const QJsonValue mineValue = page.value(QStringLiteral("myRating"));
    const bool hasRating = mineValue.isObject();
    const QJsonObject mine = mineValue.toObject();
    if (hasRating) {
        m_yourRating = new QLabel(QStringLiteral("Your rating: ") + ratingStarsText(mine.value(QStringLiteral("stars"))) +
                                  QStringLiteral(" / 5"));
        m_yourRating->setObjectName(QStringLiteral("yourRating"));
        m_yourRating->setProperty("textStyle", "subtitle");
        column->addWidget(m_yourRating);
        if (mine.value(QStringLiteral("hidden")).toBool()) {
            m_hidden = new QLabel(kHiddenText);
            m_hidden->setObjectName(QStringLiteral("hiddenReview"));
            m_hidden->setProperty("textStyle", "muted");
            m_hidden->setWordWrap(true);
            column->addWidget(m_hidden);
        }
    }
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // A running save or delete wins over the other two texts, so the button reads "Saving…" during
    // a delete as well.
    const QString label = saving() ? QStringLiteral("Saving…")
                          : hasRating ? QStringLiteral("Edit your rating")
                                      : QStringLiteral("Rate ") + m_subjectNoun;
    m_rate = new QPushButton(label);
    m_rate->setObjectName(QStringLiteral("rateButton"));
    m_rate->setEnabled(!saving() && !loading());
    ThemeFollower::follow(m_rate, [button = m_rate](const MaterialTheme &theme) {
        button->setIcon(AppFonts::icon(QStringLiteral("star"), QColor::fromRgba(theme.scheme.onPrimary), 18));
    });
    connect(m_rate, &QPushButton::clicked, this, [this] { startDetached(edit()); });
    buttons->addWidget(m_rate);
    if (hasRating) {
        m_delete = new QPushButton(QStringLiteral("Delete your rating"));
        m_delete->setObjectName(QStringLiteral("deleteRating"));
        m_delete->setProperty("variant", "text");
        m_delete->setEnabled(!saving() && !loading());
        connect(m_delete, &QPushButton::clicked, this, [this] { startDetached(remove()); });
        buttons->addWidget(m_delete);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    return block;
}

// Builds one review: photo or icon on the left; name, stars, date and text on the right; a divider
// below. Missing fields shrink the entry rather than failing it.
QWidget *ProviderRatingsPanel::buildEntry(const QJsonObject &rating)
{
    auto *entry = new QWidget;
    entry->setObjectName(QStringLiteral("ratingEntry"));
    auto *outer = new QVBoxLayout(entry);
    outer->setContentsMargins(0, 4, 0, 0);
    outer->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);

    const QJsonValue photoUrl = rating.value(QStringLiteral("photoUrl"));
    auto *avatar = new QWidget;
    avatar->setObjectName(QStringLiteral("reviewerAvatar"));
    avatar->setFixedSize(kRatingsReviewAvatar, kRatingsReviewAvatar);
    if (photoUrl.isString()) {
        auto *photo = new CachedProfilePhoto(photoUrl.toString(), CachedProfilePhoto::Fit::Cover, nullptr, nullptr, avatar);
        photo->setObjectName(QStringLiteral("reviewerPhoto"));
        photo->setCircular(true);
        photo->setGeometry(0, 0, kRatingsReviewAvatar, kRatingsReviewAvatar);
    } else {
        auto *icon = new QLabel(avatar);
        icon->setObjectName(QStringLiteral("reviewerIcon"));
        icon->setAlignment(Qt::AlignCenter);
        icon->setGeometry(0, 0, kRatingsReviewAvatar, kRatingsReviewAvatar);
        ThemeFollower::follow(icon, [icon](const MaterialTheme &theme) {
            icon->setPixmap(AppFonts::icon(QStringLiteral("person"), QColor::fromRgba(theme.scheme.onPrimaryContainer), 20)
                                .pixmap(20, 20));
            // Half of the 36 pixel side gives a radius of 18, which turns the square label into a
            // circle.
            icon->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: %2px; }")
                                    .arg(ThemeStyle::css(theme.scheme.primaryContainer))
                                    .arg(kRatingsReviewAvatar / 2));
        });
    }
    row->addWidget(avatar, 0, Qt::AlignTop);

    auto *body = new QVBoxLayout;
    body->setSpacing(4);
    auto *headerRow = new QHBoxLayout;
    headerRow->setSpacing(8);
    const QJsonValue username = rating.value(QStringLiteral("username"));
    // A missing, null or empty username falls back to the anonymous text, so a lone "@" does not
    // appear.
    const QString name = username.isString() && !username.toString().isEmpty() ? QStringLiteral("@") + username.toString()
                                                                                 : QStringLiteral("Anonymous user");
    auto *nameLabel = plainLabel(name);
    nameLabel->setObjectName(QStringLiteral("reviewerName"));
    nameLabel->setProperty("textStyle", "subtitle");
    // A QLabel guesses by default whether its text is markup. Names and reviews are written by
    // users, so both are fixed to plain text and show tags as typed.
    nameLabel->setTextFormat(Qt::PlainText);
    headerRow->addWidget(nameLabel, 1);
    // The owner of the panel can add a widget at the end of the name line. It gets the rating
    // together with the current page, and may return null to add nothing.
    if (m_hooks.ratingTrailing) {
        if (QWidget *trailing = m_hooks.ratingTrailing(rating, m_page.value_or(QJsonObject())))
            headerRow->addWidget(trailing);
    }
    body->addLayout(headerRow);

    auto *starsLine = new QHBoxLayout;
    starsLine->setSpacing(8);
    QWidget *stars = starRow(rating.value(QStringLiteral("stars")).toDouble(), kRatingsReviewStars);
    // A fixed size keeps the stars from stretching, so the date stands right beside them and the
    // free space goes to the stretch at the end.
    stars->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    starsLine->addWidget(stars);
    const QString date = reviewDate(rating.value(QStringLiteral("updatedAt")));
    if (!date.isEmpty()) {
        auto *dateLabel = new QLabel(date);
        dateLabel->setObjectName(QStringLiteral("reviewDate"));
        dateLabel->setProperty("textStyle", "caption");
        starsLine->addWidget(dateLabel);
    }
    starsLine->addStretch(1);
    body->addLayout(starsLine);

    const QString review = ratingTextOf(rating.value(QStringLiteral("review")));
    if (!review.isEmpty()) {
        auto *text = plainLabel(review);
        text->setObjectName(QStringLiteral("reviewText"));
        text->setProperty("textStyle", "body");
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        body->addWidget(text);
    }
    row->addLayout(body, 1);
    outer->addLayout(row);
    outer->addWidget(ratingsDivider());
    return entry;
}

// ---- The rating dialog ----

ProviderRatingDialog::ProviderRatingDialog(int stars, QString review, QString title, QWidget *parent)
    : QWidget(parent), m_stars(std::clamp(stars, 0, 5))
{
    // Stars outside the range have already been clamped; 0 means that none is chosen yet. The
    // order of construction matters below, as limitReview() and refresh() use widgets made along
    // the way.
    setObjectName(QStringLiteral("providerRatingDialog"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);

    m_title = new QLabel(title, this);
    m_title->setProperty("role", "dialogTitle");
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    layout->addWidget(m_title);

    // The content scrolls when the window is short.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *fields = new QWidget;
    scroll->setMinimumWidth(kRatingsDialogWidth);
    auto *column = new QVBoxLayout(fields);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *starsRow = new QHBoxLayout;
    starsRow->setSpacing(4);
    starsRow->addStretch(1);
    for (int i = 1; i <= 5; ++i) {
        auto *button = new QToolButton(fields);
        button->setObjectName(QStringLiteral("dialogStar%1").arg(i));
        const QString tip = QString::number(i) + (i == 1 ? QStringLiteral(" star") : QStringLiteral(" stars"));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setIconSize(QSize(kRatingsDialogStar, kRatingsDialogStar));
        button->setCursor(Qt::PointingHandCursor);
        // The button's number is captured by value, so each click sets its own count; clicking a
        // lower star reduces the rating.
        connect(button, &QToolButton::clicked, this, [this, i] { setStars(i); });
        m_starButtons.append(button);
        starsRow->addWidget(button);
    }
    starsRow->addStretch(1);
    column->addLayout(starsRow);

    m_starsLabel = new QLabel(fields);
    m_starsLabel->setObjectName(QStringLiteral("dialogStarsText"));
    m_starsLabel->setAlignment(Qt::AlignCenter);
    m_starsLabel->setProperty("textStyle", "subtitle");
    column->addWidget(m_starsLabel);

    auto *note = new QLabel(QStringLiteral("Your username appears with your review."), fields);
    note->setProperty("textStyle", "muted");
    note->setWordWrap(true);
    column->addWidget(note);

    auto *label = new QLabel(QStringLiteral("Review (optional)"), fields);
    label->setProperty("role", "fieldLabel");
    column->addWidget(label);
    m_review = new QPlainTextEdit(fields);
    m_review->setObjectName(QStringLiteral("reviewField"));
    m_review->setAccessibleName(QStringLiteral("Review (optional)"));
    m_review->setPlaceholderText(QStringLiteral("Review (optional)"));
    m_review->setTabChangesFocus(true);
    // The field is at least two and at most four text lines high, measured in its own font. With a
    // line spacing of 16, a document margin of 4 and no contents margins, the extra is 2 * 4 + 8 =
    // 16, which gives heights from 48 to 80.
    const int lineHeight = m_review->fontMetrics().lineSpacing();
    const int chrome = int(2 * m_review->document()->documentMargin()) + m_review->contentsMargins().top() +
                       m_review->contentsMargins().bottom() + 8;
    m_review->setMinimumHeight(2 * lineHeight + chrome);
    m_review->setMaximumHeight(4 * lineHeight + chrome);
    // Set before the signal is connected: limitReview() writes to m_counter, which is created
    // further down, so its first run has to wait for the end of the constructor.
    m_review->setPlainText(review.left(kMaxReview));
    connect(m_review, &QPlainTextEdit::textChanged, this, &ProviderRatingDialog::limitReview);
    column->addWidget(m_review);
    m_counter = new QLabel(fields);
    m_counter->setObjectName(QStringLiteral("reviewCounter"));
    m_counter->setProperty("textStyle", "caption");
    m_counter->setAlignment(Qt::AlignRight);
    column->addWidget(m_counter);
    column->addStretch(1);
    scroll->setWidget(fields);
    // Low content gets its natural height as the minimum. Higher content asks for no more than 340
    // and scrolls when there is no more room.
    scroll->setMinimumHeight(std::min(fields->sizeHint().height(), 340));
    layout->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setProperty("variant", "text");
    m_save = new QPushButton(QStringLiteral("Save rating"), this);
    m_save->setObjectName(QStringLiteral("saveRating"));
    m_save->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // Closing without a value is what ask() reports as no choice.
        if (Navigator *navigator = Navigator::of(this))
            navigator->popRoute(this);
    });
    connect(m_save, &QPushButton::clicked, this, [this] {
        // Repeats the rule by which refresh() disables the button, so that a rating of zero cannot
        // be returned here either.
        if (m_stars == 0)
            return;
        // The answer is a list of exactly two values, stars and then text. ask() unpacks it by
        // position, so the two places have to change together.
        if (Navigator *navigator = Navigator::of(this))
            navigator->popRoute(this, QVariantList{m_stars, reviewText()});
    });
    // Registered once the star buttons, the label and the save button exist, as refresh() touches
    // all of them. The icons are coloured pixmaps, so a theme change has to make them anew.
    ThemeFollower::follow(this, [this](const MaterialTheme &) { refresh(); });
    limitReview();
    refresh();
}

// Shows the dialog and turns its answer into a choice; completes when the dialog closes.
QCoro::Task<std::optional<ProviderRatingsPanel::Choice>> ProviderRatingDialog::ask(const QWidget *context, int stars,
                                                                                   QString review, QString title)
{
    auto *dialog = new ProviderRatingDialog(stars, std::move(review), std::move(title));
    auto showing = showDialog(context, dialog);
    const QVariant answer = co_await std::move(showing);
    const QVariantList pair = answer.toList();
    // Cancelling brings no list. The type is tested as well as the size, because toList() also
    // converts other container types and gives an empty list for whatever it cannot convert.
    if (answer.typeId() != QMetaType::QVariantList || pair.size() != 2)
        co_return std::nullopt;
    co_return ProviderRatingsPanel::Choice{pair[0].toInt(), pair[1].toString()};
}

void ProviderRatingDialog::setStars(int stars)
{
    m_stars = std::clamp(stars, 0, 5);
    refresh();
}

// Spaces at the ends are dropped only here, while the counter counts them: " ok " counts 4
// characters and is returned as "ok".
QString ProviderRatingDialog::reviewText() const { return m_review->toPlainText().trimmed(); }

// Cuts the text back to kMaxReview after each change and updates the counter. Sizes are in UTF-16
// units, so an emoji outside the basic plane counts as two.
void ProviderRatingDialog::limitReview()
{
    QString text = m_review->toPlainText();
    if (text.size() > kMaxReview) {
        text.truncate(kMaxReview);
        // The cut can fall between the two halves of a surrogate pair. The lone first half is
        // dropped as well, which leaves the text one unit below the limit instead of ending in a
        // broken character.
        if (text.back().isHighSurrogate())
            text.chop(1);
        // Writing the shortened text would emit textChanged and enter this method again.
        const QSignalBlocker blocker(m_review);
        m_review->setPlainText(text);
        // Replacing the text moves the cursor to the start, so it is put at the end, where a user
        // who was typing can go on.
        m_review->moveCursor(QTextCursor::End);
    }
    m_counter->setText(QStringLiteral("%1/%2").arg(text.size()).arg(kMaxReview));
}

// Brings the star icons, the text and the save button in line with m_stars and the current theme.
// With 3 stars, buttons 1 to 3 are filled and 4 and 5 are outlines.
void ProviderRatingDialog::refresh()
{
    const MaterialTheme theme = ThemeScope::of(this);
    const QColor amber = QColor::fromRgba(CampusPalette::fromTheme(theme).ratingStar());
    const QColor empty = QColor::fromRgba(theme.scheme.onSurfaceVariant);
    for (int i = 1; i <= m_starButtons.size(); ++i) {
        QToolButton *button = m_starButtons[i - 1];
        const bool filled = m_stars >= i;
        button->setIcon(AppFonts::icon(filled ? QStringLiteral("star") : QStringLiteral("star_border"), filled ? amber : empty,
                                       kRatingsDialogStar));
        button->setProperty("glyph", filled ? QStringLiteral("star") : QStringLiteral("star_border"));
    }
    m_starsLabel->setText(m_stars == 0 ? QStringLiteral("Choose a rating") : QString::number(m_stars) + QStringLiteral(" / 5"));
    // Zero stars means no rating, which cannot be saved; the review text plays no part, as it is
    // optional.
    m_save->setEnabled(m_stars != 0);
}

} // namespace nestova
