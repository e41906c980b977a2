#pragma once

// The campus polls list's rows on the shared recycled-row list: their data, their source, and a
// poll's card (its kind and its row widget).

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QStringList>

#include "app/widgets/campus_poll_card.h"
#include "app/widgets/keyed_row_source.h"
#include "app/widgets/list_screen_rows.h"
#include "app/widgets/row_kind.h"
#include "app/widgets/timeline_row.h"

namespace nestova {

class CampusActivityScreen;

struct PollRowData {
    using Type = ListRowType;
    Type type = Type::Card;
    QJsonObject poll;
    QString text;     // the failure or the empty text
    QString audience; // the campus line the card makes room for, completed when first asked for

    // Whether the poll is open and its deadline text are read from the clock when the row is
    // measured or shown, so that a long list costs nothing for the rows never seen.
    bool operator==(const PollRowData &other) const
    {
        return type == other.type && audience == other.audience && text == other.text && poll == other.poll;
    }
};

// The rows in order, each under a stable key; a card's campus line is completed when the row is
// first measured or shown.
using PollRowSource = KeyedRowSource<PollRowData>;

// A poll's card. The head and the status rows are the list screens' own (list_screen_rows.h).
class PollRowKind : public RowKind {
public:
    explicit PollRowKind(CampusActivityScreen *screen);

    bool handles(const QVariant &data) const override;
    int measure(const QVariant &data, int width) const override;
    int estimate(const QVariant &data, int width) const override;
    QString accessibleName(const QVariant &data) const override;
    TimelineRow *create(QWidget *parent) const override;

private:
    CampusActivityScreen *m_screen; // the kind lives in the screen's list
    PollCardFonts m_fonts;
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

} // namespace nestova

Q_DECLARE_METATYPE(nestova::PollRowData)
