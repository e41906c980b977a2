/*
 * Builds pieces of a chat message: the card quoting a replied-to message, the sideways drag that
 * starts a reply, the bar of emoji to react with and the counted reaction chips. They report a tap
 * or a finished drag through callbacks and leave the message itself unchanged. For the chips, raw
 * reactions are grouped by emoji and the user's own emoji is picked out, then one static function
 * computes the rectangles used both for the height and for placing the chips. Bar buttons and
 * chips are positioned by hand, so their resize events must run the placement again.
 */
#include "app/screens/chat/dm_message_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QFontMetrics>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/config/campus_palette.h"
#include "app/screens/chat/conversation_rows.h"
#include "app/utils/chat_file_kinds.h"
#include "app/utils/chat_markers.h"
#include "app/utils/listing_marker.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

// ---- DmReplyCard ----

QString DmReplyCard::lineText(const QJsonObject &reply)
{
    // Checked before the body, so a deleted message shows neither its text nor its file name even
    // if the record still carries them.
    if (reply.value(QStringLiteral("deleted")).toBool())
        return QStringLiteral("Message deleted");
    const QString body = reply.value(QStringLiteral("body")).toString();
    if (!body.isEmpty() && applicationListingId(body))
        return applicationMessageText(body);
    if (chatPollId(body))
        return QStringLiteral("Poll");
    if (sharedReelId(body))
        return QStringLiteral("Shared reel");
    // The marker tests must all come before the plain body is returned, or the quote would show
    // the raw marker text instead of a label.
    if (sharedListing(body))
        return listingMessageLabel(body);
    if (repliedMomentId(body))
        return momentReplyText(body);
    if (!body.isEmpty())
        return body;
    // Reached only with an empty body. A file name that is missing or not a string is passed on as
    // no name at all.
    const QJsonValue fileName = reply.value(QStringLiteral("fileName"));
    return chatAttachmentLabel(fileName.isString() ? std::optional<QString>(fileName.toString()) : std::nullopt);
}

// Looks at the file name alone, so a quote without a file gets the "reply" icon whatever its body
// holds. Files that are neither audio nor photo fall through to "description".
QString DmReplyCard::iconName(const QJsonObject &reply)
{
    const QJsonValue fileName = reply.value(QStringLiteral("fileName"));
    if (!fileName.isString())
        return QStringLiteral("reply");
    if (isChatAudio(fileName.toString()))
        return QStringLiteral("mic");
    if (isChatPhoto(fileName.toString()))
        return QStringLiteral("image");
    return QStringLiteral("description");
}

// Both callbacks are optional: without `onTap` the card keeps the normal cursor and ignores
// clicks, without `onCancel` it has no close button.
DmReplyCard::DmReplyCard(QJsonObject reply, QString heading, std::function<void()> onCancel,
                         std::function<void()> onTap, QWidget *parent)
    : QFrame(parent), m_heading(std::move(heading)), m_line(lineText(reply)), m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("replyCard"));
    setFixedHeight(kHeight);
    if (m_onTap)
        setCursor(Qt::PointingHandCursor);
    const ColorScheme scheme = ThemeScope::of(this).scheme;
    const QColor primary = QColor::fromRgba(scheme.primary);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 4, 4);
    row->setSpacing(8);
    auto *icon = new QLabel;
    icon->setPixmap(AppFonts::icon(iconName(reply), primary, 16).pixmap(16, 16));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *who = new QLabel(m_heading);
    who->setObjectName(QStringLiteral("replyHeading"));
    QFont headingFont = who->font();
    headingFont.setPixelSize(12);
    headingFont.setWeight(QFont::DemiBold);
    who->setFont(headingFont);
    QPalette headingPalette = who->palette();
    headingPalette.setColor(QPalette::WindowText, primary);
    who->setPalette(headingPalette);
    texts->addWidget(who);
    auto *what = new QLabel;
    what->setObjectName(QStringLiteral("replyLine"));
    // This font object also measures the text for the cut at 420 px below, so its size must be set
    // first.
    QFont lineFont = what->font();
    lineFont.setPixelSize(12);
    what->setFont(lineFont);
    what->setMinimumWidth(0);
    // With the Ignored policy the text's own width does not count in the layout, so a long quote
    // cannot force the card wider.
    what->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // One line, cut with an ellipsis at the width the card gets.
    what->setText(QFontMetrics(lineFont).elidedText(QString(m_line).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                                                    Qt::ElideRight, 420));
    what->setToolTip(QString());
    texts->addWidget(what);
    row->addLayout(texts, 1);
    if (onCancel) {
        m_cancel = new QToolButton;
        m_cancel->setObjectName(QStringLiteral("cancelReply"));
        m_cancel->setToolTip(QStringLiteral("Cancel reply"));
        m_cancel->setAccessibleName(QStringLiteral("Cancel reply"));
        m_cancel->setAutoRaise(true);
        m_cancel->setIcon(AppFonts::icon(QStringLiteral("close"), QColor::fromRgba(scheme.onSurface), 18));
        connect(m_cancel, &QToolButton::clicked, this, [onCancel] { onCancel(); });
        row->addWidget(m_cancel);
    }
}

