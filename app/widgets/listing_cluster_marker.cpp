/*
 * Draws a map cluster as a pill-shaped button whose text, tooltip and accessible name come from
 * the cluster's label. Painting goes through a cached picture: paintEvent() builds a key from
 * size, pixel ratio, text, button state and theme colours, and calls paintMarker() only when there
 * is no picture or the key has changed. setCluster() swaps the cluster in place and asks for a new
 * layout only if the label changed.
 */
#include "app/widgets/listing_cluster_marker.h"

#include <QPixmap>
#include <QtMath>

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

constexpr int kElevation = 2;

QFont markerFont(const QWidget *widget)
{
    QFont font = widget->font();
    font.setWeight(QFont::DemiBold);
    font.setPixelSize(14);
    return font;
}

} // namespace

ListingClusterMarker::ListingClusterMarker(ListingMapCluster cluster, std::function<void()> onTap, QWidget *parent)
    : QAbstractButton(parent), m_cluster(std::move(cluster))
{
    setText(m_cluster.label());
    setToolTip(m_cluster.label());
    setAccessibleName(m_cluster.label());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
}

// Reads the old cluster before replacing it, as wasGroup needs it. The same label can still go
// from a group to a single place, which changes the colours but not the size, so a repaint is
// enough there. With neither changed, nothing is redrawn.
void ListingClusterMarker::setCluster(ListingMapCluster cluster)
{
    const bool group = cluster.pins().size() > 1;
    const bool wasGroup = m_cluster.pins().size() > 1;
    m_cluster = std::move(cluster);
    const QString label = m_cluster.label();
    if (label != text()) {
        setText(label);
        setToolTip(label);
        setAccessibleName(label);
        updateGeometry();
    } else if (group != wasGroup) {
        update();
    }
}

QSize ListingClusterMarker::sizeHint() const
{
    // Rounded up: the drawn text is cut with an ellipsis when it needs a fraction of a pixel more.
    const int textWidth = qCeil(QFontMetricsF(markerFont(this)).horizontalAdvance(text()));
    // A text 20.3 px wide counts as 21, and 21 + 24 = 45 is raised to 56. With the shadow's room
    // on each side the hint is 60 by 48.
    const int width = std::clamp(textWidth + 2 * kPadding, kMinWidth, kMaxWidth);
    return QSize(width + 2 * kElevation, kHeight + 2 * kElevation);
}

void ListingClusterMarker::paintEvent(QPaintEvent *)
{
    // A map moves its markers every frame while it pans: each is drawn once into a picture and
    // the picture is put on the screen until what it shows changes.
    const MaterialTheme theme = ThemeScope::of(this);
    const bool group = m_cluster.pins().size() > 1;
    const qreal ratio = devicePixelRatioF();
    const QString key = QStringLiteral("%1x%2@%3|%4|%5|%6%7%8|%9,%10,%11,%12")
                            .arg(width())
                            .arg(height())
                            .arg(ratio)
                            .arg(text())
                            .arg(int(group))
                            .arg(int(isDown()))
                            .arg(int(underMouse()))
                            .arg(int(hasFocus()))
                            .arg(theme.scheme.primary)
                            .arg(theme.scheme.surface)
                            .arg(theme.scheme.onPrimary)
                            .arg(theme.scheme.shadow);
    if (key != m_pictureKey || m_picture.isNull()) {
        // At a ratio of 1.5, a 60 by 48 marker gets 90 by 72 pixels. The ratio set on the picture
        // lets paintMarker() keep drawing in widget units.
        m_picture = QPixmap(QSize(qCeil(width() * ratio), qCeil(height() * ratio)));
        m_picture.setDevicePixelRatio(ratio);
        m_picture.fill(Qt::transparent);
        QPainter picture(&m_picture);
        paintMarker(picture, theme, group);
        m_pictureKey = key;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}

void ListingClusterMarker::paintMarker(QPainter &painter, const MaterialTheme &theme, bool group)
{
    const QColor primary = QColor::fromRgba(theme.scheme.primary);
    const QColor fill = group ? primary : QColor::fromRgba(theme.scheme.surface);
    const QColor ink = group ? QColor::fromRgba(theme.scheme.onPrimary) : primary;

    painter.setRenderHint(QPainter::Antialiasing);
    // The pill sits one pixel above centre: in a height of 48 it spans 1 to 45, which leaves 3 px
    // below for the shadow, whose lowest layer ends at 47.
    const QRectF body = QRectF(rect()).adjusted(kElevation, kElevation - 1, -kElevation, -kElevation - 1);
    const qreal radius = body.height() / 2;

    // A soft shadow under the pill: its elevation.
    QColor shadow = QColor::fromRgba(theme.scheme.shadow);
    // The lower, wider layer is drawn first, and the shadow is darker where the two overlap.
    for (int step = kElevation; step >= 1; --step) {
        shadow.setAlphaF(0.10);
        QPainterPath path;
        path.addRoundedRect(body.translated(0, step).adjusted(-step / 2.0, 0, step / 2.0, 0), radius, radius);
        painter.fillPath(path, shadow);
    }

    QPainterPath pill;
    // Half a pixel in, the 1 px outline stays inside the body instead of straddling its edge.
    pill.addRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(pill, fill);
    painter.setPen(QPen(primary, 1));
    painter.drawPath(pill);
    if (isDown() || underMouse() || hasFocus()) {
        QColor overlay = ink;
        overlay.setAlphaF(isDown() ? 0.16 : 0.08);
        painter.fillPath(pill, overlay);
    }

    painter.setFont(markerFont(this));
    painter.setPen(ink);
    const QRectF textArea = body.adjusted(kPadding, 0, -kPadding, 0);
    // The widest pill leaves 200 - 24 = 176 px for the text.
    const QString shown = QFontMetrics(painter.font()).elidedText(text(), Qt::ElideRight, int(textArea.width()));
    painter.drawText(textArea, Qt::AlignCenter | Qt::TextSingleLine, shown);
}

} // namespace nestova
