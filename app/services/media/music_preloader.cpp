/*
 * Holds one clip controller under its track's key, prepares it in a detached task, and gives it
 * away through take only while the keys match, until dispose ends both for good.
 */
#include "app/services/media/music_preloader.h"

#include <QPointer>

#include "engine/async/detached.h"

namespace nestova {

namespace {

QCoro::Task<> prepareAhead(QPointer<MusicClipController> controller, PostMusic music)
{
    // The guarded pointer reads null if the controller was destroyed before this body runs.
    if (controller)
        co_await controller->prepare(std::move(music)); // never fails; a false is the bar's to see
}

} // namespace

MusicPreloader::MusicPreloader(ControllerFactory factory) : m_factory(std::move(factory))
{
    if (!m_factory)
        m_factory = [] { return std::make_unique<MusicClipController>(); };
}

MusicPreloader::~MusicPreloader()
{
    dispose();
}

void MusicPreloader::release()
{
    if (m_controller) {
        m_controller->dispose();
        m_controller.reset();
    }
}

void MusicPreloader::preload(const QJsonValue &musicMap)
{
    if (m_disposed)
        return;
    const std::optional<PostMusic> music = PostMusic::readServerMap(musicMap);
    std::optional<QString> key;
    if (music)
        key = musicKey(*music);
    // The same track again leaves its preparation undisturbed.
    if (key == m_key)
        return;
    release();
    m_key = key;
    if (!music)
        return;
    m_controller = m_factory();
    startDetached(prepareAhead(m_controller.get(), *music));
}

std::unique_ptr<MusicClipController> MusicPreloader::take(const PostMusic &music)
{
    if (m_disposed || !m_controller || m_key != musicKey(music))
        return nullptr;
    // Clearing the key with the handover lets a later preload of the same track build a new
    // controller instead of returning early above.
    m_key.reset();
    return std::move(m_controller);
}

void MusicPreloader::dispose()
{
    m_disposed = true;
    release();
    m_key.reset();
}

} // namespace nestova
