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

class LoadingSkeleton;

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
    bool loading() const { return m_loading; }
    bool hasMore() const { return m_hasMore; }
    bool busy() const { return m_busy; }
    const std::optional<QString> &error() const { return m_error; }

Q_SIGNALS:
    void changed();

private:
    void redraw();

    CampusApi m_api;
    QString m_channelId;
    QList<QJsonObject> m_members;
    bool m_loading = false;
    bool m_hasMore = true;
    bool m_busy = false;
    std::optional<QString> m_error;

    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_rows = nullptr;
    LoadingSkeleton *m_skeleton = nullptr;
    QWidget *m_failure = nullptr;
    QLabel *m_errorText = nullptr;
    QPushButton *m_retry = nullptr;
    QPushButton *m_more = nullptr;
};

} // namespace nestova
