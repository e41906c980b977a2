/*
 * Sets up a network image for stay photos and replaces its painting entirely. Each paint builds
 * one clip shape, then draws either the picture, scaled and cropped to that shape, or a flat
 * placeholder with an icon.
 */
#include "app/widgets/stay_photo.h"

#include <QPainter>
#include <QPainterPath>

#include "app/config/campus_palette.h"
#include "engine/app_fonts.h"

namespace nestova {

StayPhoto::StayPhoto(QWidget *parent, std::shared_ptr<RemoteContentCache> cache) : NetworkImage(parent, std::move(cache))
{
    setFit(Fit::Cover);
    setPlaceholderIcon(QStringLiteral("apartment"));
    setFailureIcon(QStringLiteral("apartment"));
}

void StayPhoto::setTopCornerRadius(int radius)
{
    // The radius is read only while painting, so a repaint is all it takes; 0 or less gives square
    // corners.
    m_topRadius = radius;
    update();
}

void StayPhoto::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    const QRectF area(rect());
    if (m_topRadius > 0) {
        const qreal r = m_topRadius;
        clip.moveTo(area.bottomLeft());
        clip.lineTo(area.left(), area.top() + r);
        // Angles run counter-clockwise from three o'clock, so this arc starts at the left edge
        // (180) and turns 90 degrees clockwise to the top.
        clip.arcTo(QRectF(area.left(), area.top(), 2 * r, 2 * r), 180, -90);
        clip.lineTo(area.right() - r, area.top());
        clip.arcTo(QRectF(area.right() - 2 * r, area.top(), 2 * r, 2 * r), 90, -90);
        clip.lineTo(area.bottomRight());
        clip.closeSubpath();
    } else {
        clip.addRect(area);
    }
    painter.setClipPath(clip);
    if (!showsPlaceholder()) {
        // The picture of the current address covers the area, centred.
        const QSizeF drawn = (QSizeF(image().size()) / devicePixelRatioF()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRectF(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn), image());
        return;
    }
    const CampusPalette palette = CampusPalette::of(this);
    painter.fillPath(clip, QColor::fromRgba(palette.stayPhotoPlaceholder()));
    painter.setFont(AppFonts::iconFont(kIconSize));
    painter.setPen(QColor::fromRgba(palette.stayPhotoIcon()));
    painter.drawText(rect(), Qt::AlignCenter, AppFonts::iconGlyph(QStringLiteral("apartment")));
}

} // namespace nestova
