#pragma once

#include <QDate>
#include <QHash>
#include <QJsonObject>
#include <QMetaType>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <memory>
#include <optional>
#include <vector>

#include "app/screens/chat/chat_attachment.h"
#include "app/screens/chat/chat_date_divider.h"
#include "app/screens/chat/chat_body_kind.h"
#include "app/screens/chat/conversation_rows.h"
#include "app/screens/chat/dm_message_parts.h"
#include "app/screens/chat/group_link_text.h"
#include "app/widgets/row_kind.h"
#include "app/widgets/timeline_row.h"
#include "app/widgets/timeline_source.h"
#include "engine/theme/material_theme.h"

namespace nestova {

class ChatMessage;
class ConversationScreen;
class ConversationView;

// Everything a message row needs to be measured and drawn, copied out of the message so that
// measuring threads can read it.
struct MessageRowData {
    QJsonObject message;
    QString id;
    QString body;
    QString createdAt;
    ChatBodyKind kind = ChatBodyKind::empty;
    bool own = false;
    bool group = false;
    bool divider = false;
    bool local = false;                // an outbox row (it has a "taskId")
    bool hasAttachment = false;        // "attachmentId" or local bytes
    ChatAttachment::Kind attachmentKind = ChatAttachment::Kind::document;
    int attachmentLabelLines = 1;
    bool hasReply = false;
    bool hasReactions = false;
    QString deliveryStatus;            // own rows: the status, "sent" when absent
    int cardHeight = 0;                // a card that grows with what it shows (a poll): its height; 0 before
};

// Where the parts of a message row lie for a row width (the list's width).
struct MessageRowGeometry {
    int height = 0;
    QRect divider;   // empty without a divider
    QRect frame;     // the highlight frame (the row's width)
    QRect bubble;
    QRect sender;    // empty without a sender line
    QRect reply;
    QRect attachment;
    QRect body;      // text or card
    QRect time;      // the time line (time, ticks, retry)
    QRect chips;
};

// The widest a bubble gets for a list `width` wide: 80 % of it, at most 480 px.
int maxBubbleWidth(int width);
// The font of message texts.
QFont messageFont();
// Lays `text` out in `layout` for `width`, long tokens wrapping anywhere; returns the height.
int layOutMessageText(QTextLayout &layout, int width);
MessageRowGeometry messageRowGeometry(const MessageRowData &data, int width);

// The loaded messages of a conversation as the list's rows, oldest first. `refresh` compares
// the screen's rows with the last ones and tells the list what changed: older rows inserted,
// newer rows added, a block removed, rows changed, or (for anything else) a reset.
class ConversationTimelineSource : public TimelineSource {
    Q_OBJECT
public:
    explicit ConversationTimelineSource(ConversationScreen *screen, QObject *parent = nullptr);

    int count() const override { return int(m_ids.size()); }
    QString idAt(int row) const override { return m_ids[row]; }
    int rowOf(const QString &id) const override { return m_rows.value(id, -1); }
    QVariant rowData(int row) const override { return m_data[size_t(row)]; }

    // Follows the screen's rows; returns true when the list had to be reset.
    bool refresh();
    const MessageRowData &row(int index) const;
    // The height that the card of message `id` takes now (a poll grows once it has loaded); the
    // row is measured again.
    void setCardHeight(const QString &id, int height);

private:
    struct Entry {
        QJsonObject snapshot;
        bool hasLocalBytes = false;
        std::optional<QDate> day;
        bool dayRead = false;
    };
    QVariant makeData(const ChatMessage &message, Entry &entry, bool divider) const;

    ConversationScreen *m_screen;
    QStringList m_ids;
    QHash<QString, int> m_rows;
    std::vector<QVariant> m_data;
    QHash<QString, Entry> m_entries;
    QHash<QString, int> m_cardHeights;
};

// The one row kind of the conversation: a message with its divider, bubble and parts.
class MessageRowKind : public RowKind {
public:
    explicit MessageRowKind(ConversationView *view) : m_view(view) {}
    bool handles(const QVariant &data) const override;
    int measure(const QVariant &data, int width) const override;
    int estimate(const QVariant &data, int width) const override;
    QString accessibleName(const QVariant &data) const override;
    TimelineRow *create(QWidget *parent) const override;

private:
    ConversationView *m_view;
};

// A recycled message row: it paints the day's ChatDateDivider, the bubble, the sender, the text and the time,
// and holds child widgets only for the parts that take input (attachment, cards, reply card,
// chips, ticks, the retry button).
class MessageRowWidget : public TimelineRow {
    Q_OBJECT
public:
    explicit MessageRowWidget(ConversationView *view, QWidget *parent = nullptr);

    void bind(const QString &id, const QVariant &data, RowStateStore &state) override;
    void unbind() override;

    const MessageRowData &data() const { return m_data; }
    const MessageRowGeometry &geometry() const { return m_geometry; }
    // The day label above the message; empty without a divider.
    QString dividerLabel() const { return m_divider ? m_divider->label() : QString(); }
    const std::optional<ChatDateDivider> &divider() const { return m_divider; }
    QString timeText() const { return m_time; }
    // The sender line of others' group messages ("Member" without a username); empty otherwise.
    QString senderText() const;
    QWidget *bodyWidget() const { return m_bodyWidget; }
    ChatAttachment *attachment() const { return m_attachment; }
    // The swipe that replies to this row's message (none on outbox rows).
    DmSwipeReply *swipe() { return m_swipe ? &*m_swipe : nullptr; }

    // What a message's bubble is painted in under `theme`: the fill, the text and the links.
    struct BubbleColours {
        QRgb fill = 0;
        QRgb text = 0;
        QRgb link = 0;
    };
    static BubbleColours bubbleColours(const MaterialTheme &theme, bool own);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    // Long presses on the inner cards (the quoted card, a shared card, the attachment).
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Follows the presses on `part` and everything inside it, also what it adds later.
    void watchPart(QWidget *part);
    void unwatchPart(QWidget *part);
    QList<QTextLayout::FormatRange> textFormats();
    // The index in `m_links` of the link under `point`, if any.
    std::optional<int> linkAt(QPoint point) const;
    void clearParts();
    void placeParts();

    ConversationView *m_view;
    MessageRowData m_data;
    MessageRowGeometry m_geometry;
    int m_layoutWidth = -1;
    QTextLayout m_text;
    QString m_textQuery; // the search query the text's highlight was made for
    QRgb m_textLinkColour = 0; // the link colour the text's formats were made with
    QList<GroupLinkText::Link> m_links; // the site's links in the text
    std::optional<ChatDateDivider> m_divider;
    QString m_time;
    QList<QPointer<QWidget>> m_parts;
    QWidget *m_bodyWidget = nullptr;
    ChatAttachment *m_attachment = nullptr;
    QWidget *m_reply = nullptr;
    QWidget *m_chips = nullptr;
    QWidget *m_ticks = nullptr;
    QWidget *m_retry = nullptr;
    qint64 m_pressedAt = -1;
    qint64 m_partPressedAt = -1; // a press on an inner card
    QPointF m_partPressPos;      // where it began, in global coordinates
    std::optional<DmSwipeReply> m_swipe;
    QPointF m_pressPos;
    QPointF m_lastPos;
    bool m_dragging = false;
};

} // namespace nestova

Q_DECLARE_METATYPE(nestova::MessageRowData)
