/*
 * Shows a picture by its address, fetched through a content cache and decoded off the UI thread at
 * the view's size. setUrl(), setFit() and resizeEvent() mark m_pending, and request() does the
 * work once the view is visible, with showEvent() catching up for hidden views. Each request takes
 * a ticket from m_generation, so an answer overtaken by a newer one is dropped. Painting prefers
 * m_image whatever the state, which keeps the old picture up during a reload.
 */
#include "app/widgets/network_image.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QUrl>

#include "app/config/campus_palette.h"
#include "app/services/utility/remote_content_cache.h"
#include "app/widgets/decoded_image_cache.h"
#include "app/utils/failure_details.h"
#include "app/utils/image_decoder.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"

namespace nestova {

namespace {

// The biggest picture decoded for any view, whatever its size (a guard against huge headers).
constexpr int kMaxSide = 4096;

// Fetches, then decodes, and hands the result to `done`. An exception leaves the image null, which
// `done` treats as failure; if the view is gone, `done` is not called.
QCoro::Task<> loadInto(QPointer<NetworkImage> view, std::shared_ptr<RemoteContentCache> cache, QUrl url,
                       QSize target, NetworkImage::Fit fit, std::function<void(QImage)> done)
{
    QImage decoded;
    try {
        auto fetching = cache->fetch(url);
        const QByteArray bytes = co_await std::move(fetching);
        if (!view)
            co_return;
        auto decoding = ImageDecoder::decodeOffThread(bytes, target, fit == NetworkImage::Fit::Cover ? ImageFit::Crop : ImageFit::Contain);
        decoded = co_await std::move(decoding);
    } catch (const std::exception &e) {
        qCInfo(lcUi).noquote() << "a picture could not be loaded:" << chatFailureDetails(e);
    }
    if (view)
        done(std::move(decoded));
}

} // namespace

NetworkImage::NetworkImage(QWidget *parent, std::shared_ptr<RemoteContentCache> cache)
    : QWidget(parent), m_cache(cache ? std::move(cache) : RemoteContentCache::shared())
{
}

NetworkImage::~NetworkImage() = default;

QSize NetworkImage::sizeHint() const
{
    return QSize(52, 52);
}

void NetworkImage::setUrl(const QString &url)
{
    // A failed address is not retried by setting it again; another one, such as an empty one, must
    // come between. An empty address on an empty view passes this test and still emits settled().
    if (url == m_url && m_state != State::Empty)
        return;
    m_url = url;
    m_generation.next(); // the answer for the old address is dropped
    if (m_url.isEmpty()) {
        m_image = QImage();
        m_state = State::Empty;
        m_pending = false;
        update();
        Q_EMIT settled();
        return;
    }
    m_state = State::Loading; // the old picture, if any, stays until the new one is decoded
    m_pending = true;
    if (isVisible())
        request();
}

void NetworkImage::setFit(Fit fit)
{
    if (fit == m_fit)
        return;
    m_fit = fit;
    if (!m_url.isEmpty()) {
        // A Cover decode has its overflow cropped away, so a changed fit needs a new decode, not
        // just a repaint.
        m_pending = true;
        if (isVisible())
            request();
    }
}

void NetworkImage::setCornerRadius(int radius)
{
    m_radius = radius;
    update();
}

void NetworkImage::setPlaceholderIcon(const QString &name)
{
    m_placeholderIcon = name;
    update();
}

void NetworkImage::setFailureIcon(const QString &name)
{
    m_failureIcon = name;
    update();
}

QString NetworkImage::shownIcon() const
{
    if (!m_image.isNull())
        return {};
    if (m_state == State::Failed)
        return m_failureIcon;
    return m_placeholderIcon;
}

QSize NetworkImage::targetSize() const
{
    // A view not laid out yet may have no size; the lower bound keeps the target from being empty,
    // so 0x0 at ratio 2 asks for 2x2.
    const QSize side = size().boundedTo(QSize(kMaxSide, kMaxSide)).expandedTo(QSize(1, 1));
    return side * devicePixelRatioF();
}

void NetworkImage::request()
{
    // showEvent() calls this on each show; without the flag, a picture already shown would be
    // loaded again.
    if (!m_pending || m_url.isEmpty())
        return;
    m_pending = false;
    // Taken before the lookup below, so that a picture found there also outdates a load still
    // running.
    const quint64 ticket = m_generation.next();
    const QSize target = targetSize();
    // The lookup carries the address and size but no fit, so Cover views stay out of it.
    if (m_decoded && m_fit == Fit::Contain) {
        if (QImage kept = m_decoded->find(m_url, target); !kept.isNull()) {
            m_image = std::move(kept);
            m_decodedFor = target;
            m_state = State::Shown;
            update();
            Q_EMIT settled();
            return;
        }
    }
    QPointer<NetworkImage> self(this);
    // Carries the target of this request, since the view may have been resized by the time the
    // answer comes.
    startDetached(loadInto(self, m_cache, QUrl(m_url), target, m_fit, [self, ticket, target](QImage decoded) {
        if (!self || !self->m_generation.isCurrent(ticket))
            return;
        if (decoded.isNull()) {
            // The old picture must go, or shownIcon() would stay empty and the failure icon would
            // never appear.
            self->m_image = QImage();
            self->m_state = State::Failed;
        } else {
            self->m_image = std::move(decoded);
            // Records the size asked for, not the image's own. A 100x100 picture decoded for
            // 400x400 is not loaded again until the view outgrows 400.
            self->m_decodedFor = target;
            self->m_state = State::Shown;
        }
        self->update();
        Q_EMIT self->settled();
    }));
}

QImage NetworkImage::decode(const QByteArray &bytes, QSize target, Fit fit)
{
    return ImageDecoder::decode(bytes, target, fit == Fit::Cover ? ImageFit::Crop : ImageFit::Contain);
}

void NetworkImage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    request();
}

void NetworkImage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A picture decoded for a smaller view is decoded again at the new size; the old one stays
    // meanwhile.
    if (!m_image.isNull() && !m_url.isEmpty()) {
        const QSize target = targetSize();
        // Growth on either side is enough; a view that shrinks keeps its picture, and painting
        // scales it down.
        if (target.width() > m_decodedFor.width() || target.height() > m_decodedFor.height()) {
            m_pending = true;
            if (isVisible())
                request();
        }
    }
}

void NetworkImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.setClipPath(clip);
    const CampusPalette palette = CampusPalette::of(this);
    if (!m_image.isNull()) {
        // Goes to logical pixels, then scales to the view. An 800x400 image at ratio 2 in a
        // 200x200 view is drawn 400x200 at x = -100 for Cover, with the clip cutting the sides,
        // and 200x100 at y = 50 for Contain.
        QSizeF drawn = QSizeF(m_image.size()) / devicePixelRatioF();
        if (m_fit == Fit::Cover)
            drawn = drawn.scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
        else
            drawn = drawn.scaled(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn);
        painter.drawImage(target, m_image);
        return;
    }
    painter.fillPath(clip, QColor::fromRgba(palette.brokenImageTile()));
    // Half the shorter side, so 52x52 gives a 26 pixel icon; at least 1 because a font size must
    // be positive.
    const int side = qMax(1, qMin(width(), height()) / 2);
    painter.setFont(AppFonts::iconFont(side));
    painter.setPen(QColor::fromRgba(palette.brokenImageIcon()));
    painter.drawText(rect(), Qt::AlignCenter, AppFonts::iconGlyph(shownIcon()));
}

} // namespace nestova
