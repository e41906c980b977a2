#pragma once

#include <QCoroTask>
#include <QStringList>
#include <QWidget>
#include <memory>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace nestova {

class SocialApi;

// The dialog that reports a piece of content to the administrators: a reason, optional details
// and a private note. Submitting keeps the dialog until the server has the report; a failure
// leaves it open with the input kept.
class ReportContentDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxDetails = 2000;
    static const QStringList &reasons();
    static inline const QString kTitle = QStringLiteral("Report content");
    static inline const QString kNote = QStringLiteral(
        "Your report is private. An admin will review it; reporting does not automatically remove content.");
    static inline const QString kSubmittedText = QStringLiteral("Report submitted for review.");

    ReportContentDialog(std::shared_ptr<SocialApi> api, QString targetType, QString targetId, QWidget *parent = nullptr);

    QComboBox *reasonBox() const { return m_reason; }
    QPlainTextEdit *detailsEdit() const { return m_details; }
    QLabel *counter() const { return m_counter; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *submitButton() const { return m_submit; }
    bool isSubmitting() const { return m_submitting; }

    // Sends the report; on success closes the dialog and confirms in a snack bar.
    QCoro::Task<> submit();

private:
    void setSubmitting(bool submitting);
    void limitDetails();

    std::shared_ptr<SocialApi> m_api;
    QString m_targetType;
    QString m_targetId;
    bool m_submitting = false;
    QComboBox *m_reason;
    QPlainTextEdit *m_details;
    QLabel *m_counter;
    QPushButton *m_cancel;
    QPushButton *m_submit;
};

} // namespace nestova
