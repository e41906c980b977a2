#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QToolButton;

namespace nestova {

class AppBar;
class BackgroundTaskService;
class BusyAction;
class ScreenBase;
class SocialApi;

// One group's page: its picture, name, description and members, with what the viewer's role
// allows (settings, adding, roles, removal, the invite link, editing, leaving, deleting). A group
// that backs a private channel speaks of a channel, and its member, leave and delete calls go to
// the channel. The page pops with "left-group" after the user left or deleted the group.
class GroupInfoScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 760;
    static inline const QString kLeftGroup = QStringLiteral("left-group");

    GroupInfoScreen(std::shared_ptr<BackgroundTaskService> tasks, std::shared_ptr<SocialApi> api, QString groupId,
                    QWidget *parent = nullptr);
    ~GroupInfoScreen() override;

    // ---- Operations ----
    QCoro::Task<> load();
    // The deletion listener: a deletion of this group for this user empties and closes the page.
    void deleted();
    // The member's sheet and what is chosen on it.
    QCoro::Task<> openMember(QJsonObject member);
    // Sends a membership change and reloads. A `path` starting with "/members/" goes to the
    // private channel when the group backs one.
    QCoro::Task<> mutate(QString method, QString path, std::optional<QJsonObject> body);
    QCoro::Task<bool> confirm(QString question);
    QCoro::Task<> shareInvite();
    void copyInvite();
    QCoro::Task<> addMember();
    QCoro::Task<> editGroup();
    QCoro::Task<> openSettings();
    QCoro::Task<> searchMembers();
    QCoro::Task<> leave();
    QCoro::Task<> deleteGroup();
    QCoro::Task<> message(QJsonObject member);
    void setSearchOpen(bool open);
    void setSearchQuery(const QString &text);

    // ---- State ----
    const std::optional<QJsonObject> &group() const { return m_group; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QString> &userId() const { return m_userId; }
    bool isDeleted() const { return m_deleted; }
    bool busy() const;
    bool searchOpen() const { return m_searchOpen; }
    const QString &query() const { return m_query; }
    bool privateChannel() const;
    bool channelOwner() const;
    bool isAdmin() const;
    const QString &groupId() const { return m_groupId; }

    // ---- What the page offers, for tests ----
    // The texts of the page's action rows, top to bottom.
    QStringList actionTexts() const;
    // The options menu's entries.
    QStringList menuEntries() const;
    // The member sheet's entries below the name.
    QStringList memberEntries(const QJsonObject &member) const;
    // The user names of the listed member rows.
    QStringList listedMembers() const;
    QString titleText() const;
    QString headerLine() const;
    QString membersHeaderText() const;
    QToolButton *optionsButton() const { return m_options; }
    QLineEdit *searchField() const { return m_searchField; }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<QJsonObject> fetchGroup();
    // Runs one of the page's actions (one at a time); the failure's text when it failed.
    QCoro::Task<std::optional<QString>> act(std::function<QCoro::Task<>()> action);
    void rebuild();
    void rebuildMembers();
    QWidget *section(QWidget *content);
    QList<QJsonObject> members() const;
    void popWith(const QVariant &value);
    void showOptions();

    std::shared_ptr<BackgroundTaskService> m_tasks;
    std::shared_ptr<SocialApi> m_api;
    QString m_groupId;
    std::optional<QJsonObject> m_group;
    std::optional<QString> m_error;
    std::optional<QString> m_userId;
    bool m_deleted = false;
    BusyAction *m_acting = nullptr;
    bool m_searchOpen = false;
    QString m_query;

    AppBar *m_bar = nullptr;
    QToolButton *m_options = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_body = nullptr;
    ScreenBase *m_base = nullptr;
    QVBoxLayout *m_column = nullptr;
    QPointer<QWidget> m_membersHeader;
    QPointer<QVBoxLayout> m_memberRows;
    QPointer<QLineEdit> m_searchField;
    QList<QPointer<QWidget>> m_actionRows;
};

} // namespace nestova
