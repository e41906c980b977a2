/*
 * Turns the user's notifications into recycled list rows. The source holds the records under one
 * unique id per row and signals what changed, and the kind estimates, measures and creates rows
 * for the list. A row is then bound to a record, paints it, and hands a click or key press to the
 * screen. Measuring, binding and resizing all go through one geometry function with one shared set
 * of fonts, so the height the list is given and the rectangles that are painted agree.
 */
#include "app/utils/worker_task.h"
#include "app/screens/accommodation/notifications_screen_rows.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "app/config/campus_palette.h"
#include "app/screens/accommodation/notifications_screen.h"
#include "app/widgets/spill_box_icon.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/theme/theme_scope.h"
#include "app/utils/whole_number.h"

namespace nestova {

namespace {

// The column of content stops growing at this width; a wider list centres it and leaves the
// margins empty.
constexpr int kNoteMaxWidth = 760;
constexpr int kNotePadX = 16;
constexpr int kNotePadY = 12;
constexpr int kNoteIcon = 28;
constexpr int kNoteDot = 10;
// A height limit far above what a text needs, so that the wrapped text's own height is what gets
// measured.
constexpr int kNoteTall = 1 << 20;

// The alignment and wrap flags must stay the same as those in paintEvent, or the text would break
// into lines differently from what was measured. An empty text takes no height, and a width of
// zero or less is measured as 1.
int noteTextHeight(const QFont &font, const QString &text, int width)
{
    if (text.isEmpty())
        return 0;
    return QFontMetrics(font)
        .boundingRect(QRect(0, 0, std::max(1, width), kNoteTall), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text)
        .height();
}

QFont noteFont(int pixelSize, QFont::Weight weight)
{
    QFont font(AppFonts::textFamily());
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace

// Title and read title differ in weight alone. Bold is usually wider, so a long title can wrap
// differently once it is read, which is why the geometry and the painting both choose the font by
// the unread state.
NotificationRowFonts NotificationRowFonts::take()
{
    return {noteFont(15, QFont::Bold), noteFont(15, QFont::Normal), noteFont(14, QFont::Normal)};
}

bool notificationUnread(const QJsonObject &notification)
{
    const QJsonValue readAt = notification.value(QStringLiteral("readAt"));
    // Any other value counts as read, an empty string included.
    return readAt.isUndefined() || readAt.isNull();
}

QString notificationIcon(const QString &type)
{
    if (type == QLatin1String("user_follow"))
        return QStringLiteral("person_add");
    if (type == QLatin1String("market_alert"))
        return QStringLiteral("storefront");
    if (type == QLatin1String("message"))
        return QStringLiteral("chat_bubble");
    // Unknown types and a missing type end here too, so a new kind of notification still gets an
    // icon.
    return QStringLiteral("home");
}

// Works out the parts from the outside in: the centred column, the text's width, the heights, then
// the vertical positions. At width 1000 the column is 760 wide and starts at 120, the text runs
// from 180 to 842, and the dot starts at 854, a gap of 12. In a very narrow list the text keeps a
// width of 40 and may reach past the column.
NotificationRowGeometry notificationRowGeometry(const QJsonObject &notification, int width, const NotificationRowFonts &fonts)
{
    NotificationRowGeometry g;
    const int rowWidth = std::min(width, kNoteMaxWidth);
    const int x = std::max(0, (width - rowWidth) / 2);
    const int textLeft = x + kNotePadX + kNoteIcon + kNotePadX;
    // Room for the dot is kept whether or not it shows, so reading a notice moves no text.
    const int textWidth = std::max(40, x + rowWidth - kNotePadX - kNoteDot - 12 - textLeft);
    const QFont &titleFont = notificationUnread(notification) ? fonts.title : fonts.titleRead;
    // An empty title still takes one line's height, so the body sits at the same offset with or
    // without a title.
    const int titleHeight = std::max(QFontMetrics(titleFont).height(),
                                     noteTextHeight(titleFont, notification.value(QStringLiteral("title")).toString(), textWidth));
    const int bodyHeight = noteTextHeight(fonts.body, notification.value(QStringLiteral("body")).toString(), textWidth);
    // The gap of 2 between title and body counts only when there is a body; the same sum is used
    // again below to centre the text.
    const int content = std::max(kNoteIcon, titleHeight + (bodyHeight ? 2 + bodyHeight : 0));
    // With a title 18 high and no body, content is the icon's 28 and the padded sum 52, so the
    // minimum of 64 applies. Then top is 18 and the title starts at 23, level with the icon's
    // middle.
    g.height = std::max(NotificationsScreen::kRowHeightMin, kNotePadY + content + kNotePadY);
    // A short row (a title alone) is centred in the least height a row has.
    const int top = (g.height - content) / 2;
    const int textTop = top + (content - (titleHeight + (bodyHeight ? 2 + bodyHeight : 0))) / 2;
    g.title = QRect(textLeft, textTop, textWidth, titleHeight);
    g.body = QRect(textLeft, textTop + titleHeight + 2, textWidth, bodyHeight);
    g.icon = QRect(x + kNotePadX, top + (content - kNoteIcon) / 2, kNoteIcon, kNoteIcon);
    g.dot = QRect(x + rowWidth - kNotePadX - kNoteDot, top + (content - kNoteDot) / 2, kNoteDot, kNoteDot);
    g.right = x + rowWidth - kNotePadX;
    return g;
}

// ---- Source ----

NotificationRowSource::~NotificationRowSource()
{
    releaseOnWorker(std::move(m_items), std::move(m_pending), std::move(m_ids), std::move(m_rows));
}

QVariant NotificationRowSource::rowData(int row) const
{
    // A row out of range gives an empty notification, which a row paints as bare background and
    // does not open.
    return QVariant::fromValue(NotificationRowData{m_items.value(row)});
}

namespace {

// The record's id as text, whether it was sent as a string or a number. Other kinds of value give
// an empty string, which the callers replace with a key made from the row's position.
QString notificationKey(const QJsonObject &item)
{
    const QJsonValue value = item.value(QStringLiteral("id"));
    return value.isString() ? value.toString() : value.isDouble() ? QString::number(wholeNumber<qint64>(value.toDouble())) : QString();
}

} // namespace

// Replaces the rows and signals as little as it can: a reset when the ids or their order differ,
// rowChanged for the differing records when they are the same. An empty list following an empty
// list signals nothing. Slicing applies only while there are no rows yet and more than kFirstRows
// arrive.
void NotificationRowSource::setRows(QList<QJsonObject> items)
{
    ++m_handOver; // a hand-over in slices still under way stops here
    m_pending.clear();
    if (m_ids.isEmpty() && items.size() > kFirstRows) {
        // A long first list: its first rows go to the list at once, the rest after them in the
        // next turns of the event loop, so that the first rows show without waiting for all.
        m_items.clear();
        m_rows.clear();
        m_pending = std::move(items);
        takePending(kFirstRows);
        emit reset();
        handOverRest();
        return;
    }
    QStringList ids;
    ids.reserve(items.size());
    QHash<QString, int> rows;
    rows.reserve(items.size());
    for (int i = 0; i < items.size(); ++i) {
        QString id = notificationKey(items[i]);
        // Ids must be unique for rowOf to find the right row. The first record with an id keeps
        // it; a repeat at index 3 becomes "#3". takePending follows the same rule, so reloading a
        // list that came in slices gives equal ids.
        if (id.isEmpty() || rows.contains(id))
            id = QStringLiteral("#%1").arg(i);
        rows.insert(id, i);
        ids << id;
    }
    const bool same = ids == m_ids;
    // The old records are kept until the comparison below; the new ones, with their ids and index,
    // are in place before any signal, since a listener may read the source at once.
    QList<QJsonObject> before = std::exchange(m_items, std::move(items));
    m_ids = std::move(ids);
    m_rows = std::move(rows);
    if (same) {
        for (int row = 0; row < m_items.size(); ++row)
            if (m_items[row] != before[row])
                emit rowChanged(row);
        return;
    }
    emit reset();
}

// The pending list stays whole while it is handed over, so row i is always pending record i and
// the count of rows marks where to go on. With 5000 records the rows grow from 64 to 2064, 4064
// and 5000.
void NotificationRowSource::takePending(int count)
{
    const int end = int(std::min<qsizetype>(m_pending.size(), m_items.size() + count));
    m_items.reserve(m_pending.size());
    m_ids.reserve(m_pending.size());
    m_rows.reserve(m_pending.size());
    for (int i = int(m_items.size()); i < end; ++i) {
        QString id = notificationKey(m_pending[i]);
        if (id.isEmpty() || m_rows.contains(id))
            id = QStringLiteral("#%1").arg(i);
        m_rows.insert(id, i);
        m_ids << id;
        m_items.append(m_pending[i]);
    }
}

void NotificationRowSource::handOverRest()
{
    // Each slice is queued as its own event, leaving the event loop room for painting and input in
    // between. With the source as context object, a queued slice is dropped if the source is
    // destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, handOver = m_handOver] {
            // setRows has run since this slice was queued and has dropped or replaced the pending
            // list, so this chain ends without touching the new rows.
            if (handOver != m_handOver)
                return;
            const int before = count();
            takePending(kSliceRows);
            emit newerInserted(count() - before);
            if (count() < m_pending.size())
                handOverRest();
            else
                m_pending.clear();
        },
        Qt::QueuedConnection);
}

// ---- Kind ----

NotificationRowKind::NotificationRowKind(NotificationsScreen *screen)
    : m_screen(screen), m_fonts(std::make_shared<const NotificationRowFonts>(NotificationRowFonts::take()))
{
}

bool NotificationRowKind::handles(const QVariant &data) const
{
    return data.canConvert<NotificationRowData>();
}

int NotificationRowKind::measure(const QVariant &data, int width) const
{
    return notificationRowGeometry(data.value<NotificationRowData>().notification, width, *m_fonts).height;
}

// A cheap guess from the body's length, without font metrics; the title is taken as one line. At
// width 760 a line holds 640 / 7 = 91 characters, so a body of 200 counts as 3 lines and gives 24
// + 20 + 2 + 54 = 100.
int NotificationRowKind::estimate(const QVariant &data, int width) const
{
    const QJsonObject n = data.value<NotificationRowData>().notification;
    const int chars = int(n.value(QStringLiteral("body")).toString().size());
    const int perLine = std::max(20, (std::min(width, kNoteMaxWidth) - 120) / 7);
    return std::max(NotificationsScreen::kRowHeightMin, 2 * kNotePadY + 20 + 2 + 18 * (1 + chars / perLine));
}

QString NotificationRowKind::accessibleName(const QVariant &data) const
{
    const QJsonObject n = data.value<NotificationRowData>().notification;
    return n.value(QStringLiteral("title")).toString() + QStringLiteral(". ") + n.value(QStringLiteral("body")).toString();
}

TimelineRow *NotificationRowKind::create(QWidget *parent) const
{
    return new NotificationRow(m_screen, m_fonts, parent);
}

// ---- Row ----

NotificationRow::NotificationRow(NotificationsScreen *screen, std::shared_ptr<const NotificationRowFonts> fonts,
                                 QWidget *parent)
    : TimelineRow(parent), m_screen(screen), m_fonts(std::move(fonts)), m_spillBox(new SpillBoxIcon(kNoteIcon, std::nullopt, this))
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Clicks on the mark fall through to the row, which does the opening.
    m_spillBox->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spillBox->hide();
}

