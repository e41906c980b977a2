/*
 * Supplies the head and status rows of a timeline list, and the card frame they line up with. Each
 * kind reads a row's facts to decide whether it handles the data, gives its height and creates a
 * row widget, which bind() then fills. The head is a widget fetched through a function and moved
 * into the row being bound, while a status row rebuilds its placeholder only when its type
 * changes. ListHeadWatch turns a burst of layout requests into one queued callback.
 */
#include "app/widgets/list_screen_rows.h"

#include <QLabel>
#include <QEvent>
#include <QLayout>
#include <QPainter>
#include <QPushButton>

#include "app/widgets/loading_skeleton.h"
#include "engine/theme/theme_scope.h"
#include "app/widgets/page_text.h"

namespace nestova {

namespace {

constexpr int kListSide = 16; // the list's margin on each side
constexpr int kListGap = 12;  // between cards
constexpr int kListSkeletonCard = 132;
constexpr int kListStatusText = 64;
constexpr int kListRetryWidth = 90;

void fillListPage(QWidget *row)
{
    QPainter painter(row);
    painter.fillRect(row->rect(), QColor::fromRgba(ThemeScope::of(row).scaffoldBackground));
}

} // namespace

// The rectangle is in the viewport's own coordinates, so the button should be its child. In a 400
// by 600 viewport with a margin of 16, a hint of 120 and a minimum of 140 give a 140 by 48 button
// at x 244, y 536.
void placeListButton(QPushButton *button, QWidget *viewport, int minWidth, int margin)
{
    const int width = std::max(button->sizeHint().width(), minWidth);
    const QRect place(viewport->width() - width - margin, viewport->height() - 48 - margin, width, 48);
    if (button->geometry() != place)
        button->setGeometry(place);
    // Rows made since the last call lie above it.
    button->raise();
}

ListHeadWatch::ListHeadWatch(std::function<void()> changed, QObject *parent) : QObject(parent), m_changed(std::move(changed))
{
}

void ListHeadWatch::watch(QWidget *part)
{
    part->installEventFilter(this);
}

bool ListHeadWatch::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest && !m_pending) {
        m_pending = true;
        // Queued with this object as its context, the call waits for the event loop and is dropped
        // if the watch is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the callback, so a request raised while it runs queues another
                // call.
                m_pending = false;
                m_changed();
            },
            Qt::QueuedConnection);
    }
    return false;
}

// For a width of 1000, a height of 144 and a maxWidth of 720, the card is 720 - 32 = 688 wide at x
// 156, and 132 high. Too little room gives an empty frame, never a negative size; a maxWidth of 0
// does the same and does not lift the limit.
QRect listCardFrame(int width, int height, int maxWidth)
{
    const int cardWidth = std::max(std::min(width, maxWidth) - 2 * kListSide, 0);
    return QRect((width - cardWidth) / 2, 0, cardWidth, std::max(height - kListGap, 0));
}

// ---- Head ----

ListHeadKind::ListHeadKind(ListRowReader reader, std::function<QWidget *()> head)
    : m_reader(std::move(reader)), m_head(std::move(head))
{
}

bool ListHeadKind::handles(const QVariant &data) const
{
    const ListRowFacts facts = m_reader(data);
    return facts.valid && facts.type == ListRowType::Head;
}

int ListHeadKind::measure(const QVariant &, int width) const
{
    QWidget *head = m_head();
    if (!head)
        return 0;
    // Fonts and padding from the style change the size hints, so the style has to be applied
    // before they are read.
    head->ensurePolished();
    QLayout *layout = head->layout();
    const int wanted = layout && layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : head->sizeHint().height();
    return std::max(wanted, head->minimumSizeHint().height());
}

TimelineRow *ListHeadKind::create(QWidget *parent) const
{
    return new ListHeadRow(m_head, parent);
}

ListHeadRow::ListHeadRow(std::function<QWidget *()> head, QWidget *parent) : TimelineRow(parent), m_head(std::move(head))
{
}

// Takes the head over from the row that showed it before. setParent() hides a widget, hence the
// show() at the end.
void ListHeadRow::bind(const QString &, const QVariant &, RowStateStore &)
{
    QWidget *head = m_head();
    if (!head)
        return;
    if (head->parentWidget() != this)
        head->setParent(this);
    head->setGeometry(rect());
    head->show();
}

void ListHeadRow::resizeEvent(QResizeEvent *event)
{
    TimelineRow::resizeEvent(event);
    // The head may have moved to another row since this one was bound, and only the row that holds
    // it may size it.
    if (QWidget *head = m_head(); head && head->parentWidget() == this)
        head->setGeometry(rect());
}

void ListHeadRow::paintEvent(QPaintEvent *)
{
    fillListPage(this);
}

// ---- Status ----

ListStatusKind::ListStatusKind(ListRowReader reader, Config config)
    : m_reader(std::move(reader)), m_config(std::move(config)),
      // Here, on the UI thread: a whole placeholder is measured on a widget, never on a measuring thread.
      m_placeholderHeight(heightOf(ListRowType::Skeleton, m_config)), m_moreHeight(heightOf(ListRowType::LoadingMore, m_config))
{
}

