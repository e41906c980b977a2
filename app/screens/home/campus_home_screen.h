#pragma once

#include <QCoroTask>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "app/utils/post_record.h"
#include "app/widgets/app_scaffold.h"

class QLabel;

namespace nestova {

class MomentsStrip;
class PostListSource;
class SocialApi;
class TimelineView;

// The Home tab: `title` (the wordmark) in its app bar; `onOpenProfile` selects the Profile tab.
// The moments strip stands at the top. Until the home feed is built it lists the feed's posts
// as post cards under the strip, page after page.
class CampusHomeScreen : public AppScaffold {
    Q_OBJECT
public:
    CampusHomeScreen(QWidget *title, std::function<void()> onOpenProfile, QWidget *parent = nullptr,
                     std::shared_ptr<SocialApi> api = nullptr);
    ~CampusHomeScreen() override;

    void openProfile() const
    {
        if (m_onOpenProfile)
            m_onOpenProfile();
    }
    // "Search people": the people and reels search.
    void openSearch();
    // Loads the next page of posts (the first when none is loaded).
    QCoro::Task<> load();
    // Opens the reels viewer at a post of the feed.
    QCoro::Task<> openPost(PostRef post);

    TimelineView *feed() const { return m_feed; }
    MomentsStrip *momentsStrip() const { return m_strip; }
    PostListSource *posts() const { return m_source; }

private:
    std::function<void()> m_onOpenProfile;
    std::shared_ptr<SocialApi> m_api;
    MomentsStrip *m_strip;
    PostListSource *m_source;
    TimelineView *m_feed;
    QLabel *m_message;
    std::optional<QString> m_cursor;
    bool m_loading = false;
    bool m_ended = false;
};

} // namespace nestova
