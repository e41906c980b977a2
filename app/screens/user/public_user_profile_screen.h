#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QStackedWidget;

namespace nestova {

class DmPublicProfileScreen;
class FailureView;
class ScreenBase;
class SocialApi;

// Another user's public profile when only the id is known: it loads the profile once and shows
// it through DmPublicProfileScreen; a failed load offers to try again.
class PublicUserProfileScreen : public QWidget {
    Q_OBJECT
public:
    static inline const QString kUnavailableText = QStringLiteral("Profile unavailable");

    PublicUserProfileScreen(std::shared_ptr<SocialApi> api, QString userId, QWidget *parent = nullptr);

    QCoro::Task<> load();

    const QString &userId() const { return m_userId; }
    const std::optional<QJsonObject> &profile() const { return m_profile; }
    const std::optional<QString> &error() const { return m_error; }
    // Whether the profile is on its way (its placeholder shows).
    bool loading() const;
    DmPublicProfileScreen *profileView() const { return m_view; }
    FailureView *failureView() const;

private:
    std::shared_ptr<SocialApi> m_api;
    QString m_userId;
    std::optional<QJsonObject> m_profile;
    std::optional<QString> m_error;

    QStackedWidget *m_stack;
    ScreenBase *m_base;
    DmPublicProfileScreen *m_view = nullptr;
};

} // namespace nestova
