#pragma once

// The channel timeline's rows on the shared recycled-row list: what an update's body is shown
// as, the rows in order (oldest first, the newest at the bottom), and the row widgets, which
// show per-update content widgets kept in the list's RowStateStore so that recycling a row never
// rebuilds a poll, a file or a card.

#include <QDate>
#include <QFrame>
#include <QHash>
#include <QVariantAnimation>
#include <QJsonObject>
#include <QMetaType>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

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

struct ChannelRowData {
    enum class Type { Update, Older };
    Type type = Type::Update;
    QJsonObject update;
    bool divider = false;
    bool userKnown = false; // file bubbles wait for the viewer's id
    bool admin = false;

    bool operator==(const ChannelRowData &other) const
    {
        return type == other.type && divider == other.divider && userKnown == other.userKnown && admin == other.admin
            && update == other.update;
    }
};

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
    const std::vector<ChannelRowData> &rows() const { return m_rows; }
    const QStringList &ids() const { return m_ids; }

private:
    void applyRows(QStringList ids, std::vector<ChannelRowData> rows);

    CampusChannelScreen *m_screen;
    QStringList m_ids;
    std::vector<ChannelRowData> m_rows;
    QHash<QString, int> m_index;
    // The local day of each time text seen, so that a refresh parses each time once.
    QHash<QString, std::optional<QDate>> m_days;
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

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<CampusChannelScreen> m_screen;
    QString m_updateId;
    // The colours drawn now, easing towards the wanted ones after a change.
    QColor m_shownBackground;
    QColor m_shownBorder;
    QColor m_fromBackground;
    QColor m_fromBorder;
    QColor m_toBackground;
    QColor m_toBorder;
    QVariantAnimation *m_fade = nullptr;
};

// The kept content of one update row: the divider, the card and its parts, the reactions.
class ChannelUpdateContent : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 720;

    ChannelUpdateContent(CampusChannelScreen *screen, const ChannelRowData &data, QWidget *parent = nullptr);
    ~ChannelUpdateContent() override;

    const ChannelRowData &data() const { return m_data; }
    ChannelBodyKind bodyKind() const { return m_kind; }
    QLabel *divider() const { return m_divider; }
    ChannelUpdateCard *card() const { return m_card; }
    QWidget *replyCard() const { return m_reply; }
    QWidget *attachment() const { return m_attachment; }
    QWidget *bodyWidget() const { return m_body; }
    QLabel *timeLabel() const { return m_time; }
    QWidget *reactions() const { return m_reactions; }
    ChannelRowGestures *gestures() const { return m_gestures.get(); }
    // The widget's height for a row `width` wide.
    int rowHeight(int width);

Q_SIGNALS:
    // A part changed its size (a poll or a card that loaded): the row measures again.
    void heightChanged();

protected:
    bool event(QEvent *event) override;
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

    QPointer<CampusChannelScreen> m_screen;
    std::unique_ptr<ChannelRowGestures> m_gestures;
    ChannelRowData m_data;
    ChannelBodyKind m_kind;
    QLabel *m_divider = nullptr;
    ChannelUpdateCard *m_card = nullptr;
    QWidget *m_reply = nullptr;
    QWidget *m_attachment = nullptr;
    QWidget *m_body = nullptr;
    QLabel *m_time = nullptr;
    QWidget *m_reactions = nullptr;
    int m_heightWidth = -1;
    int m_height = 0;
};

class ChannelRowKind : public RowKind {
public:
    ChannelRowKind(ChannelRowData::Type type, CampusChannelScreen *screen) : m_type(type), m_screen(screen) {}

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
    QMetaObject::Connection m_heightWatch;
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
