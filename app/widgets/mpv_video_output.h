#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "app/services/media/mpv_player.h"

namespace nestova {

class Latch;
class MpvPlayer;
class MpvSoftwareRenderer;

// Shows a player's video, fitted inside the widget on black: through OpenGL on a display that
// has it, else through libmpv's software renderer (the offscreen platform has no GL context).
// The player must have been made with videoOutput, and this output must be ready before a
// medium opens, or the engine plays it without video.
class MpvVideoOutput : public QWidget {
    Q_OBJECT
public:
    explicit MpvVideoOutput(MpvPlayer *player, QWidget *parent = nullptr);
    ~MpvVideoOutput() override;

    // Whether this display renders video through OpenGL.
    static bool openGlAvailable();

    // Completes once the output can take frames (at once for the software path; after the GL
    // surface was first initialised otherwise). Fails with MediaException when it cannot.
    QCoro::Task<> waitUntilReady();
    int frameCount() const;
    bool usesOpenGl() const { return m_gl != nullptr; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class GlSurface;
    QPointer<MpvPlayer> m_player;
    MpvSoftwareRenderer *m_software = nullptr;
    GlSurface *m_gl = nullptr;
    std::shared_ptr<Latch> m_ready;
    bool m_failed = false;
};

} // namespace nestova