void DmReplyCard::paintEvent(QPaintEvent *)
{
    const ColorScheme scheme = ThemeScope::of(this).scheme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Rounded top corners, square bottom ones.
    const QRectF r = rect();
    const qreal radius = 8;
    QPainterPath path;
    path.moveTo(r.left(), r.bottom() + 1);
    path.lineTo(r.left(), r.top() + radius);
    // Qt counts angles counter-clockwise from three o'clock, so starting at 180 with a sweep of
    // -90 runs clockwise from the left edge to the top. The second arc goes on from 90 at the top
    // to 0 at the right edge.
    path.arcTo(QRectF(r.left(), r.top(), 2 * radius, 2 * radius), 180, -90);
    path.lineTo(r.right() + 1 - radius, r.top());
    path.arcTo(QRectF(r.right() + 1 - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -90);
    path.lineTo(r.right() + 1, r.bottom() + 1);
    path.closeSubpath();
    QColor fill = QColor::fromRgba(scheme.surface);
    fill.setAlphaF(0.5);
    painter.fillPath(path, fill);
    // The clip makes the 4 px accent strip follow the rounded top left corner instead of sticking
    // out of it.
    painter.setClipPath(path);
    painter.fillRect(QRectF(r.left(), r.top(), 4, r.height() + 1), QColor::fromRgba(scheme.primary));
}

void DmReplyCard::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    // A release outside the card does not count, so a press can be called off by moving away. The
    // callback comes last, and nothing here touches the card after it.
    if (m_onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        m_onTap();
}

// ---- DmSwipeReply ----

DmSwipeReply::DmSwipeReply(bool own, std::function<void()> onReply, std::function<void()> onLongPress,
                           QPointer<QWidget> row)
    : m_own(own), m_onReply(std::move(onReply)), m_onLongPress(std::move(onLongPress)), m_row(std::move(row))
{
}

void DmSwipeReply::setOffset(double offset)
{
    // Repaints only on a real change. The row is held by a QPointer, which turns null when the row
    // is deleted, so a drag may outlive its row.
    if (offset == m_offset)
        return;
    m_offset = offset;
    if (m_row)
        m_row->update();
}

void DmSwipeReply::dragBy(double dx)
{
    // Own messages move left only, in [-kMaxOffset, 0], and others right only, in [0, kMaxOffset].
    // The sum starts from the clamped offset, so overshoot is not stored: after pulling past the
    // limit, the first move back already shows.
    const double next = m_offset + dx;
    setOffset(m_own ? std::clamp(next, -kMaxOffset, 0.0) : std::clamp(next, 0.0, kMaxOffset));
}

void DmSwipeReply::end()
{
    // The distance has to be read before the offset is reset, or no drag would ever count as a
    // reply. A drag of exactly kReplyThreshold is not enough.
    const bool reply = std::abs(m_offset) > kReplyThreshold;
    setOffset(0);
    if (reply && m_onReply)
        m_onReply();
}

void DmSwipeReply::cancel()
{
    // Puts the row back like `end()`, but without calling the reply callback however far it was
    // dragged.
    setOffset(0);
}

void DmSwipeReply::longPress()
{
    if (m_onLongPress)
        m_onLongPress();
}

double DmSwipeReply::arrowOpacity() const
{
    // Grows in step with the drag and stops at 0.8: half of kMaxOffset gives 0.5, and from 80
    // percent on it stays the same.
    return std::min(std::abs(m_offset) / kMaxOffset, 0.8);
}

QRect DmSwipeReply::arrowRect(int width, int height) const
{
    // Own rows slide left and uncover their right side, so the arrow's strip lies there; for other
    // rows it lies on the left. The arrow is then centred within the strip and the row's height.
    const int x = m_own ? width - kArrowInset - kArrowStrip : kArrowInset;
    return QRect(x + (kArrowStrip - kArrowSize) / 2, (height - kArrowSize) / 2, kArrowSize, kArrowSize);
}

// ---- DmReactionBar ----

bool DmReactionBar::oneRow(int width, double textScale)
{
    // Both conditions must hold: a wide bar still wraps when the text scale makes the emoji too
    // large.
    return width >= kOneRowWidth && kEmojiSize * textScale <= kOneRowMaxEmoji;
}

DmReactionBar::DmReactionBar(std::function<void(QString emoji)> onReact, std::function<void()> onMore,
                             std::function<void()> onRemove, QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("reactionBar"));
    const MaterialTheme theme = ThemeScope::of(this);
    m_textScale = theme.textScale;
    ThemeFollower::styleSheet(this, [](const MaterialTheme &theme) {
        return QStringLiteral("#reactionBar { background: %1; border-radius: 16px; border: 1px solid %2; }")
            .arg(ThemeStyle::css(theme.scheme.surface), ThemeStyle::css(CampusPalette::fromTheme(theme).reactionBarEdge()));
    });
    // The scale is stored in `m_textScale` because `place()` needs the same value to choose
    // between one row and wrapping.
    const int emojiPx = int(std::lround(kEmojiSize * m_textScale));
    for (const QString &emoji : kQuickEmoji) {
        auto *button = new QToolButton(this);
        button->setObjectName(QStringLiteral("react"));
        button->setText(emoji);
        button->setToolTip(QStringLiteral("React ") + emoji);
        button->setAccessibleName(QStringLiteral("React ") + emoji);
        button->setAutoRaise(true);
        QFont font = this->font();
        font.setPixelSize(emojiPx);
        button->setFont(font);
        connect(button, &QToolButton::clicked, this, [onReact, emoji] {
            if (onReact)
                onReact(emoji);
        });
        m_buttons << button;
    }
    auto *more = new QToolButton(this);
    more->setObjectName(QStringLiteral("moreReactions"));
    more->setToolTip(QStringLiteral("More reactions"));
    more->setAccessibleName(QStringLiteral("More reactions"));
    more->setAutoRaise(true);
    more->setIcon(AppFonts::icon(QStringLiteral("add"), QColor::fromRgba(theme.scheme.onSurface), emojiPx));
    more->setIconSize(QSize(emojiPx, emojiPx));
    connect(more, &QToolButton::clicked, this, [onMore] {
        if (onMore)
            onMore();
    });
    m_buttons << more;
    // The button exists only when there is a callback, so its handler can call it unchecked,
    // unlike the two handlers above.
    if (onRemove) {
        auto *remove = new QToolButton(this);
        remove->setObjectName(QStringLiteral("removeReaction"));
        remove->setToolTip(QStringLiteral("Remove my reaction"));
        remove->setAccessibleName(QStringLiteral("Remove my reaction"));
        remove->setAutoRaise(true);
        remove->setIcon(AppFonts::icon(QStringLiteral("delete"), QColor::fromRgba(theme.scheme.error), emojiPx));
        remove->setIconSize(QSize(emojiPx, emojiPx));
        connect(remove, &QToolButton::clicked, this, [onRemove] { onRemove(); });
        m_buttons << remove;
    }
    // The buttons are equal squares. `place()` takes the side from the first button's width, so
    // the sizes must be fixed before it runs.
    const int side = emojiPx + 16;
    for (QToolButton *button : std::as_const(m_buttons))
        button->setFixedSize(side, side);
    setMinimumHeight(side + 12);
    place();
}

