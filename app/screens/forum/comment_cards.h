#pragma once

// The rows of the comments list on the shared recycled-row list: comment cards, reply cards and
// the "Load more replies" row, flattened in display order and keyed by id.

#include <QCoroTask>
#include <atomic>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QMetaType>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <functional>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "app/widgets/full_screen_photo_page.h"
#include "app/widgets/row_kind.h"
#include "app/widgets/timeline_row.h"
#include "app/widgets/timeline_source.h"

class QTextLayout;

class QToolButton;
class QTimer;

namespace nestova {

class ClockAnimation;
class NetworkImage;
class TimelineView;
class WendrixCommentsScreen;

// The height of a row's text at the last width it was laid out for, shared by the copies of
// the row (measuring threads, the card, the list), so that a card is not laid out again to be
// measured, placed and painted.
struct CommentTextHeight {
    std::atomic<qint64> widthAndHeight{-1}; // width << 32 | height
};

// One row of the list. Everything a row paints is here, so measuring (on worker threads) reads
// nothing else.
struct CommentRowData {
    enum class Kind { Comment, Reply, MoreReplies };
    Kind kind = Kind::Comment;
    QJsonObject record;  // the comment or the reply (none for MoreReplies)
    QString id;          // the comment's or reply's id; the parent's for MoreReplies
    QString parentId;    // a reply's comment
    int position = -1;   // in the comments list, or in the parent's held replies
    QString name;        // "unknown" when the record has no user name
    QString time;        // formatTime of created_at
    QString text;        // empty when none shows
    QString pictureUrl;  // empty: no picture block
    int pictureState = 0; // WendrixCommentsScreen::PictureState
    QString replyingTo;  // a reply's "Replying to @" name
    QString repliesLink; // empty: no link
    bool liked = false;
    qint64 likes = 0;
    bool verified = false;
    bool loadingMore = false; // MoreReplies: its page is being fetched
    QImage avatar;            // the author's picture, when held
    QString userId;           // the author
    QString key;              // rowId(kind, id), when made once for the row
    std::shared_ptr<CommentTextHeight> textHeight; // of `text`, when made once for the row

    static QString rowId(Kind kind, const QString &id);
};

// The part of each comment or reply row that comes from its record alone, held by the record's
// position in its list (the comments, or one comment's replies), so that a redraw of thousands of
// rows makes again only the rows whose record changed. The screen forgets a position wherever it
// changes the record there, removes it with the record, and clears the whole when it loads the list
// anew; a held row whose record is no longer the one it was made from is made again all the same
// (copies of one record share their data, so that check is a pointer comparison).
class CommentRowCache {
public:
    struct Held {
        CommentRowData data; // kind, record, id, name, text, picture address, like, verification
        QString userId;      // the author, whose picture the row shows
        QJsonValue created;  // created_at
        std::optional<qint64> createdMs; // created_at read (kNoTime: no time), once asked for
        qint64 timeSecond = -1;          // the second `time` was written for
        QString time;                    // the relative time at that second
        qint64 replies = 0;  // a comment's replies_count
        QJsonValue replyTo;  // a reply's reply_to
        bool valid = false;
    };
    static constexpr qint64 kNoTime = std::numeric_limits<qint64>::min();

    explicit CommentRowCache(CommentRowData::Kind kind = CommentRowData::Kind::Reply) : m_kind(kind) {}
    // The held rows of a whole list, made in parts side by side with their times read: for a
    // long list, on a worker.
    static CommentRowCache made(CommentRowData::Kind kind, const QList<QJsonObject> &records);
    Held &at(int position, const QJsonObject &record);
    void forget(int position);
    // Takes the held rows of `made` from `from` on, keeping those before.
    void adopt(CommentRowCache made, int from);
    void remove(int position);
    void clear() { m_held.clear(); }

private:
    static Held make(CommentRowData::Kind kind, const QJsonObject &record);

    CommentRowData::Kind m_kind;
    std::vector<Held> m_held;
};

// The held rows of the comments and of each comment's replies.
struct CommentRowCaches {
    CommentRowCache comments{CommentRowData::Kind::Comment};
    QHash<QString, CommentRowCache> replies; // by comment id
    void clear()
    {
        comments.clear();
        replies.clear();
    }
};

// Heights and places of the parts of a card, from its data and width; the same for measuring
// and painting.
struct CommentCardGeometry {
    QRect card;
    QRect avatar;
    QRect name;
    QRect time;
    QRect replyingTo;
    QRect text;
    QRect picture;
    QRect like;
    QRect reply;
    QRect repliesLink;
    int height = 0;

    static CommentCardGeometry of(const CommentRowData &data, int width);
    static int pictureHeight(const CommentRowData &data, int width);
};

// The rows in display order, replaced as a whole; changes are told to the list as narrowly as
// they allow (rows changed in place, rows appended), and anything else as a reset around which
// the list's anchor is kept.
class CommentRowSource : public TimelineSource {
    Q_OBJECT
public:
    using TimelineSource::TimelineSource;

    int count() const override { return int(m_rows.size()); }
    QString idAt(int row) const override { return m_ids.value(row); }
    int rowOf(const QString &id) const override;
    QVariant rowData(int row) const override;

