#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>

#include "app/widgets/app_scaffold.h"

namespace nestova {

class AccommodationApi;
class ScreenBase;
class SocialApi;

// A user's card as a worker for freelance tasks: headline, about, skills, availability, the
// average stars, the completed tasks and the ratings. Without a user id it shows the signed-in
// user's profile and offers the editor; with one it is read-only, even for the viewer's own id.
class FreelanceProfileScreen : public AppScaffold {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 680;

    explicit FreelanceProfileScreen(std::shared_ptr<AccommodationApi> api, std::optional<QString> userId = std::nullopt,
                                    QWidget *parent = nullptr);
    ~FreelanceProfileScreen() override;

    bool editable() const { return !m_userId.has_value(); }
    QCoro::Task<QJsonObject> fetch();
    // Reads the profile again; the newest read wins.
    void reload();
    QCoro::Task<> edit(QJsonObject profile);

    // The chips' texts.
    static QString ratingChip(const QJsonObject &profile);
    static QString tasksChip(const QJsonObject &profile);
    // The skills of the stored text, trimmed, without empty pieces and exact repeats.
    static QStringList skillSet(const QJsonValue &skills);

    bool loading() const;
    const std::optional<QJsonObject> &reply() const { return m_reply; }
    const std::optional<QString> &failure() const { return m_failure; }
    // What the page shows now: the placeholder, the profile or the failure.
    QWidget *content() const;

private:
    QCoro::Task<> load();
    QWidget *buildProfile(const QJsonObject &reply);

    std::shared_ptr<AccommodationApi> m_api;
    std::optional<QString> m_userId;
    std::shared_ptr<SocialApi> m_social;
    std::optional<QJsonObject> m_reply;
    std::optional<QString> m_failure;
    ScreenBase *m_base;
};

} // namespace nestova
