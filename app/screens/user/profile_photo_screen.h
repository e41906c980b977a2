#pragma once

#include <QImage>

#include "app/widgets/full_screen_photo_page.h"

namespace nestova {

class CachedProfilePhoto;
class ZoomableImageView;

// A profile photo full screen on the photo pages' navy: fitted whole, zoomed up to five times its
// fitted size and panned while zoomed; the loading placeholder shows until the bytes are at hand,
// and a broken-picture mark over "Photo unavailable" when they cannot be had or decoded. "Close
// photo" closes it. It shares the transition tag "profile-photo" with the photo that opened it.
class ProfilePhotoScreen : public FullScreenPhotoPage {
    Q_OBJECT
public:
    static inline const QString kTransitionTag = QStringLiteral("profile-photo");
    static inline const QString kTitle = QStringLiteral("Profile photo");
    static inline const QString kUnavailableText = QStringLiteral("Photo unavailable");
    static constexpr double kMinScale = 1.0;
    static constexpr double kMaxScale = 5.0;

    // `preview`, when given, is the picture the opening view already shows: the page shows it (and
    // flies it in) until the photo is decoded at the screen's size.
    explicit ProfilePhotoScreen(QString photoUrl, QImage preview = {}, QWidget *parent = nullptr);

    const QString &photoUrl() const { return m_photoUrl; }
    // The loader of the photo's bytes (kept hidden; the zoomable view shows the picture).
    CachedProfilePhoto *photo() const { return m_photo; }
    // The picture, once it is at hand (null before).
    ZoomableImageView *zoomView() const { return FullScreenPhotoPage::zoomView(0); }
    QWidget *fallback() const { return brokenMark(0); }
    // How much the fallback is shrunk to fit its room (1 at its own size).
    double fallbackScale() const { return brokenMarkScale(0); }
    bool showsFallback() const { return photoState(0) == PhotoState::broken; }
    bool isLoading() const { return photoState(0) == PhotoState::loading; }

private:
    void showImage(const QImage &image);

    QString m_photoUrl;
    CachedProfilePhoto *m_photo;
};

} // namespace nestova
