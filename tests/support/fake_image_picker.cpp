#include "tests/support/fake_image_picker.h"

#include "engine/platform_exception.h"

namespace nestova::test {

QCoro::Task<std::optional<PickedFile>> FakeImagePicker::pickImage(ImageSource source, ImagePickOptions options)
{
    requests.append({false, source, options});
    if (whilePicking)
        whilePicking();
    if (!failWith.isEmpty())
        throw PlatformException(failWith, QStringLiteral("The picker could not be shown."));
    if (files.isEmpty())
        co_return std::nullopt;
    co_return files.first();
}

QCoro::Task<QList<PickedFile>> FakeImagePicker::pickMultiImage(ImagePickOptions options)
{
    requests.append({true, ImageSource::Gallery, options});
    if (whilePicking)
        whilePicking();
    if (!failWith.isEmpty())
        throw PlatformException(failWith, QStringLiteral("The picker could not be shown."));
    co_return files;
}

} // namespace nestova::test
