#pragma once

// The rows a list screen on TimelineView has besides its cards (see KeyedRowSource): its head
// (the screen's own search, filters and chips, scrolling with the list) and its status rows
// (placeholders while loading, the failure with "Retry", the empty text, the free space after
// the list), and the frame its cards stand in.

#include <QPointer>
#include <QRect>
#include <QVariant>
#include <functional>

#include "app/widgets/keyed_row_source.h"
#include "app/widgets/row_kind.h"
#include "app/widgets/timeline_row.h"

class QLabel;
class QPushButton;

namespace nestova {

// Puts a list screen's floating button (its "create" action) `margin` px from the bottom-right
// corner of the list's viewport, left of a scroll bar, at least `minWidth` wide, above the rows.
void placeListButton(QPushButton *button, QWidget *viewport, int minWidth, int margin);

// Calls `changed` once the head or one of the parts it watches has asked for a new layout, after
// the layouts have taken the change in (after this event and the ones it posts to the head's
// outer layout): the head's row is measured again then.
class ListHeadWatch : public QObject {
public:
    ListHeadWatch(std::function<void()> changed, QObject *parent);
    void watch(QWidget *part);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> m_changed;
    bool m_pending = false;
};

// A watch that measures the head row of `*source` again; the source may be made after the head.
template<class Row>
ListHeadWatch *listHeadWatch(KeyedRowSource<Row> **source, QObject *parent)
{
    return new ListHeadWatch(
        [source] {
            if (*source)
                (*source)->headChanged();
        },
        parent);
}

// A card's frame in a row `width` wide and `height` high: centred, at most `maxWidth` wide less
// the list's side margins, with the gap between cards below it.
QRect listCardFrame(int width, int height, int maxWidth);

// The type and text of a list row, read from its data.
struct ListRowFacts {
    bool valid = false;
    ListRowType type = ListRowType::Card;
    QString text;
};
using ListRowReader = std::function<ListRowFacts(const QVariant &data)>;

// The reader of rows of type `Row` (with `type` and `text`).
template<class Row>
ListRowReader listRowReader()
{
    return [](const QVariant &data) {
        if (data.metaType() != QMetaType::fromType<Row>())
            return ListRowFacts();
        const Row &row = *static_cast<const Row *>(data.constData());
        return ListRowFacts{true, row.type, row.text};
    };
}

// The head row: the screen's head widget, lent to whichever row widget shows it. Its height is
// the head layout's for the width, never lower than its minimum (a part whose style asks for
// more than its fixed size is laid out at its minimum).
class ListHeadKind : public RowKind {
public:
    ListHeadKind(ListRowReader reader, std::function<QWidget *()> head);

    bool handles(const QVariant &data) const override;
    int measure(const QVariant &data, int width) const override;
    int estimate(const QVariant &data, int width) const override { return measure(data, width); }
    TimelineRow *create(QWidget *parent) const override;

private:
    ListRowReader m_reader;
    std::function<QWidget *()> m_head;
};

class ListHeadRow : public TimelineRow {
    Q_OBJECT
public:
    ListHeadRow(std::function<QWidget *()> head, QWidget *parent);
    void bind(const QString &id, const QVariant &data, RowStateStore &state) override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<QWidget *()> m_head;
};

// The status rows, in the cards' frame: placeholder cards while the first page loads (three)
// or the next one (one), the failure's text with "Retry", the empty text, and `endSpace` px
// after the list.
class ListStatusKind : public RowKind {
public:
    struct Config {
        int maxWidth = 0;
        int endSpace = 0;
        std::function<void()> retry;
        // The placeholder's cards while the first page loads. A placeholder row is 132 px a
        // card, cut there, or with `wholePlaceholder` as high as the placeholder's drawing.
        int placeholderCards = 3;
        bool wholePlaceholder = false;
        // How far in the placeholder's cards stand from the cards' frame on each side (0: in
        // line with the cards), and the placeholder from the row's top and bottom.
        int placeholderSide = 0;
        int placeholderTop = 0;
    };
    ListStatusKind(ListRowReader reader, Config config);

    // A status row's height under `config`.
    static int heightOf(ListRowType type, const Config &config);

    bool handles(const QVariant &data) const override;
    int measure(const QVariant &data, int width) const override;
    int estimate(const QVariant &data, int width) const override { return measure(data, width); }
    QString accessibleName(const QVariant &data) const override;
    TimelineRow *create(QWidget *parent) const override;

private:
    ListRowReader m_reader;
    Config m_config;
    int m_placeholderHeight; // of the first page's placeholder row
    int m_moreHeight;        // of the next page's
};

class ListStatusRow : public TimelineRow {
    Q_OBJECT
public:
    ListStatusRow(ListRowReader reader, ListStatusKind::Config config, QWidget *parent);

    void bind(const QString &id, const QVariant &data, RowStateStore &state) override;

    QLabel *textLabel() const { return m_text; }
    QPushButton *retryButton() const { return m_retry; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void restyle();

    ListRowReader m_reader;
    ListStatusKind::Config m_config;
    ListRowFacts m_facts;
    QWidget *m_skeleton = nullptr;
    bool m_hasSkeleton = false;
    QLabel *m_text;
    QPushButton *m_retry;
};

} // namespace nestova
