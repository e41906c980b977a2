/*
 * Turns raw picture bytes into a painted cover image. Showing the widget, or resizing it while
 * visible, requests a decode at the current size; the coroutine awaits the result and stores it
 * with its size before asking for a repaint. Tickets from a shared generation counter make a newer
 * request win over an older one still running. Painting works from the stored state alone.
 */
#include "app/widgets/picked_picture.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "app/utils/image_decoder.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

constexpr int kBoxRadius = 20;
constexpr int kBrokenIconSize = 40;

} // namespace

PickedPicture::PickedPicture(const QByteArray &bytes, bool circle, QWidget *parent)
    : QWidget(parent), m_bytes(bytes), m_circle(circle)
{
}

void PickedPicture::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    decodeForSize();
}

void PickedPicture::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (isVisible())
        decodeForSize();
}

void PickedPicture::decodeForSize()
{
    // The target is in device pixels and at least 1 by 1: a 100 by 80 widget at a ratio of 1.5
    // asks for 150 by 120.
    const QSize target = (QSizeF(size().expandedTo(QSize(1, 1))) * devicePixelRatioF()).toSize();
    if (m_settled && (m_image.isNull() || (target.width() <= m_decodedFor.width() && target.height() <= m_decodedFor.height())))
        return; // broken bytes stay broken; a picture decoded for a larger size serves a smaller one
    // The new ticket outdates a decode still running for an earlier size.
    startDetached(decodeShown(m_generation.next(), target));
}

QCoro::Task<> PickedPicture::decodeShown(quint64 ticket, QSize target)
{
    // The widget can be deleted during the await, so this guard is tested before members are
    // touched again.
    QPointer self(this);
    auto decoding = ImageDecoder::decodeOffThread(m_bytes, target, ImageFit::Cover);
    QImage image = co_await std::move(decoding);
    if (!self || !m_generation.isCurrent(ticket))
        co_return;
    m_image = std::move(image);
    // This keeps the requested size, not the image's own, because decodeForSize compares requests
    // with requests.
    m_decodedFor = target;
    m_settled = true;
    update();
    Q_EMIT decodeEnded();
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
    if (!m_settled)
        return; // the picture is on its way
    if (m_image.isNull()) {
        painter.fillRect(rect(), QColor::fromRgba(theme.scheme.surfaceContainerHighest));
        const QIcon icon =
            AppFonts::icon(QStringLiteral("broken_image"), QColor::fromRgba(theme.scheme.onSurfaceVariant), kBrokenIconSize);
        const QPoint corner = rect().center() - QPoint(kBrokenIconSize / 2, kBrokenIconSize / 2);
        icon.paint(&painter, QRect(corner, QSize(kBrokenIconSize, kBrokenIconSize)));
        return;
    }
    // Expanding makes the offset negative on the overflowing axis: a 200 by 100 image in a 100 by
    // 100 box is drawn at x = -50, and the clip cuts both sides.
    const QSize target = m_image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
    painter.drawImage(QRect(QPoint((width() - target.width()) / 2, (height() - target.height()) / 2), target), m_image);
}

} // namespace nestova
