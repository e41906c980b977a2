#include "app/screens/user/profile_photo_screen.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/widgets/app_scaffold.h"
#include "app/widgets/cached_profile_photo.h"
#include "engine/app_bar.h"

namespace nestova {

ProfilePhotoScreen::ProfilePhotoScreen(QString photoUrl, QWidget *parent) : QWidget(parent), m_photoUrl(std::move(photoUrl))
{
    setObjectName(QStringLiteral("profilePhotoScreen"));
    setProperty("transitionTag", kTransitionTag);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *unavailable = new QLabel(QStringLiteral("Photo unavailable"));
    unavailable->setProperty("textStyle", "muted");
    unavailable->setAlignment(Qt::AlignCenter);
    m_photo = new CachedProfilePhoto(m_photoUrl, CachedProfilePhoto::Fit::Contain, unavailable);
    auto *scaffold = new AppScaffold(m_photo, this);
    scaffold->setAppBar(new AppBar);
    layout->addWidget(scaffold);
}

} // namespace nestova
