#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/screens/shared/image_preview_screen.h"
#include "app/services/business/moments_api.h"
#include "app/services/media/post_music.h"

class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace nestova {

class BackgroundTaskService;
class BusyAction;
class ButtonLoadingIndicator;
class MusicClipController;

// The options of CreateMomentScreen.
struct CreateMomentScreenOptions {
    // Makes the soundtrack players (the picker's and the bar's); libmpv ones when empty.
    std::function<std::unique_ptr<MusicClipController>()> makeController;
};

// The page on which a user writes a 24-hour moment: a text, up to ten photos, or both, with an
// optional soundtrack clip. "Post" puts the moment into the user's outbox (its photos into the
// task's private blob), asks for a sync and closes the page with true; the sync sends it later,
// so a moment can be written offline.
class CreateMomentScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxImages = MomentsApi::kMaxPhotos;
    static constexpr qint64 kMaxImageBytes = 5'242'880;
    static constexpr int kMaxText = 5000;
    static constexpr int kPickMaxSide = 1920;
    static constexpr int kPickQuality = 85;
    static constexpr int kTileWidth = 104;
    static constexpr int kTileHeight = 132;
    static inline const QString kTooLargeText = QStringLiteral("Image is too large. Maximum size is 5MB");
    static inline const QString kTooLargeSuffix = QStringLiteral(" is too large. Maximum size is 5MB");
    static inline const QString kCouldNotOpenText =
        QStringLiteral("Could not open photos. Check camera or photo access and try again.");
    static inline const QString kEmptyText = QStringLiteral("Add text or at least one image");
    static inline const QString kQueuedText = QStringLiteral("Moment queued. Sending now...");

    using Options = CreateMomentScreenOptions;

    // `tasks` is where the moment is queued (the app's background sender when none).
    CreateMomentScreen(QJsonObject currentUser, QString initialText, QList<QByteArray> initialImages,
                       std::shared_ptr<BackgroundTaskService> tasks = nullptr, Options options = {},
                       QWidget *parent = nullptr);
    ~CreateMomentScreen() override;

    // The images the page starts with: the first ten of `initialImages`, each of 1 to 5 MB.
    static QList<PreviewImage> openingImages(const QList<QByteArray> &initialImages);
    // The confirmation's body for `count` images.
    static QString confirmationText(int count);

    // ---- State ----

    QString text() const;
    const QList<PreviewImage> &images() const { return m_images; }
    bool posting() const;
    const std::optional<PostMusic> &music() const { return m_music; }

    QPlainTextEdit *textField() const { return m_text; }
    QPushButton *postButton() const { return m_post; }
    QWidget *musicRow() const { return m_musicRow; }
    QWidget *soundtrackBar() const { return m_soundtrack; }
    QWidget *addCard() const { return m_addCard; }
    QToolButton *addMoreButton() const { return m_addMore; }
    QLabel *countLabel() const { return m_count; }
    // The image tiles, in order.
    QList<QWidget *> tiles() const;

    // ---- Operations ----

    QCoro::Task<> pickImages();
    QCoro::Task<> pickImagesSafely();
    QCoro::Task<> openImageEditor(int initialIndex = 0);
    QCoro::Task<> openImageEditor(QList<PreviewImage> images, int initialIndex);
    // Moves the image at `from` so that it lands at `to`.
    void reorderImages(int from, int to);
    void removeImage(int index);
    QCoro::Task<> chooseMusic();
    void setMusic(std::optional<PostMusic> music);
    QCoro::Task<> post();
    // A 4-second snack bar.
    void showMessage(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setImages(QList<PreviewImage> images);
    // Queues the moment; throws when it could not be queued.
    QCoro::Task<> queueMoment(QString text);
    void showPosting();
    void rebuildImages();
    void rebuildMusic();
    void updateCounter();

    QJsonObject m_user;
    std::shared_ptr<BackgroundTaskService> m_tasks;
    Options m_options;
    QList<PreviewImage> m_images;
    BusyAction *m_posting;
    // Queued: the page is on its way out and keeps its spinner meanwhile.
    bool m_queued = false;
    std::optional<PostMusic> m_music;
    bool m_guardSet = false;

    QWidget *m_body = nullptr;
    QPushButton *m_post = nullptr;
    ButtonLoadingIndicator *m_spinner = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QLabel *m_textCounter = nullptr;
    QVBoxLayout *m_musicLayout = nullptr;
    QWidget *m_musicRow = nullptr;
    QWidget *m_soundtrack = nullptr;
    QToolButton *m_edit = nullptr;
    QLabel *m_count = nullptr;
    QVBoxLayout *m_imagesLayout = nullptr;
    QWidget *m_addCard = nullptr;
    QToolButton *m_addMore = nullptr;
    QHBoxLayout *m_tilesLayout = nullptr;
};

} // namespace nestova
