#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

class QThread;

#include "app/services/media/mpv_player.h"

namespace nestova::test {

// Small media made by ffmpeg at run time, once per test process (a few hundred ms).
enum class MediaFixture {
    VoiceOgg,  // 1.5 s, 440 Hz, Opus in Ogg
    VoiceM4a,  // 1.5 s, 440 Hz, AAC in MP4
    VideoMp4,  // 2 s, 320 × 240 test picture, H.264 with a tone
    VideoMp4b, // 1 s, 640 × 360 test picture, H.264 without sound
};

// Whether ffmpeg is there to make the fixtures.
bool mediaFixturesAvailable();
// The fixture's path; empty when it could not be made.
QString mediaFixturePath(MediaFixture fixture);
QByteArray mediaFixtureBytes(MediaFixture fixture);

// A player made as the app makes it (the engine started on a worker), waited for here. Fails with
// MediaException as MpvPlayer::create does.
std::unique_ptr<MpvPlayer> startedPlayer(MpvPlayerOptions options);

// Installs the engine options of the tests: no audio device.
void useSilentMediaEngine();

// While it lives, the media engine's library is looked for under a name that no machine has, as
// on a machine without libmpv; the usual names again afterwards.
class MissingMediaEngine {
public:
    MissingMediaEngine();
    ~MissingMediaEngine();
    MissingMediaEngine(const MissingMediaEngine &) = delete;
    MissingMediaEngine &operator=(const MissingMediaEngine &) = delete;
};

// Every open of the media engine's library from now on, with the thread it ran on. The library
// stays loaded for the rest of the process once opened, so a fresh open is asked for. An open off
// the UI thread waits at the gate until the test lets it go, so that what the UI thread does
// meanwhile is known; one on the UI thread could only deadlock and goes through.
class EngineOpens {
public:
    EngineOpens();
    ~EngineOpens();
    EngineOpens(const EngineOpens &) = delete;
    EngineOpens &operator=(const EngineOpens &) = delete;

    QList<QThread *> threads() const;
    // The opens that went on to load the library.
    int passed() const;
    // Lets the opens waiting at the gate, and every later one, go on.
    void open();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// Every player that MpvPlayer::create() makes while this lives, and what each did.
class MadePlayers {
public:
    struct Made {
        QPointer<MpvPlayer> player;
        const MpvPlayer *address = nullptr; // kept for registry checks once the player is gone
        bool loaded = false;                // a medium's length was reported
        bool played = false;
    };

    MadePlayers();
    ~MadePlayers();
    MadePlayers(const MadePlayers &) = delete;
    MadePlayers &operator=(const MadePlayers &) = delete;

    const std::vector<std::shared_ptr<Made>> &made() const { return *m_made; }

private:
    std::shared_ptr<std::vector<std::shared_ptr<Made>>> m_made;
};

} // namespace nestova::test
