#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "app/widgets/app_scaffold.h"

class QVBoxLayout;

namespace nestova {

class AccommodationApi;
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
    void reload();
    QCoro::Task<> edit(QJsonObject profile);

    // The chips' texts.
    static QString ratingChip(const QJsonObject &profile);
    static QString tasksChip(const QJsonObject &profile);
    // The skills of the stored text, trimmed, without empty pieces and exact repeats.
    static QStringList skillSet(const QJsonValue &skills);

    bool loading() const { return !m_done; }
    const std::optional<QJsonObject> &reply() const { return m_reply; }
    const std::optional<QString> &failure() const { return m_failure; }
    QWidget *content() const { return m_content; }

private:
    QCoro::Task<> runFetch(quint64 ticket);
    void redraw();
    QWidget *buildProfile(const QJsonObject &reply);

    std::shared_ptr<AccommodationApi> m_api;
    std::optional<QString> m_userId;
    std::shared_ptr<SocialApi> m_social;
    quint64 m_ticket = 0;
    bool m_done = false;
    std::optional<QJsonObject> m_reply;
    std::optional<QString> m_failure;
    QVBoxLayout *m_page;
    QPointer<QWidget> m_content;
};

} // namespace nestova
