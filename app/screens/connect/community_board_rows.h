#pragma once

// The Lost & Found board's rows on the shared recycled-row list: their data, their source, and a
// post's card (its layout, its kind and its row widget).

#include <QFont>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QStringList>
#include <QTextLayout>
#include <optional>

#include "app/widgets/keyed_row_source.h"
#include "app/widgets/list_screen_rows.h"
#include "app/widgets/row_kind.h"
#include "app/widgets/timeline_row.h"

class QPushButton;
class QToolButton;

namespace nestova {

class CachedProfilePhoto;
class CommunityBoardScreen;
class SafetyActions;

struct BoardRowData {
    using Type = ListRowType;
    Type type = Type::Card;
    QJsonObject post;
    QString text;      // the failure or the empty text
    // Completed when the row is first measured or shown:
    bool own = false;  // the viewer's own post
    QString campus;    // the card's campus line

    bool operator==(const BoardRowData &other) const
    {
        return type == other.type && own == other.own && campus == other.campus && text == other.text
            && post == other.post;
    }
};

// The rows in order, each under a stable key; a card's own post and campus line are completed
// when the row is first measured or shown.
using BoardRowSource = KeyedRowSource<BoardRowData>;

// The fonts a card is measured and drawn with.
struct BoardRowMetrics {
    QFont title;
    QFont body;
    QFont poster;
    QFont campus;
    QFont badge;
    QFont budget;
    qreal titleStep = 0; // line spacings
    qreal bodyStep = 0;
    qreal campusStep = 0;
    static BoardRowMetrics standard(const QFont &base);
};

// Where the parts of a card lie, from its post and the row's width; measuring and placing both
// use it, so a card is exactly as high as it was measured.
struct BoardCardLayout {
    QRect card;
    QRect header;
    QRect photos;   // empty without photos
    QRect badge;
    QRect title;
    QRect description;
    QRect phone;    // empty without a number
    QRect budget;   // empty without a budget
    QRect message;  // empty when the button is not offered
    int height = 0;

    static BoardCardLayout of(const BoardRowMetrics &metrics, const BoardRowData &data, int width);
    // With the title and the description laid out already, `titleHeight` and `bodyHeight` high.
    static BoardCardLayout of(const BoardRowData &data, int width, int titleHeight, int bodyHeight);
    // The width the title and the description are laid out in, in a row `width` wide.
    static int textWidth(int width);
};

// Whether the card offers "Message in app": to others, on open posts.
bool boardOffersMessage(const BoardRowData &data);

// A post's card. The head and the status rows are the list screens' own (list_screen_rows.h).
class BoardRowKind : public RowKind {
public:
    BoardRowKind(CommunityBoardScreen *screen, BoardRowMetrics metrics)
        : m_screen(screen), m_metrics(std::move(metrics))
    {
    }

    bool handles(const QVariant &data) const override;
    int measure(const QVariant &data, int width) const override;
    int estimate(const QVariant &data, int width) const override;
    QString accessibleName(const QVariant &data) const override;
    TimelineRow *create(QWidget *parent) const override;

private:
    CommunityBoardScreen *m_screen; // the kind lives in the screen's list
    BoardRowMetrics m_metrics;
};

// A photo at a time of a post's photos, with arrows to page through them.
class BoardPhotoPager : public QWidget {
    Q_OBJECT
public:
    // `fallback` shows while a photo is missing (a person outline when none is given).
    explicit BoardPhotoPager(QWidget *fallback = nullptr, QWidget *parent = nullptr);

    void setImages(QStringList images);
    const QStringList &images() const { return m_images; }
    int index() const { return m_index; }
    void setIndex(int index);
    CachedProfilePhoto *photo() const { return m_photo; }

Q_SIGNALS:
    void tapped(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void place();

    QStringList m_images;
    int m_index = 0;
    CachedProfilePhoto *m_photo;
    QToolButton *m_previous;
    QToolButton *m_next;
};

// One post: the poster and the campus, the owner's or the safety menu, photos, the status
// badge, title, description, phone row, budget and "Message in app". The texts are painted from
// layouts kept for the row's width; only the parts that take input are widgets (the photo pager
// only on posts with photos).
class BoardCardRow : public TimelineRow {
    Q_OBJECT
public:
    BoardCardRow(CommunityBoardScreen *screen, BoardRowMetrics metrics, QWidget *parent);

    void bind(const QString &id, const QVariant &data, RowStateStore &state) override;

    const QJsonObject &post() const { return m_data.post; }
    // The texts the card shows ("" for a part it does not show).
    QString posterText() const { return m_poster.text(); }
    QString campusText() const { return m_data.campus; }
    QString badgeText() const { return m_badge.text(); }
    QString titleText() const { return m_titleLayout.text(); }
    QString descriptionText() const { return m_descriptionLayout.text(); }
    QString budgetText() const { return m_budget.text(); }
    QPushButton *phoneButton() const { return m_phone; }
    QPushButton *messageButton() const { return m_message; }
    QToolButton *ownerMenuButton() const { return m_ownerMenu; }
    SafetyActions *safetyActions() const { return m_safety; }
    BoardPhotoPager *photoPager() const { return m_pager; } // null until a post with photos
    // The owner menu's entries, in order.
    QStringList ownerEntries() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    void restyle();

    QPointer<CommunityBoardScreen> m_screen;
    BoardRowMetrics m_metrics;
    BoardRowData m_data;
    BoardCardLayout m_layout;
    // The texts, laid out once per post and width; a paint only draws them.
    QTextLayout m_poster;
    QTextLayout m_campus;
    QTextLayout m_badge;
    QTextLayout m_titleLayout;
    QTextLayout m_descriptionLayout;
    QTextLayout m_budget;
    int m_laidOutFor = -1; // the width the text layouts are for
    int m_titleHeight = 0;
    int m_descriptionHeight = 0;
    QRect m_campusBox;
    QRect m_badgeBox;
    QRect m_budgetBox;
    bool m_resolved = false;
    std::optional<QRgb> m_styledFor; // the theme the card's fixed styles were made for
    CachedProfilePhoto *m_avatar;
    QToolButton *m_ownerMenu;
    SafetyActions *m_safety = nullptr;
    BoardPhotoPager *m_pager = nullptr;
    QPushButton *m_phone;
    QPushButton *m_message;
};

} // namespace nestova

Q_DECLARE_METATYPE(nestova::BoardRowData)
