#include "app/screens/chat/dm_audio_preview.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/widgets/enhanced_audio_player.h"
#include "app/widgets/loading_skeleton.h"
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
    request();
}

void DmAudioPreview::retry()
{
    if (m_phase == Phase::failed)
        request();
}

void DmAudioPreview::request()
{
    const quint64 generation = m_generation.next();
    showPhase(Phase::loading);
    SharedTask<QByteArray> pending;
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
    if (!self || !m_generation.isCurrent(generation))
        co_return;
    showPhase(ok ? Phase::ready : Phase::failed, bytes);
}

void DmAudioPreview::showPhase(Phase phase, const QByteArray &bytes)
{
    m_phase = phase;
    delete m_placeholder;
    delete m_retry;
    delete m_player;
    m_placeholder = nullptr;
    m_retry = nullptr;
    m_player = nullptr;
    const ColorScheme scheme = ThemeScope::of(this).scheme;
    switch (phase) {
    case Phase::loading:
        m_placeholder = new LoadingSkeleton(SkeletonLayout::audio, 1, this);
        layout()->addWidget(m_placeholder);
        break;
    case Phase::failed: {
        m_retry = new QPushButton(QStringLiteral("Retry audio"), this);
        m_retry->setObjectName(QStringLiteral("retryAudio"));
        m_retry->setProperty("variant", "text");
        const QRgb onBubble = CampusPalette::of(this).onOwnBubble();
        const QColor colour = QColor::fromRgba(m_outgoing ? onBubble : scheme.primary);
        m_retry->setIcon(AppFonts::icon(QStringLiteral("refresh"), colour, 18));
        if (m_outgoing)
            m_retry->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeStyle::css(onBubble)));
        connect(m_retry, &QPushButton::clicked, this, &DmAudioPreview::retry);
        layout()->addWidget(m_retry);
        break;
    }
    case Phase::ready: {
        QColor background = m_outgoing ? QColor(255, 255, 255, 51) : QColor::fromRgba(scheme.surface);
        QColor text = m_outgoing ? QColor(255, 255, 255, 179) : QColor::fromRgba(scheme.onSurface);
        m_player = new EnhancedAudioPlayer(bytes, m_fileName, background.rgba(), scheme.primary, text.rgba(), this);
        layout()->addWidget(m_player);
        break;
    }
    }
}

} // namespace nestova
