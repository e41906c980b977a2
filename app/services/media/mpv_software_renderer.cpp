/*
 * Draws a player's video into a QImage on the Qt thread. The engine's update callback posts a call
 * to render(), which checks the render context for a new frame, draws it, opens the first-frame
 * latch and emits frameReady(). Once a frame exists, a new size also draws at once. The context
 * lives until free(), run by the player's aboutToRelease or by the destructor, whichever comes
 * first.
 */
#include "app/services/media/mpv_software_renderer.h"


#include "app/services/media/media_exception.h"
#include "app/services/media/mpv_library.h"
#include "app/services/media/mpv_player.h"
#include "engine/async/latch.h"

namespace nestova {

MpvSoftwareRenderer::MpvSoftwareRenderer(MpvPlayer *player, QObject *parent)
    : QObject(parent), m_player(player), m_queued(std::make_shared<std::atomic<bool>>(false)),
      m_firstFrame(std::make_shared<Latch>())
{
    if (!player || !player->handle())
        throw MediaException(QStringLiteral("The player was released."));
    // The functions of the player's own library: the context is freed with them even after the
    // player went.
    m_mpv = &player->functions();
    char apiType[] = MPV_RENDER_API_TYPE_SW;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, apiType}, {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (m_mpv->render_context_create(&m_context, player->handle(), params) < 0) {
        m_context = nullptr;
        throw MediaException(QStringLiteral("The video output could not be created."));
    }
    // The render context must be gone before the engine is destroyed.
    connect(player, &MpvPlayer::aboutToRelease, this, &MpvSoftwareRenderer::free);
    // The engine may call this on a thread of its own, where its render functions must not be
    // used, so it only posts. Of three updates before render() runs, only the first finds m_queued
    // false and posts.
    m_mpv->render_context_set_update_callback(
        m_context,
        [](void *data) {
            auto *self = static_cast<MpvSoftwareRenderer *>(data);
            if (self->m_queued->exchange(true))
                return;
            QMetaObject::invokeMethod(self, [self] { self->render(); }, Qt::QueuedConnection);
        },
        this);
}

MpvSoftwareRenderer::~MpvSoftwareRenderer()
{
    free();
    // A waiter on a renderer that is gone resumes; it finds no frame.
    m_firstFrame->set();
}

void MpvSoftwareRenderer::free()
{
    if (m_context) {
        m_mpv->render_context_free(std::exchange(m_context, nullptr));
        m_firstFrame->set();
    }
}

void MpvSoftwareRenderer::setSize(QSize size)
{
    if (size.isEmpty() || size == m_size)
        return;
    m_size = size;
    if (m_context && m_frames > 0)
        render();
}

QCoro::Task<> MpvSoftwareRenderer::waitForFrame()
{
    // This copy keeps the latch alive if the renderer is destroyed during the wait.
    auto latch = m_firstFrame;
    co_await waitFor(*latch);
}

void MpvSoftwareRenderer::render()
{
    // Cleared before the context is asked, so an update arriving during the drawing posts another
    // render() instead of being lost.
    m_queued->store(false);
    if (!m_context)
        return;
    const uint64_t flags = m_mpv->render_context_update(m_context);
    // Without a new frame, only a changed size needs drawing: when 480x270 becomes 640x360, the
    // current frame is drawn again.
    if (!(flags & MPV_RENDER_UPDATE_FRAME) && m_frames > 0 && m_image.size() == m_size)
        return;
    if (!(flags & MPV_RENDER_UPDATE_FRAME) && m_frames == 0)
        return;
    QImage image(m_size, QImage::Format_RGB32);
    int size[2] = {image.width(), image.height()};
    char format[] = "bgr0";
    size_t stride = size_t(image.bytesPerLine());
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, size},
        {MPV_RENDER_PARAM_SW_FORMAT, format},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride},
        {MPV_RENDER_PARAM_SW_POINTER, image.bits()},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (m_mpv->render_context_render(m_context, params) < 0)
        return;
    m_image = std::move(image);
    ++m_frames;
    m_firstFrame->set();
    Q_EMIT frameReady();
}

} // namespace nestova
