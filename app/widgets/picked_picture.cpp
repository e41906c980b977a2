#include "app/widgets/picked_picture.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>

#include "engine/app_fonts.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

constexpr int kBoxRadius = 20;
constexpr int kBrokenIconSize = 40;

} // namespace

PickedPicture::PickedPicture(const QByteArray &bytes, bool circle, QWidget *parent)
    : QWidget(parent), m_image(QImage::fromData(bytes)), m_circle(circle)
{
}

void PickedPicture::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    if (m_circle)
        clip.addEllipse(rect());
    else
        clip.addRoundedRect(rect(), kBoxRadius, kBoxRadius);
    painter.setClipPath(clip);
    const MaterialTheme &theme = ThemeScope::of(this);
    if (m_image.isNull()) {
        painter.fillRect(rect(), QColor::fromRgba(theme.scheme.surfaceContainerHighest));
        const QIcon icon =
            AppFonts::icon(QStringLiteral("broken_image"), QColor::fromRgba(theme.scheme.onSurfaceVariant), kBrokenIconSize);
        const QPoint corner = rect().center() - QPoint(kBrokenIconSize / 2, kBrokenIconSize / 2);
        icon.paint(&painter, QRect(corner, QSize(kBrokenIconSize, kBrokenIconSize)));
        return;
    }
    const QSize target = m_image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
    painter.drawImage(QRect(QPoint((width() - target.width()) / 2, (height() - target.height()) / 2), target), m_image);
}

} // namespace nestova
