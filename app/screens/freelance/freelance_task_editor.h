#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>

#include "app/widgets/app_scaffold.h"

class QComboBox;
class QPushButton;

namespace nestova {

class AccommodationApi;
class BusyAction;
class FormState;
class FreelanceTextField;

// The form in which a user posts a new freelance task; closes with true once it was posted.
class FreelanceTaskEditor : public AppScaffold {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 600;
    static inline const QString kAmountError = QStringLiteral("Enter a USD amount between 0.01 and 100,000.");
    static inline const QString kFutureError = QStringLiteral("Choose a deadline in the future.");

    explicit FreelanceTaskEditor(std::shared_ptr<AccommodationApi> api, QWidget *parent = nullptr);
    ~FreelanceTaskEditor() override;

    // The budget in cents of an amount typed in dollars, or none when it is not accepted.
    static std::optional<qint64> cents(const QString &text);
    // The deadline as the create request writes it: UTC, "yyyy-MM-ddTHH:mm:ss.zzzZ".
    static QString dueAt(const QDateTime &local);

    QCoro::Task<> pickDeadline();
    QCoro::Task<> submit();
    // The create request of what the form holds now.
    QJsonObject body() const;

    FreelanceTextField *titleField() const { return m_title; }
    FreelanceTextField *descriptionField() const { return m_description; }
    FreelanceTextField *locationField() const { return m_location; }
    FreelanceTextField *budgetField() const { return m_budget; }
    QComboBox *categoryBox() const { return m_category; }
    QPushButton *deadlineButton() const { return m_deadlineButton; }
    QPushButton *postButton() const { return m_post; }
    const std::optional<QDateTime> &deadline() const { return m_deadline; }
    bool posting() const;

private:
    FreelanceTextField *field(const QString &label, int minimum, int maximum, const QString &hint = {}, int lines = 1);
    void redraw();
    QCoro::Task<> post();

    std::shared_ptr<AccommodationApi> m_api;
    FormState *m_form;
    FreelanceTextField *m_title;
    QComboBox *m_category;
    FreelanceTextField *m_description;
    FreelanceTextField *m_location;
    FreelanceTextField *m_budget;
    QPushButton *m_deadlineButton;
    QPushButton *m_post;
    BusyAction *m_posting;
    std::optional<QDateTime> m_deadline;
};

} // namespace nestova
