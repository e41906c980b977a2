#pragma once

#include <QByteArray>
#include <QString>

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

} // namespace nestova::test
