#pragma once

// The channel timeline's rows on the shared recycled-row list: what an update's body is shown
// as, the rows in order (oldest first, the newest at the bottom), and the row widgets. A row's
// geometry is computed from its data alone (texts laid out with QTextLayout), so that rows are
// measured on the list's pool threads; the row paints its divider, card, text and time, and holds
// widgets only for the parts that take input (the quoted card, a file, a poll or card, the
// reaction chips), kept in the list's RowStateStore so that recycling never rebuilds them.

#include <QDate>
#include <QFrame>
#include <QFont>
#include <QRect>
#include <QTextLayout>
#include <QHash>
#include <QVariantAnimation>
#include <QJsonArray>
#include <QJsonObject>
#include <QMetaType>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "app/screens/chat/group_link_text.h"
#include "app/widgets/row_kind.h"
#include "app/widgets/timeline_row.h"
#include "app/widgets/timeline_source.h"

class QLabel;

namespace nestova {

class CampusChannelScreen;
class ChannelRowGestures;

// What the body part of an update's card is, by the first test that holds, in this order.
enum class ChannelBodyKind { spillBoxPrompt, location, poll, groupInvite, channel, text, none };

ChannelBodyKind channelBodyKind(const QJsonObject &update);
const char *channelBodyKindName(ChannelBodyKind kind);
// The poll id when the body, untrimmed, is exactly a poll marker.
std::optional<QString> channelPollId(const QString &body);
// The id of the update that `update` answers: its `replyToId`, else the `id` of its `replyTo`.
QString answeredUpdateId(const QJsonObject &update);

// The heights of an update's widget parts as their widgets last reported them (0: not known yet,
// a guess by kind is used).
struct ChannelPartHeights {
    int card = 0;        // a card body (poll, location, invite, channel, SpillBox prompt)
    int attachment = 0;  // the file
    int extras = 0;      // what a text body shows above its text (SpillBox labels, a response)
    int reactions = 0;   // the reaction chips
    bool operator==(const ChannelPartHeights &) const = default;
};

struct ChannelRowData {
    enum class Type { Update, Older };
    Type type = Type::Update;
    QJsonObject update;
    bool divider = false;
    bool userKnown = false; // file bubbles wait for the viewer's id
    bool admin = false;
    ChannelPartHeights parts;

    // The same update shown the same way (the part heights aside).
    bool sameContent(const ChannelRowData &other) const
    {
        return type == other.type && divider == other.divider && userKnown == other.userKnown && admin == other.admin
            && update == other.update;
    }
    bool operator==(const ChannelRowData &other) const { return sameContent(other) && parts == other.parts; }
};

// Sizes and fonts of the painted parts of an update row, read once on the UI thread. The fonts
// are the UI thread's; measuring threads make their own (channelTextFont).
struct ChannelRowMetrics {
    QString textFamily;
    QFont text;       // the body text
    QFont time;       // the time under the body
    QFont divider;    // the day divider
    int timeHeight = 0;
    int dividerHeight = 0;
};
const ChannelRowMetrics &channelRowMetrics();

// Where the parts of an update row lie for a row `width` wide, in the row's coordinates; the
// parts inside the card are in the card's coordinates. Empty rectangles for absent parts.
struct ChannelRowGeometry {
    int height = 0;
    QRect divider;
    QRect card;
    QRect reply;       // in the card
    QRect attachment;  // in the card (the part's width is its own, at most this)
    QRect extras;      // in the card
    QRect body;        // in the card: the text, or a card body (its width its own, at most this)
    QRect time;        // in the card
    QRect reactions;   // in the row (the chips' width is their own, at most this)
};

// What a text body shows above its text: an anonymous SpillBox label, the question answered, a
// response.
bool channelTextHasExtras(const QJsonObject &update);
// A new body font (any thread).
QFont channelTextFont();
// Lays `text` out in `layout` for `width` with the body font; returns the height.
int layOutChannelText(QTextLayout &layout, int width);
// Computed from the data alone (any thread).
ChannelRowGeometry channelRowGeometry(const ChannelRowData &data, int width);

// The screen's updates as rows, oldest first, with the older-page placeholder on top while an
// older page loads. `refresh` tells the list what changed: rows inserted above or below what it
// holds, a removed block, changed rows, or (anything else) a reset.
class ChannelUpdateSource : public TimelineSource {
    Q_OBJECT
public:
    static inline const QString kOlderId = QStringLiteral("older");

