/*
 * Paints a gradient in a circle, a rounded box or a plain rectangle, and draws an icon on it when
 * there is no picture address. With an address, a photo widget covers the same area and brings its
 * own fallback icon. The radius setters pass their value to both, so that the photo and the
 * gradient behind it keep the same outline.
 */
#include "app/widgets/campus_picture.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "app/widgets/cached_profile_photo.h"
#include "engine/app_fonts.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

// The lighter end of the picture's gradient.
constexpr QRgb kCampusPictureViolet = 0xFF9A8CFF;

} // namespace

CampusPicture::CampusPicture(QString pictureUrl, qreal size, bool circular, QWidget *parent)
    : QWidget(parent), m_url(std::move(pictureUrl)), m_size(size), m_circular(circular)
{
    // A circle is fixed in both directions; a cover fixes only its height and takes the width its
    // layout gives.
    if (m_circular)
        setFixedSize(int(std::round(size)), int(std::round(size)));
    else {
        setFixedHeight(int(std::round(size)));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    if (!m_url.isEmpty()) {
        auto *fallback = new QLabel;
        fallback->setAlignment(Qt::AlignCenter);
        fallback->setPixmap(AppFonts::icon(iconName(), Qt::white, 40).pixmap(40, 40));
        fallback->setAttribute(Qt::WA_TranslucentBackground);
        m_photo = new CachedProfilePhoto(m_url, CachedProfilePhoto::Fit::Cover, fallback, nullptr, this);
        m_photo->setCircular(m_circular);
        m_photo->setGeometry(rect());
    }
}

CachedProfilePhoto *CampusPicture::photo() const
{
    return m_photo;
}

QString CampusPicture::iconName() const
{
    return m_circular ? QStringLiteral("campaign") : QStringLiteral("event");
}

// With an address this matches the 40 pixel fallback icon of the photo. Without one, a circle
// scales its icon, so a size of 60 gives 27, and a cover uses 54.
int CampusPicture::iconSize() const
{
    if (!m_url.isEmpty())
        return 40;
    return m_circular ? int(std::round(m_size * 0.45)) : 54;
}

void CampusPicture::setTopRadius(qreal radius)
{
    m_radius = radius;
    m_topCornersOnly = true;
    if (m_photo)
        m_photo->setCornerRadius(radius, true);
    update();
}

void CampusPicture::setCornerRadius(qreal radius)
{
    m_radius = radius;
    m_topCornersOnly = false;
    if (m_photo)
        m_photo->setCornerRadius(radius);
    update();
}

QSize CampusPicture::sizeHint() const
{
    // The double width is just a preference for covers: a size of 150 suggests 300 by 150, and the
    // expanding policy lets the layout widen it.
    const int side = int(std::round(m_size));
    return m_circular ? QSize(side, side) : QSize(side * 2, side);
}

void CampusPicture::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The photo is not in a layout, so it must be resized by hand to keep covering the widget.
    if (m_photo)
        m_photo->setGeometry(rect());
}

void CampusPicture::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    if (m_circular)
        shape.addEllipse(QRectF(rect()));
    else if (m_radius > 0) {
        const QRectF box(rect());
        shape.addRoundedRect(box, m_radius, m_radius);
        // Adding a square-cornered lower half fills the bottom corners back in. In a box 200 high
        // the rectangle starts at 100, leaving just the top corners rounded.
        if (m_topCornersOnly) {
            QPainterPath bottom;
            bottom.addRect(box.adjusted(0, box.height() / 2, 0, 0));
            shape = shape.united(bottom);
        }
    } else
        shape.addRect(QRectF(rect()));
    QLinearGradient gradient(rect().bottomLeft(), rect().topRight());
    gradient.setColorAt(0, QColor::fromRgba(ThemeScope::of(this).scheme.primary));
    gradient.setColorAt(1, QColor::fromRgba(kCampusPictureViolet));
    painter.fillPath(shape, gradient);
    if (m_url.isEmpty()) {
        const int icon = iconSize();
        painter.setFont(AppFonts::iconFont(icon));
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, AppFonts::iconGlyph(iconName()));
    }
}

} // namespace nestova
