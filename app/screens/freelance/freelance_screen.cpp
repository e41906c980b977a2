/*
 * Runs the freelance hub: a searchable, paged task list for Find work and My work, and an embedded
 * marketplace for Services. load() takes a ticket from the footer, asks the server for a page,
 * merges it into FreelanceTaskSource and calls redraw(), which derives what is visible from
 * m_view, the rows, m_error and the tickets. select() changes the view and makes running loads
 * stale. FreelanceTaskKind and FreelanceTaskRow present the source's rows and send a click back to
 * openTask(). Code that uses the screen after an await must first check that it still exists, and
 * a load also that its ticket is current.
 */
#include "app/screens/freelance/freelance_screen.h"

#include <QHBoxLayout>
#include <QHash>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyle>
#include <QVBoxLayout>

#include "app/screens/freelance/freelance_profile_screen.h"
#include "app/screens/freelance/freelance_task_editor.h"
#include "app/screens/freelance/task_detail.h"
#include "app/screens/marketplace/market_orders_screen.h"
#include "app/screens/marketplace/marketplace_screen.h"
#include "app/screens/marketplace/service_edit_screen.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/market_order_api.h"
#include "app/services/business/marketplace_api.h"
#include "app/services/communication/social_api.h"
#include "app/utils/failure_details.h"
#include "app/utils/failures.h"
#include "app/utils/iso_time.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/row_kind.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/skeleton_refresh_indicator.h"
#include "app/widgets/timeline_row.h"
#include "app/widgets/timeline_source.h"
#include "app/widgets/timeline_view.h"
#include "engine/app_fonts.h"
#include "engine/async/debouncer.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "app/utils/whole_number.h"

namespace nestova {

// What the source hands to a row: the task, and the viewer's id that bind() needs for the status
// text.
struct FreelanceTaskRowData {
    QJsonObject task;
    QString viewerId;
};

} // namespace nestova

// Lets a QVariant carry the struct. The macro has to stand in the global namespace and before the
// type is used in a QVariant, hence the closed and reopened namespace.
Q_DECLARE_METATYPE(nestova::FreelanceTaskRowData)

namespace nestova {

namespace {

const QString kMineHint = QStringLiteral("Your posted tasks and offers will appear here.");
const QString kWorkHint = QStringLiteral("No open tasks match your search.");

// Ids and user ids as the server sends them: texts, or numbers written in decimal.
QString taskText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    // Written through an integer, since QString::number() on a double turns 12345678 into
    // "1.23457e+07" and ids would no longer match.
    if (value.isDouble())
        return QString::number(wholeNumber<qint64>(value.toDouble()));
    // Other types and missing keys give an empty text, so a caller that compares ids has to rule
    // out empty ones, as status() does.
    return {};
}

// The key of a task in the source's hash. Tasks without a readable id share the empty key and
// therefore one row.
QString freelanceTaskId(const QJsonObject &task)
{
    return taskText(task.value(QStringLiteral("id")));
}

// A stylesheet is not applied again when a dynamic property changes; unpolish and polish make the
// style look up the rules for the new variant.
void restyle(QPushButton *button, const char *variant)
{
    button->setProperty("variant", variant);
    button->style()->unpolish(button);
    button->style()->polish(button);
}

} // namespace

// The task rows with a hash from id to row, so that a page merges in time of its own size.
class FreelanceTaskSource : public TimelineSource {
public:
    using TimelineSource::TimelineSource;

    int count() const override { return int(m_rows.size()); }
    QString idAt(int row) const override { return m_ids.value(row); }
    // The answer -1 stands for an id that is not held. For a row out of range idAt() gives an
    // empty id and rowData() an empty task.
    int rowOf(const QString &id) const override { return m_places.value(id, -1); }
    QVariant rowData(int row) const override { return QVariant::fromValue(FreelanceTaskRowData{m_rows.value(row), m_viewerId}); }

    const QList<QJsonObject> &rows() const { return m_rows; }

    // The viewer's id is kept, as it does not depend on the rows. An empty source stays silent, so
    // a repeated clear() causes no needless reset.
    void clear()
    {
        if (m_rows.isEmpty())
            return;
        m_rows.clear();
        m_ids.clear();
        m_places.clear();
        emit reset();
    }

