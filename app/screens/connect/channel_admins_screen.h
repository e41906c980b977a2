#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QWidget>
#include <optional>

#include "app/services/business/campus_api.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace nestova {

class BusyAction;
class PagedLoader;
class ScreenBase;
struct LoadedPage;

// The members of one channel with their roles. Admins are made and unmade here: every change is
// confirmed, sent, and followed by a reload from the first page, so the list shows the server's
// roles. The channel's creator is listed but cannot be changed. The server decides who may
// change roles; a refusal shows its error.
class ChannelAdminsScreen : public QWidget {
    Q_OBJECT
public:
    ChannelAdminsScreen(CampusApi api, QString channelId, QWidget *parent = nullptr);
    ~ChannelAdminsScreen() override;

    // The label under a member's name: "Channel creator", "Channel admin", or none.
    static std::optional<QString> roleLabel(const QString &role);
    // The confirmation title for giving `member` the role `newRole`.
    static QString changeTitle(const QJsonObject &member, const QString &newRole);

    // Reads the next page of members (offset = members held), or, with `reset`, the first page,
    // which replaces the list when it arrives.
    QCoro::Task<> load(bool reset = false);
    // Asks, then makes the member an admin or takes the role away, and reloads from offset 0.
    QCoro::Task<> change(QJsonObject member);

    const QList<QJsonObject> &members() const { return m_members; }
    bool loading() const;
    bool hasMore() const;
    bool busy() const;
    const std::optional<QString> &error() const { return m_error; }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<LoadedPage> fetchPage(QString cursor);
    QCoro::Task<> sendRole(QJsonObject member, QString newRole);
    void redraw();

    CampusApi m_api;
    QString m_channelId;
    QList<QJsonObject> m_members;
    // Pages by offset: a page's cursor is the offset it starts at.
    PagedLoader *m_loader = nullptr;
    BusyAction *m_changing = nullptr;
    std::optional<QString> m_error;

    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_rows = nullptr;
    // Below the rows: the placeholder while a page loads, its failure, or "Load more".
    QWidget *m_statusHolder = nullptr;
    ScreenBase *m_status = nullptr;
    QPushButton *m_more = nullptr;
};

} // namespace nestova
