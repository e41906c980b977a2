/*
 * Lets the user choose image files and hands each back as JPEG bytes with a matching file name.
 * The pick methods show the dialog and pass the chosen paths to prepare(), which runs the path
 * overload of encodePickedImage() on a worker thread, one file after another. That overload
 * decodes upright and reduced, then leaves flattening, stripping and encoding to the overload for
 * decoded images. Failures on the way surface as PlatformException from the awaited task.
 */
#include "plugins/image_picker/qt_image_picker.h"

#include <QApplication>
#include <QBuffer>
#include <QCoroFuture>
#include <QCoroSignal>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/platform_exception.h"
#include "plugins/file_dialogs/qt_file_dialogs.h"

namespace nestova {

namespace {

// The size that fits `size` into the bounds (0: unbounded) with its aspect kept, never larger.
QSize fitted(QSize size, int maxWidth, int maxHeight)
{
    // The tighter bound decides: 4000x3000 within 1600x900 gives scales 0.4 and 0.3, so the result
    // is 1200x900.
    double scale = 1.0;
    if (maxWidth > 0 && size.width() > maxWidth)
        scale = std::min(scale, double(maxWidth) / size.width());
    if (maxHeight > 0 && size.height() > maxHeight)
        scale = std::min(scale, double(maxHeight) / size.height());
    if (scale >= 1.0)
        return size;
    // A very thin picture could round to nothing, so a side stays at least 1: 10000x2 within width
    // 1000 gives 1000x1, not 1000x0.
    return QSize(std::max(1, int(std::lround(size.width() * scale))), std::max(1, int(std::lround(size.height() * scale))));
}

// The file name to go with the JPEG bytes. Only the last suffix is replaced, so "trip.day1.png"
// becomes "trip.day1.jpg", while "IMG.JPEG" is kept as it is.
QString jpegName(const QString &path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return info.fileName();
    return info.completeBaseName() + QStringLiteral(".jpg");
}

QCoro::Task<QStringList> runDialog(QFileDialog::FileMode mode)
{
    // QFileDialog is a widget and needs a QApplication; under a plain QCoreApplication, or with no
    // application object, the call fails here before a dialog is built.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        throw PlatformException(QStringLiteral("no-ui"), QStringLiteral("The image picker needs a running UI."));
    auto pending = QtFileDialogs::run(QtImagePicker::imageDialog(mode));
    co_return co_await std::move(pending);
}

} // namespace

QStringList QtImagePicker::readableImageTypes()
{
    const QList<QByteArray> readable = QImageReader::supportedImageFormats();
    QStringList types;
    // Walking kImageTypes rather than the reader's list keeps the dialog's extensions in the order
    // declared there and leaves out formats that are readable but not wanted.
    for (const QString &type : kImageTypes) {
        // "jpg" is read by the "jpeg" reader under either name.
        if (readable.contains(type.toLatin1()) || (type == QLatin1String("jpg") && readable.contains("jpeg")))
            types.append(type);
    }
    return types;
}

std::unique_ptr<QFileDialog> QtImagePicker::imageDialog(QFileDialog::FileMode mode)
{
    OpenFileRequest request;
    request.extensions = readableImageTypes();
    auto dialog = QtFileDialogs::openDialog(request, mode);
    dialog->setNameFilter(QtFileDialogs::nameFilter(request.extensions, QStringLiteral("Images")));
    return dialog;
}

QByteArray QtImagePicker::encodePickedImage(QImage image, const ImagePickOptions &options)
{
    if (image.isNull())
        throw PlatformException(QStringLiteral("invalid_image"), QStringLiteral("The file is not an image."));
    const QSize target = fitted(image.size(), options.maxWidth, options.maxHeight);
    // The target already carries the aspect ratio, so it is taken exactly; keeping the ratio here
    // again could round a side differently.
    if (target != image.size())
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (image.hasAlphaChannel()) {
        // JPEG has no transparency: see-through parts become white, as they show on a page.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        image = flat;
    }
    // Only the pixels travel on: the decoder hands the original's texts (comments, descriptions)
    // along with the picture, and the JPEG writer would write them out again.
    image = QImage(image.constBits(), image.width(), image.height(), image.bytesPerLine(), image.format()).copy();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // Out-of-range qualities are pulled in, 150 to 100 for example. This also keeps out -1, which
    // QImageWriter takes as its default quality.
    writer.setQuality(std::clamp(options.imageQuality, 0, 100));
    if (!writer.write(image))
        throw PlatformException(QStringLiteral("invalid_image"), writer.errorString());
    return bytes;
}

QByteArray QtImagePicker::encodePickedImage(const QString &path, const ImagePickOptions &options)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // Let the decoder shrink while it reads (JPEG decodes at 1/2, 1/4 or 1/8 cheaply); the
    // bounds apply to the upright picture, so a turned photo swaps them.
    const QSize stored = reader.size();
    // Some formats cannot tell their size before decoding. The picture is then read in full, and
    // the overload for decoded images does the scaling.
    if (stored.isValid()) {
        // The flag is part of the 90 and 270 degree turns and of their mirrored forms, which are
        // the ones that swap width and height.
        const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        const QSize upright = turned ? stored.transposed() : stored;
        const QSize target = fitted(upright, options.maxWidth, options.maxHeight);
        // The scaled size applies before the turn, so it goes back to the stored orientation: a
        // turned 4000x3000 photo is 3000x4000 upright, fits a width of 1500 as 1500x2000, and is
        // decoded at 2000x1500.
        if (target != upright)
            reader.setScaledSize(turned ? target.transposed() : target);
    }
    QImage image = reader.read();
    if (image.isNull())
        throw PlatformException(QStringLiteral("invalid_image"), reader.errorString());
    return encodePickedImage(std::move(image), options);
}