    // A task whose id is held replaces its row where it stands; new ids are appended.
    void merge(const QList<QJsonObject> &page, const QString &viewerId, bool notify = true)
    {
        // The status text of a row depends on the viewer, so a new viewer id puts all rows already
        // shown out of date.
        const bool viewerChanged = viewerId != m_viewerId;
        m_viewerId = viewerId;
        // Rows below this index were held before the call; those from it on are new.
        const int before = int(m_rows.size());
        QList<int> changed;
        for (const QJsonObject &task : page) {
            const QString id = freelanceTaskId(task);
            const auto at = m_places.constFind(id);
            if (at != m_places.cend()) {
                m_rows[*at] = task;
                // With a, b held and a page of b, c, c, row 1 is noted as changed, c is appended
                // as row 2, and its repeat overwrites row 2 without a note, because the insertion
                // signal covers it.
                if (*at < before)
                    changed.append(*at);
                continue;
            }
            // The place is noted before the append, while size() is still the index that the new
            // row will get.
            m_places.insert(id, int(m_rows.size()));
            m_rows.append(task);
            m_ids.append(id);
        }
        // mergeById() ends here: its temporary source has no listeners.
        if (!notify)
            return;
        // A reset covers changed and added rows alike, so the finer signals are skipped.
        if (viewerChanged && before > 0) {
            emit reset();
            return;
        }
        for (int row : std::as_const(changed))
            emit rowChanged(row);
        // Filling an empty source counts as a reset. Otherwise the number of added rows is sent:
        // growing from 20 to 45 rows sends 25.
        if (m_rows.size() > before) {
            if (before == 0)
                emit reset();
            else
                emit newerInserted(int(m_rows.size()) - before);
        }
    }

private:
    // m_rows, m_ids and m_places change together: m_ids[i] is the id of m_rows[i], and m_places
    // maps that id back to i. Rows are not removed singly, so the stored places stay right until
    // clear().
    QList<QJsonObject> m_rows;
    QStringList m_ids;
    QHash<QString, int> m_places;
    QString m_viewerId;
};

namespace {

// One task as a card: the title, "location · budget", "status · deadline" and a chevron; the
// whole card opens the task. Painted, not built of child widgets, so that long lists scroll
// smoothly.
class FreelanceTaskRow : public TimelineRow {
public:
    FreelanceTaskRow(FreelanceScreen *screen, QWidget *parent) : TimelineRow(parent), m_screen(screen)
    {
        setCursor(Qt::PointingHandCursor);
        // Strong focus lets both Tab and a click focus the card, which keyPressEvent() needs.
        setFocusPolicy(Qt::StrongFocus);
    }

    // Prepares the texts once, so that painting only has to shorten and draw them. Expiry is
    // worked out here as well, so a card keeps its status until it is bound again.
    void bind(const QString &, const QVariant &data, RowStateStore &) override
    {
        const auto row = data.value<FreelanceTaskRowData>();
        m_task = row.task;
        m_title = m_task.value(QStringLiteral("title")).toString();
        m_first = m_task.value(QStringLiteral("location")).toString() + QStringLiteral(" · ") + FreelanceScreen::budget(m_task);
        m_second = FreelanceScreen::status(m_task, row.viewerId) + QStringLiteral(" · ") + FreelanceScreen::deadline(m_task);
        setAccessibleName(m_title);
        // The texts are not in child widgets, so only a repaint brings the new ones to the screen.
        update();
    }

    const QJsonObject &task() const { return m_task; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const MaterialTheme &theme = ThemeScope::of(this);
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgba(theme.scheme.surface));
        painter.setRenderHint(QPainter::Antialiasing);
        // The half pixels put the one-pixel outline exactly on pixels, which keeps it sharp. In a
        // row 400 wide the card runs from 16.5 to 383.5, the text from 32 to 343 and the chevron's
        // box from 343 to 375.
        const QRectF card = QRectF(rect()).adjusted(16.5, 4.5, -16.5, -4.5);
        painter.setPen(QPen(QColor::fromRgba(theme.scheme.outlineVariant), 1));
        painter.setBrush(QColor::fromRgba(theme.scheme.surfaceContainerLow));
        painter.drawRoundedRect(card, 12, 12);
        const int left = int(card.left()) + 16;
        const int right = int(card.right()) - 40;
        // A very narrow row would give a negative width; the minimum keeps the text rectangles
        // valid.
        const int width = std::max(10, right - left);
        QFont title = font();
        title.setBold(true);
        painter.setFont(title);
        painter.setPen(QColor::fromRgba(theme.scheme.onSurface));
        const QFontMetrics titleMetrics(title);
        painter.drawText(QRect(left, int(card.top()) + 10, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         titleMetrics.elidedText(m_title, Qt::ElideRight, width));
        painter.setFont(font());
        painter.setPen(QColor::fromRgba(theme.scheme.onSurfaceVariant));
        const QFontMetrics metrics(font());
        const int line = metrics.height();
        // The title starts 10 below the card's top, so 12 plus its height leaves a gap of 2 before
        // the next line.
        const int top = int(card.top()) + 12 + titleMetrics.height();
        painter.drawText(QRect(left, top, width, line), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(m_first, Qt::ElideRight, width));
        painter.drawText(QRect(left, top + line, width, line), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(m_second, Qt::ElideRight, width));
        painter.setFont(AppFonts::iconFont(24));
        painter.drawText(QRect(right, int(card.top()), 32, int(card.height())), Qt::AlignCenter,
                         AppFonts::iconGlyph(QStringLiteral("chevron_right")));
        // Drawn last, so that the focus ring lies over the card's own outline.
        if (hasFocus()) {
            painter.setPen(QPen(QColor::fromRgba(theme.scheme.primary), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(card, 12, 12);
        }
    }
    // Opens on release, and only inside the row, so a press can be called off by dragging away.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            open();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
            open();
            return;
        }
        TimelineRow::keyPressEvent(event);
    }

private:
    // openTask() takes the task by value, so this row may be bound to another task or deleted
    // while the detail page is open.
    void open()
    {
        if (m_screen)
            startDetached(m_screen->openTask(m_task));
    }

