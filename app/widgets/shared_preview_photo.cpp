/*
 * Shows one photo, taken either from a loader coroutine whose bytes are decoded off the thread, or
 * from a child NetworkImage when there is no loader. Construction and changed inputs lead to
 * start(), which takes a new ticket from m_generation; a load whose ticket is no longer current
 * ends without touching the widget. Results pass through setState(), which drives the placeholder,
 * the settled signal and the repaint. paintEvent() draws only the icon or the decoded image, as
 * the pulse and the network view are children that paint themselves.
 */
#include "app/widgets/shared_preview_photo.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "app/utils/image_decoder.h"
#include "app/widgets/skeleton_block.h"
#include "app/widgets/skeleton_pulse.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

constexpr int kDecodeSide = 720;

} // namespace

SharedPreviewPhoto::SharedPreviewPhoto(QString address, QString fallbackIcon, SharedPhotoLoader loader,
                                       NetworkImage::Fit fit, QWidget *parent)
    : QWidget(parent), m_address(std::move(address)), m_fallbackIcon(std::move(fallbackIcon)),
      m_loader(std::move(loader)), m_fit(fit)
{
    setObjectName(QStringLiteral("sharedPreviewPhoto"));
    // Must exist before start(), which shows or hides it on both of its paths.
    m_pulse = new SkeletonPulse(new SkeletonBlock(std::nullopt, SkeletonBlock::kFillHeight, 0), this);
    start();
}

void SharedPreviewPhoto::setInputs(QString address, SharedPhotoLoader loader)
{
    // Two std::function values cannot be compared, so only the presence of a loader counts. A
    // different loader for the same address is stored but not called until the next start().
    const bool reload = address != m_address || bool(loader) != bool(m_loader);
    m_address = std::move(address);
    m_loader = std::move(loader);
    if (reload)
        start();
}

void SharedPreviewPhoto::start()
{
    const quint64 ticket = m_generation.next();
    if (m_loader) {
        delete m_network;
        m_network = nullptr;
        setState(State::Loading);
        ++m_loads;
        startDetached(loadBytes(m_address, m_loader, ticket));
        return;
    }
    // Drops what an earlier loader left, since the network view now does the drawing.
    m_image = QImage();
    m_scaled = QPixmap();
    if (!m_network) {
        m_network = new NetworkImage(this);
        m_network->setGeometry(rect());
        // Connected once, when the view is created; later addresses reuse the view and this
        // handler.
        connect(m_network, &NetworkImage::settled, this, [this] {
            if (!m_network)
                return;
            m_pulse->hide();
            if (m_network->state() == NetworkImage::State::Failed) {
                m_network->hide();
                setState(State::Fallback);
            } else {
                m_network->show();
                setState(State::Network);
            }
        });
    }
    m_network->setFit(m_fit);
    m_network->setFailureIcon(m_fallbackIcon);
    m_network->setPlaceholderIcon(m_fallbackIcon);
    m_network->show();
    // Set directly: setState() would hide the pulse and emit settled before the photo has come.
    m_state = State::Network;
    m_pulse->show();
    m_pulse->raise();
    m_network->setUrl(m_address);
}

QCoro::Task<> SharedPreviewPhoto::loadBytes(QString address, SharedPhotoLoader loader, quint64 generation)
{
    // The widget may be deleted during either co_await, so no member may be touched after one
    // until this pointer is checked. Address and loader are taken by value, so setInputs() cannot
    // change them under a running load.
    QPointer self(this);
    QByteArray bytes;
    bool failed = false;
    try {
        bytes = co_await loader(address);
    } catch (...) {
        // A cancellation passes on to the caller; every other failure ends in the fallback icon.
        rethrowIfCancelled(std::current_exception());
        failed = true;
    }
    if (!self || !m_generation.isCurrent(generation))
        co_return;
    QImage image;
    if (!failed) {
        // Decoded at the card's size (at least a preview's usual one, as the card may not be laid
        // out yet), never at the photo's own.
        const QSize target = (QSizeF(size()) * devicePixelRatioF()).toSize().expandedTo(QSize(kDecodeSide, kDecodeSide));
        // A 400x200 card at ratio 2 gives 800x400, which becomes 800x720.
        auto decoding = ImageDecoder::decodeOffThread(bytes, target, ImageFit::Cover);
        image = co_await std::move(decoding);
        // Decoding is a second wait, in which the widget may have gone or a newer load begun.
        if (!self || !m_generation.isCurrent(generation))
            co_return;
    }
    if (image.isNull()) {
        setState(State::Fallback);
        co_return;
    }
    m_image = image;
    m_scaled = QPixmap();
    setState(State::Shown);
}

