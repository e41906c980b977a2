#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/services/business/campus_api.h"

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace nestova {

class BusyAction;
class AppBar;
class SafetyActions;
class SkeletonRefreshIndicator;

// The page of one campus event: cover, title, organiser, schedule, university, venue,
// description and attendance, the attend toggle, a push reminder for attendees, and what
// depends on who looks (messaging the organiser and the safety menu for others, the editor for
// the owner). Attendance and the reminder change only the page's own copy of the event.
class CampusEventScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 800;
    static constexpr int kBarWidth = 740;
    static constexpr int kMaxCount = 100'000'000;

    CampusEventScreen(CampusApi api, QJsonObject event, bool owner, QWidget *parent = nullptr);
    ~CampusEventScreen() override;

    // ---- Operations ----
    QCoro::Task<> load();
    QCoro::Task<> attend();
    // `minutes` is 0 (no reminder), 30, 60 or 1440.
    QCoro::Task<> chooseReminder(int minutes);
    QCoro::Task<> edit();
    QCoro::Task<> messageOrganiser();

    // Ended: `endsAt` parses and lies before now; a value that does not parse never has.
    static bool hasEnded(const QJsonObject &event, qint64 nowMs);
    bool hasEnded() const;
    static QString buttonText(const QJsonObject &event, bool ended);

    // ---- State ----
    const QJsonObject &event() const { return m_event; }
    bool isOwner() const { return m_owner; }
    bool isBusy() const;
    const std::optional<int> &reminderMinutes() const { return m_reminder; }

    // ---- Views, for tests ----
    AppBar *appBar() const { return m_appBar; }
    QToolButton *messageAction() const { return m_messageAction; }
    QToolButton *editAction() const { return m_editAction; }
    SafetyActions *safetyActions() const { return m_safety; }
    QPushButton *attendButton() const { return m_attend; }
    QLabel *countLabel() const { return m_count; }
    QLabel *titleLabel() const { return m_title; }
    // Null while the field is not offered.
    QComboBox *reminderField() const { return m_reminderField; }
    QWidget *cover() const { return m_cover; }

signals:
    // A load has taken in the event and its reminder, or has failed (before its error shows).
    void loadSettled();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Runs an attendance or reminder change (one at a time); its failure shows once the page is
    // usable again.
    QCoro::Task<> act(std::function<QCoro::Task<>()> change);
    QCoro::Task<> sendAttendance();
    QCoro::Task<> sendReminder(int minutes);
    void rebuild();
    QString reminderPath() const;
    QString eventId() const;

    CampusApi m_api;
    QJsonObject m_event;
    bool m_owner;
    BusyAction *m_acting = nullptr;
    std::optional<int> m_reminder;
    std::optional<int> m_restoreScroll; // the place to return to after a rebuild

    AppBar *m_appBar = nullptr;
    QToolButton *m_messageAction = nullptr;
    QToolButton *m_editAction = nullptr;
    QWidget *m_safetySlot = nullptr;
    SafetyActions *m_safety = nullptr;
    QScrollArea *m_scroll = nullptr;
    SkeletonRefreshIndicator *m_refresher = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_cover = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_count = nullptr;
    QComboBox *m_reminderField = nullptr;
    QPushButton *m_attend = nullptr;
};

} // namespace nestova
