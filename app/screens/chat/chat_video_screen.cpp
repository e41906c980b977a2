/*
 * Plays a video whose bytes come from a loader, and can save it or hand it to another app. load()
 * fetches the bytes, creates a player, attaches its output and controls, and opens the bytes from
 * memory; retry() releases that player and runs load() again. The steps record their progress in
 * shared members, which refresh() turns into the visible view and the enabled buttons. The page
 * may close during a wait, so code that needs it afterwards first tests a QPointer to it.
 */
#include "app/screens/chat/chat_video_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <chrono>
#include <exception>

#include "app/config/campus_palette.h"
#include "app/services/media/audio_manager_service.h"
#include "app/services/media/document_save_service.h"
#include "engine/log_categories.h"
#include "app/services/media/mpv_player.h"
#include "app/services/media/video_export.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/mpv_video_output.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/video_controls.h"
#include "app/widgets/video_loading.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/app_lifecycle.h"
#include "engine/async/detached.h"
#include "engine/snack_bar_host.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

using namespace std::chrono_literals;

const QString kLoadingText = QStringLiteral("Loading video…");
const QString kPreparingText = QStringLiteral("Preparing video…");
const QString kPlayFailed = QStringLiteral("Could not play this video. You can retry or open it with another app.");
const QString kPlaybackError = QStringLiteral("This video could not be played. Try another video app.");

// Run when the audio manager asks this player to pause; the weak pointer turns the call into
// nothing once the player is deleted.
QCoro::Task<> pausePlayer(QPointer<MpvPlayer> player)
{
    if (player)
        co_await player->pause();
}

// Rethrows to reach the message. The pointer must not be null, so callers pass it only after a
// failure was caught.
void logFailure(const char *what, std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        qCInfo(lcMedia) << what << e.what();
    } catch (...) {
        qCInfo(lcMedia) << what;
    }
}

} // namespace

ChatVideoScreen::ChatVideoScreen(QString fileName, Loader loader, QWidget *parent)
    : QWidget(parent), m_fileName(std::move(fileName)), m_loader(std::move(loader)),
      m_audioManager(AudioManagerService::shared()), m_status(kLoadingText), m_exporting(new BusyAction(this))
{
    auto *scaffold = new AppScaffold;
    scaffold->setAppBar(new AppBar(QStringLiteral("Video")));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold);

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(12);

    auto *areaHost = new QWidget(body);
    areaHost->setObjectName(QStringLiteral("videoArea"));
    areaHost->setAttribute(Qt::WA_StyledBackground);
    areaHost->setStyleSheet(QStringLiteral("#videoArea { background: %1; }").arg(ThemeStyle::css(CampusPalette::of(this).mediaBackdrop())));
    m_area = new QStackedLayout(areaHost);
    m_loadingView = new VideoLoading(kLoadingText, false, areaHost);
    m_area->addWidget(m_loadingView);

    m_errorView = new FailureView(FailureView::Form::page, QString(), areaHost);
    m_errorView->setIconName(QStringLiteral("videocam_off"));
    m_errorView->setIconSize(48);
    m_errorView->setOnMedia(true);
    m_errorView->setRetryText(QStringLiteral("Retry video"));
    m_retryButton = m_errorView->retryButton();
    m_area->addWidget(m_errorView);

    m_videoHost = new QWidget(areaHost);
    m_area->addWidget(m_videoHost);
    column->addWidget(areaHost, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_openButton = new QPushButton(QStringLiteral("Open with another app"), body);
    m_openButton->setProperty("variant", "outlined");
    m_saveButton = new QPushButton(QStringLiteral("Save video"), body);
    m_saveButton->setProperty("variant", "text");
    ThemeFollower::follow(body, [this](const MaterialTheme &theme) {
        const QColor iconColor = QColor::fromRgba(CampusPalette::fromTheme(theme).muted());
        m_openButton->setIcon(AppFonts::icon(QStringLiteral("open_in_new"), iconColor, 18));
        m_saveButton->setIcon(AppFonts::icon(QStringLiteral("download"), iconColor, 18));
    });
    buttons->addWidget(m_openButton);
    buttons->addWidget(m_saveButton);
    buttons->addStretch(1);
    column->addLayout(buttons);
    scaffold->setBody(body);

    connect(m_errorView, &FailureView::retryRequested, this, [this] { startDetached(retry()); });
    // An export that starts or ends changes whether the open button is enabled.
    connect(m_exporting, &BusyAction::runningChanged, this, [this] { refresh(); });
    connect(m_saveButton, &QPushButton::clicked, this, [this] { startDetached(save()); });
    connect(m_openButton, &QPushButton::clicked, this, [this] { startDetached(openWithAnotherApp()); });

    // Leaving the resumed state pauses the video; it does not resume by itself.
    m_lifecycle = connect(&AppLifecycle::shared(), &AppLifecycle::stateChanged, this, [this](AppLifecycle::State state) {
        if (state != AppLifecycle::State::Resumed && m_player)
            startDetached(m_player->pause());
    });

    refresh();
    startDetached(load());
}

