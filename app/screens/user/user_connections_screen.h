#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "app/utils/paged_loader.h"
#include "app/widgets/app_scaffold.h"

class QLabel;
class QPushButton;

namespace nestova {

class ConnectionRowSource;
class ScreenBase;
class SocialApi;
class TimelineView;

// The accounts that follow a user ("followers") or that the user follows ("following"), paged by
// cursor on the recycled-row list; a row opens the account's posts page.
class UserConnectionsScreen : public AppScaffold {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 64;
    static constexpr int kLoadMoreExtent = 200;

    UserConnectionsScreen(std::shared_ptr<SocialApi> api, QString userId, QString kind, QWidget *parent = nullptr);
    ~UserConnectionsScreen() override;

    // The first page, or with `next` the page after the cursor held.
    QCoro::Task<> load(bool next = false);
    // Opens the account of a row.
    void openUser(const QJsonObject &user);

    const QString &kind() const { return m_kind; }
    const QList<QJsonObject> &users() const { return m_users; }
    // The cursor of the page after the last one that landed, while one follows.
    std::optional<QString> cursor() const;
    // Why the last load failed, until one lands.
    std::optional<QString> error() const;
    // Whether a page is on its way.
    bool loading() const;
    TimelineView *list() const { return m_list; }
    QPushButton *retryButton() const;
    QLabel *emptyLabel() const;
    // The placeholder under the rows while a page loads; null otherwise.
    QWidget *placeholder() const;

    // The list after a page: held users first (a next page only), then the page's; a user already
    // listed keeps its place and takes the newer record.
    static QList<QJsonObject> mergeById(const QList<QJsonObject> &held, const QList<QJsonObject> &page);

private:
    QCoro::Task<LoadedPage> fetchPage(QString cursor);
    void redraw();
    void fillAfterFrame();
    void scrolled(int remaining);

    std::shared_ptr<SocialApi> m_api;
    QString m_userId;
    QString m_kind;
    QList<QJsonObject> m_users;
    TimelineView *m_list;
    QWidget *m_listArea;
    ConnectionRowSource *m_source;
    PagedLoader *m_loader;
    ScreenBase *m_status;
};

} // namespace nestova
