#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include "app/screens/chat/emoji_catalogue.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class QTabBar;
class QToolButton;

namespace nestova {

// The grid of the emoji picker: painted cells of 28-px emoji, no spacing, `columns` across.
// A click chooses; a right click or a long press on an emoji with skin tones offers them.
class EmojiGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kEmojiSize = 28;
    explicit EmojiGrid(QWidget *parent = nullptr);
    void setEmoji(QList<const EmojiCatalogue::Emoji *> emoji, QStringList plain = {});
    void setColumns(int columns);
    int columns() const { return m_columns; }
    int count() const { return int(m_plain.isEmpty() ? m_emoji.size() : m_plain.size()); }
    QString textAt(int index) const;
    QRect cellRect(int index) const;
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;
    // The font the emoji are drawn in.
    QFont emojiFont() const;

Q_SIGNALS:
    void chosen(const QString &emoji);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    int indexAt(QPoint point) const;
    void offerSkinTones(int index, QPoint at);

    QList<const EmojiCatalogue::Emoji *> m_emoji;
    QStringList m_plain; // recents: texts without catalogue entries
    int m_columns = 8;
    qint64 m_pressedAt = -1;
    int m_pressedIndex = -1;
};

// The reaction picker's sheet: "Choose reaction" with a close button, the category bar
// (recents first), the grid and the search bar at the bottom.
class ReactionPickerSheet : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Choose reaction");
    static inline const QString kCloseTooltip = QStringLiteral("Close emoji picker");
    static inline const QString kSearchHint = QStringLiteral("Search emojis");
    static constexpr int kCategoryBarHeight = 46;

    explicit ReactionPickerSheet(const EmojiCatalogue &catalogue, int windowWidth, int windowHeight,
                                 QWidget *parent = nullptr);

    // Shows the tab: 0 is the recents, then the catalogue's categories in order.
    void showTab(int tab);
    void setSearchText(const QString &text);

    // The height the sheet asks for: 65 % of the window's height within 180-420 px.
    int sheetHeight() const { return m_sheetHeight; }
    EmojiGrid *grid() const { return m_grid; }
    QTabBar *tabs() const { return m_tabs; }
    QLineEdit *searchField() const { return m_search; }
    QLabel *emptyLabel() const { return m_empty; }
    QToolButton *closeButton() const { return m_close; }

Q_SIGNALS:
    void chosen(const QString &emoji);

private:
    const EmojiCatalogue &m_catalogue;
    QTabBar *m_tabs;
    QScrollArea *m_scroll;
    EmojiGrid *m_grid;
    QLabel *m_empty;
    QLineEdit *m_search;
    QToolButton *m_close;
    QToolButton *m_searchButton;
    int m_sheetHeight = 0;
};

// The emoji picker for a reaction, as a bottom sheet over `context`: the chosen emoji
// (trimmed), or nothing when the sheet was closed without a choice. A choice joins the recents.
QCoro::Task<std::optional<QString>> pickReactionEmoji(const QWidget *context);

} // namespace nestova
