#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "app/services/business/verification_evidence.h"

class QPushButton;
class QVBoxLayout;

namespace nestova {

class AccommodationApi;
class AppScaffold;
class BusyAction;
class ScreenBase;

// The page on which a user verifies the account once: a student sends both sides of the student
// ID, a business its proof of business, a landlord a proof of residence. It shows the request
// that counts for the account, lets the user pick evidence, creates the request when needed,
// uploads each missing piece under the request's current revision, and checks the status.
class AccountVerificationScreen : public QWidget {
    Q_OBJECT
public:
    using Callback = std::function<QCoro::Task<>()>;

    static inline const QString kTitle = QStringLiteral("Oskavi");
    static inline const QString kBothSidesText =
        QStringLiteral("Add clear photos of both the front and back of your student ID.");
    static inline const QString kUnderReviewTitle = QStringLiteral("Your verification is under review");
    static inline const QString kUnderReviewText = QStringLiteral(
        "Your evidence has been submitted. You cannot submit another request while this one is pending. Check your "
        "account status for updates.");
    static inline const QString kContactSupportText = QStringLiteral("Contact support to resolve this verification decision.");
    static inline const QString kSubmitText = QStringLiteral("Submit for verification");
    static inline const QString kCheckStatusText = QStringLiteral("Check my account status");
    static inline const QString kCheckingText = QStringLiteral("Checking status…");
    static inline const QString kNeedHelpText = QStringLiteral("Need help?");
    static inline const QString kUploadedSideText = QStringLiteral("Photo already uploaded privately");
    static inline const QString kEmptySideText = QStringLiteral("Add a clear photo with all corners visible.");
    static inline const QString kPhotoSelectedText = QStringLiteral("Photo selected");
    static inline const QString kChooseDocumentText = QStringLiteral("Choose proof document");

    // `user` is the signed-in user's record. The access gate passes `onSubmitted` (its refresh)
    // and `onSignOut`; opened from the verification pages, neither is given and a successful
    // submit closes the page with true.
    AccountVerificationScreen(std::shared_ptr<AccommodationApi> api, QJsonObject user, Callback onSubmitted = {},
                              Callback onSignOut = {}, QWidget *parent = nullptr);
    ~AccountVerificationScreen() override;

    // A newer record of the same user (the access gate checked again): what the page shows and
    // what the user has picked stay.
    void setUser(QJsonObject user);
    const QJsonObject &user() const { return m_user; }

    QString kind() const;
    bool isStudent() const;
    QString status() const;
    bool pendingReview() const;

    // Loads the account's request and, for a pending one, what is uploaded for its revision.
    // Only the latest load changes the page: an older one that ends later is dropped.
    QCoro::Task<> load();
    // Picks evidence: from the gallery or the file dialog; `side` ("front" or "back") for a
    // student's side.
    QCoro::Task<> pick(bool gallery, std::optional<QString> side = std::nullopt);
    QCoro::Task<> submit();
    QCoro::Task<> checkStatus();

    const std::optional<QJsonObject> &shownRequest() const { return m_request; }
    const QMap<QString, PickedEvidence> &pickedSides() const { return m_sides; }
    const QSet<QString> &uploadedSides() const { return m_uploadedSides; }
    const std::optional<PickedEvidence> &pickedDocument() const { return m_document; }
    bool documentUploaded() const { return m_documentUploaded; }
    bool isLoading() const;
    bool isSubmitting() const;
    bool isPicking() const;
    bool isChecking() const;
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QString> &statusMessage() const { return m_statusMessage; }
    AppScaffold *scaffold() const { return m_scaffold; }

Q_SIGNALS:
    // "Need help?" was pressed.
    void helpRequested();
    // The state changed and the body was rebuilt.
    void changed();

private:
    void rebuild();
    QWidget *buildBody();
    QWidget *buildContent();
    QWidget *buildHeader();
    QWidget *buildActions();
    QWidget *buildSideCard(const QString &side);
    QWidget *buildDocumentPicker();
    QWidget *buildStatusCard();
    QWidget *buildFooter();
    QPushButton *button(const QString &text, const QString &name, std::function<void()> onClick);
    void fail(const QString &message);
    QCoro::Task<> pickNow(bool gallery, std::optional<QString> side);
    QCoro::Task<> submitNow(std::shared_ptr<bool> closed);
    QCoro::Task<> checkNow();

    std::shared_ptr<AccommodationApi> m_api;
    QJsonObject m_user;
    Callback m_onSubmitted;
    Callback m_onSignOut;

    std::optional<QJsonObject> m_request;
    QMap<QString, PickedEvidence> m_sides;
    QSet<QString> m_uploadedSides;
    std::optional<PickedEvidence> m_document;
    bool m_documentUploaded = false;
    BusyAction *m_submitting;
    BusyAction *m_picking;
    BusyAction *m_checking;
    std::optional<QString> m_error;
    std::optional<QString> m_statusMessage;

    AppScaffold *m_scaffold;
    QPushButton *m_signOut = nullptr;
    QWidget *m_body;
    // In the page's column: the placeholder until the first load answers, then the page's
    // content. It stays across rebuilds of the column around it.
    ScreenBase *m_base;
};

} // namespace nestova