ChatVideoScreen::~ChatVideoScreen()
{
    // Both handlers use members of this page, so they are cut before anything is taken down.
    disconnect(m_lifecycle);
    disconnect(m_errorSubscription);
    if (m_player) {
        m_audioManager->removeExternalPlayer(m_player);
        // Released after this page is gone, so no waiter resumes inside this destructor.
        delete m_controls;
        // The output and the controls were built on the player, so they go before it.
        delete m_output;
        // The player is a child of the page; without this the base destructor would delete it at
        // once, ahead of the deferred deletion.
        m_player->setParent(nullptr);
        m_player->deleteLater();
    }
}

QCoro::Task<> ChatVideoScreen::load()
{
    QPointer<ChatVideoScreen> self(this);
    m_loading = true;
    m_status = kLoadingText;
    // refresh() puts an error before the loading view, so an old one must be cleared for a retry
    // to show its progress.
    m_error.reset();
    refresh();

    std::exception_ptr failure;
    try {
        // A copy in this frame: a loader's captures must outlive the page while it runs.
        const Loader loader = m_loader;
        auto loading = loader();
        QByteArray bytes = co_await std::move(loading);
        if (!self)
            co_return;
        // Kept before the player is made, so saving and opening elsewhere work even when playback
        // fails.
        m_bytes = bytes;
        m_status = kPreparingText;
        refresh();

        // The engine starts off the UI thread, under the status above.
        MpvPlayerOptions options;
        options.videoOutput = true;
        auto creating = MpvPlayer::create(options);
        std::unique_ptr<MpvPlayer> made = co_await std::move(creating);
        // A page closed meanwhile drops its late player here; its engine ends off the UI thread.
        if (!self)
            co_return;
        // Ownership moves from the unique_ptr to the page through the Qt parent.
        auto *player = made.release();
        player->setParent(this);
        m_player = player;
        m_audioManager->addExternalPlayer(player, [p = QPointer<MpvPlayer>(player)] { return pausePlayer(p); });
        // Other players are paused before this one opens its video; its own is passed as the
        // exception.
        co_await AudioManagerService::pauseAllExceptExternal(player);
        if (!self)
            co_return;

        auto *output = new MpvVideoOutput(player, m_videoHost);
        m_output = output;
        auto *controls = new VideoControls(player, m_videoHost, m_videoHost);
        m_controls = controls;
        auto *stack = new QStackedLayout;
        // Both layers show at once, the controls over the picture, so the controls are raised
        // below.
        stack->setStackingMode(QStackedLayout::StackAll);
        stack->addWidget(output);
        stack->addWidget(controls);
        // A widget takes only one layout and setLayout() refuses a second. After a retry the host
        // still has the one from the earlier player.
        delete m_videoHost->layout();
        m_videoHost->setLayout(stack);
        controls->raise();
        if (output->usesOpenGl())
            m_area->setCurrentWidget(m_videoHost); // the GL surface initialises once shown
        // An OpenGL output must already be the current view here, since it cannot become ready
        // while hidden.
        co_await output->waitUntilReady();
        if (!self)
            co_return;
        refresh();

        m_errorSubscription = connect(player, &MpvPlayer::errorOccurred, this, [this] { setError(kPlaybackError); });

        // The part after the last dot becomes the suffix: "clip.mp4" gives ".mp4". A name without
        // a dot is used whole, so "clip" gives ".clip".
        const QString uri = player->addMemoryMedium(*m_bytes, QLatin1Char('.') + m_fileName.section(QLatin1Char('.'), -1));
        if (!self)
            co_return;
        co_await player->open(uri, true);
        if (!self)
            co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A player already made is left in place after a failure; retry() releases it before the next
    // attempt.
    if (failure) {
        logFailure("a chat video could not be played:", failure);
        setError(kPlayFailed);
    }
    // m_error is not touched here, so an error the player reported while opening stays on screen.
    m_loading = false;
    refresh();
}

QCoro::Task<> ChatVideoScreen::releasePlayer()
{
    QPointer<MpvPlayer> player = m_player;
    // Cleared before the wait, so a lifecycle change meanwhile does not pause a player that is
    // being released. After the wait only local variables are used, so this also works when the
    // page is gone.
    m_player = nullptr;
    delete m_controls;
    delete m_output;
    if (!player)
        co_return;
    m_audioManager->removeExternalPlayer(player);
    try {
        co_await player->release();
    } catch (...) {
        logFailure("a video player could not be released:", std::current_exception());
    }
    // If the page went during the wait it took its child player along; the pointer is then null
    // and the delete does nothing.
    delete player.data();
}

bool ChatVideoScreen::isExporting() const
{
    return m_exporting->isRunning();
}

QCoro::Task<> ChatVideoScreen::retry()
{
    QPointer<ChatVideoScreen> self(this);
    // Cut before the release, so a late error from the old player cannot mark the new attempt as
    // failed.
    disconnect(m_errorSubscription);
    co_await releasePlayer();
    if (!self)
        co_return;
    co_await load();
}

QCoro::Task<> ChatVideoScreen::save()
{
    // There is nothing to save until the loader has delivered.
    if (!m_bytes)
        co_return;
    QPointer<ChatVideoScreen> self(this);
    std::exception_ptr failure;
    try {
        // The service lives in this coroutine's frame, so it lasts until the save has ended.
        DocumentSaveService service;
        auto saving = service.save(*m_bytes, m_fileName);
        co_await std::move(saving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self) {
        logFailure("a video could not be saved:", failure);
        showSnack(QStringLiteral("Could not save this video. Try again."));
    }
}

QCoro::Task<> ChatVideoScreen::openWithAnotherApp()
{
    // exportVideo() reads *m_bytes without a check of its own, so it may only run once the bytes
    // are there.
    if (!m_bytes)
        co_return;
    auto running = m_exporting->run([this] { return exportVideo(); });
    co_await std::move(running);
}

QCoro::Task<> ChatVideoScreen::exportVideo()
{
    QPointer<ChatVideoScreen> self(this);
    std::exception_ptr failure;
    try {
        // Paused first, so this video does not play on behind the other app. If pausing throws,
        // the export is skipped and the same message appears.
        if (m_player)
            co_await m_player->pause();
        if (!self)
            co_return;
        auto exporting = openVideoExternally(*m_bytes, m_fileName);
        co_await std::move(exporting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && failure) {
        logFailure("a video could not be opened outside:", failure);
        showSnack(QStringLiteral("Could not open a video app. You can save the video instead."));
    }
}

void ChatVideoScreen::setError(const QString &message)
{
    m_error = message;
    refresh();
}

// An error wins over loading, and loading over the video. When none of them applies, the current
// view stays.
void ChatVideoScreen::refresh()
{
    m_loadingView->setText(m_status);
    if (m_error) {
        m_errorView->setMessage(*m_error);
        m_area->setCurrentWidget(m_errorView);
    } else if (m_loading) {
        m_area->setCurrentWidget(m_loadingView);
    } else if (m_output) {
        m_area->setCurrentWidget(m_videoHost);
    }
    // Only opening is blocked during an export; saving needs nothing but the bytes.
    m_openButton->setEnabled(m_bytes.has_value() && !m_exporting->isRunning());
    m_saveButton->setEnabled(m_bytes.has_value());
}

void ChatVideoScreen::showSnack(const QString &text)
{
    SnackBar bar;
    bar.text = text;
    bar.duration = 4000ms;
    showSnackBar(this, std::move(bar));
}

} // namespace nestova
