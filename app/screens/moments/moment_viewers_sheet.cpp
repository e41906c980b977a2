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
#include "app/widgets/loading_skeleton.h"
#include "app/widgets/row_kind.h"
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

// One row of a people list: the total line, a person, or the busy row at the end.
struct MomentPeopleRow {
    enum class Kind { Total, Person, Busy };
    Kind kind = Kind::Person;
    QJsonObject person;
    QString text; // the total line
};

} // namespace nestova

Q_DECLARE_METATYPE(nestova::MomentPeopleRow)

namespace nestova {

namespace {

QString personText(const QJsonObject &person, const char *key)
{
    const QJsonValue value = person.value(QLatin1String(key));
    return value.isString() ? value.toString().trimmed() : QString();
}

QString peopleFailureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AccommodationException &e) {
        return e.message();
    } catch (...) {
        return chatFailureDetails(std::current_exception());
    }
}

} // namespace

// The rows: the total line, the people in server order, the busy row while more pages exist.
class PeopleRowSource : public TimelineSource {
public:
    using TimelineSource::TimelineSource;

    int count() const override { return m_people.isEmpty() ? 0 : int(m_people.size()) + 1 + (m_busy ? 1 : 0); }
    QString idAt(int row) const override
    {
        if (row == 0)
            return QStringLiteral("total");
        if (row - 1 < m_people.size())
            return QString::number(row - 1);
        return QStringLiteral("busy");
    }
    int rowOf(const QString &id) const override
    {
        if (id == QLatin1String("total"))
            return m_people.isEmpty() ? -1 : 0;
        if (id == QLatin1String("busy"))
            return m_busy && !m_people.isEmpty() ? int(m_people.size()) + 1 : -1;
        bool ok = false;
        const int at = id.toInt(&ok);
        return ok && at >= 0 && at < m_people.size() ? at + 1 : -1;
    }
    QVariant rowData(int row) const override
    {
        MomentPeopleRow data;
        if (row == 0) {
            data.kind = MomentPeopleRow::Kind::Total;
            data.text = m_totalText;
        } else if (row - 1 < m_people.size()) {
            data.person = m_people[row - 1];
        } else {
            data.kind = MomentPeopleRow::Kind::Busy;
        }
        return QVariant::fromValue(data);
    }

    // New people at the end keep the rows above in place.
    void update(const QList<QJsonObject> &people, const QString &totalText, bool busy)
    {
        const int before = int(m_people.size());
        const bool wasBusy = m_busy;
        const bool appended = before > 0 && people.size() >= before;
        const bool totalChanged = totalText != m_totalText;
        m_totalText = totalText;
        if (!appended) {
            m_people = people;
            m_busy = busy;
            emit reset();
            return;
        }
        if (wasBusy && !busy) {
            m_busy = false;
            emit rowsRemoved(before + 1, 1);
        }
        const int added = int(people.size()) - before;
        m_people = people;
        if (added > 0)
            emit rowsInserted(before + 1, added);
        if (!wasBusy && busy) {
            m_busy = true;
            emit newerInserted(1);
        }
        if (totalChanged)
            emit rowChanged(0);
    }

private:
    QList<QJsonObject> m_people;
    QString m_totalText;
    bool m_busy = false;
};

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
        m_busy->setVisible(m_row.kind == MomentPeopleRow::Kind::Busy);
        delete m_avatar;
        if (m_row.kind == MomentPeopleRow::Kind::Person) {
            const QString name = personText(m_row.person, "username");
            QJsonObject user{{QStringLiteral("username"), name.isEmpty() ? QStringLiteral("U") : name}};
            const QString photo = personText(m_row.person, "profile_picture_url");
            if (!photo.isEmpty())
                user.insert(QStringLiteral("photoUrl"), photo);
            m_avatar = new UserAvatar(user, std::nullopt, std::nullopt, this);
            m_avatar->setFixedSize(40, 40);
            m_avatar->move(16, (height() - 40) / 2);
            m_avatar->show();
        }
        update();
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        m_busy->move((width() - m_busy->width()) / 2, (height() - m_busy->height()) / 2);
        if (m_avatar)
            m_avatar->move(16, (height() - 40) / 2);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        painter.setPen(palette().color(QPalette::WindowText));
        if (m_row.kind == MomentPeopleRow::Kind::Total) {
            QFont font = this->font();
            font.setBold(true);
            painter.setFont(font);
            painter.drawText(rect().adjusted(16, 0, -16, 0), Qt::AlignVCenter | Qt::AlignLeft, m_row.text);
            return;
        }
        if (m_row.kind != MomentPeopleRow::Kind::Person)
            return;
        const QString name = personText(m_row.person, "username");
        const QString full = personText(m_row.person, "full_name");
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
    int measure(const QVariant &data, int) const override { return heightOf(data); }
    int estimate(const QVariant &data, int) const override { return heightOf(data); }
    QString accessibleName(const QVariant &data) const override
    {
        const MomentPeopleRow row = data.value<MomentPeopleRow>();
        if (row.kind == MomentPeopleRow::Kind::Total)
            return row.text;
        if (row.kind == MomentPeopleRow::Kind::Busy)
            return QStringLiteral("Loading");
        return QLatin1Char('@') + personText(row.person, "username");
    }
    TimelineRow *create(QWidget *parent) const override { return new PeopleRow(parent); }

