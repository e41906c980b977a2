#pragma once

#include <QCoroTask>
#include <QList>
#include <QWidget>
#include <optional>

#include "engine/image_picker.h"

class QToolButton;

namespace nestova {

// The labels of the two sources.
struct PhotoSourceLabels {
    QString camera = QStringLiteral("Take photo");
    QString gallery = QStringLiteral("Choose from gallery");
};

// The sheet that asks where photos come from: the camera (only where the picker can use one)
// and the gallery, under the labels its opener gives ("Take photo" and "Choose from gallery"
// unless told otherwise).
class PhotoSourceSheet : public QWidget {
    Q_OBJECT
public:
    static inline const QString kCameraUnavailable = QStringLiteral("Camera capture is unavailable on this device.");

    explicit PhotoSourceSheet(bool cameraSupported, QWidget *parent = nullptr);
    PhotoSourceSheet(bool cameraSupported, PhotoSourceLabels labels, QWidget *parent = nullptr);

    QToolButton *cameraTile() const { return m_camera; }
    QToolButton *galleryTile() const { return m_gallery; }

private:
    void choose(ImageSource source);

    QToolButton *m_camera;
    QToolButton *m_gallery;
};

// Shows the source sheet over `context`; the chosen source, or nothing when it was dismissed.
QCoro::Task<std::optional<ImageSource>> choosePhotoSource(const QWidget *context, PhotoSourceLabels labels = {});

// The whole road of editors that collect photos: the source, the platform's picker (JPEG of
// quality 82 within 1600 × 1600, `maxCount` handed to it as its limit), then the review. The
// kept photos in memory; empty when nothing was picked or kept.
QCoro::Task<QList<PickedFile>> pickPhotoFiles(const QWidget *context, int maxCount);

} // namespace nestova
