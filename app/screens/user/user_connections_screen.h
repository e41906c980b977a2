#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "app/widgets/app_scaffold.h"

class QLabel;
class QPushButton;

namespace nestova {

class ConnectionRowSource;
class LoadingSkeleton;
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
    const std::optional<QString> &cursor() const { return m_cursor; }
    const std::optional<QString> &error() const { return m_error; }
    bool loading() const { return m_loading; }
    TimelineView *list() const { return m_list; }
    QPushButton *retryButton() const { return m_retry; }
    QLabel *emptyLabel() const { return m_empty; }
    LoadingSkeleton *placeholder() const { return m_placeholder; }

    // The list after a page: held users first (a next page only), then the page's; a user already
    // listed keeps its place and takes the newer record.
    static QList<QJsonObject> mergeById(const QList<QJsonObject> &held, const QList<QJsonObject> &page);

private:
    void redraw();
    void fillAfterFrame();
    void scrolled(int remaining);

    std::shared_ptr<SocialApi> m_api;
    QString m_userId;
    QString m_kind;
    QList<QJsonObject> m_users;
    std::optional<QString> m_cursor;
    std::optional<QString> m_error;
    bool m_loading = false;
    TimelineView *m_list;
    QWidget *m_listArea;
    ConnectionRowSource *m_source;
    LoadingSkeleton *m_placeholder;
    QWidget *m_failure;
    QLabel *m_errorLabel;
    QPushButton *m_retry;
    QLabel *m_empty;
};

} // namespace nestova
