/*
 * Asks where a photo should come from, fetches it through the image picker and passes the files on
 * for review. pickPhotoFiles() runs the whole path: choosePhotoSource() shows the sheet, the
 * picker returns files, and reviewPhotoFiles() decides the final list. The calling widget may
 * vanish during any of these waits, so it is checked again after the sheet and after the picker.
 * Giving up at a step yields an empty list, while a missing picker throws.
 */
#include "app/screens/shared/photo_source_picker.h"

#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/screens/shared/image_preview_screen.h"
#include "app/widgets/app_sheet.h"
#include "engine/app_fonts.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

constexpr int kPickQuality = 82;
constexpr int kPickMaxSide = 1600;

QToolButton *tile(const QString &icon, const QString &title, const QString &subtitle, QRgb color)
{
    auto *button = new QToolButton;
    button->setIcon(AppFonts::icon(icon, QColor::fromRgba(color), 24));
    button->setIconSize(QSize(24, 24));
    button->setText(subtitle.isEmpty() ? title : title + QLatin1Char('\n') + subtitle);
    button->setAccessibleName(title);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(subtitle.isEmpty() ? 56 : 64);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { text-align: left; padding: 8px 16px; border-radius: 12px; font-size: 15px; }"));
    return button;
}

// Asks the picker for images within 1600 x 1600. The single pick passes a limit of 0, the multiple
// pick the caller's maximum.
ImagePickOptions pickOptions(int limit)
{
    ImagePickOptions options;
    options.maxWidth = kPickMaxSide;
    options.maxHeight = kPickMaxSide;
    options.imageQuality = kPickQuality;
    options.requestFullMetadata = false;
    options.limit = limit;
    return options;
}

} // namespace

PhotoSourceSheet::PhotoSourceSheet(bool cameraSupported, QWidget *parent)
    : PhotoSourceSheet(cameraSupported, PhotoSourceLabels{}, parent)
{
}

PhotoSourceSheet::PhotoSourceSheet(bool cameraSupported, PhotoSourceLabels labels, QWidget *parent) : QWidget(parent)
{
    const QRgb iconColor = ThemeScope::of(this).scheme.onSurfaceVariant;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 16);
    layout->setSpacing(4);
    // Without a camera the tile stays in place but disabled, with the reason as its second line.
    m_camera = tile(QStringLiteral("photo_camera"), labels.camera,
                    cameraSupported ? QString() : kCameraUnavailable, iconColor);
    m_camera->setEnabled(cameraSupported);
    m_gallery = tile(QStringLiteral("photo_library"), labels.gallery, QString(), iconColor);
    connect(m_camera, &QToolButton::clicked, this, [this] { choose(ImageSource::Camera); });
    connect(m_gallery, &QToolButton::clicked, this, [this] { choose(ImageSource::Gallery); });
    layout->addWidget(m_camera);
    layout->addWidget(m_gallery);
}

// Closes the sheet with the source as an int; choosePhotoSource() accepts just that type, so the
// two must change together.
void PhotoSourceSheet::choose(ImageSource source)
{
    if (Navigator *navigator = Navigator::of(this))
        navigator->popRoute(this, QVariant::fromValue(int(source)));
}

QCoro::Task<std::optional<ImageSource>> choosePhotoSource(const QWidget *context, PhotoSourceLabels labels)
{
    const bool camera = platform<ImagePicker>().supportsCameraCapture();
    auto *sheet = new PhotoSourceSheet(camera, std::move(labels));
    const QVariant chosen = co_await showBottomSheet(context, sheet);
    // A sheet closed without a choice gives no int and so no source.
    if (!chosen.isValid() || chosen.typeId() != QMetaType::Int)
        co_return std::nullopt;
    co_return ImageSource(chosen.toInt());
}

QCoro::Task<QList<PickedFile>> pickPhotoFiles(const QWidget *context, int maxCount)
{
    // A caller with no room left gets an empty list before a sheet is shown.
    if (maxCount <= 0)
        co_return {};
    QPointer<const QWidget> view(context);
    const std::optional<ImageSource> source = co_await choosePhotoSource(context);
    if (!source || !view)
        co_return {};
    // Held by the frame, so that the picker outlives the wait even if the registry changes.
    std::shared_ptr<ImagePicker> picker = PluginRegistry::instance().find<ImagePicker>();
    if (!picker)
        throw MissingPluginException(QString::fromLatin1(ImagePicker::kInterfaceName));
    // The camera goes through the single pick even when maxCount is larger, so one call brings
    // back at most one picture from it.
    if (*source == ImageSource::Camera || maxCount == 1) {
        const std::optional<PickedFile> file = co_await picker->pickImage(*source, pickOptions(0));
        // Stops if the user cancelled, the widget is gone or its page is no longer shown, so that
        // no review opens over another page.
        if (!file || !view || !Navigator::isShown(view))
            co_return {};
        QList<PickedFile> one;
        one.append(*file);
        co_return co_await reviewPhotoFiles(view, one);
    }
    // The limit goes to the picker; callers keep only as many as they still have room for.
    const QList<PickedFile> files = co_await picker->pickMultiImage(pickOptions(maxCount));
    if (!view || !Navigator::isShown(view))
        co_return {};
    co_return co_await reviewPhotoFiles(view, files);
}

} // namespace nestova
