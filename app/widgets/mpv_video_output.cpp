/*
 * Shows an MpvPlayer's video by one of two paths, chosen in the constructor: a child OpenGL
 * surface, or a software renderer whose frames paintEvent() draws. Both paths report through
 * m_failed and the m_ready latch, the surface from initializeGL() and the software path before the
 * constructor returns. waitUntilReady() waits for the latch and turns m_failed into an exception.
 * The mpv render context depends on the player's handle, so it is freed on the player's
 * aboutToRelease signal or with the surface, whichever comes first.
 */
#include "app/widgets/mpv_video_output.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QPainter>
#include <QVBoxLayout>
#include <atomic>
#include <mpv/render_gl.h>

#include "app/services/media/media_exception.h"
#include "app/services/media/mpv_library.h"
#include "engine/log_categories.h"
#include "app/services/media/mpv_player.h"
#include "app/services/media/mpv_software_renderer.h"
#include "engine/async/latch.h"

namespace nestova {

// Owns the mpv render context, which is created, drawn and freed with this widget's GL context
// current.
class MpvVideoOutput::GlSurface : public QOpenGLWidget {
public:
    GlSurface(MpvVideoOutput *owner) : QOpenGLWidget(owner), m_owner(owner)
    {
        // libmpv requires a render context to be freed before the core it was created from.
        connect(owner->m_player, &MpvPlayer::aboutToRelease, this, &GlSurface::free);
    }
    ~GlSurface() override { free(); }

    int frames = 0;

protected:
    void initializeGL() override
    {
        MpvPlayer *player = m_owner->m_player;
        if (!player || !player->handle()) {
            m_owner->m_failed = true;
            // The latch is set on failure too, or waitUntilReady() would stay suspended; m_failed
            // has to be written first.
            m_owner->m_ready->set();
            return;
        }
        mpv_opengl_init_params init{
            [](void *, const char *name) -> void * {
                // mpv resolves its GL functions through this while the context is created, and Qt
                // has made the widget's context current before initializeGL().
                QOpenGLContext *context = QOpenGLContext::currentContext();
                return context ? reinterpret_cast<void *>(context->getProcAddress(name)) : nullptr;
            },
            nullptr};
        char apiType[] = MPV_RENDER_API_TYPE_OPENGL;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, apiType},
                                     {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &init},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        m_mpv = &player->functions();
        if (m_mpv->render_context_create(&m_context, player->handle(), params) < 0) {
            m_context = nullptr;
            m_owner->m_failed = true;
        } else {
            m_mpv->render_context_set_update_callback(
                m_context,
                [](void *data) {
                    auto *self = static_cast<GlSurface *>(data);
                    // mpv may call this from its own threads and forbids calling its API inside,
                    // so the repaint is queued to the widget's thread.
                    QMetaObject::invokeMethod(self, [self] { self->update(); }, Qt::QueuedConnection);
                },
                this);
        }
        m_owner->m_ready->set();
    }
    void paintGL() override
    {
        if (!m_context)
            return;
        const qreal ratio = devicePixelRatioF();
        // The framebuffer is measured in device pixels: a width of 640 at ratio 1.5 is 960.
        mpv_opengl_fbo fbo{int(defaultFramebufferObject()), int(width() * ratio), int(height() * ratio), 0};
        // OpenGL puts the origin at the bottom left, so without the flip the video would stand on
        // its head.
        int flipY = 1;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                     {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        m_mpv->render_context_render(m_context, params);
        // Counts paints, so a repaint of an unchanged picture adds one as well.
        ++frames;
    }

private:
    // Can run twice, from the signal and from the destructor; the exchange leaves null behind,
    // which makes the second run return and paintGL() draw nothing.
    void free()
    {
        if (!m_context)
            return;
        makeCurrent();
        m_mpv->render_context_free(std::exchange(m_context, nullptr));
        doneCurrent();
    }

    // free() must not use this: the surface is deleted as a child in ~QWidget, after the owner's
    // own members are gone.
    MpvVideoOutput *m_owner;
    // The functions of the player's library, kept with the context that needs them to be freed.
    const MpvFunctions *m_mpv = nullptr;
    mpv_render_context *m_context = nullptr;
};

bool MpvVideoOutput::openGlAvailable()
{
    // Probed on the first call and kept for the process, so the application object must exist by
    // then. Creating a context is not enough; it must also become current on a surface.
    static const bool available = [] {
        const QString platform = QGuiApplication::platformName();
        if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
            return false;
        QOpenGLContext context;
        if (!context.create())
            return false;
        QOffscreenSurface surface;
        surface.create();
        return context.makeCurrent(&surface);
    }();
    return available;
}

MpvVideoOutput::MpvVideoOutput(MpvPlayer *player, QWidget *parent)
    : QWidget(parent), m_player(player), m_ready(std::make_shared<Latch>())
{
    // Qt may skip clearing the background because paintEvent() fills the whole rectangle, or the
    // GL child covers it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(64, 36);
    if (openGlAvailable()) {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_gl = new GlSurface(this);
        layout->addWidget(m_gl);
        // The latch stays unset here: Qt initialises the surface when it is first needed for
        // display, so a hidden output is not ready yet.
        return;
    }
    try {
        m_software = new MpvSoftwareRenderer(player, this);
        connect(m_software, &MpvSoftwareRenderer::frameReady, this, qOverload<>(&QWidget::update));
    } catch (const MediaException &e) {
        qCWarning(lcMedia) << "no video output:" << e.message();
        m_failed = true;
    }
    m_ready->set();
}

MpvVideoOutput::~MpvVideoOutput()
{
    // Wakes waiters when the output goes away before its surface was initialised.
    m_ready->set();
}

QCoro::Task<> MpvVideoOutput::waitUntilReady()
{
    // This copy keeps the latch alive through the wait even if the widget is destroyed.
    auto ready = m_ready;
    QPointer<MpvVideoOutput> self(this);
    co_await waitFor(*ready);
    if (!self || m_failed)
        throw MediaException(QStringLiteral("The video output could not be created."));
}

int MpvVideoOutput::frameCount() const
{
    if (m_gl)
        return m_gl->frames;
    return m_software ? m_software->frameCount() : 0;
}

void MpvVideoOutput::paintEvent(QPaintEvent *)
{
    if (m_gl)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_software && m_software->hasFrame()) {
        const QImage frame = m_software->frame();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect(), frame);
    }
}

void MpvVideoOutput::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Renders at device resolution, so 640x360 at ratio 2 asks for 1280x720 and paintEvent()
    // scales it back into the widget.
    if (m_software)
        m_software->setSize(size() * devicePixelRatioF());
}

} // namespace nestova
