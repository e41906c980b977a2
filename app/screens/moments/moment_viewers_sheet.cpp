/*
 * Pages the people who viewed or liked a moment into a timeline, and puts two such lists behind
 * tabs. MomentPeopleList runs its loader through the screen base's guard, appends what lands to
 * m_people, and lets buildBody() choose the visible body and the rows from m_people, m_error and
 * loading(). PeopleRowKind gives the timeline the row heights and creates the PeopleRow widgets
 * that paint them. Comparing the base's latest ticket with m_shownLoad keeps two pages from being
 * fetched at once. The sheet makes a new list at each tab change, so nothing is carried from one
 * tab to the other.
 */
#include "app/screens/moments/moment_viewers_sheet.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/services/business/accommodation_exception.h"
#include "app/services/business/moments_api.h"
#include "app/utils/failure_details.h"
#include "app/widgets/button_loading_indicator.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/keyed_row_source.h"
#include "app/widgets/row_kind.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/timeline_row.h"
#include "app/widgets/timeline_source.h"
#include "app/widgets/timeline_view.h"
#include "app/widgets/user_avatar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/tab_controller.h"
#include "app/utils/whole_number.h"

namespace nestova {

// One row of a people list: the total line (the head), a person (a card), or the busy row at
// the end (loading more).
struct MomentPeopleRow {
    // The type decides which other field counts: a Head row uses text, a Card row uses person, and
    // a LoadingMore row uses neither.
    ListRowType type = ListRowType::Card;
    QJsonObject person;
    QString text; // the total line

    bool operator==(const MomentPeopleRow &other) const
    {
        // The person's JSON is compared last, so it is looked at only when type and text already
        // agree.
        return type == other.type && text == other.text && person == other.person;
    }
};

} // namespace nestova

// Declares the row type to QVariant, from which bind() and PeopleRowKind read it back. The macro
// has to stand at global scope, which is why the namespace is closed before it and opened again
// after it.
Q_DECLARE_METATYPE(nestova::MomentPeopleRow)

namespace nestova {

namespace {

QString personText(const QJsonObject &person, const char *key)
{
    // A missing, null or non-string field gives an empty text, as does one of blanks alone, so
    // callers need no test beyond isEmpty().
    const QJsonValue value = person.value(QLatin1String(key));
    return value.isString() ? value.toString().trimmed() : QString();
}

QString peopleFailureText(std::exception_ptr failure)
{
    // Rethrowing is how a stored exception is sorted by type: an AccommodationException gives its
    // own message, anything else goes through chatFailureDetails(). The pointer must hold an
    // exception, as rethrowing a null one is undefined.
    try {
        std::rethrow_exception(failure);
    } catch (const AccommodationException &e) {
        return e.message();
    } catch (...) {
        return chatFailureDetails(std::current_exception());
    }
}

} // namespace

namespace {

class PeopleRow : public TimelineRow {
public:
    explicit PeopleRow(QWidget *parent) : TimelineRow(parent)
    {
        setAutoFillBackground(true);
        m_busy = new ButtonLoadingIndicator(QStringLiteral("Loading"), std::nullopt, this);
    }