    QPointer<FreelanceScreen> m_screen;
    QJsonObject m_task;
    QString m_title;
    QString m_first;
    QString m_second;
};

// Gives task rows one height whatever their data or width, so estimates equal measurements.
// redraw() multiplies the same kRowHeight to size the list, and the two must stay equal.
class FreelanceTaskKind : public RowKind {
public:
    explicit FreelanceTaskKind(FreelanceScreen *screen) : m_screen(screen) {}

    bool handles(const QVariant &data) const override { return data.canConvert<FreelanceTaskRowData>(); }
    int measure(const QVariant &, int) const override { return FreelanceScreen::kRowHeight; }
    int estimate(const QVariant &, int) const override { return FreelanceScreen::kRowHeight; }
    QString accessibleName(const QVariant &data) const override
    {
        return data.value<FreelanceTaskRowData>().task.value(QStringLiteral("title")).toString();
    }
    TimelineRow *create(QWidget *parent) const override { return new FreelanceTaskRow(m_screen, parent); }

private:
    FreelanceScreen *m_screen;
};

struct CategoryChoice {
    const char *label;
    const char *value; // none: every task
};

// The order here is the order of the chips. The values go to the server as the category, and the
// labels are what categoryChip() searches by.
const CategoryChoice kCategories[] = {
    {"All tasks", nullptr},
    {"Errands", "errand"},
    {"One-off gigs", "gig"},
    {"Projects", "project"},
};

} // namespace

// ---- Labels ----

QString FreelanceScreen::status(const QJsonObject &task, const QString &viewerId)
{
    // A status that is not a text is handled like an unknown one and ends as "Unavailable".
    const QJsonValue statusValue = task.value(QStringLiteral("status"));
    const QString state = statusValue.isString() ? statusValue.toString() : QString();
    if (state == QLatin1String("open")) {
        // The deadline is tested before the offer, so an open task past its time is "Expired" even
        // if the viewer has sent an offer. Without a readable time the task does not expire.
        const std::optional<QDateTime> due = readIsoTime(task.value(QStringLiteral("dueAt")).toString());
        if (due && due->toMSecsSinceEpoch() < Clock::current().nowMs())
            return QStringLiteral("Expired");
        const QJsonValue offered = task.value(QStringLiteral("hasOffered"));
        if ((offered.isBool() && offered.toBool()) || (offered.isDouble() && offered.toDouble() == 1))
            return QStringLiteral("Offer sent");
        return QStringLiteral("Open");
    }
    if (state == QLatin1String("assigned")) {
        // An empty viewer id must not count as involved: a task without a worker also gives an
        // empty id, and the two would match.
        const bool involved = !viewerId.isEmpty()
                              && (taskText(task.value(QStringLiteral("ownerId"))) == viewerId
                                  || taskText(task.value(QStringLiteral("workerId"))) == viewerId);
        return involved ? QStringLiteral("In progress") : QStringLiteral("Assigned to someone else");
    }
    if (state == QLatin1String("delivered"))
        return QStringLiteral("Awaiting confirmation");
    if (state == QLatin1String("completed"))
        return QStringLiteral("Completed");
    if (state == QLatin1String("cancelled"))
        return QStringLiteral("Cancelled");
    return QStringLiteral("Unavailable");
}

QString FreelanceScreen::budget(const QJsonObject &task)
{
    // Cents become dollars with two decimals: 1250 gives "USD 12.50", a missing budget "USD 0.00".
    return QStringLiteral("USD ") + QString::number(task.value(QStringLiteral("budgetCents")).toDouble() / 100.0, 'f', 2);
}

