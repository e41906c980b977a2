#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace nestova {

class CampusApi;
class NotificationRowSource;
class PagedLoader;
class ScreenBase;
class SocialApi;
class SocialLive;
class TimelineView;

// The screens a notification hands on to, as the Activity page calls them. The defaults are
// the app's own; tests put recorders in their place.
struct ActivityRoutes {
    std::function<QCoro::Task<>(const QWidget *, std::shared_ptr<SocialApi>, QJsonObject)> openSocialActivity;
    std::function<QCoro::Task<>(const QWidget *, std::shared_ptr<CampusApi>, QJsonObject)> openSpillBoxNotification;
    std::function<QCoro::Task<bool>(const QWidget *, std::shared_ptr<SocialApi>, QJsonObject)> openProviderNotification;
    std::function<QCoro::Task<>(const QWidget *, std::shared_ptr<SocialApi>, QString)> openStayApplications;

    static ActivityRoutes standard();
};

// "Activity": the user's notifications in the server's order, each opening what it is about.
// Given no api, the screen makes its own client and closes it when it goes.
class NotificationsScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeightMin = 64;
    static inline const QString kEmptyText = QStringLiteral("No notifications yet.");

    explicit NotificationsScreen(std::shared_ptr<SocialApi> api = nullptr, QWidget *parent = nullptr);
    NotificationsScreen(std::shared_ptr<SocialApi> api, ActivityRoutes routes, QWidget *parent = nullptr);
    ~NotificationsScreen() override;

    const std::shared_ptr<SocialApi> &api() const { return m_api; }
    bool ownsApi() const { return m_ownsApi; }

    const QList<QJsonObject> &items() const;
    // The failure of the last load, until one lands.
    std::optional<QString> errorText() const;
    // Whether the first list is still awaited.
    bool isLoading() const;
    bool isLoadInFlight() const;

    // Loads the notifications; the answer of the newest call is the one shown.
    QCoro::Task<> load();
    // A change reported by the live connection.
    void live();
    // Marks the notification read where that applies and opens its screen; completes when that
    // screen has closed and the list was asked again.
    QCoro::Task<> open(QJsonObject notification);

    TimelineView *list() const { return m_list; }
    QWidget *shownBody() const;

private:
    void build();

    std::shared_ptr<SocialApi> m_api;
    bool m_ownsApi = false;
    ActivityRoutes m_routes;
    QPointer<SocialLive> m_live;

    PagedLoader *m_loader = nullptr;
    ScreenBase *m_base = nullptr;
    TimelineView *m_list = nullptr;
    NotificationRowSource *m_source = nullptr;
};

} // namespace nestova
