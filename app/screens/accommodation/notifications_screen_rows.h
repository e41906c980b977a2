#pragma once

// The Activity page's rows on the shared recycled-row list.

#include <QFont>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QRect>
#include <QStringList>

#include "app/widgets/row_kind.h"
#include "app/widgets/timeline_row.h"
#include "app/widgets/timeline_source.h"

namespace nestova {

class NotificationsScreen;
class SpillBoxIcon;

struct NotificationRowData {
    QJsonObject notification;
};

// The parts of one row at one width.
struct NotificationRowGeometry {
    QRect icon, title, body, dot;
    int right = 0; // the row's end, inside its padding
    int height = 0;
};

struct NotificationRowFonts {
    QFont title, titleRead, body;
    static NotificationRowFonts take();
};

NotificationRowGeometry notificationRowGeometry(const QJsonObject &notification, int width, const NotificationRowFonts &fonts);
// Unread while `readAt` is absent or null.
bool notificationUnread(const QJsonObject &notification);
// The leading icon's glyph by type ("spillbox" draws the SpillBox mark instead).
QString notificationIcon(const QString &type);

class NotificationRowSource : public TimelineSource {
    Q_OBJECT
public:
    using TimelineSource::TimelineSource;
    // The records are freed on a worker.
    ~NotificationRowSource() override;

    int count() const override { return int(m_items.size()); }
    QString idAt(int row) const override { return m_ids.value(row); }
    int rowOf(const QString &id) const override { return m_rows.value(id, -1); }
    QVariant rowData(int row) const override;

    // The rows handed over at once when a long list comes first; the rest follow in slices.
    static constexpr int kFirstRows = 64;
    static constexpr int kSliceRows = 2000;

    void setRows(QList<QJsonObject> items);

private:
    // Moves up to `count` more of the pending list into the rows.
    void takePending(int count);
    void handOverRest();

    QList<QJsonObject> m_items;
    QStringList m_ids;
    QHash<QString, int> m_rows;
    QList<QJsonObject> m_pending; // a long first list being handed over in slices
    quint64 m_handOver = 0;
};

class NotificationRowKind : public RowKind {
public:
    explicit NotificationRowKind(NotificationsScreen *screen);

    bool handles(const QVariant &data) const override;
    int measure(const QVariant &data, int width) const override;
    int estimate(const QVariant &data, int width) const override;
    QString accessibleName(const QVariant &data) const override;
    TimelineRow *create(QWidget *parent) const override;

private:
    NotificationsScreen *m_screen;
    std::shared_ptr<const NotificationRowFonts> m_fonts;
};

// A tap (or Return / Space on the focused row) opens the notification.
class NotificationRow : public TimelineRow {
    Q_OBJECT
public:
    NotificationRow(NotificationsScreen *screen, std::shared_ptr<const NotificationRowFonts> fonts, QWidget *parent);

    void bind(const QString &id, const QVariant &data, RowStateStore &state) override;
    void unbind() override;
    const QJsonObject &notification() const { return m_notification; }
    void activate();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<NotificationsScreen> m_screen;
    std::shared_ptr<const NotificationRowFonts> m_fonts;
    QJsonObject m_notification;
    NotificationRowGeometry m_geometry;
    SpillBoxIcon *m_spillBox;
};

} // namespace nestova

// Small and relocatable: kept inside a QVariant without an allocation of its own, which the list
// asks for per row whenever its rows change.
Q_DECLARE_TYPEINFO(nestova::NotificationRowData, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(nestova::NotificationRowData)