// Uses English names whatever the system's language. The time passed in has to be valid: Qt counts
// days and months from 1 and gives 0 for an invalid date, which would index before the start of
// the tables.
QString FreelanceScreen::deadlineText(const QDateTime &local)
{
    static const char *const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate date = local.date();
    const QTime time = local.time();
    // On the 12-hour clock 0 and 12 are both written 12, and 13 is written 1. So 00:05 ends as
    // "12:05 AM" and 13:30 as "1:30 PM".
    const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return QStringLiteral("%1, %2 %3 · %4:%5 %6")
        .arg(QLatin1String(kDays[date.dayOfWeek() - 1]), QLatin1String(kMonths[date.month() - 1]))
        .arg(date.day())
        .arg(hour)
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

// Converts to the device's time zone first; a task without a readable dueAt gives an empty text.
QString FreelanceScreen::deadline(const QJsonObject &task)
{
    const std::optional<QDateTime> due = readIsoTime(task.value(QStringLiteral("dueAt")).toString());
    if (!due)
        return {};
    return deadlineText(due->toLocalTime());
}

// Merges by the list's own rules through a temporary source. Held tasks keep their places and
// known ids are replaced there: held 1, 2 and a page of 2, 3 give 1, the page's 2, then 3.
QList<QJsonObject> FreelanceScreen::mergeById(const QList<QJsonObject> &held, const QList<QJsonObject> &page)
{
    FreelanceTaskSource source;
    source.merge(held, QString(), false);
    source.merge(page, QString(), false);
    return source.rows();
}

// ---- The screen ----

FreelanceScreen::FreelanceScreen(std::shared_ptr<AccommodationApi> client, QWidget *parent)
    : QWidget(parent), m_client(std::move(client)), m_stack(new QStackedLayout(this)), m_tasksPage(new QWidget),
      m_search(new QLineEdit), m_categories(new QWidget), m_list(new TimelineView(TimelineView::Order::Forward)),
      m_source(new FreelanceTaskSource(this)), m_footer(new ScreenBase), m_moreBox(new QWidget(m_footer)),
      m_loadMore(new QPushButton(QStringLiteral("Load more"))), m_servicesPage(new QWidget)
{
    // Both pages are built once here and reused. The header is left to rebuildHeader(), which
    // fills m_headerSlot again whenever the view changes.
    setObjectName(QStringLiteral("freelanceScreen"));
    // Typing leads to a load after a pause of kSearchDelayMs. load() reads the search field at
    // that moment, not when the key was pressed.
    m_searchTimer = new Debouncer(std::chrono::milliseconds(kSearchDelayMs), [this] { startDetached(load()); }, this);

    auto *column = new QVBoxLayout(m_tasksPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_headerSlot = new QVBoxLayout;
    m_headerSlot->setContentsMargins(16, 16, 16, 0);
    column->addLayout(m_headerSlot);

    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 0, 16, 0);
    m_search->setObjectName(QStringLiteral("freelanceSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search tasks or locations"));
    m_search->setMaxLength(kSearchMaxLength);
    m_search->setClearButtonEnabled(true);
    m_search->addAction(AppFonts::icon(QStringLiteral("search"), palette().color(QPalette::Text), 20), QLineEdit::LeadingPosition);
    searchRow->addWidget(m_search);
    column->addLayout(searchRow);

    auto *chips = new FlowLayout(8, 8, false, m_categories);
    chips->setContentsMargins(16, 0, 16, 0);
    for (const CategoryChoice &choice : kCategories) {
        auto *chip = new QPushButton(QLatin1String(choice.label));
        chip->setCheckable(true);
        // An invalid property stands for all tasks; redraw() compares the property with m_category
        // to find the selected chip.
        chip->setProperty("category", choice.value ? QVariant(QLatin1String(choice.value)) : QVariant());
        // A waiting search would only repeat this load, which takes the current search text
        // anyway, so it is cancelled. The redraw in load() also restores the tick when the
        // selected chip is clicked again, since Qt has just unticked it.
        connect(chip, &QPushButton::clicked, this, [this, value = choice.value] {
            m_searchTimer->cancel();
            m_category = value ? std::optional<QString>(QLatin1String(value)) : std::nullopt;
            startDetached(load());
        });
        chips->addWidget(chip);
        m_categoryChips.append(chip);
    }
    column->addWidget(m_categories);

    m_list->setObjectName(QStringLiteral("freelanceTasks"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->addKind(std::make_shared<FreelanceTaskKind>(this));
    m_list->setSource(m_source);
    QPointer self(this);
    // Refreshing loads page 1 again, and the indicator gets a task that ends together with that
    // load.
    auto *refresh = new SkeletonRefreshIndicator(m_list, [self]() -> QCoro::Task<> {
        if (self)
            co_await self->load();
    });
    m_listArea = refresh;
    // The list may take the spare height, but only up to the maximum that redraw() sets from the
    // number of rows, so the footer follows the last card of a short list.
    column->addWidget(refresh, 1);

    auto *footer = new QVBoxLayout;
    footer->setContentsMargins(16, 0, 16, 16);
    m_footer->setObjectName(QStringLiteral("freelanceFooter"));
    m_footer->setSkeleton(SkeletonLayout::list, 5);
    FailureView *failure = m_footer->failureView();
    failure->setIconShown(false);
    failure->messageLabel()->setObjectName(QStringLiteral("freelanceFailureText"));
    failure->retryButton()->setObjectName(QStringLiteral("freelanceRetry"));
    m_footer->emptyView()->setObjectName(QStringLiteral("freelanceFooterText"));
    // Trying again asks for the page that failed: the next one when tasks are shown.
    m_footer->setLoader([this] { return load(!rows().isEmpty()); });
    m_moreBox->setObjectName(QStringLiteral("freelanceMoreBox"));
    m_moreBox->hide(); // until tasks are shown
    auto *moreRow = new QVBoxLayout(m_moreBox);
    moreRow->setContentsMargins(0, 0, 0, 0);
    m_loadMore->setObjectName(QStringLiteral("freelanceLoadMore"));
    m_loadMore->setProperty("variant", "outlined");
    moreRow->addWidget(m_loadMore, 0, Qt::AlignHCenter);
    footer->addWidget(m_footer);
    column->addLayout(footer);
    column->addStretch(0);

    new QVBoxLayout(m_servicesPage);
    m_servicesPage->layout()->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_tasksPage);
    m_stack->addWidget(m_servicesPage);

    connect(m_search, &QLineEdit::textEdited, this, &FreelanceScreen::searchChanged);
    // Return searches at once; cancelling the timer prevents a second search for the same text.
    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        m_searchTimer->cancel();
        startDetached(load());
    });
    connect(m_loadMore, &QPushButton::clicked, this, [this] { startDetached(load(true)); });

    // The slot, the list and the footer have to exist by now, since these calls fill and show
    // them.
    rebuildHeader();
    redraw();
    startDetached(load());
}