void DmReactionBar::resizeEvent(QResizeEvent *event)
{
    // Placing may change the minimum height and so cause another resize. That settles, because the
    // arrangement depends on the width and not on the height.
    QFrame::resizeEvent(event);
    place();
}

void DmReactionBar::place()
{
    m_oneRow = oneRow(width(), m_textScale);
    if (m_buttons.isEmpty())
        return;
    const int side = m_buttons.first()->width();
    const int margin = 6;
    // Kept at one button's side or more, so a bar that is still very narrow gets one button per
    // line and no negative widths.
    const int inner = std::max(side, width() - 2 * margin);
    if (m_oneRow) {
        // Spread evenly across the width.
        const int n = int(m_buttons.size());
        // Each button is centred in an equal share. With width 432, 7 buttons and side 40, inner
        // is 420 and step 60, so the buttons start at x = 16, 76, 136 and so on.
        const double step = double(inner) / n;
        for (int i = 0; i < n; ++i)
            m_buttons[i]->move(margin + int(step * i + (step - side) / 2), margin);
        setMinimumHeight(side + 2 * margin);
        return;
    }
    // Wrapped onto as many centred lines as needed.
    const int perLine = std::max(1, inner / side);
    const int n = int(m_buttons.size());
    // Division rounded up: 8 buttons at 3 per line give (8 + 2) / 3 = 3 lines, the last with 2
    // buttons.
    const int lines = (n + perLine - 1) / perLine;
    for (int line = 0; line < lines; ++line) {
        const int first = line * perLine;
        const int count = std::min(perLine, n - first);
        // Each line is centred by its own count. With width 132 and side 40, inner is 120, so a
        // full line of 3 starts at x = 6 and a last line of 2 at 6 + (120 - 80) / 2 = 26.
        const int left = margin + (inner - count * side) / 2;
        for (int k = 0; k < count; ++k)
            m_buttons[first + k]->move(left + k * side, margin + line * side);
    }
    setMinimumHeight(lines * side + 2 * margin);
}