void SharedPreviewPhoto::setState(State state)
{
    m_state = state;
    m_pulse->setVisible(state == State::Loading);
    if (state != State::Loading)
        Q_EMIT settled();
    update();
}

void SharedPreviewPhoto::setTopCornerRadius(int radius)
{
    m_topRadius = radius;
    update();
}

void SharedPreviewPhoto::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_pulse->setGeometry(rect());
    if (m_network)
        m_network->setGeometry(rect());
    m_scaled = QPixmap();
}

void SharedPreviewPhoto::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Clips to a shape with square bottom corners. Angles run counter-clockwise from three
    // o'clock, so each -90 sweep turns clockwise: 180 to 90 on the left, 90 to 0 on the right.
    if (m_topRadius > 0) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        const QRectF r(rect());
        const double d = 2.0 * m_topRadius;
        clip.moveTo(r.bottomLeft());
        clip.lineTo(r.left(), r.top() + m_topRadius);
        clip.arcTo(QRectF(r.left(), r.top(), d, d), 180, -90);
        clip.lineTo(r.right() - m_topRadius, r.top());
        clip.arcTo(QRectF(r.right() - d, r.top(), d, d), 90, -90);
        clip.lineTo(r.bottomRight());
        clip.closeSubpath();
        painter.setClipPath(clip);
    }
    const ColorScheme scheme = ThemeScope::of(this).scheme;
    if (m_state == State::Fallback) {
        painter.fillRect(rect(), QColor::fromRgba(scheme.surfaceContainerHigh));
        // Keeps 8 px free on the shorter side: a 100x30 area gets a 22 px icon, and a side of 8 px
        // or less gets none.
        const int size = std::min(32, std::min(width(), height()) - 8);
        if (size > 0) {
            const QPixmap icon = AppFonts::icon(m_fallbackIcon, QColor::fromRgba(scheme.primary), size).pixmap(size, size);
            painter.drawPixmap((width() - size) / 2, (height() - size) / 2, icon);
        }
        return;
    }
    if (m_state != State::Shown || m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    const qreal ratio = devicePixelRatioF();
    const QSize target = (QSizeF(size()) * ratio).toSize();
    // Compared in device pixels, so a move to a screen with another ratio also rebuilds the cached
    // pixmap.
    if (m_scaled.isNull() || m_scaled.size() != target) {
        const Qt::AspectRatioMode mode =
            m_fit == NetworkImage::Fit::Cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio;
        const QImage scaled = m_image.scaled(target, mode, Qt::SmoothTransformation);
        QImage canvas(target, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(m_fit == NetworkImage::Fit::Cover ? Qt::transparent : QColor::fromRgba(scheme.surfaceContainerLow));
        QPainter p(&canvas);
        // Centres the image. For a 400x300 photo on 200x200, Cover scales to 267x200 and draws at
        // x = -33, cropping the sides; otherwise it becomes 200x150 at y = 25, with bands of the
        // fill colour.
        p.drawImage((target.width() - scaled.width()) / 2, (target.height() - scaled.height()) / 2, scaled);
        p.end();
        m_scaled = QPixmap::fromImage(canvas);
        m_scaled.setDevicePixelRatio(ratio);
    }
    painter.drawPixmap(0, 0, m_scaled);
}

} // namespace nestova
