/*
 * Shows picked photos one per page and lets the user page, edit or remove them before handing the
 * list back. The photo list and the current index are the shared state: pager pages, thumbnails
 * and title are all derived from them, and pager pages stand in the same order as the list. Photos
 * keep their encoded bytes throughout, and decoding serves only the display. A finished page pops
 * its route with the list, which open() turns into its result, while reviewPhotoFiles() wraps that
 * flow by reading files first and turning kept photos back into picked files.
 */
#include "app/screens/shared/image_preview_screen.h"

#include <QBuffer>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/screens/shared/photo_edit_screen.h"
#include "app/utils/failures.h"
#include "app/utils/worker_task.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/photo_pager.h"
#include "app/widgets/zoomable_image_view.h"
#include "app/utils/image_decoder.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

// The page keeps its own fixed look whatever the theme: photos read best on black.
const QRgb kBlack = CampusPalette().mediaBackdrop();
const QRgb kWhite = CampusPalette().onMedia();
constexpr double kMinZoom = 0.5;
constexpr double kMaxZoom = 4.0;

// Contain fits the whole photo within the screen target, so nothing is cut off. The result is for
// viewing only; the original bytes are what finish() returns.
QImage decodeForDisplay(const QByteArray &bytes)
{
    return ImageDecoder::decode(bytes, ImageDecoder::screenTarget(), ImageFit::Contain);
}

QToolButton *panelButton(const QString &icon, const QString &text, QRgb color)
{
    auto *button = new QToolButton;
    button->setText(text);
    button->setIcon(AppFonts::icon(icon, QColor::fromRgba(color), 24));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setStyleSheet(QStringLiteral("QToolButton { color: %1; padding: 6px 16px; }").arg(ThemeStyle::css(color)));
    return button;
}

// A square thumbnail, framed while its photo is current.
class Thumbnail : public QAbstractButton {
public:
    // Scaling by expanding makes the shorter side equal the tile and lets the longer one overhang,
    // to be cropped in paintEvent(). A null image is kept null, and the tile then shows only its
    // background.
    Thumbnail(const QImage &image, bool current, QWidget *parent = nullptr) : QAbstractButton(parent), m_current(current)
    {
        const int side = ImagePreviewScreen::kThumbnailSize;
        setFixedSize(side, side);
        if (!image.isNull())
            m_image = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        setCursor(Qt::PointingHandCursor);
    }
    bool isCurrent() const { return m_current; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgba(CampusPalette::of(this).mediaTile()));
        if (!m_image.isNull()) {
            // Cuts the centre square out of the overhang: a 1200x800 photo is held as 90x60, so
            // the source starts at x = 15 and is 60 wide.
            const QRect source((m_image.width() - width()) / 2, (m_image.height() - height()) / 2, width(), height());
            p.drawImage(rect(), m_image, source);
        }
        if (m_current) {
            QPen pen(QColor::fromRgba(CampusPalette::of(this).currentOnMedia()), 2);
            pen.setJoinStyle(Qt::MiterJoin);
            p.setPen(pen);
            // The 2 px pen is centred on its path, so the inset of 1 keeps the whole frame inside
            // the widget.
            p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    }

private:
    QImage m_image;
    bool m_current;
};

} // namespace

// Both separators are searched and the later one wins, so "C:\pics/a.jpg" cuts at 7 and gives
// "a.jpg". A path with no separator comes back whole, and one that ends in a separator gives an
// empty name.
QString pickedFileName(const QString &path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? path : path.mid(cut + 1);
}

