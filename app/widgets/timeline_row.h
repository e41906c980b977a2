#pragma once

#include <QString>
#include <QVariant>
#include <QWidget>

namespace nestova {

class RowStateStore;
class TimelineView;

// A recycled row widget of a TimelineView. It owns no per-row state: `bind` shows a row, and
// whatever must survive recycling lives in the RowStateStore under the row's id. Rows are
// opaque (they fill their whole rect), so that the view can scroll by blitting.
class TimelineRow : public QWidget {
    Q_OBJECT
public:
    explicit TimelineRow(QWidget *parent = nullptr);

    virtual void bind(const QString &id, const QVariant &data, RowStateStore &state) = 0;
    virtual void unbind() {}

    // The id bound now (empty while pooled).
    QString rowId() const { return m_rowId; }

protected:
    // Asks the view to measure this row again (its state changed its height).
    void requestRemeasure();

private:
    friend class TimelineView;
    TimelineView *m_view = nullptr;
    QString m_rowId;
    int m_kind = -1;
};

} // namespace nestova
