#include "app/screens/user/profile_photo_screen.h"

#include <QFontMetrics>
#include <QLabel>
#include <QResizeEvent>
#include <algorithm>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/utils/image_decoder.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/zoomable_image_view.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/navigator.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

constexpr int kMarkIconSize = 48;
constexpr int kMarkGap = 8;

// The broken-image mark over "Photo unavailable", centred at its own size, and shrunk as a whole
// (icon and text alike, the text kept on one line) when the room is smaller than that.
class UnavailablePhotoMark : public QWidget {
public:
    explicit UnavailablePhotoMark(const QColor &colour) : m_colour(colour)
    {
        m_icon = new QLabel(this);
        m_icon->setObjectName(QStringLiteral("profilePhotoUnavailableIcon"));
        m_icon->setAlignment(Qt::AlignCenter);
        m_text = new QLabel(ProfilePhotoScreen::kUnavailableText, this);
        m_text->setObjectName(QStringLiteral("profilePhotoUnavailable"));
        m_text->setAlignment(Qt::AlignCenter);
        m_text->setWordWrap(false);
        setMinimumSize(0, 0);
        arrange();
    }

    // How much the mark is shrunk: 1 when it has room.
    double scale() const { return m_scale; }

protected:
    void resizeEvent(QResizeEvent *) override { arrange(); }

private:
    void arrange()
    {
        QFont base = m_text->font();
        base.setPixelSize(m_basePixels);
        const QFontMetrics metrics(base);
        const int naturalWidth = std::max(kMarkIconSize, metrics.horizontalAdvance(ProfilePhotoScreen::kUnavailableText) + 2);
        const int naturalHeight = kMarkIconSize + kMarkGap + metrics.height();
        m_scale = std::min({1.0, double(width()) / naturalWidth, double(height()) / naturalHeight});
        m_scale = std::max(m_scale, 0.0);
        const int icon = std::max(1, int(kMarkIconSize * m_scale));
        m_icon->setPixmap(AppFonts::icon(QStringLiteral("broken_image"), m_colour, icon).pixmap(icon, icon));
        QFont shrunk = base;
        shrunk.setPixelSize(std::max(1, int(m_basePixels * m_scale)));
        // In the label's own sheet, so that the app's sheet does not put the size back.
        m_text->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;").arg(ThemeStyle::css(m_colour.rgba())).arg(shrunk.pixelSize()));
        const int gap = int(kMarkGap * m_scale);
        const QFontMetrics shrunkMetrics(shrunk);
        const int textWidth = std::min(width(), shrunkMetrics.horizontalAdvance(ProfilePhotoScreen::kUnavailableText) + 2);
        const int textHeight = std::min(height(), shrunkMetrics.height());
        const int total = icon + gap + textHeight;
        const int top = std::max(0, (height() - total) / 2);
        m_icon->setGeometry((width() - icon) / 2, top, icon, icon);
        m_text->setGeometry((width() - textWidth) / 2, top + icon + gap, textWidth, textHeight);
    }

    QColor m_colour;
    QLabel *m_icon;
    QLabel *m_text;
    int m_basePixels = 14;
    double m_scale = 1.0;
};

} // namespace

double ProfilePhotoScreen::fallbackScale() const
{
    return static_cast<const UnavailablePhotoMark *>(m_fallback)->scale();
}

ProfilePhotoScreen::ProfilePhotoScreen(QString photoUrl, QImage preview, QWidget *parent)
    : QWidget(parent), m_photoUrl(std::move(photoUrl))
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
    QColor muted = QColor::fromRgba(palette.onMedia());
    muted.setAlphaF(0.7);
    m_fallback = new UnavailablePhotoMark(muted);
    m_fallback->setObjectName(QStringLiteral("profilePhotoFallback"));
    m_stack->addWidget(m_fallback);

    // The cache hands over the bytes; the page shows them in its own zoomable view.
    m_photo = new CachedProfilePhoto(m_photoUrl, CachedProfilePhoto::Fit::Contain, nullptr, nullptr, m_stack);
    m_photo->setFixedSize(1, 1);
    // Zoomed in, the picture stays sharp: it is decoded for the screen, not for the loader's view.
    m_photo->setDecodeTarget(ImageDecoder::screenTarget());
    m_photo->lower();
    connect(m_photo, &CachedProfilePhoto::settled, this, &ProfilePhotoScreen::showPhoto);

    auto *scaffold = new AppScaffold(m_stack, this);
    scaffold->setAppBar(bar);
    scaffold->setBackgroundColor(palette.photoBackdrop());
    layout->addWidget(scaffold);
    if (!preview.isNull())
        showImage(preview);
    else
        showPhoto();
}

bool ProfilePhotoScreen::showsFallback() const
{
    return m_stack->currentWidget() == m_fallback;
}

void ProfilePhotoScreen::showPhoto()
{
    showImage(m_photo->image());
}

void ProfilePhotoScreen::showImage(const QImage &image)
{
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
    m_zoom->setProperty("transitionImage", image); // the picture that flies in and out
    m_stack->addWidget(m_zoom);
    m_stack->setCurrentWidget(m_zoom);
}

} // namespace nestova
