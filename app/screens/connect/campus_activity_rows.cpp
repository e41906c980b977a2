#include "app/screens/connect/campus_activity_rows.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "app/screens/connect/campus_activity_screen.h"
#include "app/services/business/campus_activity_api.h"
#include "app/widgets/loading_skeleton.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

constexpr int kPollSide = 16;     // the list's margin on each side
constexpr int kPollGap = 12;      // between cards
constexpr int kPollSkeletonCard = 132;
constexpr int kPollStatusText = 64;

const PollRowData *pollRowOf(const QVariant &data)
{
    return data.metaType() == QMetaType::fromType<PollRowData>() ? static_cast<const PollRowData *>(data.constData())
                                                                  : nullptr;
}

} // namespace

// ---- Source ----

QVariant PollRowSource::rowData(int row) const
{
    return row >= 0 && row < m_rows.size() ? QVariant::fromValue(m_rows.at(row)) : QVariant();
}

void PollRowSource::setRows(QStringList ids, QList<PollRowData> rows)
{
    int shared = 0;
    const int common = int(std::min(m_ids.size(), ids.size()));
    while (shared < common && m_ids.at(shared) == ids.at(shared))
        ++shared;
    QList<int> changed;
    for (int row = 0; row < shared; ++row)
        if (!(m_rows.at(row) == rows.at(row)))
            changed << row;
    const int removed = int(m_ids.size()) - shared;
    if (removed > 0) {
        for (int row = shared; row < m_ids.size(); ++row)
            m_index.remove(m_ids.at(row));
        m_ids.resize(shared);
        m_rows.resize(shared);
        emit rowsRemoved(shared, removed);
    }
    const int added = int(ids.size()) - shared;
    m_ids = std::move(ids);
    m_rows = std::move(rows);
    m_index.reserve(m_ids.size());
    for (int row = shared; row < m_ids.size(); ++row)
        m_index.insert(m_ids.at(row), row);
    for (int row : changed)
        emit rowChanged(row);
    if (added > 0)
        emit newerInserted(added);
}

void PollRowSource::headChanged()
{
    for (int row = 0; row < m_rows.size(); ++row)
        if (m_rows.at(row).type == PollRowData::Type::Head)
            emit rowChanged(row);
}

QRect pollCardFrame(int width, int height)
{
    const int cardWidth = std::max(std::min(width, CampusActivityScreen::kMaxWidth) - 2 * kPollSide, 0);
    return QRect((width - cardWidth) / 2, 0, cardWidth, std::max(height - kPollGap, 0));
}

int pollStatusHeight(const PollRowData &data)
{
    switch (data.type) {
    case PollRowData::Type::Skeleton:
        return 3 * kPollSkeletonCard;
    case PollRowData::Type::LoadingMore:
        return kPollSkeletonCard;
    case PollRowData::Type::End:
        return CampusActivityScreen::kEndSpace;
    default:
        return kPollStatusText;
    }
}

// ---- Kind ----

PollRowKind::PollRowKind(bool cards, CampusActivityScreen *screen)
    : m_cards(cards), m_screen(screen), m_fonts(PollCardFonts::standard(QFont(AppFonts::textFamily())))
{
}

bool PollRowKind::handles(const QVariant &data) const
{
    const PollRowData *row = pollRowOf(data);
    return row && row->type != PollRowData::Type::Head && (row->type == PollRowData::Type::Card) == m_cards;
}

int PollRowKind::measure(const QVariant &data, int width) const
{
    const PollRowData *row = pollRowOf(data);
    if (!row)
        return 0;
    if (!m_cards)
        return pollStatusHeight(*row);
    const QRect frame = pollCardFrame(width, 0);
    const bool open = activityOpen(row->poll);
    const QString deadline = activityDate(row->poll.value(QStringLiteral("endsAt")), open);
    return PollCardLayout::of(m_fonts, row->poll, open, deadline, row->audience, frame.width()).height + kPollGap;
}

int PollRowKind::estimate(const QVariant &data, int width) const
{
    Q_UNUSED(width);
    const PollRowData *row = pollRowOf(data);
    if (!row)
        return 0;
    // Two lines of question, two of details, one run of the top row.
    return m_cards ? 232 : pollStatusHeight(*row);
}

QString PollRowKind::accessibleName(const QVariant &data) const
{
    const PollRowData *row = pollRowOf(data);
    if (!row)
        return {};
    return row->type == PollRowData::Type::Card ? row->poll.value(QStringLiteral("title")).toString() : row->text;
}

TimelineRow *PollRowKind::create(QWidget *parent) const
{
    if (m_cards)
        return new PollCardRow(m_screen, parent);
    return new PollStatusRow(m_screen, parent);
}

// ---- Head ----

PollHeadKind::PollHeadKind(CampusActivityScreen *screen) : m_screen(screen) {}

bool PollHeadKind::handles(const QVariant &data) const
{
    const PollRowData *row = pollRowOf(data);
    return row && row->type == PollRowData::Type::Head;
}

int PollHeadKind::measure(const QVariant &, int width) const
{
    QWidget *head = m_screen ? m_screen->head() : nullptr;
    if (!head)
        return 0;
    head->ensurePolished();
    QLayout *layout = head->layout();
    // A part whose style asks for more than its fixed size (a chip under the app's style sheet)
    // is laid out at its minimum: the head is never lower than that.
    const int wanted = layout && layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : head->sizeHint().height();
    return std::max(wanted, head->minimumSizeHint().height());
}

