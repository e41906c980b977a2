#pragma once

#include <QJsonValue>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/services/media/music_clip_controller.h"

namespace nestova {

// Prepares the clip of the next page of a full-screen viewer ahead of time, in a controller of
// its own, so that the page's soundtrack bar can take over a ready player. Holds at most one.
class MusicPreloader {
public:
    using ControllerFactory = std::function<std::unique_ptr<MusicClipController>()>;

    // With no factory, controllers play through libmpv.
    explicit MusicPreloader(ControllerFactory factory = {});
    ~MusicPreloader();
    MusicPreloader(const MusicPreloader &) = delete;
    MusicPreloader &operator=(const MusicPreloader &) = delete;

    // Starts preparing the clip of `musicMap` (a post's `music`), replacing the one held. A value
    // that is not a readable music map counts as no soundtrack: the held controller goes.
    void preload(const QJsonValue &musicMap);
    // The held controller when its clip is `music`'s; the caller owns and disposes it then.
    std::unique_ptr<MusicClipController> take(const PostMusic &music);
    void dispose();

    MusicClipController *held() const { return m_controller.get(); }
    const std::optional<QString> &heldKey() const { return m_key; }

private:
    void release();

    ControllerFactory m_factory;
    std::unique_ptr<MusicClipController> m_controller;
    std::optional<QString> m_key;
    bool m_disposed = false;
};

} // namespace nestova
