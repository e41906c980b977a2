#include "app/widgets/cached_profile_photo.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <utility>

#include "app/config/campus_palette.h"
#include "app/utils/failure_details.h"
#include "app/utils/image_decoder.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"

namespace nestova {

namespace {

// The person outline, drawn from the icon font in the theme's muted colour.
class PersonOutline : public QWidget {
public:
    explicit PersonOutline(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const int side = qMax(1, qMin(width(), height()) * 2 / 3);
        painter.setFont(AppFonts::iconFont(side));
        painter.setPen(QColor::fromRgba(CampusPalette::of(this).muted()));
        painter.drawText(rect(), Qt::AlignCenter, AppFonts::iconGlyph(QStringLiteral("person_outline")));
    }
};

} // namespace

CachedProfilePhoto::CachedProfilePhoto(QString photoUrl, Fit fit, QWidget *fallback,
                                       std::shared_ptr<LocalCacheService> cache, QWidget *parent)
    : QWidget(parent), m_photoUrl(std::move(photoUrl)), m_fit(fit),
      m_fallback(fallback ? fallback : new PersonOutline(this)), m_cache(std::move(cache))
{
    m_fallback->setParent(this);
    m_fallback->setGeometry(rect());
    updateFallback();
}

CachedProfilePhoto::~CachedProfilePhoto() = default;

void CachedProfilePhoto::setSource(QString photoUrl, std::shared_ptr<LocalCacheService> cache)
{
    if (photoUrl == m_photoUrl && cache == m_cache)
        return;
    m_photoUrl = std::move(photoUrl);
    m_cache = std::move(cache);
    m_requested = false;
    m_bytes.clear();
    m_generation.next(); // the answer of the replaced request is dropped
    if (isVisible())
        request();
}

void CachedProfilePhoto::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_requested)
        request();
}

void CachedProfilePhoto::request()
{
    m_requested = true;
    const quint64 ticket = m_generation.next();
    m_bytes.clear();
    m_settling = false;
    if (m_photoUrl.isEmpty()) {
        showImage(QImage(), QSize());
        Q_EMIT settled();
        return;
    }
    ++m_requests;
    auto cache = m_cache ? m_cache : LocalCacheService::shared();
    startDetached(load(ticket, cache, m_photoUrl));
}

QSize CachedProfilePhoto::decodeTarget() const
{
    if (m_decodeTarget.isValid())
        return m_decodeTarget;
    return (QSizeF(size().expandedTo(QSize(1, 1))) * devicePixelRatioF()).toSize();
}

QCoro::Task<> CachedProfilePhoto::load(quint64 ticket, std::shared_ptr<LocalCacheService> cache, QString url)
{
    QPointer<CachedProfilePhoto> self(this);
    QByteArray bytes;
    try {
        auto pending = cache->profilePhoto(url);
        bytes = co_await std::move(pending);
    } catch (const std::exception &failure) {
        // No failure is shown: a missing, deleted or unreachable photo shows the fallback.
        qDebug("profile photo unavailable: %s", qUtf8Printable(chatFailureDetails(failure)));
    }
    if (!self || !m_generation.isCurrent(ticket))
        co_return;
    m_bytes = bytes;
    m_settling = true;
    co_await decodeShown(ticket);
}

QCoro::Task<> CachedProfilePhoto::decodeShown(quint64 ticket)
{
    QPointer<CachedProfilePhoto> self(this);
    const QSize target = decodeTarget();
    // Only the photo at the size it is drawn is kept: a camera photo as an avatar would
    // otherwise hold tens of megabytes per face shown.
    auto decoding = ImageDecoder::decodeOffThread(m_bytes, target, m_fit == Fit::Contain ? ImageFit::Contain : ImageFit::Cover);
    QImage image = co_await std::move(decoding);
    if (!self || !m_generation.isCurrent(ticket))
        co_return;
    showImage(std::move(image), target);
    if (std::exchange(m_settling, false)) // a re-decode for a new size is no new answer
        Q_EMIT settled();
}

void CachedProfilePhoto::showImage(QImage image, QSize decodedFor)
{
    // The old image stays until the new answer is in, so a change never flashes blank.
    m_image = std::move(image);
    m_decodedFor = decodedFor;
    m_frame = QImage();
    updateFallback();
    update();
}

void CachedProfilePhoto::updateFallback()
{
    if (m_fallback)
        m_fallback->setVisible(m_image.isNull());
}

void CachedProfilePhoto::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_fallback)
        m_fallback->setGeometry(rect());
    // A photo decoded for a smaller view is decoded again from the kept bytes at the new size;
    // the old one stays meanwhile.
    if (!m_image.isNull() && !m_bytes.isEmpty()) {
        const QSize target = decodeTarget();
        const bool grown = target.width() > m_decodedFor.width() || target.height() > m_decodedFor.height();
        if (grown && m_image.size() != ImageDecoder::sizeOf(m_bytes)) // not already at its own size
            startDetached(decodeShown(m_generation.next()));
    }
}

void CachedProfilePhoto::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    // Scaling a large photo smoothly costs milliseconds; it is done once per size, not at every
    // repaint (a list scrolling past repaints its photos every frame).
    const qreal ratio = devicePixelRatioF();
    if (m_frame.isNull() || m_frame.size() != (QSizeF(size()) * ratio).toSize() || m_frame.devicePixelRatio() != ratio)
        m_frame = renderFrame(ratio);
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), m_frame);
}

QImage CachedProfilePhoto::renderFrame(qreal ratio) const
{
    QImage frame((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    frame.fill(Qt::transparent);
    if (frame.isNull())
        return frame;
    const QSizeF box = size();
    QSizeF drawn = m_image.size();
    switch (m_fit) {
    case Fit::Cover:
        drawn.scale(box, Qt::KeepAspectRatioByExpanding);
        break;
    case Fit::Contain:
        drawn.scale(box, Qt::KeepAspectRatio);
        break;
    case Fit::Fill:
        drawn = box;
        break;
    }
    const QRectF target(QPointF((box.width() - drawn.width()) / 2, (box.height() - drawn.height()) / 2), drawn);
    QPainter painter(&frame);
    const QPainterPath shape = clipShape();
    if (!shape.isEmpty()) {
        // An antialiased shape at the screen's pixel density (a widget mask would cut it pixel
        // by pixel), then filled with the photo where the shape is.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(shape, Qt::black);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_image);
    return frame;
}

QPainterPath CachedProfilePhoto::clipShape() const
{
    QPainterPath shape;
    const QRectF box(rect());
    if (m_circular) {
        shape.addEllipse(box);
    } else if (m_cornerRadius > 0) {
        shape.addRoundedRect(box, m_cornerRadius, m_cornerRadius);
        if (m_topCornersOnly) {
            QPainterPath bottom;
            bottom.addRect(box.adjusted(0, box.height() / 2, 0, 0));
            shape = shape.united(bottom);
        }
    }
    return shape;
}

void CachedProfilePhoto::setCornerRadius(qreal radius, bool topCornersOnly)
{
    if (m_cornerRadius == radius && m_topCornersOnly == topCornersOnly)
        return;
    m_cornerRadius = radius;
    m_topCornersOnly = topCornersOnly;
    m_frame = QImage();
    update();
}

void CachedProfilePhoto::setCircular(bool circular)
{
    if (m_circular == circular)
        return;
    m_circular = circular;
    m_frame = QImage();
    update();
}

} // namespace nestova