FreelanceScreen::~FreelanceScreen()
{
    // The timer's callback uses this screen, so it must not fire during the teardown.
    m_searchTimer->cancel();
    // The embedded marketplace uses the client: it goes first.
    delete m_market;
    // Only a client made by client() is closed; one that was passed in still belongs to the
    // caller.
    if (m_ownsClient && m_client)
        m_client->close();
}

MarketplaceScreen *FreelanceScreen::services() const
{
    return m_market;
}

const QList<QJsonObject> &FreelanceScreen::rows() const
{
    return m_source->rows();
}

// A load is running while the footer's newest ticket differs from the last settled one. When load
// 7 begins, the newest is 7 and the settled one 6; when it ends, both are 7. A stale load settles
// nothing and leaves that to its successor.
bool FreelanceScreen::loading() const
{
    return m_footer->latestLoad() != m_settledLoad;
}

quint64 FreelanceScreen::requestCounter() const
{
    return m_footer->latestLoad();
}

QPushButton *FreelanceScreen::retryButton() const
{
    return m_footer->failureView()->retryButton();
}

// The condition is the one under which redraw() shows the failure view; in other states the label
// of the empty view is returned.
QLabel *FreelanceScreen::footerText() const
{
    if (m_error && !loading())
        return m_footer->failureView()->messageLabel();
    return m_footer->emptyView();
}

QWidget *FreelanceScreen::placeholder() const
{
    return m_footer->skeleton();
}

// Makes a client on first need if none was passed in, and notes that the destructor has to close
// it.
std::shared_ptr<AccommodationApi> FreelanceScreen::client()
{
    if (!m_client) {
        m_client = std::make_shared<AccommodationApi>(std::make_shared<HttpClient>());
        m_ownsClient = true;
    }
    return m_client;
}

// Made once and shared by the embedded marketplace and the service editor, with the catalogue set
// to services before either gets it.
std::shared_ptr<MarketplaceApi> FreelanceScreen::market()
{
    if (!m_marketApi) {
        m_marketApi = std::make_shared<MarketplaceApi>(client());
        m_marketApi->catalogueType = MarketplaceScreen::kServices;
    }
    return m_marketApi;
}

std::shared_ptr<SocialApi> FreelanceScreen::social()
{
    if (!m_social)
        m_social = std::make_shared<SocialApi>(client());
    return m_social;
}

// Changes the filter and the chips but loads nothing; the rows follow with the next load().
void FreelanceScreen::setCategory(std::optional<QString> category)
{
    m_category = std::move(category);
    redraw();
}