    void bind(const QString &, const QVariant &data, RowStateStore &) override
    {
        m_row = data.value<MomentPeopleRow>();
        m_busy->setVisible(m_row.type == ListRowType::LoadingMore);
        // A row widget can be bound again to other data, so the previous person's avatar goes
        // first. Deleting it clears the QPointer, which leaves m_avatar null for a head or busy
        // row and keeps the test in resizeEvent() valid.
        delete m_avatar;
        if (m_row.type == ListRowType::Card) {
            const QString name = personText(m_row.person, "username");
            // The avatar falls back to the name "U" when there is no username, while the painted
            // title falls back to "user".
            QJsonObject user{{QStringLiteral("username"), name.isEmpty() ? QStringLiteral("U") : name}};
            const QString photo = personText(m_row.person, "profile_picture_url");
            if (!photo.isEmpty())
                user.insert(QStringLiteral("photoUrl"), photo);
            m_avatar = new UserAvatar(user, std::nullopt, std::nullopt, this);
            m_avatar->setFixedSize(40, 40);
            m_avatar->move(16, (height() - 40) / 2);
            // A child created after its parent became visible stays hidden until it is shown
            // explicitly.
            m_avatar->show();
        }
        update();
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // Both children are placed by hand, as the row has no layout. In a row 64 high the
        // avatar's top is (64 - 40) / 2 = 12.
        m_busy->move((width() - m_busy->width()) / 2, (height() - m_busy->height()) / 2);
        if (m_avatar)
            m_avatar->move(16, (height() - 40) / 2);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        painter.setPen(palette().color(QPalette::WindowText));
        if (m_row.type == ListRowType::Head) {
            QFont font = this->font();
            font.setBold(true);
            painter.setFont(font);
            painter.drawText(rect().adjusted(16, 0, -16, 0), Qt::AlignVCenter | Qt::AlignLeft, m_row.text);
            return;
        }
        // A busy row paints nothing beyond its background; the indicator child draws itself.
        if (m_row.type != ListRowType::Card)
            return;
        const QString name = personText(m_row.person, "username");
        const QString full = personText(m_row.person, "full_name");
        // Left margin, avatar and gap add up to 70. A row 300 wide then leaves 300 - 70 - 16 = 214
        // for the text, and the max below keeps a very narrow row from getting a negative width.
        const int left = 16 + 40 + 14;
        const QRect area(left, 0, std::max(0, width() - left - 16), height());
        QFont bold = this->font();
        bold.setBold(true);
        painter.setFont(bold);
        const QString title = QFontMetrics(bold).elidedText(QLatin1Char('@') + (name.isEmpty() ? QStringLiteral("user") : name),
                                                            Qt::ElideRight, area.width());
        if (full.isEmpty()) {
            painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft, title);
            return;
        }
        // The two lines meet at the middle of the row. With a height of 64 and a line of 18, the
        // username starts at 32 - 18 = 14 and the full name at 33.
        const int line = QFontMetrics(bold).height();
        painter.drawText(QRect(left, height() / 2 - line, area.width(), line), Qt::AlignBottom | Qt::AlignLeft, title);
        painter.setFont(font());
        QColor muted = palette().color(QPalette::WindowText);
        muted.setAlphaF(0.65);
        painter.setPen(muted);
        painter.drawText(QRect(left, height() / 2 + 1, area.width(), line), Qt::AlignTop | Qt::AlignLeft,
                         fontMetrics().elidedText(full, Qt::ElideRight, area.width()));
    }

private:
    MomentPeopleRow m_row;
    ButtonLoadingIndicator *m_busy;
    QPointer<UserAvatar> m_avatar;
};

class PeopleRowKind : public RowKind {
public:
    bool handles(const QVariant &data) const override { return data.canConvert<MomentPeopleRow>(); }
    // Heights depend on the row type alone, so the width is ignored and the estimate equals the
    // measured height.
    int measure(const QVariant &data, int) const override { return heightOf(data); }
    int estimate(const QVariant &data, int) const override { return heightOf(data); }
    QString accessibleName(const QVariant &data) const override
    {
        const MomentPeopleRow row = data.value<MomentPeopleRow>();
        if (row.type == ListRowType::Head)
            return row.text;
        if (row.type == ListRowType::LoadingMore)
            return QStringLiteral("Loading");
        return QLatin1Char('@') + personText(row.person, "username");
    }
    TimelineRow *create(QWidget *parent) const override { return new PeopleRow(parent); }

private:
    static int heightOf(const QVariant &data)
    {
        switch (data.value<MomentPeopleRow>().type) {
        case ListRowType::Head:
            return MomentPeopleList::kHeaderHeight;
        case ListRowType::LoadingMore:
            return MomentPeopleList::kBusyHeight;
        default:
            break;
        }
        return MomentPeopleList::kRowHeight;
    }
};

} // namespace

MomentPeopleList::MomentPeopleList(qint64 momentId, QString emptyText, QString listKey, Loader loader, QWidget *parent)
    : QWidget(parent), m_momentId(momentId), m_emptyText(std::move(emptyText)), m_listKey(std::move(listKey)),
      m_loader(std::move(loader))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The base carries the placeholder, failure and empty views, so it has to exist before the
    // timeline, which becomes its child, and before buildBody() is called.
    m_base = new ScreenBase;
    m_base->setSkeleton(SkeletonLayout::list, 2, true);
    FailureView *failure = m_base->failureView();
    failure->setIconShown(false);
    failure->setRetryText(kRetryText);
    failure->messageLabel()->setObjectName(QStringLiteral("peopleError"));
    failure->retryButton()->setObjectName(QStringLiteral("peopleRetry"));
    m_base->setEmptyText(m_emptyText);
    m_base->emptyView()->setObjectName(QStringLiteral("peopleEmpty"));
    m_base->setLoader([this] { return loadMore(); });
    layout->addWidget(m_base);
    m_list = new TimelineView(TimelineView::Order::Forward, m_base);
    m_list->hide(); // shown by the base once people landed
    m_list->setObjectName(QStringLiteral("peopleList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->addKind(std::make_shared<PeopleRowKind>());
    m_source = new KeyedRowSource<MomentPeopleRow>(this);
    m_list->setSource(m_source);

    // Later pages come only from scrolling: a list that does not fill its height asks for none.
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &MomentPeopleList::onScroll);
    // Sets a first body and an empty row set; loadMore() builds again as soon as its request is
    // under way.
    buildBody();
    startDetached(loadMore());
}

