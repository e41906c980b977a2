#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "engine/async/generation.h"

class QLabel;
class QPushButton;

namespace nestova {

class BusyAction;
class SocialApi;

// The counts of a profile's posts, followers and followed users, with the follow button when
// `offerFollow` holds and the server allows it. It loads its own counts; tapping the followers or
// the following count opens that list of accounts.
class ProfileSocialSummary : public QWidget {
    Q_OBJECT
public:
    // `actionButton` sits beside the follow button, `trailing` at the end of the counts row and
    // `details` under it; each is optional and taken over by the summary.
    ProfileSocialSummary(std::shared_ptr<SocialApi> api, QString userId, bool offerFollow, QWidget *actionButton = nullptr,
                         QWidget *trailing = nullptr, QWidget *details = nullptr, QWidget *parent = nullptr);

    // Reloads the counts; only the reply to the newest request is applied. Never fails.
    QCoro::Task<> refresh();
    // Follows or unfollows the user: sent first, shown once the server accepted it.
    QCoro::Task<> toggle();
    // Opens the list of "followers" or "following"; the counts reload when it closes.
    QCoro::Task<> connections(QString kind);
    // Another user or client: the counts are dropped and reloaded.
    void setUser(std::shared_ptr<SocialApi> api, QString userId);

    const QString &userId() const { return m_userId; }
    const std::optional<QJsonObject> &stats() const { return m_stats; }
    const std::optional<QString> &error() const { return m_error; }
    // A follow or unfollow is on its way.
    bool busy() const;
    QPushButton *followButton() const { return m_follow; }
    QPushButton *retryButton() const { return m_retry; }
    QWidget *countCell(int index) const;
    // The three figures as shown ("—" until loaded).
    QString countText(int index) const;

    // The profile stats record checked whole: three numeric counts and two boolean flags.
    static bool validStats(const QJsonObject &stats);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void redraw();

    std::shared_ptr<SocialApi> m_api;
    QString m_userId;
    bool m_offerFollow;
    std::optional<QJsonObject> m_stats;
    std::optional<QString> m_error;
    Generation m_statsLoads;
    QWidget *m_cells[3];
    QLabel *m_counts[3];
    QLabel *m_errorLabel;
    QPushButton *m_retry;
    QWidget *m_actionRow;
    QPushButton *m_follow;
    QPointer<QWidget> m_action;
    BusyAction *m_toggling;
};

} // namespace nestova
