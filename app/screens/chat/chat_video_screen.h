#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;

#include "app/services/media/mpv_player.h"
#include "app/widgets/mpv_video_output.h"
#include "app/widgets/video_controls.h"

namespace nestova {

class AudioManagerService;
class BusyAction;
class FailureView;
class VideoLoading;

// The page that plays a chat's video attachment from memory, with the engine's controls, and
// offers "Save video" and "Open with another app". Only one player of the app sounds at a time.
// The player's engine starts off the UI thread while the page shows its preparing status.
class ChatVideoScreen : public QWidget {
    Q_OBJECT
public:
    using Loader = std::function<QCoro::Task<QByteArray>()>;

    ChatVideoScreen(QString fileName, Loader loader, QWidget *parent = nullptr);
    ~ChatVideoScreen() override;

    // Loads the bytes and opens them; run when the page is made and by Retry.
    QCoro::Task<> load();
    QCoro::Task<> retry();
    QCoro::Task<> save();
    QCoro::Task<> openWithAnotherApp();

    bool isLoading() const { return m_loading; }
    bool isExporting() const;
    std::optional<QString> error() const { return m_error; }
    QString status() const { return m_status; }
    MpvPlayer *player() const { return m_player; }
    MpvVideoOutput *videoOutput() const { return m_output; }
    VideoControls *controls() const { return m_controls; }
    bool hasBytes() const { return m_bytes.has_value(); }
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *openButton() const { return m_openButton; }
    QPushButton *retryButton() const { return m_retryButton; }

private:
    void refresh();
    void setError(const QString &message);
    QCoro::Task<> releasePlayer();
    QCoro::Task<> exportVideo();
    void showSnack(const QString &text);

    const QString m_fileName;
    const Loader m_loader;

    // The registry the player joins, kept from construction: the destructor leaves it.
    std::shared_ptr<AudioManagerService> m_audioManager;
    QPointer<MpvPlayer> m_player;
    QPointer<MpvVideoOutput> m_output;
    QPointer<VideoControls> m_controls;
    std::optional<QByteArray> m_bytes;
    QMetaObject::Connection m_errorSubscription;
    QMetaObject::Connection m_lifecycle;
    bool m_loading = true;
    std::optional<QString> m_error;
    QString m_status;
    BusyAction *m_exporting;

    QStackedLayout *m_area = nullptr;
    VideoLoading *m_loadingView = nullptr;
    FailureView *m_errorView = nullptr;
    QWidget *m_videoHost = nullptr;
    QPushButton *m_retryButton = nullptr;
    QPushButton *m_openButton = nullptr;
    QPushButton *m_saveButton = nullptr;
};

} // namespace nestova
