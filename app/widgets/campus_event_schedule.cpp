/*
 * Stacks two icon-and-date lines and paints a rounded block behind them. The constructor formats
 * both dates once and keeps the date labels for the accessors. The background colour is looked up
 * at paint time.
 */
#include "app/widgets/campus_event_schedule.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/utils/campus_date.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

// The fixed violet of the schedule's labels and icons.
constexpr QRgb kScheduleViolet = 0xFF6C5CE7;

// Builds one line: the icon at the top left, and beside it a small caption over the date. The line
// is returned without a parent and is owned once the caller adds it to a layout. The date label is
// handed out through dateOut, which must not be null.
QWidget *scheduleLine(const QString &icon, const QString &label, const QString &date, QLabel **dateOut)
{
    auto *line = new QWidget;
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto *glyph = new QLabel;
    glyph->setPixmap(AppFonts::icon(icon, QColor::fromRgba(kScheduleViolet), 19).pixmap(19, 19));
    row->addWidget(glyph, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    auto *caption = new QLabel(label);
    caption->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 11px; font-weight: 600; }")
                               .arg(ThemeStyle::css(kScheduleViolet)));
    auto *value = new QLabel(date);
    value->setStyleSheet(QStringLiteral("QLabel { font-weight: 600; }"));
    column->addWidget(caption);
    column->addWidget(value);
    row->addLayout(column, 1);
    *dateOut = value;
    return line;
}

} // namespace

CampusEventSchedule::CampusEventSchedule(const QJsonValue &startsAt, const QJsonValue &endsAt, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    column->addWidget(scheduleLine(QStringLiteral("calendar_today"), QStringLiteral("Starts"), formatCampusDate(startsAt), &m_start));
    column->addWidget(scheduleLine(QStringLiteral("event_available"), QStringLiteral("Ends"), formatCampusDate(endsAt), &m_end));
}

// Fills only the rounded shape, so whatever lies behind the widget shows at the four corners. The
// colour is read on each paint, and a repaint is therefore enough to pick up a new theme.
void CampusEventSchedule::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 14, 14);
    painter.fillPath(shape, QColor::fromRgba(ThemeScope::of(this).scaffoldBackground));
}

} // namespace nestova
