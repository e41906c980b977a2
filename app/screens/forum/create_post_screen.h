#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/screens/shared/image_preview_screen.h"
#include "app/services/media/post_music.h"

class QBoxLayout;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace nestova {

class BusyAction;
class MusicClipController;
class PhotoPager;
class SkeletonLoadingBar;
class SocialApi;

// The options of CreatePostScreen.
struct CreatePostScreenOptions {
    // Makes the soundtrack players (the picker's and the bar's); libmpv ones when empty.
    std::function<std::unique_ptr<MusicClipController>()> makeController;
};

// The page on which a user writes a new forum post: up to 20 photos, a caption, an optional
// soundtrack and two sharing switches, published in one request. It closes with true once the
// post is published.
class CreatePostScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxPhotos = 20;
    static constexpr qint64 kMaxPhotoBytes = 5'242'880;
    static constexpr int kMaxCaption = 2200;
    static constexpr int kMaxWidth = 1040;
    static inline const QString kInitialPhotoName = QStringLiteral("group-invitation.png");
    static inline const QString kTooLargeText = QStringLiteral("Each photo must be 5 MB or smaller.");
    static inline const QString kCouldNotOpenText = QStringLiteral("Could not open this photo. Check permissions and try again.");

    using Options = CreatePostScreenOptions;

    CreatePostScreen(std::shared_ptr<SocialApi> api, QString initialCaption = {}, QList<QByteArray> initialPhotos = {},
                     Options options = {}, QWidget *parent = nullptr);
    ~CreatePostScreen() override;

    // The first photo's bytes; the post can be published only when there is one.
    std::optional<QByteArray> photo() const;
    QCoro::Task<> pick();
    QCoro::Task<> editPhotos();
    void replacePhotos(QList<PreviewImage> photos);
    QCoro::Task<> chooseMusic();
    QCoro::Task<> share();
    void removeSelectedPhoto();
    void selectPhoto(int index);
    void setMusic(std::optional<PostMusic> music);
    void setAllowShare(bool allow);
    void setAllowReshare(bool allow);

    const QList<PreviewImage> &photos() const { return m_photos; }
    int currentIndex() const { return m_currentIndex; }
    // A pick or a publish is on its way.
    bool busy() const;
    bool sharing() const;
    bool allowShare() const { return m_allowShare; }
    bool allowReshare() const { return m_allowReshare; }
    const std::optional<PostMusic> &music() const { return m_music; }
    const std::optional<QString> &errorText() const { return m_error; }
    bool sideBySide() const;

    QPushButton *shareButton() const { return m_share; }
    QPlainTextEdit *captionField() const { return m_caption; }
    QToolButton *addButton() const { return m_add; }
    QString countText() const;
    QWidget *musicTile() const { return m_musicTile; }
    QWidget *soundtrackBar() const { return m_soundtrack; }
    QCheckBox *allowShareSwitch() const { return m_allowShareSwitch; }
    QCheckBox *allowReshareSwitch() const { return m_allowReshareSwitch; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> pickPhotos();
    QCoro::Task<> publish();
    void refresh();
    void rebuildPhotos();
    void rebuildMusic();
    void updateLayoutDirection();

    std::shared_ptr<SocialApi> m_api;
    Options m_options;
    QList<PreviewImage> m_photos;
    BusyAction *m_picking;
    BusyAction *m_sharing;
    // Published: the page is on its way out and keeps its "Sharing…" meanwhile.
    bool m_published = false;
    int m_currentIndex = 0;
    bool m_allowShare = true;
    bool m_allowReshare = true;
    std::optional<PostMusic> m_music;
    std::optional<QString> m_error;
    bool m_guardSet = false;

    QPushButton *m_share = nullptr;
    SkeletonLoadingBar *m_loadingBar = nullptr;
    QWidget *m_panels = nullptr;
    QBoxLayout *m_panelsLayout = nullptr;
    QWidget *m_photosPanel = nullptr;
    QVBoxLayout *m_photosLayout = nullptr;
    QLabel *m_count = nullptr;
    QToolButton *m_add = nullptr;
    PhotoPager *m_pager = nullptr;
    QPlainTextEdit *m_caption = nullptr;
    QLabel *m_captionCounter = nullptr;
    QWidget *m_musicPanel = nullptr;
    QVBoxLayout *m_musicLayout = nullptr;
    QWidget *m_musicTile = nullptr;
    QWidget *m_soundtrack = nullptr;
    QCheckBox *m_allowShareSwitch = nullptr;
    QCheckBox *m_allowReshareSwitch = nullptr;
    QWidget *m_errorBox = nullptr;
    QLabel *m_errorLabel = nullptr;
};

} // namespace nestova