ImagePreviewScreen::ImagePreviewScreen(QList<PreviewImage> images, MomentsTheme theme, int initialIndex, QWidget *parent)
    : QWidget(parent), m_images(std::move(images)), m_theme(std::move(theme))
{
    // The empty list is handled apart because clamping to an upper bound of -1 would be undefined.
    m_currentIndex = m_images.isEmpty() ? 0 : std::clamp(initialIndex, 0, int(m_images.size()) - 1);
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("ImagePreviewScreen, QWidget#previewBar, QWidget#previewPanel { background: %1; }")
                      .arg(ThemeStyle::css(kBlack)));
    // The Window role is what autoFillBackground paints with, so the page's black comes from here
    // too.
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor::fromRgba(kBlack));
    dark.setColor(QPalette::WindowText, QColor::fromRgba(kWhite));
    setPalette(dark);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("previewBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(56);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(4, 0, 8, 0);
    auto *back = new QToolButton;
    back->setIcon(AppFonts::icon(QStringLiteral("arrow_back"), QColor::fromRgba(kWhite), 24));
    back->setToolTip(QStringLiteral("Back"));
    connect(back, &QToolButton::clicked, this, [this] {
        // The navigator is passed as a parameter, not captured: a coroutine copies its parameters
        // into its frame, while captures would die with the temporary lambda. The QPointer covers
        // a navigator destroyed before the body uses it.
        if (Navigator *navigator = Navigator::of(this))
            startDetached([](QPointer<Navigator> n) -> QCoro::Task<> {
                if (n)
                    co_await n->maybePop();
            }(navigator));
    });
    barLayout->addWidget(back);
    m_title = new QLabel;
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setStyleSheet(QStringLiteral("color: %1; font-size: 18px; font-weight: 600;").arg(ThemeStyle::css(kWhite)));
    barLayout->addWidget(m_title, 1);
    m_doneButton = new QPushButton(QStringLiteral("Done"));
    m_doneButton->setProperty("variant", "text");
    m_doneButton->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; }").arg(ThemeStyle::css(kWhite)));
    connect(m_doneButton, &QPushButton::clicked, this, &ImagePreviewScreen::finish);
    barLayout->addWidget(m_doneButton);
    layout->addWidget(bar);

    m_pager = new PhotoPager;
    // The pager reports the page it moved to, and index, title and frame follow. removeImage()
    // sets m_currentIndex before it moves the pager, so a report of that same index is dropped
    // here instead of rebuilding the strip twice.
    connect(m_pager, &PhotoPager::currentChanged, this, [this](int index) {
        if (index == m_currentIndex)
            return;
        m_currentIndex = index;
        updateTitle();
        rebuildThumbnails();
    });
    layout->addWidget(m_pager, 1);

    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("previewPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(8, 8, 8, 12);
    auto *buttons = new QHBoxLayout;
    auto *edit = panelButton(QStringLiteral("tune"), QStringLiteral("Edit"), kWhite);
    auto *cropButton = panelButton(QStringLiteral("crop"), QStringLiteral("Crop"), kWhite);
    auto *remove = panelButton(QStringLiteral("delete"), QStringLiteral("Remove"), CampusPalette().destructiveOnMedia());
    connect(edit, &QToolButton::clicked, this, [this] { startDetached(editImage(m_currentIndex)); });
    connect(cropButton, &QToolButton::clicked, this, [this] { startDetached(cropImageAtIndex(m_currentIndex)); });
    connect(remove, &QToolButton::clicked, this, [this] { removeImage(m_currentIndex); });
    for (QToolButton *button : {edit, cropButton, remove}) {
        buttons->addStretch(1);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    panelLayout->addLayout(buttons);
    m_thumbnails = new QWidget;
    new QHBoxLayout(m_thumbnails);
    m_thumbnails->layout()->setContentsMargins(8, 8, 8, 0);
    m_thumbnails->layout()->setSpacing(8);
    panelLayout->addWidget(m_thumbnails);
    layout->addWidget(panel);

    // Must come last, since it fills the pager, the title and the thumbnail strip created above.
    rebuildPages();
}

QCoro::Task<std::optional<QList<PreviewImage>>> ImagePreviewScreen::open(const QWidget *context, QList<PreviewImage> images,
                                                                          int initialIndex)
{
    Navigator *navigator = Navigator::of(context);
    if (!navigator)
        co_return std::nullopt;
    auto *page = new ImagePreviewScreen(std::move(images), MomentsTheme::of(context), initialIndex);
    const QVariant result = co_await navigator->push(page, QStringLiteral("ImagePreviewScreen"));
    // The type check separates an empty list, meaning the last photo was removed, from a pop
    // without a result. Calling value() alone would give an empty list for both.
    if (result.metaType() != QMetaType::fromType<QList<PreviewImage>>())
        co_return std::nullopt;
    co_return result.value<QList<PreviewImage>>();
}

// Counts from one: index 0 of 3 photos reads "1/3", and an empty list reads "0/0".
QString ImagePreviewScreen::positionText() const
{
    return QStringLiteral("%1/%2").arg(m_images.isEmpty() ? 0 : m_currentIndex + 1).arg(m_images.size());
}

void ImagePreviewScreen::updateTitle() { m_title->setText(positionText()); }

// Decodes synchronously on the calling thread and returns a view without a parent, for the pager
// to take in.
QWidget *ImagePreviewScreen::pageFor(const PreviewImage &image) const
{
    return new ZoomableImageView(decodeForDisplay(image.bytes), kMinZoom, kMaxZoom);
}

// Decodes every photo again, so it suits the first fill; later changes touch single pages through
// removePage() and replacePage().
void ImagePreviewScreen::rebuildPages()
{
    while (m_pager->count() > 0)
        m_pager->removePage(m_pager->count() - 1);
    for (const PreviewImage &image : m_images)
        m_pager->addPage(pageFor(image));
    m_pager->setCurrentIndex(m_currentIndex);
    updateTitle();
    rebuildThumbnails();
}

// Takes its pictures from the pager's pages, so the pager must already match m_images when this
// runs. The strip is hidden for a single photo, where there is nothing to choose between.
void ImagePreviewScreen::rebuildThumbnails()
{
    QLayout *layout = m_thumbnails->layout();
    clearLayout(layout);
    m_thumbnails->setVisible(m_images.size() > 1);
    if (m_images.size() <= 1)
        return;
    auto *row = static_cast<QHBoxLayout *>(layout);
    row->addStretch(1);
    for (int i = 0; i < m_images.size(); ++i) {
        // Reuses the image the page has already decoded. A page of another type gives a null image
        // and thus a plain tile.
        auto *page = qobject_cast<ZoomableImageView *>(m_pager->page(i));
        auto *thumb = new Thumbnail(page ? page->image() : QImage(), i == m_currentIndex);
        thumb->setToolTip(m_images.at(i).name);
        // The captured position stays right because the strip is rebuilt after each removal.
        connect(thumb, &QAbstractButton::clicked, this, [this, i] { showImage(i); });
        row->addWidget(thumb);
    }
    row->addStretch(1);
}

// Leaves m_currentIndex alone; it follows when the pager reports the change. An index out of range
// is ignored.
void ImagePreviewScreen::showImage(int index, bool animate)
{
    if (index < 0 || index >= m_images.size())
        return;
    m_pager->setCurrentIndex(index, animate ? kThumbnailAnimationMs : 0);
}

// The list travels as a QVariant of exactly the type open() tests for. Without a navigator nothing
// happens.
void ImagePreviewScreen::finish()
{
    if (Navigator *navigator = Navigator::of(this))
        navigator->popRoute(this, QVariant::fromValue(m_images));
}

void ImagePreviewScreen::removeImage(int index)
{
    if (index < 0 || index >= m_images.size())
        return;
    // The last photo's removal closes the page with an empty list, so the pager is never left
    // without a page to show.
    if (m_images.size() == 1) {
        m_images.clear();
        finish();
        return;
    }
    m_images.removeAt(index);
    // Keeps the same photo in view when an earlier one goes: with index 3 current, removing 1
    // makes it 2. If the current photo itself goes, the next one moves into its index, or, at the
    // end of the list, the new last one is chosen: removing 4 of 0 to 4 gives 3.
    if (index < m_currentIndex)
        --m_currentIndex;
    m_currentIndex = std::min(m_currentIndex, int(m_images.size()) - 1);
    m_pager->removePage(index);
    m_pager->setCurrentIndex(m_currentIndex); // at once, no slide
    updateTitle();
    rebuildThumbnails();
}

QCoro::Task<> ImagePreviewScreen::editImage(int index)
{
    if (index < 0 || index >= m_images.size())
        co_return;
    // The page may be destroyed while the editor is open, so self has to be tested before any
    // member is read. The index is checked again because the list may have shrunk meanwhile.
    QPointer self(this);
    const std::optional<QByteArray> edited = co_await PhotoEditScreen::open(this, m_images.at(index).bytes);
    if (!self || !edited || index >= m_images.size())
        co_return;
    // The path is dropped because the file there does not hold the edited bytes. Position and
    // count stay the same, so the title needs no update.
    m_images[index] = PreviewImage{*edited, kEditedName, QString()};
    m_pager->replacePage(index, pageFor(m_images.at(index)));
    rebuildThumbnails();
}

// Cropping goes through the same editor as editing, with the same replacement of the photo
// afterwards.
QCoro::Task<> ImagePreviewScreen::cropImageAtIndex(int index)
{
    if (index >= 0 && index < m_images.size())
        co_await editImage(index);
}

QCoro::Task<QList<PickedFile>> reviewPhotoFiles(const QWidget *context, QList<PickedFile> files)
{
    // Tracks the context across the waits below, since the widget can be destroyed during either
    // of them.
    QPointer<const QWidget> view(context);
    if (files.isEmpty() || !Navigator::isShown(context))
        co_return {};
    // Files are read off the UI thread; one that cannot be read fails the review.
    QCoro::Task<QList<PreviewImage>> reading = runOnWorker([files] {
        QList<PreviewImage> read;
        for (const PickedFile &file : files) {
            QByteArray bytes;
            if (file.bytes) {
                // Bytes already in memory win over the path, so such a file is not opened.
                bytes = *file.bytes;
            } else {
                QFile source(file.path);
                if (!source.open(QIODevice::ReadOnly))
                    throw StateException(QStringLiteral("Could not read the picked file."));
                bytes = source.readAll();
            }
            read.append(PreviewImage{bytes, file.name.isEmpty() ? pickedFileName(file.path) : file.name, file.path});
        }
        return read;
    });
    const QList<PreviewImage> entries = co_await std::move(reading);
    // Reading may have taken a while, so the context is tested again before a page is pushed over
    // it.
    if (!view || !Navigator::isShown(view))
        co_return {};
    const std::optional<QList<PreviewImage>> kept = co_await ImagePreviewScreen::open(view, entries, 0);
    QList<PickedFile> result;
    if (!kept)
        co_return result;
    for (const PreviewImage &entry : *kept) {
        // A name can still be empty here, for example when a file had neither a name nor a path.
        const QString name = entry.name.isEmpty() ? QStringLiteral("photo.png") : entry.name;
        result.append(PickedFile{name, name, entry.bytes});
    }
    co_return result;
}

} // namespace nestova