// Awaiting each file before starting the next keeps the results in the order of `paths` and holds
// one decoded picture at a time. One unreadable file fails the whole pick.
QCoro::Task<QList<PickedFile>> QtImagePicker::prepare(QStringList paths, ImagePickOptions options)
{
    QList<PickedFile> files;
    for (const QString &path : paths) {
        // The path and options are captured by value because the work runs on another thread.
        QFuture<QByteArray> work = QtConcurrent::run([path, options] { return encodePickedImage(path, options); });
        QByteArray bytes;
        try {
            bytes = co_await work;
        } catch (const QUnhandledException &wrapped) {
            // QtConcurrent wraps an exception that does not derive from QException. Unwrapping it
            // lets callers catch the PlatformException that encodePickedImage() threw.
            if (wrapped.exception())
                std::rethrow_exception(wrapped.exception());
            throw;
        }
        files.append(PickedFile{path, jpegName(path), bytes});
    }
    co_return files;
}

QCoro::Task<std::optional<PickedFile>> QtImagePicker::pickImage(ImageSource source, ImagePickOptions options)
{
    if (source == ImageSource::Camera)
        throw PlatformException(QStringLiteral("camera_unavailable"),
                                QStringLiteral("Camera capture is unavailable on this device."));
    const QStringList chosen = co_await runDialog(QFileDialog::ExistingFile);
    if (chosen.isEmpty())
        co_return std::nullopt;
    QStringList one;
    one.append(chosen.first());
    const QList<PickedFile> files = co_await prepare(one, options);
    co_return files.first();
}

QCoro::Task<QList<PickedFile>> QtImagePicker::pickMultiImage(ImagePickOptions options)
{
    QStringList chosen = co_await runDialog(QFileDialog::ExistingFiles);
    // The dialog cannot stop at a count: the first files chosen within the limit are kept.
    if (options.limit > 0 && chosen.size() > options.limit)
        chosen = chosen.mid(0, options.limit);
    // A cancelled dialog gives no paths, so the loop in prepare() does not run and the result is
    // an empty list.
    co_return co_await prepare(chosen, options);
}

void registerImagePickerPlugin(PluginRegistrar &registrar)
{
    registrar.provide<ImagePicker>(std::make_shared<QtImagePicker>());
}

} // namespace nestova
