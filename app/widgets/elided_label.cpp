#include "app/widgets/elided_label.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "app/utils/elided_text.h"

namespace nestova {

ElidedLabel::ElidedLabel(const QString &text, int maxLines, QWidget *parent)
    : QWidget(parent), m_text(text), m_maxLines(std::max(maxLines, 1))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text);
}

void ElidedLabel::setText(const QString &text)
{
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ElidedLabel::setMaxLines(int maxLines)
{
    m_maxLines = std::max(maxLines, 1);
    updateGeometry();
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void ElidedLabel::setTextColor(std::optional<QRgb> color)
{
    m_color = color;
    update();
}

QStringList ElidedLabel::displayedLines() const { return elidedLines(m_text, font(), width(), m_maxLines); }

bool ElidedLabel::isElided() const { return needsElision(m_text, font(), width(), m_maxLines); }

int ElidedLabel::textWidthAt(int width) const
{
    const QFontMetricsF metrics(font());
    double widest = 0;
    for (const QString &line : elidedLines(m_text, font(), width, m_maxLines))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return int(std::ceil(widest));
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // One line as wide as the text, or as many lines as the text's own breaks ask for.
    double widest = 0;
    const QStringList parts = m_text.split(QLatin1Char('\n'));
    for (const QString &part : parts)
        widest = std::max(widest, metrics.horizontalAdvance(part));
    const int lines = std::min<int>(m_maxLines, std::max<qsizetype>(parts.size(), 1));
    return QSize(int(std::ceil(widest)) + 1, int(std::ceil(lines * metrics.lineSpacing())));
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetricsF metrics(font());
    return QSize(int(std::ceil(metrics.horizontalAdvance(QStringLiteral("…")))), int(std::ceil(metrics.lineSpacing())));
}

int ElidedLabel::heightForWidth(int width) const
{
    const QFontMetricsF metrics(font());
    const qsizetype lines = std::max<qsizetype>(elidedLines(m_text, font(), width, m_maxLines).size(), 1);
    return int(std::ceil(lines * metrics.lineSpacing()));
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(m_color ? QColor::fromRgba(*m_color) : palette().color(QPalette::WindowText));
    const QFontMetricsF metrics(font());
    const QStringList lines = displayedLines();
    const double total = lines.size() * metrics.lineSpacing();
    double y = (m_alignment & Qt::AlignVCenter) ? (height() - total) / 2 : 0;
    for (const QString &line : lines) {
        const double w = metrics.horizontalAdvance(line);
        double x = 0;
        if (m_alignment & Qt::AlignHCenter)
            x = (width() - w) / 2;
        else if (m_alignment & Qt::AlignRight)
            x = width() - w;
        painter.drawText(QPointF(x, y + metrics.ascent()), line);
        y += metrics.lineSpacing();
    }
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

} // namespace nestova
