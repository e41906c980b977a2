#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QCoroTask>
#include <atomic>
#include <memory>

struct mpv_render_context;

namespace nestova {

class Latch;
class MpvPlayer;
struct MpvFunctions;

// Draws a player's video into an image with libmpv's software renderer: for displays without
// OpenGL and for the muted preview players, whose frames are wanted whether or not they are on
// screen. The player must have been made with videoOutput; frames are rendered on the Qt
// thread whenever the engine has a new one.
class MpvSoftwareRenderer : public QObject {
    Q_OBJECT
public:
    // Fails with MediaException when the engine refuses the render context.
    explicit MpvSoftwareRenderer(MpvPlayer *player, QObject *parent = nullptr);
    ~MpvSoftwareRenderer() override;

    // The size frames are drawn at (the video is fitted inside it).
    void setSize(QSize size);
    QSize size() const { return m_size; }
    bool hasFrame() const { return m_frames > 0; }
    int frameCount() const { return m_frames; }
    QImage frame() const { return m_image; }
    // Completes once a frame has been drawn (at once when one was).
    QCoro::Task<> waitForFrame();

Q_SIGNALS:
    void frameReady();

private:
    void render();
    void free();

    QPointer<MpvPlayer> m_player;
    const MpvFunctions *m_mpv = nullptr;
    mpv_render_context *m_context = nullptr;
    std::shared_ptr<std::atomic<bool>> m_queued;
    std::shared_ptr<Latch> m_firstFrame;
    QSize m_size{480, 270};
    QImage m_image;
    int m_frames = 0;
};

} // namespace nestova
