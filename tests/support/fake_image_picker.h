#pragma once

#include <QList>
#include <functional>

#include "engine/image_picker.h"

namespace nestova::test {

// Records every pick it is asked for and answers with the programmed files, or as a cancelled
// picker when none are programmed.
class FakeImagePicker final : public ImagePicker {
public:
    struct Request {
        bool multiple = false;
        ImageSource source = ImageSource::Gallery;
        ImagePickOptions options;
    };

    bool supportsCameraCapture() const override { return cameraSupported; }
    QCoro::Task<std::optional<PickedFile>> pickImage(ImageSource source, ImagePickOptions options) override;
    QCoro::Task<QList<PickedFile>> pickMultiImage(ImagePickOptions options) override;

    QList<Request> requests;
    bool cameraSupported = false;
    QList<PickedFile> files;       // the pick's answer; empty: the user cancels
    QString failWith;              // when set, the picker fails with this platform code
    std::function<void()> whilePicking; // runs while the picker is open (before it answers)
};

} // namespace nestova::test
