#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QWidget>
#include <memory>
#include <optional>

namespace nestova {

class AppScaffold;
class ScreenBase;
class SocialApi;

// The settings page that lists the users the signed-in user blocked and unblocks them.
class BlockedUsersScreen : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Blocked users");
    static inline const QString kEmptyText = QStringLiteral("No blocked users.");

    explicit BlockedUsersScreen(std::shared_ptr<SocialApi> api, QWidget *parent = nullptr);

    // GET the list; a failure keeps the previous list and shows its text with Retry.
    QCoro::Task<> load();
    // Unblocks one user and loads the list again; one unblock per user at a time.
    QCoro::Task<> unblock(QString userId);

    const std::optional<QList<QJsonObject>> &users() const { return m_users; }
    const std::optional<QString> &error() const { return m_error; }
    const QSet<QString> &unblocking() const { return m_unblocking; }
    AppScaffold *scaffold() const { return m_scaffold; }
    ScreenBase *base() const { return m_base; }

private:
    void rebuild();
    QWidget *buildList();

    std::shared_ptr<SocialApi> m_api;
    std::optional<QList<QJsonObject>> m_users;
    std::optional<QString> m_error;
    QSet<QString> m_unblocking;
    ScreenBase *m_base;
    AppScaffold *m_scaffold;
};

} // namespace nestova