// Loads page 1, or with more the page after the last one merged. It ends silently if the screen is
// gone or a newer load has begun.
QCoro::Task<> FreelanceScreen::load(bool more)
{
    if (m_view == FreelanceView::services)
        co_return;
    // Asking for more while a load is on its way is ignored; otherwise two clicks would request
    // the same page.
    if (more && (loading() || !m_hasMore))
        co_return;
    // The new ticket makes running loads stale and turns loading() true, which the redraw() below
    // relies on.
    const quint64 ticket = m_footer->nextLoad();
    // m_page moves only after a success: with two pages shown and the third failed, the next
    // attempt asks for page 3 again.
    const int page = more ? m_page + 1 : 1;
    // The terms of the request are copied before the first await, since the user can change them
    // while it is suspended.
    const QString search = m_search->text().trimmed();
    const FreelanceView view = m_view;
    const std::optional<QString> category = m_category;
    m_error.reset();
    // A fresh load empties the list at once, while asking for more keeps the shown rows.
    if (!more) {
        m_source->clear();
        m_hasMore = false;
    }
    redraw();

    QPointer self(this);
    auto api = client();
    std::exception_ptr failure;
    QJsonObject reply;
    try {
        // The viewer's id is asked for once and kept. If that fails, the whole load fails and the
        // next one asks again.
        if (!m_viewerId) {
            const QJsonObject user = co_await api->currentUser();
            // Tested here as well, because the next statement writes to the screen.
            if (!self || !m_footer->isCurrent(ticket))
                co_return;
            m_viewerId = taskText(user.value(QStringLiteral("id")));
        }
        QueryParams query{{QStringLiteral("mode"), view == FreelanceView::mine ? QStringLiteral("mine") : QStringLiteral("browse")},
                          {QStringLiteral("page"), QString::number(page)},
                          {QStringLiteral("search"), search}};
        // The category narrows only Find work. My work hides the chips but keeps the choice for
        // the way back.
        if (view == FreelanceView::work && category)
            query.append({QStringLiteral("category"), *category});
        RequestOptions options = RequestOptions().withQuery(query);
        reply = co_await api->request(QStringLiteral("GET"), QStringLiteral("/freelance/tasks"), options);
        // A reply without a list counts as a failure; only an empty array means that there are no
        // tasks.
        if (!reply.value(QStringLiteral("tasks")).isArray())
            throw FormatException(QStringLiteral("The task list has no tasks."));
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached after success and failure alike, so a stale load cannot put up its error either.
    if (!self || !m_footer->isCurrent(ticket))
        co_return;
    if (failure) {
        // After a failed further page the rows, m_page and m_hasMore stay as they were, so the
        // message appears below the tasks and the page can be asked for again.
        m_error = chatFailureDetails(failure);
    } else {
        QList<QJsonObject> tasks;
        for (const QJsonValue &task : reply.value(QStringLiteral("tasks")).toArray())
            if (task.isObject())
                tasks.append(task.toObject());
        // A task that moved onto this page since the last request replaces its earlier row instead
        // of appearing twice.
        mergePage(tasks);
        // Paging goes on only for the JSON value true; 1, "true" or a missing key ends it.
        m_hasMore = reply.value(QStringLiteral("hasMore")) == QJsonValue(true);
        m_page = page;
    }
    // Settled before redraw(), which would otherwise still draw the loading state.
    m_settledLoad = ticket;
    redraw();
}

void FreelanceScreen::mergePage(const QList<QJsonObject> &tasks)
{
    m_source->merge(tasks, m_viewerId.value_or(QString()));
}

// Drops the waiting search, empties the search field and starts the new view's content. Choosing
// the current view does nothing, so postTask() and offerService() refresh it themselves.
void FreelanceScreen::select(FreelanceView view)
{
    if (view == m_view)
        return;
    m_searchTimer->cancel();
    m_search->clear();
    const quint64 switched = m_footer->nextLoad(); // a load of the view before is dropped
    m_view = view;
    if (view == FreelanceView::services)
        m_settledLoad = switched; // nothing of the tasks loads there
    // Follows the change of m_view, from which the header takes its chips and the bookings button.
    rebuildHeader();
    redraw();
    if (view == FreelanceView::services)
        showServices();
    else
        startDetached(load());
}

// Builds the marketplace afresh with a header of this screen inside it. An old one is found here
// only after a service was saved in this view; in the task views redraw() has already dropped it.
void FreelanceScreen::showServices()
{
    delete m_market;
    m_market = new MarketplaceScreen(market(), true, header(true));
    m_market->setObjectName(QStringLiteral("freelanceServices%1").arg(m_servicesKey));
    m_servicesPage->layout()->addWidget(m_market);
    m_stack->setCurrentWidget(m_servicesPage);
}

void FreelanceScreen::searchChanged()
{
    // Each edit starts the wait over, so fast typing ends in one load.
    m_searchTimer->cancel();
    m_searchTimer->trigger();
}

QCoro::Task<> FreelanceScreen::postTask()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    QPointer self(this);
    auto pushing = navigator->push(new FreelanceTaskEditor(client()), QStringLiteral("FreelanceTaskEditor"));
    const QVariant posted = co_await std::move(pushing);
    // Leaving the editor with anything but the boolean true keeps the view, the search and the
    // rows as they were.
    if (!self || posted.typeId() != QMetaType::Bool || !posted.toBool())
        co_return;
    // select() would return at once in this view, so the search is emptied and the load started
    // here.
    if (m_view == FreelanceView::mine) {
        m_searchTimer->cancel();
        m_search->clear();
        co_await load();
    } else {
        select(FreelanceView::mine);
    }
}

