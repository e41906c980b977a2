#pragma once

#include <QCoroTask>
#include <QByteArray>
#include <QString>
#include <QWidget>
#include <functional>

#include "engine/async/generation.h"
#include "engine/async/shared_task.h"

class QPushButton;

namespace nestova {

class EnhancedAudioPlayer;
class InlineLoadState;

// A voice note whose bytes come from a loader: a placeholder while they load, "Retry audio"
// when that failed, then the voice-note player. The loader runs once per view (and again only
// when the user retries), so redraws fetch nothing.
class DmAudioPreview : public QWidget {
    Q_OBJECT
public:
    using Loader = std::function<QCoro::Task<QByteArray>()>;
    static constexpr int kHeight = 64;

    DmAudioPreview(Loader load, QString fileName, bool outgoing, QWidget *parent = nullptr);

    enum class Phase { loading, failed, ready };
    Phase phase() const { return m_phase; }
    // "Retry audio": asks the loader again.
    void retry();
    QPushButton *retryButton() const;
    EnhancedAudioPlayer *player() const { return m_player; }

    QSize sizeHint() const override { return {240, kHeight}; }

private:
    void request();
    QCoro::Task<> await(SharedTask<QByteArray> request, quint64 generation);
    void showPhase(Phase phase, const QByteArray &bytes = {});

    const Loader m_load;
    const QString m_fileName;
    const bool m_outgoing;
    Phase m_phase = Phase::loading;
    Generation m_generation;
    InlineLoadState *m_loadState = nullptr; // until the player shows
    EnhancedAudioPlayer *m_player = nullptr;
};

} // namespace nestova