// The constructor passes m_config, which is declared ahead of the two cached heights and so is
// filled by then. Without wholePlaceholder, three cards give 3 * 132 = 396 px and loading more
// gives 132.
int ListStatusKind::heightOf(ListRowType type, const Config &config)
{
    switch (type) {
    case ListRowType::Skeleton:
    case ListRowType::LoadingMore: {
        const int cards = type == ListRowType::Skeleton ? config.placeholderCards : 1;
        if (!config.wholePlaceholder)
            return cards * kListSkeletonCard;
        // The cards' shapes are as high at any width.
        return LoadingSkeleton(SkeletonLayout::cards, cards).sizeHint().height();
    }
    case ListRowType::End:
        return config.endSpace;
    default:
        return kListStatusText;
    }
}

bool ListStatusKind::handles(const QVariant &data) const
{
    const ListRowFacts facts = m_reader(data);
    return facts.valid && facts.type != ListRowType::Head && facts.type != ListRowType::Card;
}

int ListStatusKind::measure(const QVariant &data, int) const
{
    const ListRowFacts facts = m_reader(data);
    if (!facts.valid)
        return 0;
    // Both placeholder heights were worked out in the constructor, as heightOf() may build a
    // widget for them. For the types left below it only returns a number.
    if (facts.type == ListRowType::Skeleton)
        return m_placeholderHeight;
    if (facts.type == ListRowType::LoadingMore)
        return m_moreHeight;
    return heightOf(facts.type, m_config);
}

QString ListStatusKind::accessibleName(const QVariant &data) const
{
    return m_reader(data).text;
}

TimelineRow *ListStatusKind::create(QWidget *parent) const
{
    return new ListStatusRow(m_reader, m_config, parent);
}

ListStatusRow::ListStatusRow(ListRowReader reader, ListStatusKind::Config config, QWidget *parent)
    : TimelineRow(parent), m_reader(std::move(reader)), m_config(std::move(config)), m_text(plainLabel(this)),
      m_retry(new QPushButton(QStringLiteral("Retry"), this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_text->setWordWrap(true);
    m_retry->setFlat(true);
    m_retry->setCursor(Qt::PointingHandCursor);
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (m_config.retry)
            m_config.retry();
    });
}

void ListStatusRow::bind(const QString &, const QVariant &data, RowStateStore &)
{
    const ListRowFacts facts = m_reader(data);
    if (!facts.valid)
        return;
    // m_hasSkeleton turns true on the first bind, even for a type without a placeholder. Until
    // then the type counts as changed, whatever m_facts starts with.
    const bool typeChanged = facts.type != m_facts.type || !m_hasSkeleton;
    m_facts = facts;
    if (typeChanged) {
        delete m_skeleton;
        m_skeleton = nullptr;
        if (m_facts.type == ListRowType::Skeleton || m_facts.type == ListRowType::LoadingMore) {
            m_skeleton = new LoadingSkeleton(
                SkeletonLayout::cards, m_facts.type == ListRowType::Skeleton ? m_config.placeholderCards : 1, this);
            m_skeleton->show();
        }
        m_hasSkeleton = true;
    }
    restyle();
    // A row bound again at the same size gets no resize event, so its children are laid out here.
    // The null event skips the base class.
    resizeEvent(nullptr);
    update();
}

void ListStatusRow::restyle()
{
    const MaterialTheme theme = ThemeScope::of(this);
    const bool failure = m_facts.type == ListRowType::Failure;
    m_text->setVisible(failure || m_facts.type == ListRowType::Empty);
    m_text->setText(m_facts.text);
    m_text->setAlignment(failure ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    m_text->setStyleSheet(QStringLiteral("QLabel { color: %1; }")
                              .arg(QColor::fromRgba(failure ? theme.scheme.error : theme.scheme.onSurfaceVariant).name()));
    m_retry->setVisible(failure);
    m_retry->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; font-weight: 600; }")
                               .arg(QColor::fromRgba(theme.scheme.primary).name()));
}

void ListStatusRow::resizeEvent(QResizeEvent *event)
{
    if (event)
        TimelineRow::resizeEvent(event);
    const QRect frame = listCardFrame(width(), height() + kListGap, m_config.maxWidth);
    if (m_skeleton) {
        // The placeholder's own padding lies around its cards.
        const int outset = LoadingSkeleton::kPadding - m_config.placeholderSide;
        const int top = m_config.placeholderTop;
        // At a placeholderSide of 0 the skeleton reaches past the frame by its own padding, which
        // puts its cards on the frame's edges. A side of 4 pulls them in by 4 px.
        m_skeleton->setGeometry(frame.left() - outset, top, frame.width() + 2 * outset, height() - 2 * top);
    }
    const int retryWidth = m_facts.type == ListRowType::Failure ? kListRetryWidth : 0;
    m_text->setGeometry(frame.left(), 0, frame.width() - retryWidth, height());
    // QRect::right() is left + width - 1, hence the + 1. For a failure in a frame at x 16 and 328
    // wide, the text takes 238 px and the button starts right after it, at 343 - 90 + 1 = 254.
    m_retry->setGeometry(frame.right() - retryWidth + 1, (height() - 36) / 2, retryWidth, 36);
}

void ListStatusRow::paintEvent(QPaintEvent *)
{
    fillListPage(this);
}

} // namespace nestova