TimelineRow *PollHeadKind::create(QWidget *parent) const
{
    return new PollHeadRow(m_screen, parent);
}

PollHeadRow::PollHeadRow(CampusActivityScreen *screen, QWidget *parent) : TimelineRow(parent), m_screen(screen) {}

void PollHeadRow::bind(const QString &, const QVariant &, RowStateStore &)
{
    QWidget *head = m_screen ? m_screen->head() : nullptr;
    if (!head)
        return;
    if (head->parentWidget() != this)
        head->setParent(this);
    head->setGeometry(rect());
    head->show();
}

void PollHeadRow::resizeEvent(QResizeEvent *event)
{
    TimelineRow::resizeEvent(event);
    if (QWidget *head = m_screen ? m_screen->head() : nullptr; head && head->parentWidget() == this)
        head->setGeometry(rect());
}

void PollHeadRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(ThemeScope::of(this).scaffoldBackground));
}

// ---- Card rows ----

PollCardRow::PollCardRow(CampusActivityScreen *screen, QWidget *parent)
    : TimelineRow(parent), m_screen(screen), m_card(new CampusPollCard(QJsonObject(), false, QString(), {}, {}, this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PollCardRow::bind(const QString &id, const QVariant &data, RowStateStore &state)
{
    Q_UNUSED(id);
    Q_UNUSED(state);
    const PollRowData *row = pollRowOf(data);
    if (!row)
        return;
    if (*row == m_data && m_card->poll() == row->poll)
        return;
    m_data = *row;
    m_card->setAudienceHint(m_data.audience);
    const bool open = activityOpen(m_data.poll);
    m_card->setPoll(m_data.poll, open, activityDate(m_data.poll.value(QStringLiteral("endsAt")), open));
    const QString pollId = m_data.poll.value(QStringLiteral("id")).toString();
    const QString ownerId = m_data.poll.value(QStringLiteral("userId")).toString();
    QPointer<CampusActivityScreen> screen = m_screen;
    m_card->setCallbacks(
        [screen, pollId] {
            if (screen)
                startDetached(screen->open(pollId));
        },
        [screen, ownerId] {
            if (screen)
                screen->openOwner(ownerId);
        });
    resizeEvent(nullptr);
}

void PollCardRow::resizeEvent(QResizeEvent *event)
{
    if (event)
        TimelineRow::resizeEvent(event);
    m_card->setGeometry(pollCardFrame(width(), height()));
}

void PollCardRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(ThemeScope::of(this).scaffoldBackground));
}

// ---- Status rows ----

PollStatusRow::PollStatusRow(CampusActivityScreen *screen, QWidget *parent)
    : TimelineRow(parent), m_screen(screen), m_text(new QLabel(this)),
      m_retry(new QPushButton(QStringLiteral("Retry"), this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_text->setWordWrap(true);
    m_retry->setFlat(true);
    m_retry->setCursor(Qt::PointingHandCursor);
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (m_screen)
            m_screen->retry();
    });
}

void PollStatusRow::bind(const QString &id, const QVariant &data, RowStateStore &state)
{
    Q_UNUSED(id);
    Q_UNUSED(state);
    const PollRowData *row = pollRowOf(data);
    if (!row)
        return;
    const bool typeChanged = !(row->type == m_data.type) || !m_skeleton;
    m_data = *row;
    if (typeChanged) {
        delete m_skeleton;
        m_skeleton = nullptr;
        if (m_data.type == PollRowData::Type::Skeleton || m_data.type == PollRowData::Type::LoadingMore) {
            m_skeleton = new LoadingSkeleton(SkeletonLayout::cards, m_data.type == PollRowData::Type::Skeleton ? 3 : 1, this);
            m_skeleton->show();
        } else {
            m_skeleton = new QWidget(this);
            m_skeleton->hide();
        }
    }
    const MaterialTheme theme = ThemeScope::of(this);
    const bool failure = m_data.type == PollRowData::Type::Failure;
    m_text->setVisible(failure || m_data.type == PollRowData::Type::Empty);
    m_text->setText(m_data.text);
    m_text->setAlignment(failure ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    m_text->setStyleSheet(QStringLiteral("QLabel { color: %1; }")
                              .arg(QColor::fromRgba(failure ? theme.scheme.error : theme.scheme.onSurfaceVariant).name()));
    m_retry->setVisible(failure);
    m_retry->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; font-weight: 600; }")
                               .arg(QColor::fromRgba(theme.scheme.primary).name()));
    resizeEvent(nullptr);
    update();
}

void PollStatusRow::resizeEvent(QResizeEvent *event)
{
    if (event)
        TimelineRow::resizeEvent(event);
    const QRect frame = pollCardFrame(width(), height() + kPollGap);
    if (m_skeleton)
        m_skeleton->setGeometry(frame.left() - LoadingSkeleton::kPadding, 0, frame.width() + 2 * LoadingSkeleton::kPadding,
                                height());
    const int retryWidth = m_data.type == PollRowData::Type::Failure ? 90 : 0;
    m_text->setGeometry(frame.left(), 0, frame.width() - retryWidth, height());
    m_retry->setGeometry(frame.right() - retryWidth + 1, (height() - 36) / 2, retryWidth, 36);
}

void PollStatusRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(ThemeScope::of(this).scaffoldBackground));
}

} // namespace nestova