private:
    static int heightOf(const QVariant &data)
    {
        switch (data.value<MomentPeopleRow>().kind) {
        case MomentPeopleRow::Kind::Total:
            return MomentPeopleList::kHeaderHeight;
        case MomentPeopleRow::Kind::Busy:
            return MomentPeopleList::kBusyHeight;
        case MomentPeopleRow::Kind::Person:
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
    m_stack = new QStackedLayout(this);
    m_skeleton = new LoadingSkeleton(SkeletonLayout::list, 2);
    m_failure = new QWidget;
    auto *failureColumn = new QVBoxLayout(m_failure);
    failureColumn->addStretch(1);
    m_errorLabel = new QLabel;
    m_errorLabel->setObjectName(QStringLiteral("peopleError"));
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setProperty("textStyle", "muted");
    failureColumn->addWidget(m_errorLabel);
    m_retry = new QPushButton(AppFonts::icon(QStringLiteral("refresh"), palette().color(QPalette::ButtonText), 18), kRetryText);
    m_retry->setObjectName(QStringLiteral("peopleRetry"));
    m_retry->setProperty("variant", "text");
    failureColumn->addWidget(m_retry, 0, Qt::AlignHCenter);
    failureColumn->addStretch(1);
    m_empty = new QLabel(m_emptyText);
    m_empty->setObjectName(QStringLiteral("peopleEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_list = new TimelineView(TimelineView::Order::Forward);
    m_list->setObjectName(QStringLiteral("peopleList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->addKind(std::make_shared<PeopleRowKind>());
    m_source = new PeopleRowSource(this);
    m_list->setSource(m_source);
    auto *skeletonBox = new QWidget;
    auto *skeletonColumn = new QVBoxLayout(skeletonBox);
    skeletonColumn->addStretch(1);
    skeletonColumn->addWidget(m_skeleton);
    skeletonColumn->addStretch(1);
    m_stack->addWidget(skeletonBox);
    m_stack->addWidget(m_failure);
    m_stack->addWidget(m_list);
    m_stack->addWidget(m_empty);

    connect(m_retry, &QPushButton::clicked, this, [this] { startDetached(loadMore()); });
    // Later pages come only from scrolling: a list that does not fill its height asks for none.
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &MomentPeopleList::onScroll);
    buildBody();
    startDetached(loadMore());
}

MomentPeopleList::~MomentPeopleList() = default;

QString MomentPeopleList::cleanError(const QString &error)
{
    static const QLatin1String prefix("Exception:");
    if (!error.startsWith(prefix))
        return error;
    qsizetype at = prefix.size();
    while (at < error.size() && error.at(at).isSpace())
        ++at;
    return error.mid(at);
}

QString MomentPeopleList::totalText() const
{
    return QString::number(m_total) + QStringLiteral(" total");
}

QCoro::Task<> MomentPeopleList::loadMore()
{
    if (m_loading || !m_hasMore)
        co_return;
    m_loading = true;
    m_error.clear();
    buildBody();
    QPointer self(this);
    try {
        const QJsonObject reply = co_await m_loader(m_momentId, kPageSize, int(m_people.size()));
        const QJsonValue value = reply.value(m_listKey);
        if (!value.isUndefined() && !value.isNull() && !value.isArray())
            throw TypeException(QStringLiteral("The list of people is not a list."));
        if (!self)
            co_return;
        for (const QJsonValue &person : value.toArray())
            m_people.append(person.toObject());
        const QJsonValue total = reply.value(QStringLiteral("total"));
        bool ok = total.isDouble();
        qint64 count = total.isDouble() ? wholeNumber<qint64>(total.toDouble()) : 0;
        if (total.isString())
            count = total.toString().trimmed().toLongLong(&ok);
        m_total = ok ? count : m_people.size();
        m_hasMore = reply.value(QStringLiteral("has_more")).toBool(false);
    } catch (...) {
        if (!self)
            co_return;
        m_error = peopleFailureText(std::current_exception());
    }
    if (!self)
        co_return;
    m_loading = false;
    buildBody();
}

void MomentPeopleList::onScroll()
{
    const int remaining = std::max(0, m_list->distanceFromEnd());
    if (remaining < kLoadMoreExtent)
        startDetached(loadMore());
}

void MomentPeopleList::buildBody()
{
    if (m_people.isEmpty() && m_loading)
        m_body = Body::Loading;
    else if (m_people.isEmpty() && !m_error.isEmpty())
        m_body = Body::Failure;
    else if (!m_people.isEmpty())
        m_body = Body::People;
    else
        m_body = Body::Empty;
    m_errorLabel->setText(cleanError(m_error));
    m_source->update(m_people, totalText(), m_hasMore);
    m_stack->setCurrentIndex(int(m_body));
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
    showTab(m_tabs->index());
}

void MomentViewersSheet::showTab(int index)
{
    // The tab left behind is discarded with its people; it starts over when shown again.
    if (m_current) {
        m_pages->removeWidget(m_current);
        m_current->deleteLater();
    }
    const bool likes = index == 1;
    m_current = new MomentPeopleList(m_momentId, likes ? QStringLiteral("No likes yet") : QStringLiteral("No viewers yet"),
                                     likes ? QStringLiteral("likes") : QStringLiteral("viewers"), likes ? m_likes : m_viewers);
    m_pages->addWidget(m_current);
    m_pages->setCurrentWidget(m_current);
}

} // namespace nestova
