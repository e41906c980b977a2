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

    // The first page, or with `next` the page after the cursor held. A first page asked while
    // another load runs is sent at once, and the older answer is dropped.
    QCoro::Task<> load(bool next = false);
    // Opens the account of a row.
    void openUser(const QJsonObject &user);

    const QString &kind() const { return m_kind; }
    const QList<QJsonObject> &users() const { return m_users; }
    std::optional<QString> cursor() const;
    const std::optional<QString> &error() const { return m_error; }
    bool loading() const;
    TimelineView *list() const { return m_list; }
    // Below the rows: the placeholder while a page loads, the failure with a way to try again, the empty text.
    ScreenBase *status() const { return m_base; }
    QPushButton *retryButton() const;
    QLabel *emptyLabel() const;
    // Null while no page loads.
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
    std::optional<QString> m_error;
    PagedLoader *m_loader;
    TimelineView *m_list;
    QWidget *m_listArea;
    ConnectionRowSource *m_source;
    ScreenBase *m_base;
    QWidget *m_shown;
};

} // namespace nestova
