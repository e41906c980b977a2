/*
 * Shows a picture that fills the widget, or paints a placeholder in its place. A child
 * NetworkImage draws the picture, while this widget paints only when that child is hidden. Changes
 * of address and the image's settled signal both go through sync, which picks one of the two.
 */
#include "app/widgets/market_photo.h"

#include <QPainter>
#include <QPainterPath>

#include "app/config/campus_palette.h"
#include "app/widgets/network_image.h"
#include "engine/app_fonts.h"

namespace nestova {

namespace {

constexpr int kPlaceholderIcon = 48;
const QColor kPlaceholderPurple(0x4A, 0x14, 0x8C); // the same deep purple in every theme

} // namespace

MarketPhoto::MarketPhoto(const QString &url, QWidget *parent) : QWidget(parent), m_image(new NetworkImage(this))
{
    setObjectName(QStringLiteral("marketPhoto"));
    m_image->setFit(NetworkImage::Fit::Cover);
    // A failure is known only once the load has ended, so the choice is made again then.
    connect(m_image, &NetworkImage::settled, this, [this] { sync(); });
    setUrl(url);
}

void MarketPhoto::setUrl(const QString &url)
{
    m_url = url;
    m_image->setUrl(url);
    sync();
}

void MarketPhoto::setCornerRadius(int radius)
{
    m_radius = radius;
    // Both the picture and the painted placeholder use the radius, so their corners match.
    m_image->setCornerRadius(radius);
    update();
}

bool MarketPhoto::showsPlaceholder() const
{
    // A picture that is still loading is not a failure, so no placeholder flashes up before it.
    return m_url.isEmpty() || m_image->state() == NetworkImage::State::Failed;
}

void MarketPhoto::sync()
{
    m_image->setVisible(!showsPlaceholder());
    update();
}

void MarketPhoto::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout manages the image, so it has to be sized by hand.
    m_image->setGeometry(rect());
}

void MarketPhoto::paintEvent(QPaintEvent *)
{
    if (!showsPlaceholder())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.fillPath(shape, QColor::fromRgba(CampusPalette::of(this).chrome()));
    const QIcon icon = AppFonts::icon(QStringLiteral("shopping_bag"), kPlaceholderPurple, kPlaceholderIcon);
    const QRect box(QPoint(0, 0), QSize(kPlaceholderIcon, kPlaceholderIcon));
    // Centres the icon: in a 200 by 200 widget the centre is (99, 99) and the box's is (23, 23),
    // which puts the corner at (76, 76) with 76 pixels left on each side.
    icon.paint(&painter, QRect(rect().center() - box.center(), box.size()));
}

} // namespace nestova