    explicit ChannelUpdateSource(CampusChannelScreen *screen, QObject *parent = nullptr);

    int count() const override { return int(m_ids.size()); }
    QString idAt(int row) const override { return m_ids.value(row); }
    int rowOf(const QString &id) const override { return m_index.value(id, -1); }
    QVariant rowData(int row) const override;

    void refresh();
    // True while the newest rows of a long first history are shown and the older ones are
    // still to be handed to the list (on a later turn of the event loop, after the paints).
    bool handing() const { return m_handing; }
    const std::vector<ChannelRowData> &rows() const { return m_rows; }
    const QStringList &ids() const { return m_ids; }
    // The heights an update's part widgets ask for: its row is measured again with them.
    void setPartHeights(const QString &updateId, const ChannelPartHeights &heights);

    // A first history longer than this is handed to the list in stages: its newest
    // kFirstStage updates at once, the rest after the first paint, kHandSlice at a time, each
    // slice after the paints the one before it asked for.
    static constexpr int kStageFrom = 400;
    static constexpr int kFirstStage = 64;
    static constexpr int kHandSlice = 2000;

private:
    void applyRows(QStringList ids, std::vector<ChannelRowData> rows);
    // Rebuilds the id index from the ids.
    void reindex();
    // Rows for updates[from] down to updates[to], oldest first; updates[from] is taken as the
    // oldest loaded update.
    void makeRows(const QJsonArray &updates, qsizetype from, qsizetype to, bool userKnown, bool admin, QStringList &ids,
                  std::vector<ChannelRowData> &rows);
    void handOlderRows(const QJsonArray &updates, bool userKnown, bool admin);
    void handAfterPaints();
    std::optional<QDate> dayOf(const QJsonObject &update);

    CampusChannelScreen *m_screen;
    // What the rows were last built from: a refresh from the same updates, viewer, role and
    // placeholder changes nothing and builds nothing.
    QJsonArray m_builtFrom;
    bool m_builtUserKnown = false;
    bool m_builtAdmin = false;
    bool m_builtPlaceholder = false;
    bool m_built = false;
    bool m_handing = false;
    QStringList m_ids;
    std::vector<ChannelRowData> m_rows;
    QHash<QString, int> m_index;
    // The local day of each time text seen, so that a refresh parses each time once.
    QHash<QString, std::optional<QDate>> m_days;
    QHash<QString, ChannelPartHeights> m_partHeights; // by update id
    // The local day of an ISO time; the bounds of the last day found are kept, so that a long
    // history asks the time zone once per day, not once per update.
    std::optional<QDate> localDay(const QString &iso);
    qint64 m_dayStart = 0;
    qint64 m_dayEnd = 0;
    QDate m_day;
};

// The frame of one update: its colours follow the highlight, the open options and the selected
// search match.
class ChannelUpdateCard : public QFrame {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 560;
    static constexpr int kPadding = 14;
    static constexpr int kRadius = 18;

    ChannelUpdateCard(CampusChannelScreen *screen, QString updateId, QWidget *parent = nullptr);

    enum class Emphasis { none, highlighted, menu };
    Emphasis emphasis() const;
    // The background and border the card is drawn with now.
    QColor backgroundColor() const;
    QColor borderColor() const;

    static constexpr int kColourMs = 300;

    // The time drawn under the body, in the card's coordinates.
    void setTime(QString text, QRect rect);
    const QString &timeText() const { return m_time; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<CampusChannelScreen> m_screen;
    QString m_updateId;
    QString m_time;
    QRect m_timeRect;
    // The colours drawn now, easing towards the wanted ones after a change.
    QColor m_shownBackground;
    QColor m_shownBorder;
    QColor m_fromBackground;
    QColor m_fromBorder;
    QColor m_toBackground;
    QColor m_toBorder;
    QVariantAnimation *m_fade = nullptr;
};

// The text of an update's body, laid out once per width and painted; the site's links in it
// open their pages, and the search query's occurrences are marked.
class ChannelBodyText : public QWidget {
    Q_OBJECT
public:
    explicit ChannelBodyText(QString text, QString query = {}, QWidget *parent = nullptr);