MomentPeopleList::~MomentPeopleList() = default;

QString MomentPeopleList::cleanError(const QString &error)
{
    static const QLatin1String prefix("Exception:");
    if (!error.startsWith(prefix))
        return error;
    // "Exception:  No network" becomes "No network", and "Exception:" alone becomes empty. The
    // prefix is matched with its exact case, and a text without it is returned unchanged.
    qsizetype at = prefix.size();
    while (at < error.size() && error.at(at).isSpace())
        ++at;
    return error.mid(at);
}

QString MomentPeopleList::totalText() const
{
    return QString::number(m_total) + QStringLiteral(" total");
}

bool MomentPeopleList::loading() const
{
    // A load is under way while the base's latest ticket differs from the last one landed: with
    // ticket 3 given out and 2 shown, this is true.
    return m_base->latestLoad() != m_shownLoad;
}

QLabel *MomentPeopleList::errorLabel() const
{
    return m_base->failureView()->messageLabel();
}

QPushButton *MomentPeopleList::retryButton() const
{
    return m_base->failureView()->retryButton();
}

QLabel *MomentPeopleList::emptyLabel() const
{
    return m_base->emptyView();
}

QCoro::Task<> MomentPeopleList::loadMore()
{
    // Scrolling can call this many times in a row. The first test keeps the same offset from being
    // asked for twice, the second stops after the last page.
    if (loading() || !m_hasMore)
        co_return;
    m_error.clear();
    QPointer self(this);
    // The offset is the number of people held: after two full pages it is 40. A failed page adds
    // nobody, so the next attempt asks for the same offset.
    auto pending = m_base->guard(m_loader(m_momentId, kPageSize, int(m_people.size())));
    // Has to follow guard(), since loading() compares against the ticket given out there. Built
    // earlier, a first page would not show its placeholder.
    buildBody();
    const LoadAnswer<QJsonObject> answer = co_await std::move(pending);
    if (!self || !answer.current)
        co_return;
    // Set before the answer is examined, so a failed page also ends loading(). Otherwise the check
    // at the top would turn away every retry.
    m_shownLoad = m_base->latestLoad();
    try {
        if (answer.failure)
            std::rethrow_exception(answer.failure);
        const QJsonObject &reply = *answer.value;
        const QJsonValue value = reply.value(m_listKey);
        // A missing or null list counts as a page without people. Any other value that is not an
        // array is thrown and handled below like a failed request.
        if (!value.isUndefined() && !value.isNull() && !value.isArray())
            throw TypeException(QStringLiteral("The list of people is not a list."));
        for (const QJsonValue &person : value.toArray())
            m_people.append(person.toObject());
        const QJsonValue total = reply.value(QStringLiteral("total"));
        // The total may come as a number or as text: 12 and " 12 " both give 12. When it is
        // neither, the number of people held so far stands in for it.
        bool ok = total.isDouble();
        qint64 count = total.isDouble() ? wholeNumber<qint64>(total.toDouble()) : 0;
        if (total.isString())
            count = total.toString().trimmed().toLongLong(&ok);
        m_total = ok ? count : m_people.size();
        // A reply without has_more ends the paging.
        m_hasMore = reply.value(QStringLiteral("has_more")).toBool(false);
    } catch (...) {
        // m_hasMore and m_people keep their values here, so a retry or another scroll can ask for
        // the page again.
        m_error = peopleFailureText(std::current_exception());
    }
    buildBody();
}

void MomentPeopleList::onScroll()
{
    const int remaining = std::max(0, m_list->distanceFromEnd());
    // With 239 left below the view the next page is requested, with 240 it is not. Repeated calls
    // are harmless because loadMore() returns while a page is on its way.
    if (remaining < kLoadMoreExtent)
        startDetached(loadMore());
}

void MomentPeopleList::buildBody()
{
    // The order of the tests matters. While nobody is listed, a running load hides an old failure;
    // once people are listed they stay on screen, even when a later page fails.
    if (m_people.isEmpty() && loading()) {
        m_body = Body::Loading;
        m_base->showLoading();
    } else if (m_people.isEmpty() && !m_error.isEmpty()) {
        m_body = Body::Failure;
        m_base->showFailure(cleanError(m_error));
    } else if (!m_people.isEmpty()) {
        m_body = Body::People;
        m_base->showContent(m_list);
    } else {
        m_body = Body::Empty;
        m_base->showEmpty();
    }
    // The total line, the people in server order (a person on two pages twice), and the busy
    // row while more pages exist.
    KeyedRows<MomentPeopleRow> rows(m_people.size());
    if (!m_people.isEmpty()) {
        MomentPeopleRow head;
        head.type = ListRowType::Head;
        head.text = totalText();
        rows.add(QStringLiteral("total"), head);
        for (qsizetype i = 0; i < m_people.size(); ++i) {
            MomentPeopleRow person;
            person.person = m_people[i];
            // The key is the position, not the person, because one person may appear twice and the
            // keys must differ. People are only appended, so a position keeps its person as pages
            // are added.
            rows.add(QString::number(i), person);
        }
        if (m_hasMore)
            rows.status(QStringLiteral("busy"), ListRowType::LoadingMore);
    }
    // Also called with no rows, which empties the source when the body is not People.
    m_source->setRows(std::move(rows));
}

