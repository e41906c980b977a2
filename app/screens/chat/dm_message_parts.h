#pragma once

#include <QFrame>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QToolButton;

namespace nestova {

// The quoted message: above a reply's bubble (a tap jumps to the original) and at the top of
// the composer while replying or editing (with a cancel).
class DmReplyCard : public QFrame {
    Q_OBJECT
public:
    static constexpr int kHeight = 48;
    DmReplyCard(QJsonObject reply, QString heading, std::function<void()> onCancel, std::function<void()> onTap,
                QWidget *parent = nullptr);

    // The one line of text that stands for the quoted message.
    static QString lineText(const QJsonObject &reply);
    // The icon's name: a reply arrow, a microphone, a picture or a document.
    static QString iconName(const QJsonObject &reply);

    const QString &heading() const { return m_heading; }
    const QString &line() const { return m_line; }
    QToolButton *cancelButton() const { return m_cancel; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_heading;
    QString m_line;
    std::function<void()> m_onTap;
    QToolButton *m_cancel = nullptr;
};

// The horizontal drag of a message row that starts a reply. Own rows move left (−80..0),
// others' rows right (0..80); past 30 px the drag's end replies. The offset returns to 0 after
// every drag. The row draws itself shifted by `offset` and the arrow behind it.
class DmSwipeReply {
public:
    static constexpr double kMaxOffset = 80;
    static constexpr double kReplyThreshold = 30;
    static constexpr int kArrowSize = 22;
    static constexpr int kArrowStrip = 32;
    static constexpr int kArrowInset = 16;

    DmSwipeReply(bool own, std::function<void()> onReply, std::function<void()> onLongPress,
                 QPointer<QWidget> row = nullptr);

    // Adds a pointer movement and clamps; repaints the row.
    void dragBy(double dx);
    // Replies when the offset is past the threshold; the offset returns to 0.
    void end();
    void cancel();
    void longPress();

    double offset() const { return m_offset; }
    bool own() const { return m_own; }
    // The arrow's opacity: |offset| ÷ 80, at most 0.8.
    double arrowOpacity() const;
    // Where the arrow stands behind a row `width` wide and `height` high.
    QRect arrowRect(int width, int height) const;

private:
    void setOffset(double offset);

    bool m_own;
    std::function<void()> m_onReply;
    std::function<void()> m_onLongPress;
    QPointer<QWidget> m_row;
    double m_offset = 0;
};

// The quick reactions over the list while a message's actions are open: three emoji, "More
// reactions" and, with a remove action, "Remove my reaction".
class DmReactionBar : public QFrame {
    Q_OBJECT
public:
    static inline const QStringList kQuickEmoji{QStringLiteral("\U0001F44D"), QStringLiteral("\u2764\uFE0F"),
                                                QStringLiteral("\U0001F602")};
    static constexpr int kEmojiSize = 24;
    static constexpr int kOneRowWidth = 280;
    static constexpr double kOneRowMaxEmoji = 30;

    DmReactionBar(std::function<void(QString emoji)> onReact, std::function<void()> onMore,
                  std::function<void()> onRemove, QWidget *parent = nullptr);

    // The buttons stand in one row when the bar is at least 280 px wide and the scaled emoji
    // size stays at most 30 px; else they wrap, centred.
    static bool oneRow(int width, double textScale);
    const QList<QToolButton *> &buttons() const { return m_buttons; }
    bool inOneRow() const { return m_oneRow; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QList<QToolButton *> m_buttons;
    bool m_oneRow = true;
    double m_textScale = 1.0;
};

// One chip per entry of `reactionCounts`, in order: the emoji, a space and the count; the
// viewer's own (`myReaction`) is marked. With `onTap` a chip hands its emoji to it. The chips
// wrap onto further lines, 4 px apart, when the summary is narrower than they are in one line;
// `arrange` is that layout, so that a list can measure a row's height without the widget.
class ChatReactionSummary : public QWidget {
    Q_OBJECT
public:
    struct Entry {
        QString emoji;
        int count = 0;
        bool operator==(const Entry &) const = default;
    };
    static constexpr int kChipHeight = 24;
    static constexpr int kSpacing = 4; // between chips and between lines
    static constexpr int kTextSize = 13;

    ChatReactionSummary(QList<Entry> reactionCounts, std::optional<QString> myReaction,
                        std::function<void(QString emoji)> onTap, QWidget *parent = nullptr);
    const QList<QToolButton *> &chips() const { return m_chips; }
    // Lines end at the right edge instead of starting at the left (an own message's chips).
    void setAlignRight(bool right);

    static QFont chipFont();
    static int chipWidth(const Entry &entry);
    // Where the chips stand in a summary `width` wide, in order.
    static QList<QRect> arrange(const QList<Entry> &entries, int width, bool alignRight = false);
    // The height the chips take in a summary `width` wide (0 without entries).
    static int heightFor(const QList<Entry> &entries, int width);
    // The width of all the chips in one line.
    static int naturalWidth(const QList<Entry> &entries);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return heightFor(m_entries, width); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeChips();

    QList<Entry> m_entries;
    QList<QToolButton *> m_chips;
    bool m_alignRight = false;
};

// The reactions under a message's bubble: grouped by emoji for the summary.
class DmReactionChips : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = ChatReactionSummary::kChipHeight; // one line of chips
    using Entry = ChatReactionSummary::Entry;
    DmReactionChips(QJsonArray reactions, QString userId, std::function<void(QString emoji)> onTap,
                    QWidget *parent = nullptr);

    // Grouped by emoji, in the order each emoji first appears.
    static QList<Entry> entries(const QJsonArray &reactions);
    // The emoji of the first group that holds one of the user's reactions.
    static std::optional<QString> userEmoji(const QJsonArray &reactions, const QString &userId);
    const QList<QToolButton *> &chips() const;
    ChatReactionSummary *summary() const { return m_summary; }

private:
    ChatReactionSummary *m_summary = nullptr;
};

} // namespace nestova