// The row is reused for different records, so everything that depends on the record is set anew
// here, including hiding the mark left by an earlier one.
void NotificationRow::bind(const QString &, const QVariant &data, RowStateStore &)
{
    m_notification = data.value<NotificationRowData>().notification;
    m_geometry = notificationRowGeometry(m_notification, width(), *m_fonts);
    const bool spillBox = m_notification.value(QStringLiteral("type")).toString() == QLatin1String("spillbox");
    m_spillBox->setGeometry(m_geometry.icon);
    m_spillBox->setVisible(spillBox);
    setAccessibleName(m_notification.value(QStringLiteral("title")).toString());
    update();
}

// With an empty notification, activate does nothing and paintEvent stops after the background.
void NotificationRow::unbind()
{
    m_notification = {};
}

void NotificationRow::resizeEvent(QResizeEvent *event)
{
    TimelineRow::resizeEvent(event);
    m_geometry = notificationRowGeometry(m_notification, width(), *m_fonts);
    m_spillBox->setGeometry(m_geometry.icon);
}

// The screen is held by a QPointer, so a row that outlives it does nothing. open takes its own
// copy of the notification, so rebinding this row while that runs does not change what is opened.
void NotificationRow::activate()
{
    if (m_screen && !m_notification.isEmpty())
        startDetached(m_screen->open(m_notification));
}

