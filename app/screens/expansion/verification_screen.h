#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <memory>

#include "app/screens/expansion/remote_page.h"

namespace nestova {

class AccommodationApi;

// The user's verification requests ("Oskavi"): the way to verify the account, then one card per
// request that opens its detail.
class VerificationScreen : public RemotePage {
    Q_OBJECT
public:
    static inline const QString kIntroText = QStringLiteral(
        "Verify your student or business account once. Your account verification applies across your stores and "
        "property listings. Evidence is private and removed after 90 days.");
    static inline const QString kVerifyButton = QStringLiteral("Verify your account");
    static inline const QString kEmptyText = QStringLiteral("Your verification requests will appear here.");

    explicit VerificationScreen(std::shared_ptr<AccommodationApi> api, QWidget *parent = nullptr);

private:
    QList<QWidget *> build(const QJsonObject &document, std::function<void()> refresh);

    std::shared_ptr<AccommodationApi> m_api;
};

// One verification request with its private documents and history ("Verification request").
class VerificationDetail : public RemotePage {
    Q_OBJECT
public:
    static inline const QString kTargetText = QStringLiteral(
        "Separate store and property verification is no longer required. Your owner account verification applies to "
        "your listings.");
    static inline const QString kUploadButton = QStringLiteral("Upload evidence");
    static inline const QString kUpdateButton = QStringLiteral("Update documents");

    VerificationDetail(std::shared_ptr<AccommodationApi> api, QString id, QWidget *parent = nullptr);

    const QString &requestId() const { return m_id; }

private:
    QList<QWidget *> build(const QJsonObject &document, std::function<void()> refresh);

    std::shared_ptr<AccommodationApi> m_api;
    QString m_id;
};

inline const QString kEvidenceUploadedText = QStringLiteral("Document uploaded privately");

// Adds one evidence document to the request `id` under `revision`: for a student request the
// side first, then the source and the file; the upload runs through perform. Completes when
// the upload has finished, failed or been cancelled; failures are shown, never thrown.
QCoro::Task<> attachEvidence(const QWidget *context, std::shared_ptr<AccommodationApi> api, QString id, QJsonValue revision);

// Runs an upload: on success a 2-second "Document uploaded privately" while `context` is shown,
// on failure the error dialog with the failure's one-line detail.
QCoro::Task<> perform(const QWidget *context, std::function<QCoro::Task<>()> upload);

// Fetches the signed-in user, then opens AccountVerificationScreen over `context` and
// completes when it closes; when the user cannot be fetched, nothing opens.
QCoro::Task<> openAccountVerification(const QWidget *context, std::shared_ptr<AccommodationApi> api);

} // namespace nestova
