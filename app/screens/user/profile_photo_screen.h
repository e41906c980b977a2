#pragma once

#include <QImage>
#include <QWidget>

class QStackedWidget;

namespace nestova {

class CachedProfilePhoto;
class ZoomableImageView;

// A profile photo full screen on a dark page: fitted whole, zoomed up to five times its fitted
// size and panned while zoomed; a broken-image mark and "Photo unavailable" stand in its place
// until the bytes are at hand and when they cannot be had or decoded. "Close photo" closes it.
// It shares the transition tag "profile-photo" with the photo that opened it.
class ProfilePhotoScreen : public QWidget {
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
    ZoomableImageView *zoomView() const { return m_zoom; }
    QWidget *fallback() const { return m_fallback; }
    // How much the fallback is shrunk to fit its room (1 at its own size).
    double fallbackScale() const;
    bool showsFallback() const;

private:
    void showPhoto();
    void showImage(const QImage &image);

    QString m_photoUrl;
    CachedProfilePhoto *m_photo;
    QStackedWidget *m_stack;
    QWidget *m_fallback;
    ZoomableImageView *m_zoom = nullptr;
};

} // namespace nestova
