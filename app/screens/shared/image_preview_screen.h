#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include "app/config/moments_theme.h"
#include "engine/image_picker.h"

class QLabel;
class QPushButton;

namespace nestova {

class PhotoPager;

// A picked photo on its way to being sent: its bytes, file name and path ("" once edited).
struct PreviewImage {
    QByteArray bytes;
    QString name;
    QString path;
    bool operator==(const PreviewImage &) const = default;
};

// The dark full-screen pager over picked photos, where the user removes some, edits one and
// confirms with "Done". Its result is the working list (empty when the last photo was removed),
// or nothing on back. The caller's list is never changed.
class ImagePreviewScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kThumbnailSize = 60;
    static constexpr int kThumbnailAnimationMs = 300;
    static inline const QString kEditedName = QStringLiteral("edited-photo.png");

    ImagePreviewScreen(QList<PreviewImage> images, MomentsTheme theme, int initialIndex = 0, QWidget *parent = nullptr);

    // Pushes the page over `context`'s navigator and awaits it.
    static QCoro::Task<std::optional<QList<PreviewImage>>> open(const QWidget *context, QList<PreviewImage> images,
                                                                 int initialIndex = 0);

    const QList<PreviewImage> &images() const { return m_images; }
    int currentIndex() const { return m_currentIndex; }
    QString positionText() const;

    void finish();
    void removeImage(int index);
    QCoro::Task<> editImage(int index);
    QCoro::Task<> cropImageAtIndex(int index);
    // Moves to a photo as its thumbnail does.
    void showImage(int index, bool animate = true);

    PhotoPager *pager() const { return m_pager; }
    QWidget *thumbnailStrip() const { return m_thumbnails; }
    QPushButton *doneButton() const { return m_doneButton; }

private:
    void rebuildPages();
    void rebuildThumbnails();
    void updateTitle();
    QWidget *pageFor(const PreviewImage &image) const;

    QList<PreviewImage> m_images;
    MomentsTheme m_theme;
    int m_currentIndex = 0;
    QLabel *m_title;
    QPushButton *m_doneButton;
    PhotoPager *m_pager;
    QWidget *m_thumbnails;
};

// Shows picked files in the preview and returns the kept photos as files held in memory
// (name and path both the photo's name). Empty when nothing was picked or kept, when the review
// was left, or when `context` is no longer shown. A file that cannot be read fails the call
// before the preview opens.
QCoro::Task<QList<PickedFile>> reviewPhotoFiles(const QWidget *context, QList<PickedFile> files);

// A picked file's name: the text after the last "/" or "\" of its path.
QString pickedFileName(const QString &path);

} // namespace nestova
