#pragma once

// The campus polls list's rows on the shared recycled-row list: their data, their source, their
// kind, and the row widgets (the head with the heading, the search, the campus filter, the
// notification switch and the chips; a poll's card; placeholders, the failure, the empty text).

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QStringList>

#include "app/widgets/campus_poll_card.h"
#include "app/widgets/row_kind.h"
#include "app/widgets/timeline_row.h"
#include "app/widgets/timeline_source.h"

class QLabel;
class QPushButton;

namespace nestova {

class CampusActivityScreen;

struct PollRowData {
    enum class Type { Head, Card, Skeleton, Failure, Empty, LoadingMore, End };
    Type type = Type::Card;
    QJsonObject poll;
    QString audience; // the campus line the card makes room for
    QString text;     // the failure or the empty text

    // Whether the poll is open and its deadline text are read from the clock when the row is
    // measured or shown, so that a long list costs nothing for the rows never seen.
    bool operator==(const PollRowData &other) const
    {
        return type == other.type && audience == other.audience && text == other.text && poll == other.poll;
    }
};

// The rows in order, each with a stable id. A change keeps the rows both lists share at the
// start, so that a next page lands under what the user reads.
class PollRowSource : public TimelineSource {
    Q_OBJECT
public:
    using TimelineSource::TimelineSource;

    int count() const override { return int(m_rows.size()); }
    QString idAt(int row) const override { return m_ids.value(row); }
    int rowOf(const QString &id) const override { return m_index.value(id, -1); }
    QVariant rowData(int row) const override;

    void setRows(QStringList ids, QList<PollRowData> rows);
    const QList<PollRowData> &rows() const { return m_rows; }
    const QStringList &ids() const { return m_ids; }
    // The head changed its height.
    void headChanged();

private:
    QStringList m_ids;
    QList<PollRowData> m_rows;
    QHash<QString, int> m_index;
};

// The card's frame within a row `width` wide: centred, at most the list's width.
QRect pollCardFrame(int width, int height);

class PollRowKind : public RowKind {
public:
    PollRowKind(bool cards, CampusActivityScreen *screen);

    bool handles(const QVariant &data) const override;
    int measure(const QVariant &data, int width) const override;
    int estimate(const QVariant &data, int width) const override;
    QString accessibleName(const QVariant &data) const override;
    TimelineRow *create(QWidget *parent) const override;

private:
    bool m_cards;
    CampusActivityScreen *m_screen; // the kind lives in the screen's list
    PollCardFonts m_fonts;
};

// The head of the list: the screen's own head widget, lent to whichever row shows it.
class PollHeadKind : public RowKind {
public:
    explicit PollHeadKind(CampusActivityScreen *screen);

    bool handles(const QVariant &data) const override;
    int measure(const QVariant &data, int width) const override;
    int estimate(const QVariant &data, int width) const override { return measure(data, width); }
    QString accessibleName(const QVariant &) const override { return {}; }
    TimelineRow *create(QWidget *parent) const override;

private:
    QPointer<CampusActivityScreen> m_screen;
};

class PollHeadRow : public TimelineRow {
    Q_OBJECT
public:
    PollHeadRow(CampusActivityScreen *screen, QWidget *parent);
    void bind(const QString &id, const QVariant &data, RowStateStore &state) override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<CampusActivityScreen> m_screen;
};

class PollCardRow : public TimelineRow {
    Q_OBJECT
public:
    PollCardRow(CampusActivityScreen *screen, QWidget *parent);

    void bind(const QString &id, const QVariant &data, RowStateStore &state) override;
    CampusPollCard *card() const { return m_card; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<CampusActivityScreen> m_screen;
    PollRowData m_data;
    CampusPollCard *m_card;
};

// Placeholders, the failure with "Retry", the empty text and the free space after the list.
class PollStatusRow : public TimelineRow {
    Q_OBJECT
public:
    PollStatusRow(CampusActivityScreen *screen, QWidget *parent);

    void bind(const QString &id, const QVariant &data, RowStateStore &state) override;

    QLabel *textLabel() const { return m_text; }
    QPushButton *retryButton() const { return m_retry; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<CampusActivityScreen> m_screen;
    PollRowData m_data;
    QWidget *m_skeleton = nullptr;
    QLabel *m_text;
    QPushButton *m_retry;
};

int pollStatusHeight(const PollRowData &data);

} // namespace nestova

Q_DECLARE_METATYPE(nestova::PollRowData)