    void setRows(std::vector<CommentRowData> rows, TimelineView *view);
    // Replaces rows `first` .. `first + count - 1` by `rows`, told as narrowly as it allows.
    void replaceRows(int first, int count, std::vector<CommentRowData> rows, TimelineView *view);
    // The cards of the given authors take their pictures (`picture(userId)`). A picture changes
    // no height: rows not shown are changed quietly, and bound when they show.
    void updateAvatars(const QSet<QString> &userIds, const std::function<QImage(const QString &)> &picture, TimelineView *view);
    // The cards showing the picture at `address` take its new state.
    void updatePicture(const QString &address, int pictureState);
    // The row of the comment at `position` in the comments list (or the end), found from the
    // start: for rows near it.
    int rowOfComment(int position) const;
    // The row after the thread of the comment card at `row`: past its replies and its "Load
    // more replies".
    int threadEnd(int row) const;
    const CommentRowData &at(int row) const { return m_rows[size_t(row)]; }
    const CommentRowData *find(const QString &rowId) const;
    QStringList ids() const { return m_ids; }

private:
    void reindex() { m_indexed = false; }
    // The index kept across rows removed (before they go) or inserted (after they came).
    void indexRemoved(int at, int count);
    void indexInserted(int at, int count);
    void splice(int first, int count, std::vector<CommentRowData> rows, QStringList ids, TimelineView *view);

    // A deque: rows inserted or removed near either end move only the rows on that side.
    std::deque<CommentRowData> m_rows;
    QStringList m_ids;
    // By row id, made when first asked for after a change.
    mutable QHash<QString, int> m_index;
    mutable bool m_indexed = false;
    mutable bool m_duplicates = false; // an id shown twice: the index is made again on changes
};

class CommentRowKind : public RowKind {
public:
    explicit CommentRowKind(WendrixCommentsScreen *screen) : m_screen(screen) {}
    bool handles(const QVariant &data) const override;
    int measure(const QVariant &data, int width) const override;
    int estimate(const QVariant &data, int width) const override;
    QString accessibleName(const QVariant &data) const override;
    TimelineRow *create(QWidget *parent) const override;

private:
    WendrixCommentsScreen *m_screen;
};

class MoreRepliesKind : public RowKind {
public:
    static constexpr int kHeight = 44;
    explicit MoreRepliesKind(WendrixCommentsScreen *screen) : m_screen(screen) {}
    bool handles(const QVariant &data) const override;
    int measure(const QVariant &, int) const override { return kHeight; }
    int estimate(const QVariant &, int) const override { return kHeight; }
    TimelineRow *create(QWidget *parent) const override;

private:
    WendrixCommentsScreen *m_screen;
};

// A comment or reply card. It paints itself; the picture is a NetworkImage child. Tap, double
// tap and long press (or the context menu key) go to the screen.
class CommentCardRow : public TimelineRow {
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 500;

    CommentCardRow(WendrixCommentsScreen *screen, QWidget *parent);
    ~CommentCardRow() override;
    // Loads the fonts the cards paint with, so that the first cards painted need not.
    static void loadFonts();

    void bind(const QString &id, const QVariant &data, RowStateStore &state) override;
    void unbind() override;

    const CommentRowData &data() const { return m_data; }
    const CommentCardGeometry &cardGeometry() const { return m_geometry; }
    NetworkImage *pictureView() const { return m_picture; }

    // The gestures, as the mouse and keyboard start them.
    void tapAt(QPoint point);
    void doubleTap();
    void longPress();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void place();

    QPointer<WendrixCommentsScreen> m_screen;
    CommentRowData m_data;
    CommentCardGeometry m_geometry;
    // The text as last painted, kept while the text, its size and its width stay.
    std::unique_ptr<QTextLayout> m_textLayout;
    QString m_laidText;
    int m_laidPixels = 0;
    int m_laidWidth = -1;
    NetworkImage *m_picture = nullptr;
    QToolButton *m_badge = nullptr;
    QTimer *m_hold = nullptr;
    bool m_held = false;
};

class MoreRepliesRow : public TimelineRow {
    Q_OBJECT
public:
    MoreRepliesRow(WendrixCommentsScreen *screen, QWidget *parent);
    void bind(const QString &id, const QVariant &data, RowStateStore &state) override;
    QToolButton *button() const { return m_button; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<WendrixCommentsScreen> m_screen;
    QString m_parentId;
    QToolButton *m_button;
    QWidget *m_busy;
};

// The heart burst of a double tap: one overlay entry over the window, removed at its end.
class HeartBurst : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 100;
    static constexpr int kDurationMs = 600;
    explicit HeartBurst(QWidget *window);
    double progress() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ClockAnimation *m_animation;
};

// The full-screen picture of a comment: the one photo page, the picture zoomable from 0.5 to 5
// times its fitted size, with "Close" in its bar.
class CommentPictureScreen : public FullScreenPhotoPage {
    Q_OBJECT
public:
    explicit CommentPictureScreen(QString address, QWidget *parent = nullptr);
    // What fills the page once the picture is at hand: the picture, or the broken mark (null
    // while it loads).
    QWidget *content() const;
};

} // namespace nestova

Q_DECLARE_METATYPE(nestova::CommentRowData)