MomentViewersSheet::MomentViewersSheet(qint64 momentId, bool likes, QWidget *parent)
    : MomentViewersSheet(
          momentId, likes,
          [](qint64 id, int limit, int offset) { return MomentsApi::getForumMomentViewers(id, limit, offset); },
          [](qint64 id, int limit, int offset) { return MomentsApi::getForumMomentLikes(id, limit, offset); }, parent)
{
}

MomentViewersSheet::MomentViewersSheet(qint64 momentId, bool likes, MomentPeopleList::Loader viewers,
                                       MomentPeopleList::Loader likesLoader, QWidget *parent)
    : QWidget(parent), m_momentId(momentId), m_viewers(std::move(viewers)), m_likes(std::move(likesLoader)),
      m_tabs(new TabController(2, likes ? 1 : 0, this))
{
    setObjectName(QStringLiteral("momentViewersSheet"));
    TabController::provide(this, m_tabs);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(0);
    auto *handle = new QFrame;
    handle->setObjectName(QStringLiteral("dragHandle"));
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(QStringLiteral("QFrame#dragHandle { background: palette(mid); border-radius: 2px; }"));
    column->addWidget(handle, 0, Qt::AlignHCenter);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 8, 8, 4);
    auto *icon = new QLabel;
    icon->setPixmap(AppFonts::icon(QStringLiteral("insights"), palette().color(QPalette::WindowText), 22).pixmap(22));
    header->addWidget(icon);
    auto *title = new QLabel(QStringLiteral("Moment activity"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(17);
    title->setFont(titleFont);
    header->addWidget(title, 1);
    m_close = new QPushButton(AppFonts::icon(QStringLiteral("close"), palette().color(QPalette::WindowText), 22), QString());
    m_close->setObjectName(QStringLiteral("momentActivityClose"));
    m_close->setToolTip(QStringLiteral("Close"));
    m_close->setAccessibleName(QStringLiteral("Close"));
    m_close->setFlat(true);
    m_close->setFixedSize(40, 40);
    m_close->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    connect(m_close, &QPushButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->popRoute(this);
    });
    header->addWidget(m_close);
    column->addLayout(header);
    m_tabBar = new QTabBar;
    m_tabBar->setExpanding(true);
    m_tabBar->setDocumentMode(true);
    m_tabBar->addTab(AppFonts::icon(QStringLiteral("visibility"), palette().color(QPalette::WindowText), 18), QStringLiteral("Viewers"));
    m_tabBar->addTab(AppFonts::icon(QStringLiteral("favorite"), palette().color(QPalette::WindowText), 18), QStringLiteral("Likes"));
    // The bar is set to the controller's index before the two are bound, so both start on the same
    // tab.
    m_tabBar->setCurrentIndex(m_tabs->index());
    m_tabs->bindTabBar(m_tabBar);
    column->addWidget(m_tabBar);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    auto *pages = new QWidget;
    m_pages = new QStackedLayout(pages);
    column->addWidget(pages, 1);
    connect(m_tabs, &TabController::changed, this, &MomentViewersSheet::showTab);
    // The controller was created at its start index, before the connection above, so the first
    // list is made by a direct call.
    showTab(m_tabs->index());
}

void MomentViewersSheet::showTab(int index)
{
    // The tab left behind is discarded with its people; it starts over when shown again.
    if (m_current) {
        m_pages->removeWidget(m_current);
        // Deletion is put off until control is back in the event loop. A page still on its way to
        // the old list then finds its QPointer cleared and is dropped.
        m_current->deleteLater();
    }
    const bool likes = index == 1;
    // The list key names the field of the reply that holds the people, so it must be chosen
    // together with the matching loader.
    m_current = new MomentPeopleList(m_momentId, likes ? QStringLiteral("No likes yet") : QStringLiteral("No viewers yet"),
                                     likes ? QStringLiteral("likes") : QStringLiteral("viewers"), likes ? m_likes : m_viewers);
    m_pages->addWidget(m_current);
    m_pages->setCurrentWidget(m_current);
}

} // namespace nestova