// ---- DmReactionChips ----

QList<DmReactionChips::Entry> DmReactionChips::entries(const QJsonArray &reactions)
{
    // Groups stand in the order in which their emoji first appears: A, B, A becomes A with 2, then
    // B with 1. Entries without an emoji are dropped and not counted.
    QList<Entry> groups;
    for (const QJsonValue &value : reactions) {
        const QString emoji = value.toObject().value(QStringLiteral("emoji")).toString();
        if (emoji.isEmpty())
            continue;
        auto found = std::find_if(groups.begin(), groups.end(), [&](const Entry &e) { return e.emoji == emoji; });
        if (found == groups.end())
            groups.append(Entry{emoji, 1});
        else
            ++found->count;
    }
    return groups;
}

std::optional<QString> DmReactionChips::userEmoji(const QJsonArray &reactions, const QString &userId)
{
    // Without a user id nothing is marked as own; otherwise an entry whose id reads as empty text
    // could match.
    if (userId.isEmpty())
        return std::nullopt;
    std::optional<QString> mine;
    for (const QJsonValue &value : reactions) {
        const QJsonObject reaction = value.toObject();
        if (rowIdText(reaction.value(QStringLiteral("userId"))) == userId) {
            // Only the user's first entry counts. If it has no emoji the result is an empty
            // string, which matches no chip because `entries()` leaves such reactions out.
            mine = reaction.value(QStringLiteral("emoji")).toString();
            break;
        }
    }
    if (!mine)
        return std::nullopt;
    // The first group that holds an entry of the user is the group of that entry's emoji.
    return mine;
}

