#pragma once

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

namespace nestova {

class BusyAction;
class ScreenBase;
class SocialApi;
class ToggleSwitch;

// The member permissions of a group that its admins switch: whether members may add people and
// share the invite link, and whether only admins may post. A switch moves at once and moves back
// when the server refuses; the page cannot be left while a change is being saved.
class GroupSettingsScreen : public QWidget {
    Q_OBJECT
public:
    static inline const QString kAllowMemberAdd = QStringLiteral("allowMemberAdd");
    static inline const QString kAdminsOnlyMessages = QStringLiteral("adminsOnlyMessages");

    GroupSettingsScreen(std::shared_ptr<SocialApi> api, QString groupId, QWidget *parent = nullptr);
    ~GroupSettingsScreen() override;

    QCoro::Task<> load();
    QCoro::Task<> setPermission(QString key, bool value);

    const std::optional<QJsonObject> &group() const { return m_group; }
    const std::optional<QString> &error() const { return m_error; }
    bool saving() const;
    bool isAdmin() const;
    // The switch of `key`; null while the page shows none.
    ToggleSwitch *toggle(const QString &key) const;

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> savePermission(QString key, bool value);
    void rebuild();

    std::shared_ptr<SocialApi> m_api;
    QString m_groupId;
    std::optional<QJsonObject> m_group;
    std::optional<QString> m_error;
    ScreenBase *m_base = nullptr;
    BusyAction *m_saving = nullptr;
    QHash<QString, QPointer<ToggleSwitch>> m_toggles;
};

} // namespace nestova
