#pragma once

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QWidget>

class QLabel;

namespace nestova {

// One bar of the views chart: the days it covers (UTC) and their views.
struct ChartBucket {
    QDate from;
    QDate to;
    qint64 views = 0;

    bool operator==(const ChartBucket &) const = default;
};

// The "Views over time" card of the insights: at most fourteen bars over the period, each as tall
// as its share of the largest, with the first and last dates under them.
class ViewTrend : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStripHeight = 120;
    static constexpr int kMinBar = 2;
    static inline const QString kEmptyText = QStringLiteral("Views will appear here when people watch your posts.");

    ViewTrend(const QJsonObject &period, const QJsonArray &timeline, QWidget *parent = nullptr);

    // The bars of a period: `days` (30 when null) clamped to 1..90 from `from`, in buckets of
    // ceil(days ÷ 14) days; none when `from` is not a date. A later timeline entry for a day
    // replaces an earlier one.
    static QList<ChartBucket> buckets(const QJsonObject &period, const QJsonArray &timeline);
    // "Jan 5".
    static QString dayText(const QDate &day);
    // A bar's height in the strip for its views against the largest.
    static int barHeight(qint64 views, qint64 max);

    const QList<ChartBucket> &shownBuckets() const { return m_buckets; }
    // The bar widgets, in order (none when the chart shows its empty text).
    QList<QWidget *> bars() const { return m_bars; }
    QLabel *emptyLabel() const { return m_empty; }

private:
    QList<ChartBucket> m_buckets;
    QList<QWidget *> m_bars;
    QLabel *m_empty = nullptr;
};

} // namespace nestova