DmReactionChips::DmReactionChips(QJsonArray reactions, QString userId, std::function<void(QString emoji)> onTap,
                                 QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // The summary gets the counts and the own emoji from the same array, so the marked chip fits
    // the groups shown.
    m_summary = new ChatReactionSummary(entries(reactions), userEmoji(reactions, userId), std::move(onTap));
    row->addWidget(m_summary);
}

const QList<QToolButton *> &DmReactionChips::chips() const
{
    return m_summary->chips();
}

// ---- ChatReactionSummary ----

QFont ChatReactionSummary::chipFont()
{
    // Measuring in `chipWidth()` and drawing on the chips both use this font; with different fonts
    // the text could be cut off.
    QFont font(AppFonts::textFamily());
    font.setPixelSize(kTextSize);
    return font;
}

int ChatReactionSummary::chipWidth(const Entry &entry)
{
    // The text, 8 px on each side and a pixel of slack against rounding.
    const QString text = entry.emoji + QLatin1Char(' ') + QString::number(entry.count);
    // The 8 px must stay equal to the horizontal padding in the chips' style sheet.
    return QFontMetrics(chipFont()).horizontalAdvance(text) + 2 * 8 + 2;
}

QList<QRect> ChatReactionSummary::arrange(const QList<Entry> &entries, int width, bool alignRight)
{
    QList<QRect> rects;
    rects.reserve(entries.size());
    // Keeps the later `std::min` from giving a chip zero or negative width when the caller has no
    // width yet.
    width = std::max(1, width);
    int lineStart = 0; // the first chip of the current line
    int x = 0;
    int y = 0;
    const auto closeLine = [&](int end) {
        // The line's chips move to the right edge.
        if (alignRight && end > lineStart) {
            // `QRect::right()` is x + width - 1, hence the extra 1. In a width of 100, a last chip
            // at x = 40 that is 30 wide has right 69, so the line shifts by 30 and ends at the
            // edge.
            const int shift = width - rects[end - 1].right() - 1;
            for (int k = lineStart; k < end; ++k)
                rects[k].translate(shift, 0);
        }
    };
    for (const Entry &entry : entries) {
        // A chip wider than the space is narrowed to it and so takes a line of its own.
        const int chip = std::min(chipWidth(entry), width);
        // The test for x > 0 keeps the first chip of a line from wrapping, which would leave an
        // empty line above it.
        if (x > 0 && x + kSpacing + chip > width) {
            closeLine(int(rects.size()));
            lineStart = int(rects.size());
            x = 0;
            y += kChipHeight + kSpacing;
        }
        if (x > 0)
            x += kSpacing;
        rects.append(QRect(x, y, chip, kChipHeight));
        x += chip;
    }
    // The loop closes a line only when the next one begins, so the last line still has to be
    // aligned here.
    closeLine(int(rects.size()));
    return rects;
}

int ChatReactionSummary::heightFor(const QList<Entry> &entries, int width)
{
    // Right alignment moves chips sideways only, so the height holds for either side. The last
    // chip is on the lowest line, and its bottom is the total height.
    const QList<QRect> rects = arrange(entries, width);
    return rects.isEmpty() ? 0 : rects.last().bottom() + 1;
}

int ChatReactionSummary::naturalWidth(const QList<Entry> &entries)
{
    int width = 0;
    // Spacing goes between chips only, as in `arrange()`. At exactly this width the chips still
    // fit one line, since wrapping needs a sum greater than the width.
    for (const Entry &entry : entries)
        width += (width > 0 ? kSpacing : 0) + chipWidth(entry);
    return width;
}

