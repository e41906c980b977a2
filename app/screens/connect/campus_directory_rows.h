#pragma once

// The campus directory's rows on the shared recycled-row list: one card per channel or event,
// and the placeholders, failure, empty text and the free space at the end.

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QStringList>
#include <memory>

#include "app/widgets/keyed_row_source.h"
#include "app/widgets/list_screen_rows.h"
#include "app/widgets/row_kind.h"
#include "app/widgets/timeline_row.h"

class QLabel;

namespace nestova {

class CampusDirectory;
class CampusDirectoryCard;
class FailureView;

struct DirectoryRowData {
    using Type = ListRowType;
    Type type = Type::Card;
    QJsonObject item;
    bool events = false;
    bool manage = false;
    bool busy = false;
    QString text; // the failure or the empty text

    bool operator==(const DirectoryRowData &other) const
    {
        return type == other.type && events == other.events && manage == other.manage && busy == other.busy
            && text == other.text && item == other.item;
    }
};

// The rows in order, each under a stable key.
class DirectoryRowSource : public KeyedRowSource<DirectoryRowData> {
public:
    using KeyedRowSource::KeyedRowSource;

    // The cards' items, in order.
    QList<QJsonObject> cardItems() const;
};

// The placeholders while a page loads: the list screens' own status rows (list_screen_rows.h).
std::shared_ptr<ListStatusKind> directoryPlaceholderKind();

// The cards and the other status rows (the failure, the empty text, the space at the end); the
// head is the list screens' own (list_screen_rows.h).
// Measures on the UI thread only: the list runs without background measuring.
class DirectoryRowKind : public RowKind {
public:
    enum class Family { Card, Status };
    DirectoryRowKind(Family family, CampusDirectory *directory) : m_family(family), m_directory(directory) {}

    bool handles(const QVariant &data) const override;
    int measure(const QVariant &data, int width) const override;
    int estimate(const QVariant &data, int width) const override;
    QString accessibleName(const QVariant &data) const override;
    TimelineRow *create(QWidget *parent) const override;

private:
    Family m_family;
    QPointer<CampusDirectory> m_directory;
    mutable int m_channelHeight = -1; // every channel row is as high as the first one measured
};

// One channel or event: a CampusDirectoryCard, built again whenever its data changes.
class DirectoryCardRow : public TimelineRow {
    Q_OBJECT
public:
    DirectoryCardRow(CampusDirectory *directory, QWidget *parent);
    void bind(const QString &id, const QVariant &data, RowStateStore &state) override;
    CampusDirectoryCard *card() const { return m_card; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<CampusDirectory> m_directory;
    DirectoryRowData m_data;
    CampusDirectoryCard *m_card = nullptr;
};

class DirectoryStatusRow : public TimelineRow {
    Q_OBJECT
public:
    DirectoryStatusRow(CampusDirectory *directory, QWidget *parent);
    void bind(const QString &id, const QVariant &data, RowStateStore &state) override;
    QLabel *textLabel() const { return m_text; }
    FailureView *failure() const { return m_failure; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<CampusDirectory> m_directory;
    DirectoryRowData m_data;
    QWidget *m_content = nullptr;
    QLabel *m_text = nullptr;
    FailureView *m_failure = nullptr;
};

// The height of a card for an item at a row width (the same rule measures and lays out).
int directoryCardHeight(CampusDirectoryCard *card, int width);
int directoryStatusHeight(const DirectoryRowData &data);

} // namespace nestova

Q_DECLARE_METATYPE(nestova::DirectoryRowData)