QCoro::Task<> FreelanceScreen::offerService()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    QPointer self(this);
    auto pushing = navigator->push(new ServiceEditScreen(market()), QStringLiteral("ServiceEditScreen"));
    const QVariant saved = co_await std::move(pushing);
    if (!self || saved.typeId() != QMetaType::Bool || !saved.toBool())
        co_return;
    // select() would do nothing here either. The raised key gives the rebuilt marketplace a new
    // object name.
    if (m_view == FreelanceView::services) {
        ++m_servicesKey;
        rebuildHeader();
        showServices();
    } else {
        select(FreelanceView::services);
    }
}

QCoro::Task<> FreelanceScreen::openTask(QJsonObject task)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    QPointer self(this);
    auto *detail = new TaskDetail(client(), social(), freelanceTaskId(task), m_viewerId.value_or(QString()));
    auto pushing = navigator->push(detail, QStringLiteral("TaskDetail"));
    co_await std::move(pushing);
    // The task may have changed on the detail page, however that was closed, so the list is read
    // again from page 1.
    if (self)
        co_await load();
}

// No user id is passed, which makes the profile the viewer's own and editable.
void FreelanceScreen::openProfile()
{
    // The small coroutine awaits the result of push() and drops it. It takes the task as a
    // parameter, which lives in its frame; a capture would die with the temporary lambda.
    if (Navigator *navigator = Navigator::of(this))
        startDetached([](QCoro::Task<QVariant> pushed) -> QCoro::Task<> { co_await std::move(pushed); }(
            navigator->push(new FreelanceProfileScreen(client()), QStringLiteral("FreelanceProfileScreen"))));
}

void FreelanceScreen::openBookings()
{
    if (Navigator *navigator = Navigator::of(this)) {
        auto *orders = new MarketOrdersScreen(std::make_shared<MarketOrderApi>(client()), QStringLiteral("buying"),
                                              std::nullopt, QStringLiteral("service"));
        startDetached([](QCoro::Task<QVariant> pushed) -> QCoro::Task<> { co_await std::move(pushed); }(
            navigator->push(orders, QStringLiteral("MarketOrdersScreen"))));
    }
}

// Builds a header for the task page or, if embedded, for the inside of the marketplace, where the
// title lines are left out. The ticks and the bookings button are settled while building, so a
// change of m_view needs a new header.
QWidget *FreelanceScreen::header(bool embedded)
{
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("freelanceHeader"));
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("freelanceHeaderCard"));
    card->setProperty("role", "card");
    auto *cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(16, 16, 16, 16);
    if (!embedded) {
        auto *title = new QLabel(QStringLiteral("Freelance"));
        title->setProperty("textStyle", "headline");
        cardColumn->addWidget(title);
        auto *line = new QLabel(QStringLiteral("Jobs, errands & services"));
        line->setProperty("textStyle", "muted");
        cardColumn->addWidget(line);
    }
    auto *actions = new FlowLayout(8, 8);
    auto *post = new QPushButton(QStringLiteral("Post a task"));
    post->setProperty("variant", "filled");
    connect(post, &QPushButton::clicked, this, [this] { startDetached(postTask()); });
    auto *offer = new QPushButton(QStringLiteral("Offer a service"));
    offer->setProperty("variant", "outlined");
    connect(offer, &QPushButton::clicked, this, [this] { startDetached(offerService()); });
    auto *profile = new QPushButton(QStringLiteral("Freelance profile"));
    profile->setProperty("variant", "text");
    connect(profile, &QPushButton::clicked, this, &FreelanceScreen::openProfile);
    actions->addWidget(post);
    actions->addWidget(offer);
    actions->addWidget(profile);
    cardColumn->addLayout(actions);
    column->addWidget(card);

    auto *chips = new FlowLayout(8, 8);
    const std::pair<FreelanceView, QString> views[] = {{FreelanceView::work, QStringLiteral("Find work")},
                                                        {FreelanceView::services, QStringLiteral("Services")},
                                                        {FreelanceView::mine, QStringLiteral("My work")}};
    for (const auto &[view, label] : views) {
        auto *chip = new QPushButton(label);
        chip->setCheckable(true);
        chip->setChecked(view == m_view);
        chip->setProperty("variant", view == m_view ? "tonal" : "outlined");
        // The init-capture copies the value, since a structured binding cannot be captured by its
        // plain name before C++20.
        connect(chip, &QPushButton::clicked, this, [this, view = view] {
            select(view);
        });
        chips->addWidget(chip);
    }
    column->addLayout(chips);
    if (m_view == FreelanceView::mine) {
        auto *bookings = new QPushButton(QStringLiteral("Service bookings"));
        bookings->setProperty("variant", "text");
        connect(bookings, &QPushButton::clicked, this, &FreelanceScreen::openBookings);
        column->addWidget(bookings, 0, Qt::AlignLeft);
    }
    return header;
}