void NotificationRow::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing outside the row cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        activate();
}

void NotificationRow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        activate();
        return;
    }
    TimelineRow::keyPressEvent(event);
}

void NotificationRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const MaterialTheme &theme = ThemeScope::of(this);
    const CampusPalette palette = CampusPalette::fromTheme(theme);
    painter.fillRect(rect(), QColor::fromRgba(theme.scaffoldBackground));
    if (m_notification.isEmpty())
        return;
    const NotificationRowGeometry &g = m_geometry;
    const bool unread = notificationUnread(m_notification);
    if (hasFocus()) {
        QColor focus = QColor::fromRgba(theme.scheme.primary);
        focus.setAlphaF(0.10);
        painter.fillRect(rect(), focus);
    }
    const QString type = m_notification.value(QStringLiteral("type")).toString();
    // For "spillbox" the child widget placed over this rectangle does the drawing.
    if (type != QLatin1String("spillbox"))
        painter.drawPixmap(g.icon.topLeft(), AppFonts::icon(notificationIcon(type), QColor::fromRgba(theme.scheme.primary), kNoteIcon)
                                                 .pixmap(kNoteIcon, kNoteIcon));
    const int wrap = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
    // Must be the font the geometry measured the title with, or the text may not fit its
    // rectangle.
    painter.setFont(unread ? m_fonts->title : m_fonts->titleRead);
    painter.setPen(QColor::fromRgba(theme.scheme.onSurface));
    painter.drawText(g.title, wrap, m_notification.value(QStringLiteral("title")).toString());
    painter.setFont(m_fonts->body);
    painter.setPen(QColor::fromRgba(theme.scheme.onSurfaceVariant));
    painter.drawText(g.body, wrap, m_notification.value(QStringLiteral("body")).toString());
    if (unread) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(palette.accentOnSurface()));
        painter.drawEllipse(QRectF(g.dot));
    }
    painter.setPen(QPen(QColor::fromRgba(palette.border()), 1));
    // Half a pixel up from the bottom edge, the line of width 1 covers exactly the last pixel row
    // instead of blurring over two.
    painter.drawLine(QPointF(g.title.left(), height() - 0.5), QPointF(g.right, height() - 0.5));
}

} // namespace nestova