ChatReactionSummary::ChatReactionSummary(QList<Entry> reactionCounts, std::optional<QString> myReaction,
                                         std::function<void(QString emoji)> onTap, QWidget *parent)
    : QWidget(parent), m_entries(std::move(reactionCounts))
{
    setObjectName(QStringLiteral("reactionSummary"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    const ColorScheme scheme = ThemeScope::of(this).scheme;
    // A colour value of 0 counts as not set and is replaced by the fallback.
    const auto pick = [](QRgb wanted, QRgb fallback) { return QColor::fromRgba(wanted ? wanted : fallback); };
    const QColor mineFill = pick(scheme.primaryContainer, scheme.primary);
    const QColor mineText = pick(scheme.onPrimaryContainer, scheme.onPrimary);
    const QColor otherFill = pick(scheme.surfaceContainerHigh, scheme.surface);
    const QColor otherText = QColor::fromRgba(scheme.onSurface);
    const QFont font = chipFont();
    for (const Entry &entry : std::as_const(m_entries)) {
        auto *chip = new QToolButton(this);
        chip->setObjectName(QStringLiteral("reactionChip"));
        chip->setText(entry.emoji + QLatin1Char(' ') + QString::number(entry.count));
        chip->setFont(font);
        const bool mine = myReaction && *myReaction == entry.emoji;
        chip->setProperty("own", mine);
        chip->setCheckable(true);
        chip->setChecked(mine);
        chip->setAccessibleName(entry.emoji + QStringLiteral(", ") + QString::number(entry.count) +
                                QStringLiteral(" reactions"));
        chip->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 10px; background: %1; color: %2; "
                                           "padding: 0px 8px; margin: 0px; min-width: 0px; min-height: 0px; "
                                           "max-height: %3px; }")
                                .arg((mine ? mineFill : otherFill).name(QColor::HexArgb), (mine ? mineText : otherText).name())
                                .arg(kChipHeight - 2));
        if (onTap) {
            const QString emoji = entry.emoji;
            // A checkable button flips its state before `clicked` is sent, so the state is put
            // back first. The emoji is captured as a copy because `entry` refers to a loop
            // element.
            connect(chip, &QToolButton::clicked, this, [chip, mine, onTap, emoji] {
                chip->setChecked(mine); // the owner redraws the chips from the record
                onTap(emoji);
            });
        } else {
            // Without a callback the chip stays enabled, so it does not look greyed out, while
            // mouse events pass through to the widget beneath.
            chip->setEnabled(true);
            chip->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        m_chips << chip;
    }
    // Placing pairs chips and entries by index, so it has to wait until each entry has its chip.
    placeChips();
}

void ChatReactionSummary::setAlignRight(bool right)
{
    if (m_alignRight == right)
        return;
    m_alignRight = right;
    placeChips();
}

QSize ChatReactionSummary::sizeHint() const
{
    // The hint describes a single line. A narrower summary needs the greater height that
    // `heightFor()` computes.
    return {naturalWidth(m_entries), m_entries.isEmpty() ? 0 : kChipHeight};
}

QSize ChatReactionSummary::minimumSizeHint() const
{
    // The widest chip sets the minimum width, so no chip has to be narrowed at that size.
    int widest = 0;
    for (const Entry &entry : m_entries)
        widest = std::max(widest, chipWidth(entry));
    return {widest, m_entries.isEmpty() ? 0 : kChipHeight};
}

void ChatReactionSummary::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChips();
}

void ChatReactionSummary::placeChips()
{
    // Before the summary has a width of its own, the chips stand in one line.
    const int width = this->width() > 0 && testAttribute(Qt::WA_Resized) ? this->width() : naturalWidth(m_entries);
    const QList<QRect> rects = arrange(m_entries, width, m_alignRight);
    for (qsizetype i = 0; i < m_chips.size(); ++i) {
        // A chip lower than its line (its style's height) stands in the line's middle.
        QToolButton *chip = m_chips[i];
        // The style sheet's maximum height takes effect with polishing, so it must come before the
        // height is read. That limit is kChipHeight - 2, which places the chip 1 px below the top
        // of its line.
        chip->ensurePolished();
        const int height = std::min(kChipHeight, chip->maximumHeight());
        const QRect &line = rects[i];
        chip->setGeometry(QRect(line.x(), line.y() + (kChipHeight - height) / 2, line.width(), height));
    }
}

} // namespace nestova
