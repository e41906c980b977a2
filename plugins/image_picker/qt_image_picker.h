#pragma once

#include <QFileDialog>
#include <QStringList>
#include <memory>

#include "engine/image_picker.h"
#include "engine/plugin_registry.h"

namespace nestova {

// The image picker of the desktop: a file dialog over image files. Each picked file is read with
// its orientation applied, scaled and re-encoded as JPEG off the UI thread. There is no camera.
class QtImagePicker final : public ImagePicker {
public:
    // The photo types the picker takes, of which the dialog offers those this system can read.
    static inline const QStringList kImageTypes = {QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                                   QStringLiteral("webp"), QStringLiteral("gif"),  QStringLiteral("bmp"),
                                                   QStringLiteral("heic"), QStringLiteral("heif")};
    static QStringList readableImageTypes();
    // The dialog it shows: the common file dialog over the readable image types.
    static std::unique_ptr<QFileDialog> imageDialog(QFileDialog::FileMode mode);

    bool supportsCameraCapture() const override { return false; }
    QCoro::Task<std::optional<PickedFile>> pickImage(ImageSource source, ImagePickOptions options) override;
    QCoro::Task<QList<PickedFile>> pickMultiImage(ImagePickOptions options) override;

    // Reads the image at `path` upright, scales it to fit the options' bounds and encodes it as
    // JPEG of their quality, without metadata. Fails with PlatformException ("invalid_image").
    static QByteArray encodePickedImage(const QString &path, const ImagePickOptions &options);
    // The same for an image already decoded.
    static QByteArray encodePickedImage(QImage image, const ImagePickOptions &options);

private:
    static QCoro::Task<QList<PickedFile>> prepare(QStringList paths, ImagePickOptions options);
};

void registerImagePickerPlugin(PluginRegistrar &registrar);

} // namespace nestova
