#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <optional>

namespace nestova {

// "Call student" and "WhatsApp" for an applicant's phone, with a prefilled message about the
// application. Shows nothing when the phone is missing or not a valid number.
class ApplicantContactActions : public QWidget {
    Q_OBJECT
public:
    static inline const QString kOpenFailedText = QStringLiteral("Could not open the contact app on this device.");

    ApplicantContactActions(std::optional<QString> phone, QString name, QString listingTitle, QWidget *parent = nullptr);

    // The digits dialled for `phone` when it is a valid number, else none.
    static std::optional<QString> dialDigits(const std::optional<QString> &phone);

    // Launches `url` outside the app; when nothing opens and the view is still shown, says so
    // in a 4-second snack bar.
    QCoro::Task<> open(QUrl url);

    QUrl callLink() const { return m_call; }
    QUrl whatsAppLink() const { return m_whatsApp; }
    QPushButton *callButton() const { return m_callButton; }
    QPushButton *whatsAppButton() const { return m_whatsAppButton; }

private:
    QUrl m_call;
    QUrl m_whatsApp;
    QPointer<QPushButton> m_callButton;
    QPointer<QPushButton> m_whatsAppButton;
};

} // namespace nestova
