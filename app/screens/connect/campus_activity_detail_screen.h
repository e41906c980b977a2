#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/services/business/campus_activity_api.h"
#include "engine/async/generation.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace nestova {

class AppBar;
class BusyAction;
class CampusPollOption;
class CampusPollSummary;
class ClockTimer;
class SafetyActions;
class ScreenBase;
class SkeletonRefreshIndicator;

// One campus poll: its summary, the options with their counts and shares, voting (and changing
// the vote) while it is open, the owner's "Close now", "Cancel poll" and bin, and the safety menu
// for everybody else. It reloads quietly on every live event and every 30 s while it is the
// page on top and the app is not paused. The page closes with true after a deletion.
//
// Every load takes a ticket of the screen base's generation; only the newest applies its result,
// and a deletion takes one too, so that no running load lands after it.
class CampusActivityDetailScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 760;
    static constexpr int kRefreshSeconds = 30;
    static inline const QString kUnavailable = QStringLiteral("This poll is unavailable.");
    static inline const QString kConfirmMessage =
        QStringLiteral("Participants will be notified. This change cannot be undone.");
    static inline const QString kDeleteTitle = QStringLiteral("Delete this poll?");
    static inline const QString kDeleteMessage =
        QStringLiteral("This permanently removes the poll, its votes and related notifications. This cannot be undone.");

    CampusActivityDetailScreen(std::shared_ptr<CampusActivityApi> api, QString id, QWidget *parent = nullptr);
    ~CampusActivityDetailScreen() override;

    // ---- Operations ----
    QCoro::Task<> load(bool quiet = false);
    void onLive();
    void onTick();
    QCoro::Task<> act(std::function<QCoro::Task<>()> action);
    QCoro::Task<> vote(int choice);
    QCoro::Task<> changeStatus(QString status);
    QCoro::Task<bool> confirm(QString title, QString message);
    QCoro::Task<> deletePoll();

    // ---- Texts ----
    // "3 votes • One vote per person".
    static QString headingText(int totalVotes);
    // The line under the options.
    static QString closingLine(const QJsonObject &poll, bool open);
    static bool canVote(const QJsonObject &poll);

    // ---- State ----
    const QString &pollId() const { return m_id; }
    const std::optional<QJsonObject> &poll() const { return m_poll; }
    const std::optional<QString> &userId() const { return m_userId; }
    const std::optional<QString> &errorText() const { return m_error; }
    // A load that shows (not a quiet one) is on its way and still current.
    bool isLoading() const;
    bool isBusy() const;
    quint64 generation() const;
    bool isOwner() const;
    bool isOpen() const;

    // ---- Views, for tests ----
    AppBar *appBar() const { return m_appBar; }
    QToolButton *deleteAction() const { return m_delete; }
    SafetyActions *safetyActions() const { return m_safety; }
    CampusPollSummary *summary() const { return m_summary; }
    QList<CampusPollOption *> options() const { return m_options; }
    QPushButton *closeNowButton() const { return m_closeNow; }
    QPushButton *cancelPollButton() const { return m_cancelPoll; }
    // The failure's "try again" and its sentence; null while no failure shows.
    QPushButton *retryButton() const;
    QLabel *headingLabel() const { return m_heading; }
    QLabel *closingLabel() const { return m_closing; }
    QLabel *errorLabel() const;
    QWidget *busyBar() const { return m_busyBar; }

private:
    QCoro::Task<QJsonObject> fetchPoll();
    void rebuild();
    void rebuildActions();
    bool isTopRoute() const;

    std::shared_ptr<CampusActivityApi> m_api;
    QString m_id;
    std::optional<QJsonObject> m_poll;
    std::optional<QString> m_userId;
    std::optional<QString> m_error;
    quint64 m_shownLoad = 0;    // the ticket of the latest load that shows
    quint64 m_answeredLoad = 0; // the ticket of the latest such load that answered
    BusyAction *m_acting = nullptr;
    std::unique_ptr<ClockTimer> m_timer;
    QMetaObject::Connection m_live;

    AppBar *m_appBar = nullptr;
    QWidget *m_actionSlot = nullptr;
    QToolButton *m_delete = nullptr;
    SafetyActions *m_safety = nullptr;
    QScrollArea *m_scroll = nullptr;
    SkeletonRefreshIndicator *m_refresher = nullptr;
    ScreenBase *m_base = nullptr;
    QWidget *m_pollView = nullptr;
    QVBoxLayout *m_column = nullptr;
    CampusPollSummary *m_summary = nullptr;
    QList<CampusPollOption *> m_options;
    QPushButton *m_closeNow = nullptr;
    QPushButton *m_cancelPoll = nullptr;
    QLabel *m_heading = nullptr;
    QLabel *m_closing = nullptr;
    QWidget *m_busyBar = nullptr;
};

} // namespace nestova