    const QString &plainText() const { return m_text; }
    const QString &query() const { return m_query; }
    void setSearchQuery(const QString &query);
    const QList<GroupLinkText::Link> &links() const { return m_links; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void layOut();
    std::optional<int> linkAt(QPoint point) const;

    QString m_text;
    QString m_query;
    QList<GroupLinkText::Link> m_links;
    QTextLayout m_layout;
    int m_layoutWidth = -1;
    int m_height = 0;
    // The last height asked for another width than the one laid out.
    mutable int m_askedWidth = -1;
    mutable int m_askedHeight = 0;
};

// The kept content of one update row: it paints the divider; the card paints its frame and
// the time; the parts that take input are widgets placed by the row's geometry.
class ChannelUpdateContent : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 720;

    ChannelUpdateContent(CampusChannelScreen *screen, const ChannelRowData &data, QWidget *parent = nullptr);
    ~ChannelUpdateContent() override;

    const ChannelRowData &data() const { return m_data; }
    // The same content with new part heights: the parts are placed again.
    void setData(const ChannelRowData &data);
    ChannelBodyKind bodyKind() const { return m_kind; }
    const QString &dividerText() const { return m_dividerText; }
    ChannelUpdateCard *card() const { return m_card; }
    QWidget *replyCard() const { return m_reply; }
    QWidget *attachment() const { return m_attachment; }
    QWidget *bodyWidget() const { return m_body; }
    QWidget *extras() const { return m_extras; }
    QWidget *reactions() const { return m_reactions; }
    ChannelRowGestures *gestures() const { return m_gestures.get(); }
    const ChannelRowGeometry &geometry() const { return m_geometry; }
    // The heights the part widgets ask for now.
    ChannelPartHeights partHeights();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // Hands a pointer event (at `at`, in this widget's coordinates) to the gestures; true when
    // they took it.
    bool pointer(QEvent::Type type, QPointF at, Qt::MouseButton button);
    void watchParts(QWidget *widget);
    void followSwipe();
    void placeParts();
    // Tells the screen when the parts ask for other heights than the row was measured with.
    void checkPartHeights();

    QPointer<CampusChannelScreen> m_screen;
    std::unique_ptr<ChannelRowGestures> m_gestures;
    ChannelRowData m_data;
    ChannelBodyKind m_kind;
    QString m_dividerText;
    ChannelUpdateCard *m_card = nullptr;
    QWidget *m_reply = nullptr;
    QWidget *m_attachment = nullptr;
    QWidget *m_extras = nullptr;
    QWidget *m_body = nullptr;
    QWidget *m_reactions = nullptr;
    ChannelRowGeometry m_geometry;
    int m_geometryWidth = -1;
    bool m_checkQueued = false;
};

class ChannelRowKind : public RowKind {
public:
    ChannelRowKind(ChannelRowData::Type type, CampusChannelScreen *screen);

    bool handles(const QVariant &data) const override;
    int measure(const QVariant &data, int width) const override;
    int estimate(const QVariant &data, int width) const override;
    QString accessibleName(const QVariant &data) const override;
    TimelineRow *create(QWidget *parent) const override;

private:
    ChannelRowData::Type m_type;
    CampusChannelScreen *m_screen; // the kind lives in the screen's list
};

// A row showing an update's kept content.
class ChannelUpdateRow : public TimelineRow {
    Q_OBJECT
public:
    ChannelUpdateRow(CampusChannelScreen *screen, QWidget *parent);

    void bind(const QString &id, const QVariant &data, RowStateStore &state) override;
    void unbind() override;
    ChannelUpdateContent *content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<CampusChannelScreen> m_screen;
    QPointer<ChannelUpdateContent> m_content;
};

// The placeholder row on top while an older page loads.
class ChannelOlderRow : public TimelineRow {
    Q_OBJECT
public:
    static constexpr int kHeight = 72;
    explicit ChannelOlderRow(QWidget *parent);
    void bind(const QString &id, const QVariant &data, RowStateStore &state) override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace nestova

Q_DECLARE_METATYPE(nestova::ChannelRowData)
