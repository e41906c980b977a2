#pragma once

// The Lost & Found board's rows on the shared recycled-row list: their data, their source, their
// kind, and the row widgets (the head with the search, the campus filter and the chips; a post's
// card; placeholders, the failure, the empty text).

#include <QFont>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QStringList>
#include <optional>

#include "app/widgets/row_kind.h"
#include "app/widgets/timeline_row.h"
#include "app/widgets/timeline_source.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace nestova {

class CachedProfilePhoto;
class CommunityBoardScreen;
class SafetyActions;

struct BoardRowData {
    enum class Type { Head, Card, Skeleton, Failure, Empty, LoadingMore, End };
    Type type = Type::Card;
    QJsonObject post;
    bool own = false;  // the viewer's own post
    QString campus;    // the card's campus line
    QString text;      // the failure or the empty text

    bool operator==(const BoardRowData &other) const
    {
        return type == other.type && own == other.own && campus == other.campus && text == other.text
            && post == other.post;
    }
};

// The rows in order, each with a stable id. A change keeps the rows both lists share at the
// start, so that a next page lands under what the user reads.
class BoardRowSource : public TimelineSource {
    Q_OBJECT
public:
    using TimelineSource::TimelineSource;

    int count() const override { return int(m_rows.size()); }
    QString idAt(int row) const override { return m_ids.value(row); }
    int rowOf(const QString &id) const override { return m_index.value(id, -1); }
    QVariant rowData(int row) const override;

    void setRows(QStringList ids, QList<BoardRowData> rows);
    const QList<BoardRowData> &rows() const { return m_rows; }
    const QStringList &ids() const { return m_ids; }
    // The head changed its height.
    void headChanged();

private:
    QStringList m_ids;
    QList<BoardRowData> m_rows;
    QHash<QString, int> m_index;
};

// The fonts a card is measured and drawn with.
struct BoardRowMetrics {
    QFont title;
    QFont body;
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
};

// Whether the card offers "Message in app": to others, on open posts.
bool boardOffersMessage(const BoardRowData &data);

class BoardRowKind : public RowKind {
public:
    enum class Family { Head, Card, Status };
    BoardRowKind(Family family, CommunityBoardScreen *screen, BoardRowMetrics metrics)
        : m_family(family), m_screen(screen), m_metrics(std::move(metrics))
    {
    }

    bool handles(const QVariant &data) const override;
    int measure(const QVariant &data, int width) const override;
    int estimate(const QVariant &data, int width) const override;
    QString accessibleName(const QVariant &data) const override;
    TimelineRow *create(QWidget *parent) const override;

private:
    Family m_family;
    CommunityBoardScreen *m_screen; // the kind lives in the screen's list
    BoardRowMetrics m_metrics;
};

// The head of the list: the screen's own head widget, lent to whichever row shows it.
class BoardHeadRow : public TimelineRow {
    Q_OBJECT
public:
    BoardHeadRow(CommunityBoardScreen *screen, QWidget *parent);
    void bind(const QString &id, const QVariant &data, RowStateStore &state) override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<CommunityBoardScreen> m_screen;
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
// badge, title, description, phone row, budget and "Message in app".
class BoardCardRow : public TimelineRow {
    Q_OBJECT
public:
    BoardCardRow(CommunityBoardScreen *screen, BoardRowMetrics metrics, QWidget *parent);

    void bind(const QString &id, const QVariant &data, RowStateStore &state) override;

    const QJsonObject &post() const { return m_data.post; }
    QLabel *posterLabel() const { return m_poster; }
    QLabel *campusLabel() const { return m_campus; }
    QLabel *badgeLabel() const { return m_badge; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *descriptionLabel() const { return m_description; }
    QPushButton *phoneButton() const { return m_phone; }
    QLabel *budgetLabel() const { return m_budget; }
    QPushButton *messageButton() const { return m_message; }
    QToolButton *ownerMenuButton() const { return m_ownerMenu; }
    SafetyActions *safetyActions() const { return m_safety; }
    BoardPhotoPager *photoPager() const { return m_pager; }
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
    std::optional<QRgb> m_styledFor; // the theme the card's fixed styles were made for
    CachedProfilePhoto *m_avatar;
    QLabel *m_poster;
    QLabel *m_campus;
    QToolButton *m_ownerMenu;
    SafetyActions *m_safety = nullptr;
    BoardPhotoPager *m_pager;
    QLabel *m_badge;
    QLabel *m_title;
    QLabel *m_description;
    QPushButton *m_phone;
    QLabel *m_budget;
    QPushButton *m_message;
};

// Placeholders, the failure with "Retry", "No posts yet" and the free space after the list.
class BoardStatusRow : public TimelineRow {
    Q_OBJECT
public:
    BoardStatusRow(CommunityBoardScreen *screen, QWidget *parent);

    void bind(const QString &id, const QVariant &data, RowStateStore &state) override;

    QLabel *textLabel() const { return m_text; }
    QPushButton *retryButton() const { return m_retry; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<CommunityBoardScreen> m_screen;
    BoardRowData m_data;
    QWidget *m_skeleton = nullptr;
    QLabel *m_text;
    QPushButton *m_retry;
};

int boardStatusHeight(const BoardRowData &data);

} // namespace nestova

Q_DECLARE_METATYPE(nestova::BoardRowData)
