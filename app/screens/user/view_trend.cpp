/*
 * Turns a period and its daily view counts into a strip of bars. The constructor does all the work
 * once: buckets() groups the days, the largest bucket sets the scale, and barHeight() sizes each
 * bar against it, after which the bars only paint themselves. Nothing here changes the data later,
 * so new figures need a new widget. When no bucket has views, a text takes the place of the strip.
 */
#include "app/screens/user/view_trend.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/utils/iso_time.h"
#include "app/utils/number_text.h"
#include "engine/theme/theme_scope.h"
#include "app/utils/whole_number.h"

namespace nestova {

namespace {

// One bar: a rounded column standing on the strip's floor.
class TrendBar : public QWidget {
public:
    TrendBar(int height, bool filled, QWidget *parent) : QWidget(parent), m_height(height), m_filled(filled)
    {
        setMinimumWidth(4);
        // The widget fills the strip's full height whatever its bar's height, so the tooltip also
        // answers above a short bar.
        setFixedHeight(ViewTrend::kStripHeight);
    }

    int barHeight() const { return m_height; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const MaterialTheme &theme = ThemeScope::of(this);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(m_filled ? theme.scheme.primary : theme.scheme.outline));
        // 2 px of space on each side.
        painter.drawRoundedRect(QRectF(2, height() - m_height, std::max(0, width() - 4), m_height), 4, 4);
    }

private:
    int m_height;
    bool m_filled;
};

qint64 wholeNumber(const QJsonValue &value)
{
    // Anything but a number counts as 0, so a malformed count leaves its day without views instead
    // of failing the chart.
    return value.isDouble() ? nestova::wholeNumber<qint64>(value.toDouble()) : 0;
}

} // namespace

QList<ChartBucket> ViewTrend::buckets(const QJsonObject &period, const QJsonArray &timeline)
{
    const QJsonValue daysValue = period.value(QStringLiteral("days"));
    const int days = std::clamp(daysValue.isDouble() ? nestova::wholeNumber<int>(daysValue.toDouble()) : 30, 1, 90);
    const QJsonValue from = period.value(QStringLiteral("from"));
    // Midnight UTC as the start makes each later addDays() step land on a whole day, with no
    // daylight saving shift.
    const std::optional<QDateTime> read = readIsoTime((from.isString() ? from.toString() : QString()) + QStringLiteral("T00:00:00Z"));
    if (!read || !read->isValid())
        return {};
    const QDateTime start = read->toUTC();
    QHash<QString, qint64> views;
    for (const QJsonValue &entry : timeline) {
        const QJsonObject day = entry.toObject();
        const QJsonValue key = day.value(QStringLiteral("day"));
        // An entry without a text day goes under the empty key, which the ten-character lookups
        // below never ask for.
        views.insert(key.isString() ? key.toString() : QString(), wholeNumber(day.value(QStringLiteral("views"))));
    }
    // Rounds up, so the bars never exceed fourteen: 30 days give 43 / 14 = 3 days a bar and ten
    // bars; 90 days give 7 and thirteen bars, the last covering 6 days. As days is at least 1, the
    // size is too, and the loop always advances.
    const int size = (days + 13) / 14;
    QList<ChartBucket> buckets;
    for (int d = 0; d < days; d += size) {
        const int end = std::min(d + size, days);
        ChartBucket bucket{start.addDays(d).date(), start.addDays(end - 1).date(), 0};
        // The timeline's keys must read like "2024-01-05" to be found; a day without an entry adds
        // 0.
        for (int i = d; i < end; ++i)
            bucket.views += views.value(start.addDays(i).toString(Qt::ISODate).left(10));
        buckets.append(bucket);
    }
    return buckets;
}

QString ViewTrend::dayText(const QDate &day)
{
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Needs a valid date: month() is 0 for an invalid one, which would index before the table.
    return QString::fromLatin1(months[day.month() - 1]) + QLatin1Char(' ') + QString::number(day.day());
}

int ViewTrend::barHeight(qint64 views, qint64 max)
{
    if (max <= 0)
        return kMinBar;
    // With a largest bucket of 1000, 500 views give 60 px, and 1 view rounds to 0 and is raised to
    // 2 px so that it stays visible.
    return std::max(kMinBar, int(std::lround(double(views) / double(max) * kStripHeight)));
}

ViewTrend::ViewTrend(const QJsonObject &period, const QJsonArray &timeline, QWidget *parent)
    : QWidget(parent), m_buckets(buckets(period, timeline))
{
    setObjectName(QStringLiteral("viewTrend"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    qint64 max = 0;
    for (const ChartBucket &bucket : std::as_const(m_buckets))
        max = std::max(max, bucket.views);
    // Also true when there are no buckets at all, so first() and last() below always have an
    // element.
    if (max == 0) {
        m_empty = new QLabel(kEmptyText, this);
        m_empty->setObjectName(QStringLiteral("viewTrendEmpty"));
        m_empty->setWordWrap(true);
        m_empty->setProperty("textStyle", "muted");
        column->addWidget(m_empty);
        return;
    }
    auto *strip = new QHBoxLayout;
    strip->setSpacing(0);
    for (const ChartBucket &bucket : std::as_const(m_buckets)) {
        // A bucket without views still gets the minimum height, so the colour is what tells it
        // from a very small count.
        auto *bar = new TrendBar(barHeight(bucket.views, max), bucket.views > 0, this);
        bar->setToolTip(dayText(bucket.from) + QStringLiteral(" – ") + dayText(bucket.to) + QStringLiteral(": ") +
                        countedText(bucket.views, QStringLiteral("view"), QStringLiteral("views")));
        bar->setAccessibleName(dayText(bucket.from) + QStringLiteral(" to ") + dayText(bucket.to) + QStringLiteral(", ") +
                               countedText(bucket.views, QStringLiteral("view"), QStringLiteral("views")));
        strip->addWidget(bar, 1);
        m_bars.append(bar);
    }
    column->addLayout(strip);
    auto *ends = new QHBoxLayout;
    auto *first = new QLabel(dayText(m_buckets.first().from), this);
    auto *last = new QLabel(dayText(m_buckets.last().to), this);
    first->setProperty("textStyle", "muted");
    last->setProperty("textStyle", "muted");
    ends->addWidget(first);
    ends->addStretch(1);
    ends->addWidget(last);
    column->addLayout(ends);
}

} // namespace nestova
