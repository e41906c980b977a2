#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

#include "engine/engine_export.h"

namespace nestova {

enum class ImageSource { Camera, Gallery };

// A picked file: where it came from and, when the picker already holds them, its bytes.
struct PickedFile {
    QString path;
    QString name;                     // the file name; empty: the text after the path's last separator
    std::optional<QByteArray> bytes;  // none: read the file at `path`
};

// How the picker hands back photos: each is scaled to fit maxWidth × maxHeight (never enlarged)
// and encoded as JPEG of `imageQuality` (0 to 100) without its metadata.
struct ImagePickOptions {
    int maxWidth = 0;        // 0: no bound
    int maxHeight = 0;       // 0: no bound
    int imageQuality = 100;
    bool requestFullMetadata = false;
    int limit = 0;           // several photos: the most the user may pick (0: no limit)
};

// The platform's image picker. The UI keeps running while it is open.
class NESTOVA_ENGINE_EXPORT ImagePicker {
public:
    static constexpr const char *kInterfaceName = "ImagePicker";
    virtual ~ImagePicker() = default;

    // Whether photos can be taken with a camera here.
    virtual bool supportsCameraCapture() const = 0;
    // One photo, or nothing when the user cancelled. A source that is not available, or a
    // picker that cannot be shown, fails with PlatformException.
    virtual QCoro::Task<std::optional<PickedFile>> pickImage(ImageSource source, ImagePickOptions options) = 0;
    // Several photos from the gallery, in the order chosen; empty when the user cancelled.
    virtual QCoro::Task<QList<PickedFile>> pickMultiImage(ImagePickOptions options) = 0;
};

} // namespace nestova
