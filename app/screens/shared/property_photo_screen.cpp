#include "app/screens/shared/property_photo_screen.h"

#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/widgets/loading_skeleton.h"
#include "app/services/media/photo_fetch.h"
#include "app/utils/worker_task.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/photo_pager.h"
#include "app/widgets/zoomable_image_view.h"
#include "app/utils/image_decoder.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {
constexpr int kLoadingIndex = 0;
constexpr int kFailedIndex = 1;
constexpr int kPhotoIndex = 2;
} // namespace

PropertyPhotoScreen::PropertyPhotoScreen(QStringList images, int initialIndex, QWidget *parent)
    : QWidget(parent), m_images(std::move(images))
{
    m_index = m_images.isEmpty() ? 0 : std::clamp(initialIndex, 0, int(m_images.size()) - 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    const CampusPalette palette = CampusPalette::of(this);
    const QString onMedia = ThemeStyle::css(palette.onMedia());
    auto *bar = new AppBar(title());
    bar->setAutomaticallyImplyLeading(false);
    auto *close = new QToolButton;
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

    m_pager = new PhotoPager;
    for (int i = 0; i < m_images.size(); ++i) {
        auto *page = new QStackedWidget;
        page->addWidget(LoadingSkeleton::centred(SkeletonLayout::media, 2));
        auto *failed = new QLabel(kLoadFailed);
        failed->setAlignment(Qt::AlignCenter);
        failed->setWordWrap(true);
        failed->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(onMedia));
        page->addWidget(failed);
        m_pager->addPage(page);
        m_pages.append(page);
        m_started.append(false);
    }
    m_pager->setCurrentIndex(m_index);
    connect(m_pager, &PhotoPager::currentChanged, this, [this, bar](int index) {
        m_index = index;
        bar->setTitle(title());
        ensureLoaded(index);
    });

    m_scaffold = new AppScaffold(m_pager, this);
    m_scaffold->setAppBar(bar);
    m_scaffold->setBackgroundColor(palette.photoBackdrop());
    layout->addWidget(m_scaffold);
    ensureLoaded(m_index);
}

QCoro::Task<> PropertyPhotoScreen::open(const QWidget *context, QStringList images, int initialIndex)
{
    Navigator *navigator = Navigator::of(context);
    if (!navigator)
        co_return;
    co_await navigator->push(new PropertyPhotoScreen(std::move(images), initialIndex), QStringLiteral("PropertyPhotoScreen"));
}

QString PropertyPhotoScreen::title() const
{
    return QStringLiteral("Photo %1 / %2").arg(m_images.isEmpty() ? 0 : m_index + 1).arg(m_images.size());
}

QString PropertyPhotoScreen::pageState(int index) const
{
    if (index < 0 || index >= m_pages.size())
        return {};
    switch (m_pages.at(index)->currentIndex()) {
    case kFailedIndex:
        return QStringLiteral("failed");
    case kPhotoIndex:
        return QStringLiteral("photo");
    default:
        return QStringLiteral("loading");
    }
}

void PropertyPhotoScreen::ensureLoaded(int index)
{
    // A page loads when it first comes into view, and its neighbours with it, so a swipe lands
    // on a photo that is already there.
    for (int i = index - 1; i <= index + 1; ++i) {
        if (i < 0 || i >= m_images.size() || m_started.at(i))
            continue;
        m_started[i] = true;
        startDetached(loadPage(i));
    }
}

QCoro::Task<> PropertyPhotoScreen::loadPage(int index)
{
    QPointer self(this);
    const QUrl url(m_images.at(index));
    QImage image;
    try {
        const QByteArray bytes = co_await PhotoFetch::get(url);
        // Built before the wait: a lambda temporary inside co_await is destroyed twice by GCC 12.
        QCoro::Task<QImage> decoding = ImageDecoder::decodeOffThread(bytes, ImageDecoder::screenTarget(), ImageFit::Contain);
        image = co_await std::move(decoding);
    } catch (const std::exception &) {
        image = QImage();
    }
    if (!self)
        co_return;
    QStackedWidget *page = m_pages.at(index);
    if (image.isNull()) {
        page->setCurrentIndex(kFailedIndex);
        co_return;
    }
    page->addWidget(new ZoomableImageView(image, kMinZoom, kMaxZoom));
    page->setCurrentIndex(kPhotoIndex);
}

} // namespace nestova
