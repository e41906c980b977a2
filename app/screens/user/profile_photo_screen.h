#pragma once

#include <QWidget>

namespace nestova {

class CachedProfilePhoto;

// A profile photo on its own page, fitted to the page; "Photo unavailable" when it cannot be
// shown. It shares the transition tag "profile-photo" with the photo that opened it.
class ProfilePhotoScreen : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTransitionTag = QStringLiteral("profile-photo");

    explicit ProfilePhotoScreen(QString photoUrl, QWidget *parent = nullptr);

    const QString &photoUrl() const { return m_photoUrl; }
    CachedProfilePhoto *photo() const { return m_photo; }

private:
    QString m_photoUrl;
    CachedProfilePhoto *m_photo;
};

} // namespace nestova
