#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QPushButton>
#include <memory>

#include "app/widgets/app_scaffold.h"

class QLabel;

namespace nestova {

class ApplicantContactActions;
class SocialApi;

// What a provider sees of a student who applied for one of the provider's stays: photo, name,
// username, the student's posts, a direct message and the contact buttons. No result.
class ApplicantProfileScreen : public AppScaffold {
    Q_OBJECT
public:
    ApplicantProfileScreen(std::shared_ptr<SocialApi> api, QJsonObject application, QWidget *parent = nullptr);

    QWidget *avatar() const { return m_avatar; }
    QLabel *usernameLabel() const { return m_username; }
    QPushButton *postsButton() const { return m_posts; }
    QPushButton *messageButton() const { return m_message; }
    ApplicantContactActions *contactActions() const { return m_contact; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::shared_ptr<SocialApi> m_api;
    QJsonObject m_application;
    QString m_photoUrl;
    QWidget *m_avatar = nullptr;
    QLabel *m_username = nullptr;
    QPushButton *m_posts = nullptr;
    QPushButton *m_message = nullptr;
    ApplicantContactActions *m_contact = nullptr;
};

} // namespace nestova
