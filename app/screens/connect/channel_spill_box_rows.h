#pragma once

// The SpillBox inbox's rows on the shared recycled-row list: their data, their source, their
// kinds, and the row widgets (prompt cards, the selected prompt, answer cards, status rows).

#include <QFont>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QStringList>
#include <memory>

#include "app/widgets/list_screen_rows.h"
#include "app/widgets/row_kind.h"
#include "app/widgets/timeline_row.h"
#include "app/widgets/timeline_source.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace nestova {

class ChannelSpillBoxScreen;
class IconBadge;
class ToggleSwitch;

struct SpillRowData {
    enum class Type { Prompt, Selected, Skeleton, Failure, Empty, CreateFirst, Answer, LoadingMore };
    Type type = Type::Answer;
    QJsonObject record;       // the prompt or the answer
    bool busy = false;        // its id is in the busy set
    bool questionMode = false; // the screen's mode
    QString text;             // the failure or the empty text
    bool withCreate = false;  // the empty row also offers the create button

    bool operator==(const SpillRowData &other) const
    {
        return type == other.type && busy == other.busy && questionMode == other.questionMode && text == other.text
            && withCreate == other.withCreate && record == other.record;
    }
};

// The rows in order, each with a stable id. A change keeps the rows both lists share at the
// start: rows after the first difference are removed and the new ones added, so that a next
// page lands under what the user reads.
class SpillRowSource : public TimelineSource {
    Q_OBJECT
public:
    using TimelineSource::TimelineSource;

    int count() const override { return int(m_rows.size()); }
    QString idAt(int row) const override { return m_ids.value(row); }
    int rowOf(const QString &id) const override { return m_index.value(id, -1); }
    QVariant rowData(int row) const override;

    void setRows(QStringList ids, QList<SpillRowData> rows);
    const QList<SpillRowData> &rows() const { return m_rows; }
    const QStringList &ids() const { return m_ids; }

private:
    QStringList m_ids;
    QList<SpillRowData> m_rows;
    QHash<QString, int> m_index;
};

// The fonts and sizes the rows are measured and drawn with.
struct SpillRowMetrics {
    QFont name;     // the answer's author, the question card's question
    QFont small;    // the answer's question, the time, the prompt status
    QFont body;     // the answer's text
    QFont question; // the selected prompt's question

    static SpillRowMetrics standard(const QFont &base);
    // The content width of a card in a row `width` wide.
    static int cardWidth(int width);
    static int cardLeft(int width);
};

// The placeholders while the first page or the next one loads: the list screens' own status
// rows (list_screen_rows.h), in the cards' column.
std::shared_ptr<ListStatusKind> spillPlaceholderKind();

// The Skeleton kind takes the other status rows (the failure, the empty text, the create button).
class SpillRowKind : public RowKind {
public:
    SpillRowKind(SpillRowData::Type type, ChannelSpillBoxScreen *screen, SpillRowMetrics metrics)
        : m_type(type), m_screen(screen), m_metrics(std::move(metrics))
    {
    }

    bool handles(const QVariant &data) const override;
    int measure(const QVariant &data, int width) const override;
    int estimate(const QVariant &data, int width) const override;
    QString accessibleName(const QVariant &data) const override;
    TimelineRow *create(QWidget *parent) const override;

private:
    SpillRowData::Type m_type;
    ChannelSpillBoxScreen *m_screen; // the kind lives in the screen's list
    SpillRowMetrics m_metrics;
};

// Heights shared by measuring and drawing.
int spillAnswerHeight(const SpillRowMetrics &metrics, const SpillRowData &data, int width);
int spillPromptHeight(const SpillRowMetrics &metrics, const SpillRowData &data, int width);
int spillSelectedHeight(const SpillRowMetrics &metrics, const SpillRowData &data, int width);
int spillStatusHeight(const SpillRowData &data);

// An answer: author, question, text, time, and for a pending answer its menu and buttons.
class SpillAnswerRow : public TimelineRow {
    Q_OBJECT
public:
    SpillAnswerRow(ChannelSpillBoxScreen *screen, SpillRowMetrics metrics, QWidget *parent);

    void bind(const QString &id, const QVariant &data, RowStateStore &state) override;

    const QJsonObject &answer() const { return m_data.record; }
    QString authorText() const;
    QWidget *authorPicture() const { return m_picture; }
    QToolButton *menuButton() const { return m_menu; }
    QPushButton *publishButton() const { return m_publish; }
    QPushButton *dismissButton() const { return m_dismiss; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QPointer<ChannelSpillBoxScreen> m_screen;
    SpillRowMetrics m_metrics;
    SpillRowData m_data;
    QWidget *m_picture = nullptr;
    QString m_pictureUrl;
    QToolButton *m_menu;
    QPushButton *m_publish;
    QPushButton *m_dismiss;
};

// A prompt of the list: its icon with the pending count, the question, its status, a chevron.
class SpillPromptRow : public TimelineRow {
    Q_OBJECT
public:
    SpillPromptRow(ChannelSpillBoxScreen *screen, SpillRowMetrics metrics, QWidget *parent);

    void bind(const QString &id, const QVariant &data, RowStateStore &state) override;

    const QJsonObject &prompt() const { return m_data.record; }
    IconBadge *icon() const { return m_icon; }
    // The two lines under the question ("Open · 2 pending", "5 published · 1 dismissed").
    QString statusText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<ChannelSpillBoxScreen> m_screen;
    SpillRowMetrics m_metrics;
    SpillRowData m_data;
    IconBadge *m_icon = nullptr;
    bool m_iconQuestion = false;
};

// The selected prompt: its question, the accepting switch and "Newest first".
class SpillSelectedRow : public TimelineRow {
    Q_OBJECT
public:
    SpillSelectedRow(ChannelSpillBoxScreen *screen, SpillRowMetrics metrics, QWidget *parent);

    void bind(const QString &id, const QVariant &data, RowStateStore &state) override;

    ToggleSwitch *acceptingSwitch() const { return m_switch; }
    QLabel *switchLabel() const { return m_label; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QPointer<ChannelSpillBoxScreen> m_screen;
    SpillRowMetrics m_metrics;
    SpillRowData m_data;
    ToggleSwitch *m_switch;
    QLabel *m_label;
};

// The failure of a load (the shared failure box with its retry), the empty text and the create
// buttons.
class SpillStatusRow : public TimelineRow {
    Q_OBJECT
public:
    SpillStatusRow(ChannelSpillBoxScreen *screen, QWidget *parent);

    void bind(const QString &id, const QVariant &data, RowStateStore &state) override;

    QLabel *textLabel() const { return m_text; }
    QPushButton *actionButton() const { return m_action; }

protected:
    void paintEvent(QPaintEvent *event) override;
    // The content stands in line with the cards at the row's width, which a recycled row may
    // take only after it is bound.
    void resizeEvent(QResizeEvent *event) override;

private:
    // In line with the cards at the row's width (the widest column before the row has one).
    void alignContent();

    QPointer<ChannelSpillBoxScreen> m_screen;
    SpillRowData m_data;
    QWidget *m_content = nullptr;
    QLabel *m_text = nullptr;
    QPushButton *m_action = nullptr;
};

} // namespace nestova

Q_DECLARE_METATYPE(nestova::SpillRowData)
