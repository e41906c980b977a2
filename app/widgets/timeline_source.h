#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

namespace nestova {

// The rows a TimelineView shows, first row at the top, each with a stable id. `rowData` is
// handed to the row kinds, also on measuring threads: return a value that is safe to copy
// across threads (implicitly shared Qt values are). `rowOf` should be fast (a hash).
class TimelineSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual int count() const = 0;
    virtual QString idAt(int row) const = 0;
    virtual int rowOf(const QString &id) const = 0; // -1 when not loaded
    virtual QVariant rowData(int row) const = 0;
    // The row's data as far as RowKind::handles and RowKind::estimate need it, for a row the
    // list has not measured or shown yet: a source that works data out when first asked for it
    // hands the cheap part here. `rowData` by default.
    virtual QVariant estimateData(int row) const { return rowData(row); }

Q_SIGNALS:
    // Emitted after the change.
    void olderInserted(int count);  // at the top (row 0 onward)
    void newerInserted(int count);  // at the bottom
    void rowsRemoved(int first, int count);
    // Anywhere, rows `first` .. `first + count - 1` of the new state (a thread unfolding).
    void rowsInserted(int first, int count);
    void rowChanged(int row);       // its height may change
    void reset();
};

} // namespace nestova
