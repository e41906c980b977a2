#include "app/screens/user/profile_photo_screen.h"

#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/zoomable_image_view.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/navigator.h"
#include "engine/theme/theme_style.h"

namespace nestova {

ProfilePhotoScreen::ProfilePhotoScreen(QString photoUrl, QWidget *parent) : QWidget(parent), m_photoUrl(std::move(photoUrl))
{
    setObjectName(QStringLiteral("profilePhotoScreen"));
    setProperty("transitionTag", kTransitionTag);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    const CampusPalette palette = CampusPalette::of(this);
    const QString onMedia = ThemeStyle::css(palette.onMedia());
    auto *bar = new AppBar(kTitle);
    bar->setAutomaticallyImplyLeading(false);
    auto *close = new QToolButton;
    close->setObjectName(QStringLiteral("profilePhotoClose"));
    close->setIcon(AppFonts::icon(QStringLiteral("close"), QColor::fromRgba(palette.onMedia()), 24));
    close->setToolTip(QStringLiteral("Close photo"));
    close->setAccessibleName(QStringLiteral("Close photo"));
    connect(close, &QToolButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->popRoute(this);
    });
    bar->setLeading(close);
    bar->setStyleSheet(QStringLiteral("QWidget[role=\"appBar\"] { background: %1; } QLabel { color: %2; }")
                           .arg(ThemeStyle::css(palette.photoBackdrop()), onMedia));

    m_stack = new QStackedWidget;
    m_fallback = new QWidget;
    m_fallback->setObjectName(QStringLiteral("profilePhotoFallback"));
    auto *fallback = new QVBoxLayout(m_fallback);
    fallback->addStretch(1);
    QColor muted = QColor::fromRgba(palette.onMedia());
    muted.setAlphaF(0.7);
    auto *icon = new QLabel(m_fallback);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(AppFonts::icon(QStringLiteral("broken_image"), muted, 48).pixmap(48, 48));
    icon->setScaledContents(false);
    icon->setMinimumSize(0, 0);
    fallback->addWidget(icon);
    auto *text = new QLabel(kUnavailableText, m_fallback);
    text->setObjectName(QStringLiteral("profilePhotoUnavailable"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeStyle::css(muted.rgba())));
    fallback->addWidget(text);
    fallback->addStretch(1);
    m_stack->addWidget(m_fallback);

    // The cache hands over the bytes; the page shows them in its own zoomable view.
    m_photo = new CachedProfilePhoto(m_photoUrl, CachedProfilePhoto::Fit::Contain, nullptr, nullptr, m_stack);
    m_photo->setFixedSize(1, 1);
    m_photo->lower();
    connect(m_photo, &CachedProfilePhoto::settled, this, &ProfilePhotoScreen::showPhoto);

    auto *scaffold = new AppScaffold(m_stack, this);
    scaffold->setAppBar(bar);
    scaffold->setBackgroundColor(palette.photoBackdrop());
    layout->addWidget(scaffold);
    showPhoto();
}

bool ProfilePhotoScreen::showsFallback() const
{
    return m_stack->currentWidget() == m_fallback;
}

void ProfilePhotoScreen::showPhoto()
{
    const QImage &image = m_photo->image();
    if (image.isNull()) {
        m_stack->setCurrentWidget(m_fallback);
        return;
    }
    if (m_zoom && m_zoom->image().cacheKey() == image.cacheKey())
        return;
    delete m_zoom;
    m_zoom = new ZoomableImageView(image, kMinScale, kMaxScale);
    m_zoom->setObjectName(QStringLiteral("profilePhotoZoom"));
    m_zoom->setProperty("transitionTag", kTransitionTag);
    m_stack->addWidget(m_zoom);
    m_stack->setCurrentWidget(m_zoom);
}

} // namespace nestova
