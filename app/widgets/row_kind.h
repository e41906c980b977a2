#pragma once

#include <QString>
#include <QVariant>

class QWidget;

namespace nestova {

class TimelineRow;

// One kind of row of a TimelineView: which rows it shows, their heights, and its widgets.
// `measure` and `estimate` run on measuring threads as well as on the UI thread: they read only
// their arguments and immutable members, and must agree with what the row widget paints.
class RowKind {
public:
    virtual ~RowKind() = default;

    virtual bool handles(const QVariant &data) const = 0;
    // The exact height of a row `width` wide.
    virtual int measure(const QVariant &data, int width) const = 0;
    // A cheap guess for rows not measured yet (no text layout).
    virtual int estimate(const QVariant &data, int width) const
    {
        Q_UNUSED(data);
        Q_UNUSED(width);
        return 48;
    }
    // The name screen readers announce for the row.
    virtual QString accessibleName(const QVariant &data) const
    {
        Q_UNUSED(data);
        return {};
    }
    virtual TimelineRow *create(QWidget *parent) const = 0;
};

} // namespace nestova
