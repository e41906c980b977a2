#pragma once

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <memory>

#include "app/utils/post_record.h"
#include "engine/app_lifecycle.h"

namespace nestova {

class ClockTimer;
class SocialApi;

// Wraps a post's view and reports one view of the post once it has been visibly on screen for
// four consecutive ticks (about a second). The user's own posts are never reported; a failed
// report backs off for 120 ticks (30 seconds) and is then sent again while the post stays on
// screen.
class PostViewTracker : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTick{250};
    static constexpr int kTicksToReport = 4;
    static constexpr int kCooldownTicks = 120;

    // `child` is shown unchanged, filling the tracker; `active` allows counting.
    PostViewTracker(PostRef post, std::shared_ptr<SocialApi> api, QWidget *child, bool active = true,
                    QWidget *parent = nullptr);
    ~PostViewTracker() override;

    // The owner's rebuild: a post with another id starts afresh; inactive drops the count.
    void setPost(PostRef post, bool active);
    const PostRef &post() const { return m_post; }
    QWidget *child() const { return m_child; }
    // Gives a tracker made without a child its child. A view built as the tracker's child from
    // the start is styled once; one moved in afterwards is styled again, all of it.
    void setChild(QWidget *child);

    // One tick.
    void check();
    // Counting is allowed and the post covers enough of the app's view (see the .cpp).
    bool visible() const;

    int visibleTicks() const { return m_visibleTicks; }
    int cooldownTicks() const { return m_cooldownTicks; }
    bool viewed() const { return m_viewed; }
    bool sending() const { return m_sending; }
    bool resumed() const { return m_resumed; }

private:
    QCoro::Task<> report(QString id);
    void onLifecycle(AppLifecycle::State state);

    PostRef m_post;
    std::shared_ptr<SocialApi> m_api;
    QWidget *m_child;
    bool m_active;
    std::unique_ptr<ClockTimer> m_timer;
    int m_visibleTicks = 0;
    int m_cooldownTicks = 0;
    bool m_resumed = true;
    bool m_viewed = false;
    bool m_sending = false;
};

} // namespace nestova
