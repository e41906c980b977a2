#pragma once

#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "app/services/data/local_cache_service.h"
#include "engine/async/generation.h"

namespace nestova {

// A person's photo wherever a person is shown. It never loads the photo itself: it asks a
// LocalCacheService (its own or the shared one) for the bytes by URL, so each photo is
// downloaded once and shared by every view. While the bytes are missing, cannot be had or do
// not decode, it shows the fallback view, or a person outline icon when it has none.
class CachedProfilePhoto : public QWidget {
    Q_OBJECT
public:
    enum class Fit { Cover, Contain, Fill };

    explicit CachedProfilePhoto(QString photoUrl, Fit fit = Fit::Cover, QWidget *fallback = nullptr,
                                std::shared_ptr<LocalCacheService> cache = nullptr, QWidget *parent = nullptr);
    ~CachedProfilePhoto() override;

    // Decodes for `target` (device pixels) whatever the view's own size: for a page that shows the
    // picture in a view of its own. An invalid size (the default) follows the view's size.
    void setDecodeTarget(QSize target) { m_decodeTarget = target; }

    // Rebuilds the view: asks again only when the URL or the cache changed.
    void setSource(QString photoUrl, std::shared_ptr<LocalCacheService> cache = nullptr);

    // Draws the photo cut to the widget's circle, with a smooth edge (a widget mask would cut
    // it pixel by pixel).
    void setCircular(bool circular);
    bool isCircular() const { return m_circular; }
    // Rounds the photo's corners (only the top two for a banner over a card); not with a circle.
    void setCornerRadius(qreal radius, bool topCornersOnly = false);

    const QString &photoUrl() const { return m_photoUrl; }
    Fit fit() const { return m_fit; }
    bool isShowingImage() const { return !m_image.isNull(); }
    // The decoded photo (null while the fallback shows), decoded for the view's size in device
    // pixels, not at the photo's own size.
    const QImage &image() const { return m_image; }
    bool isShowingFallback() const { return m_image.isNull(); }
    // How many times this view asked a cache for bytes.
    int requestCount() const { return m_requests; }
    // The person outline icon shown when no fallback view was given (null otherwise).
    QWidget *fallbackView() const { return m_fallback; }

Q_SIGNALS:
    // The kept request ended (with an image or with the fallback).
    void settled();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void request();
    QCoro::Task<> load(quint64 ticket, std::shared_ptr<LocalCacheService> cache, QString url);
    QCoro::Task<> decodeShown(quint64 ticket);
    QSize decodeTarget() const;
    void showImage(QImage image, QSize decodedFor);
    void updateFallback();
    QImage renderFrame(qreal ratio) const;
    QPainterPath clipShape() const;

    QString m_photoUrl;
    Fit m_fit;
    QPointer<QWidget> m_fallback;
    std::shared_ptr<LocalCacheService> m_cache; // as given; none means the shared one
    QImage m_image;
    QSize m_decodedFor;  // the device size m_image was decoded for
    QSize m_decodeTarget; // set: the size decoded for, whatever the view's size
    QByteArray m_bytes;  // the photo as fetched (compressed), decoded again when the view grows
    bool m_settling = false; // the fetched photo is being decoded; its end is told by settled()
    QImage m_frame; // m_image as drawn at the current size, kept between repaints
    Generation m_generation;
    bool m_requested = false;
    bool m_circular = false;
    qreal m_cornerRadius = 0;
    bool m_topCornersOnly = false;
    int m_requests = 0;
};

} // namespace nestova
