#pragma once

#include <QJsonObject>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace nestova {

class PollAudience;
class PollStatus;

// The head of a poll's detail page: status chip, campus and "Campus users only", the whole
// question and details, "Created by @name" (opens the owner's profile), the deadline line and
// the note that only totals are shown.
class CampusPollSummary : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTotalsNote = QStringLiteral("Only vote totals are shown to other users.");

    CampusPollSummary(const QJsonObject &poll, bool open, const QString &deadline, std::function<void()> onOwnerTap,
                      QWidget *parent = nullptr);

    PollStatus *statusChip() const { return m_status; }
    PollAudience *audience() const { return m_audience; }
    QLabel *restrictedLabel() const { return m_restricted; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *descriptionLabel() const { return m_description; }
    QPushButton *ownerButton() const { return m_owner; }
    QLabel *deadlineLabel() const { return m_deadline; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> m_onOwnerTap;
    PollStatus *m_status;
    PollAudience *m_audience;
    QLabel *m_restricted = nullptr;
    QLabel *m_title;
    QLabel *m_description;
    QPushButton *m_owner;
    QLabel *m_deadline;
};

} // namespace nestova
