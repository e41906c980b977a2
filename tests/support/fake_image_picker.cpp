/*
 * Scripted image picker for tests: each call logs its request, runs the whilePicking hook, then
 * throws or answers from files, so the hook can still change the outcome of the pick in progress.
 */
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
    std::optional<PickedFile> answer;
    // first() needs a non-empty list; with no files the optional stays empty.
    if (!files.isEmpty())
        answer = files.first();
    co_return answer;
}

QCoro::Task<QList<PickedFile>> FakeImagePicker::pickMultiImage(ImagePickOptions options)
{
    requests.append({true, ImageSource::Gallery, options});
    if (whilePicking)
        whilePicking();
    if (!failWith.isEmpty())
        throw PlatformException(failWith, QStringLiteral("The picker could not be shown."));
    QList<PickedFile> answer = files; // co_return would move from the member itself
    co_return answer;
}

} // namespace nestova::test
