#include "app/screens/user/profile_photo_screen.h"

#include <QLabel>
#include <QToolButton>

#include "app/utils/image_decoder.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/zoomable_image_view.h"

namespace nestova {

namespace {

FullScreenPhotoPage::Options pageOptions()
{
    FullScreenPhotoPage::Options options;
    options.title = ProfilePhotoScreen::kTitle;
    options.brokenText = ProfilePhotoScreen::kUnavailableText;
    options.minZoom = ProfilePhotoScreen::kMinScale;
    options.maxZoom = ProfilePhotoScreen::kMaxScale;
    return options;
}

} // namespace

ProfilePhotoScreen::ProfilePhotoScreen(QString photoUrl, QImage preview, QWidget *parent)
    : FullScreenPhotoPage(1, 0, pageOptions(), parent), m_photoUrl(std::move(photoUrl))
{
    setObjectName(QStringLiteral("profilePhotoScreen"));
    setProperty("transitionTag", kTransitionTag);
    closeButton()->setObjectName(QStringLiteral("profilePhotoClose"));
    QWidget *mark = fallback();
    mark->setObjectName(QStringLiteral("profilePhotoFallback"));
    mark->findChild<QLabel *>(QStringLiteral("photoBrokenIcon"))->setObjectName(QStringLiteral("profilePhotoUnavailableIcon"));
    mark->findChild<QLabel *>(QStringLiteral("photoBrokenText"))->setObjectName(QStringLiteral("profilePhotoUnavailable"));

    // The cache hands over the bytes; the page shows them in its own zoomable view.
    m_photo = new CachedProfilePhoto(m_photoUrl, CachedProfilePhoto::Fit::Contain, nullptr, nullptr, this);
    m_photo->setFixedSize(1, 1);
    // Zoomed in, the picture stays sharp: it is decoded for the screen, not for the loader's view.
    m_photo->setDecodeTarget(ImageDecoder::screenTarget());
    m_photo->lower();
    connect(m_photo, &CachedProfilePhoto::settled, this, [this] { showImage(m_photo->image()); });

    if (!preview.isNull())
        showImage(preview);
    else if (!m_photo->image().isNull())
        showImage(m_photo->image());
}

void ProfilePhotoScreen::showImage(const QImage &image)
{
    showPhoto(0, image);
    if (ZoomableImageView *zoom = zoomView()) {
        zoom->setObjectName(QStringLiteral("profilePhotoZoom"));
        zoom->setProperty("transitionTag", kTransitionTag);
        zoom->setProperty("transitionImage", zoom->image()); // the picture that flies in and out
    }
}

} // namespace nestova
