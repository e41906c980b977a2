/*
 * Shows one figure as a rounded card with an icon, a value and a label stacked in a column. The
 * constructor turns the JSON value into text through figureText, for the value label and for the
 * accessible name, and the getters later read the labels back. Painting covers only the card
 * behind those child labels and takes its colours from the theme at that moment.
 */
#include "app/screens/user/metric_card.h"

#include <QJsonDocument>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

QString MetricCard::figureText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        if (std::isfinite(number) && number == std::floor(number) && std::abs(number) < 1e15)
            return QString::number(qint64(number));
        return QString::number(number, 'g', 15);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
        // Null and undefined end up here.
        return QStringLiteral("0");
    }
}

MetricCard::MetricCard(const QString &label, const QJsonValue &value, const QString &icon, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("metricCard"));
    setAccessibleName(label + QStringLiteral(": ") + figureText(value));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(6);
    auto *iconLabel = new QLabel(this);
    ThemeFollower::follow(iconLabel, [iconLabel, icon](const MaterialTheme &theme) {
        iconLabel->setPixmap(AppFonts::icon(icon, QColor::fromRgba(theme.scheme.primary), 22).pixmap(22, 22));
    });
    column->addWidget(iconLabel);
    m_value = new QLabel(figureText(value), this);
    m_value->setObjectName(QStringLiteral("metricValue"));
    // Plain text keeps QLabel from reading markup in the value as rich text.
    m_value->setTextFormat(Qt::PlainText);
    QFont big = m_value->font();
    big.setPixelSize(24);
    big.setBold(true);
    m_value->setFont(big);
    column->addWidget(m_value);
    m_label = new QLabel(label, this);
    m_label->setObjectName(QStringLiteral("metricLabel"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setProperty("textStyle", "muted");
    column->addWidget(m_label);
}

QString MetricCard::valueText() const
{
    return m_value->text();
}

QString MetricCard::label() const
{
    return m_label->text();
}

void MetricCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const MaterialTheme &theme = ThemeScope::of(this);
    painter.setPen(QPen(QColor::fromRgba(theme.scheme.outlineVariant), 1));
    painter.setBrush(QColor::fromRgba(theme.scheme.surfaceContainerLow));
    // A 1 px line centred on half coordinates fills whole pixels, so the border stays sharp and
    // inside the widget: 100 px of width are outlined from 0.5 to 99.5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

} // namespace nestova
