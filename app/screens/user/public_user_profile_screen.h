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
class SocialApi;

// Another user's public profile when only the id is known: it loads the profile once and shows
// it through DmPublicProfileScreen; a failed load offers "Retry".
class PublicUserProfileScreen : public QWidget {
    Q_OBJECT
public:
    static inline const QString kUnavailableText = QStringLiteral("Profile unavailable");

    PublicUserProfileScreen(std::shared_ptr<SocialApi> api, QString userId, QWidget *parent = nullptr);

    QCoro::Task<> load();

    const QString &userId() const { return m_userId; }
    const std::optional<QJsonObject> &profile() const { return m_profile; }
    const std::optional<QString> &error() const { return m_error; }
    bool loading() const { return m_loading; }
    DmPublicProfileScreen *profileView() const { return m_view; }
    FailureView *failureView() const { return m_failure; }

private:
    void redraw();

    std::shared_ptr<SocialApi> m_api;
    QString m_userId;
    std::optional<QJsonObject> m_profile;
    std::optional<QString> m_error;
    bool m_loading = true;

    QStackedWidget *m_stack;
    QStackedWidget *m_placeholder;
    QWidget *m_skeleton;
    FailureView *m_failure;
    DmPublicProfileScreen *m_view = nullptr;
};

} // namespace nestova
