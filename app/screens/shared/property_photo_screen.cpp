/*
 * Shows a list of photo addresses as pages of a full-screen viewer. The constructor hands the page
 * count, start page and zoom limits to the base class, then a loader that turns a page index into
 * a fetch and a decode. The title is set at once and again on a page change.
 */
#include "app/screens/shared/property_photo_screen.h"

#include <QUrl>

#include "app/services/media/photo_fetch.h"
#include "app/utils/image_decoder.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

FullScreenPhotoPage::Options pageOptions()
{
    FullScreenPhotoPage::Options options;
    options.brokenText = PropertyPhotoScreen::kLoadFailed;
    options.minZoom = PropertyPhotoScreen::kMinZoom;
    options.maxZoom = PropertyPhotoScreen::kMaxZoom;
    return options;
}

// The photo at `url`, fetched without the user's token and decoded for the screen.
QCoro::Task<QImage> fetchPhoto(QUrl url)
{
    const QByteArray bytes = co_await PhotoFetch::get(url);
    // Built before the wait: a lambda temporary inside co_await is destroyed twice by GCC 12.
    QCoro::Task<QImage> decoding = ImageDecoder::decodeOffThread(bytes, ImageDecoder::screenTarget(), ImageFit::Contain);
    co_return co_await std::move(decoding);
}

} // namespace

// The base takes the list's size before `m_images` moves the list away; bases are initialised
// before members, so the count is still right.
PropertyPhotoScreen::PropertyPhotoScreen(QStringList images, int initialIndex, QWidget *parent)
    : FullScreenPhotoPage(int(images.size()), initialIndex, pageOptions(), parent), m_images(std::move(images))
{
    setTitle(title());
    connect(this, &FullScreenPhotoPage::currentChanged, this, [this] { setTitle(title()); });
    // The loader holds its own copy of the list and needs no pointer to the screen.
    setLoader([images = m_images](int index) { return fetchPhoto(QUrl(images.at(index))); });
}

QCoro::Task<> PropertyPhotoScreen::open(const QWidget *context, QStringList images, int initialIndex)
{
    Navigator *navigator = Navigator::of(context);
    // Without a navigator no screen is created.
    if (!navigator)
        co_return;
    co_await navigator->push(new PropertyPhotoScreen(std::move(images), initialIndex), QStringLiteral("PropertyPhotoScreen"));
}

QString PropertyPhotoScreen::title() const
{
    // Index 2 of 5 photos gives "Photo 3 / 5"; an empty list gives "Photo 0 / 0".
    return QStringLiteral("Photo %1 / %2").arg(m_images.isEmpty() ? 0 : index() + 1).arg(m_images.size());
}

QString PropertyPhotoScreen::pageState(int index) const
{
    if (index < 0 || index >= count())
        return {};
    switch (photoState(index)) {
    case PhotoState::broken:
        return QStringLiteral("failed");
    case PhotoState::photo:
        return QStringLiteral("photo");
    case PhotoState::loading:
        break;
    }
    return QStringLiteral("loading");
}

} // namespace nestova
