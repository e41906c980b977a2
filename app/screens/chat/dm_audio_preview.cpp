/*
 * Takes a voice note from loading to playing, or to a failure the user can retry. The constructor
 * calls request() at once; that numbers the attempt and starts the loader, await() waits for the
 * bytes, and showPhase() alone changes what is on view. A failed preview can go back to loading,
 * while ready is final, because the load-state widget is then deleted and the player takes its
 * place.
 */
#include "app/screens/chat/dm_audio_preview.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/widgets/enhanced_audio_player.h"
#include "app/widgets/inline_load_state.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

DmAudioPreview::DmAudioPreview(Loader load, QString fileName, bool outgoing, QWidget *parent)
    : QWidget(parent), m_load(std::move(load)), m_fileName(std::move(fileName)), m_outgoing(outgoing)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setMinimumHeight(kHeight);
    m_loadState = new InlineLoadState(SkeletonLayout::audio, 1, this);
    m_loadState->setRetryText(QStringLiteral("Retry audio"));
    m_loadState->retryButton()->setObjectName(QStringLiteral("retryAudio"));
    connect(m_loadState, &InlineLoadState::retryRequested, this, &DmAudioPreview::retry);
    layout->addWidget(m_loadState);
    request();
}

QPushButton *DmAudioPreview::retryButton() const
{
    return m_loadState ? m_loadState->retryButton() : nullptr;
}

void DmAudioPreview::retry()
{
    // While loading, a second request would run the loader twice; after ready, the state widget
    // that the loading phase draws on is gone.
    if (m_phase == Phase::failed)
        request();
}

void DmAudioPreview::request()
{
    const quint64 generation = m_generation.next();
    showPhase(Phase::loading);
    SharedTask<QByteArray> pending;
    // The loader may throw before it has returned a task. Caught here, that shows as a failure and
    // does not escape through the constructor.
    try {
        pending = SharedTask<QByteArray>::start(m_load());
    } catch (const std::exception &e) {
        qCWarning(lcMedia, "A voice note could not be requested: %s", e.what());
        showPhase(Phase::failed);
        return;
    }
    startDetached(await(pending, generation));
}

QCoro::Task<> DmAudioPreview::await(SharedTask<QByteArray> request, quint64 generation)
{
    QPointer self(this);
    QByteArray bytes;
    bool ok = true;
    try {
        bytes = co_await request.result();
    } catch (const std::exception &e) {
        qCInfo(lcMedia, "A voice note did not load: %s", e.what());
        ok = false;
    }
    // The widget may have been destroyed during the wait, so this check comes before any use of a
    // member; an answer overtaken by a newer request is dropped.
    if (!self || !m_generation.isCurrent(generation))
        co_return;
    showPhase(ok ? Phase::ready : Phase::failed, bytes);
}

void DmAudioPreview::showPhase(Phase phase, const QByteArray &bytes)
{
    m_phase = phase;
    const ColorScheme scheme = ThemeScope::of(this).scheme;
    switch (phase) {
    case Phase::loading:
        m_loadState->showLoading();
        break;
    case Phase::failed: {
        QPushButton *retry = m_loadState->retryButton();
        const QRgb onBubble = CampusPalette::of(this).onOwnBubble();
        const QColor colour = QColor::fromRgba(m_outgoing ? onBubble : scheme.primary);
        retry->setIcon(AppFonts::icon(QStringLiteral("refresh"), colour, 18));
        if (m_outgoing)
            retry->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeStyle::css(onBubble)));
        m_loadState->showFailed();
        break;
    }
    case Phase::ready: {
        // Loaded for good: the player takes the place of the states.
        delete m_loadState;
        m_loadState = nullptr;
        // On an own bubble both colours are white: alpha 51 of 255 is 20 % for the background, and
        // 179 is about 70 % for the text.
        QColor background = m_outgoing ? QColor(255, 255, 255, 51) : QColor::fromRgba(scheme.surface);
        QColor text = m_outgoing ? QColor(255, 255, 255, 179) : QColor::fromRgba(scheme.onSurface);
        m_player = new EnhancedAudioPlayer(bytes, m_fileName, background.rgba(), scheme.primary, text.rgba(), this);
        layout()->addWidget(m_player);
        break;
    }
    }
}

} // namespace nestova