void FreelanceScreen::rebuildHeader()
{
    // The old header may be the sender of the click that got here.
    if (m_header) {
        // Hidden at once, because deleteLater() leaves the old header in the layout until the
        // event loop runs.
        m_header->hide();
        m_header->deleteLater();
    }
    m_header = header(false);
    m_headerSlot->addWidget(m_header);
}

QPushButton *FreelanceScreen::headerButton(const QString &text) const
{
    // In Services the header in use is the one inside the marketplace; m_header then sits on the
    // hidden tasks page.
    QWidget *within = m_view == FreelanceView::services && m_market ? static_cast<QWidget *>(m_market) : m_header.data();
    if (!within)
        return nullptr;
    // A visible button wins over a hidden one with the same text. Visibility is taken relative to
    // the window, so this also works before the window is shown.
    for (QPushButton *button : within->findChildren<QPushButton *>())
        if (button->text() == text && button->isVisibleTo(within->window()))
            return button;
    for (QPushButton *button : within->findChildren<QPushButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

QPushButton *FreelanceScreen::categoryChip(const QString &text) const
{
    for (QPushButton *chip : m_categoryChips)
        if (chip->text() == text)
            return chip;
    return nullptr;
}

// Brings the widgets in line with the stored state and loads nothing, so it can follow any change
// of that state.
void FreelanceScreen::redraw()
{
    if (m_view == FreelanceView::services) {
        m_stack->setCurrentWidget(m_servicesPage);
        return;
    }
    // On the way back from Services the clicked chip sits in the header inside the marketplace, so
    // deletion waits for the event loop. The pointer is cleared now, so that services() and
    // headerButton() no longer find it.
    if (m_market) {
        m_market->deleteLater();
        m_market = nullptr;
    }
    m_stack->setCurrentWidget(m_tasksPage);
    m_categories->setVisible(m_view == FreelanceView::work);
    for (QPushButton *chip : std::as_const(m_categoryChips)) {
        const QVariant value = chip->property("category");
        // An empty m_category equals no text, so without a category only the chip for all tasks is
        // ticked.
        const bool selected = value.isValid() ? m_category == value.toString() : !m_category.has_value();
        chip->setChecked(selected);
        restyle(chip, selected ? "tonal" : "outlined");
    }
    // Multiplied in 64 bits and capped at Qt's largest widget height, so a very long list cannot
    // overflow an int. Without rows the height is 0 and the footer moves up into the list's place.
    const qint64 height = qint64(rows().size()) * kRowHeight;
    m_listArea->setMaximumHeight(height < QWIDGETSIZE_MAX ? int(height) : QWIDGETSIZE_MAX);
    // Failure goes before empty: after a failed first page there are no rows either, but the hint
    // that nothing was found would be untrue.
    const bool failed = !loading() && m_error.has_value();
    const bool empty = !loading() && !failed && rows().isEmpty();
    m_footer->setEmptyText(m_view == FreelanceView::mine ? kMineHint : kWorkHint);
    m_loadMore->setVisible(!loading() && !failed && !empty && m_hasMore);
    if (loading())
        m_footer->showLoading();
    else if (failed)
        m_footer->showFailure(*m_error);
    else if (empty)
        m_footer->showEmpty();
    else
        m_footer->showContent(m_moreBox);
    // With tasks and nothing more to load, the footer takes no room.
    m_footer->setVisible(loading() || failed || empty || m_hasMore);
}

} // namespace nestova
