#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace nestova {

class SocialApi;

// The counts of a profile's posts, followers and followed users, with the follow button when
// `showFollowButton` holds and the server allows it. It loads its own counts.
class ProfileSocialSummary : public QWidget {
    Q_OBJECT
public:
    ProfileSocialSummary(std::shared_ptr<SocialApi> api, QString userId, bool showFollowButton, QWidget *parent = nullptr);

    QCoro::Task<> load();
    QCoro::Task<> toggleFollow();

    const QString &userId() const { return m_userId; }
    const std::optional<QJsonObject> &stats() const { return m_stats; }
    QPushButton *followButton() const { return m_follow; }
    // The three figures as shown ("–" until loaded).
    QString countText(int index) const;

private:
    void redraw();

    std::shared_ptr<SocialApi> m_api;
    QString m_userId;
    bool m_showFollowButton;
    std::optional<QJsonObject> m_stats;
    bool m_busy = false;
    QLabel *m_counts[3];
    QPushButton *m_follow;
};

} // namespace nestova
