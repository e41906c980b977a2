#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <exception>
#include <functional>
#include <optional>

#include "app/services/business/community_board_api.h"
#include "app/utils/campus_institution.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace nestova {

class AppBar;
class BusyAction;
class FormField;
class FormState;
class InstitutionPicker;

// The form that creates a Lost & Found post or edits one of the user's own. It closes with true
// after a successful save. A new post is "lost" or "found"; an edited post keeps its kind, its
// category and its budget (which the form never shows). Every attempt to create the same post
// carries one client id, drawn at the first.
class BoardEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 680;
    static constexpr int kMaxPhotos = 4;
    static constexpr int kPhotoSide = 120;
    static constexpr int kMaxTitle = 120;
    static constexpr int kMaxDescription = 2000;
    static constexpr int kMaxPhone = 30;
    static inline const QString kChooseCampus = QStringLiteral("Choose a campus.");
    static inline const QString kAddPhoto = QStringLiteral("Add a photo.");

    BoardEditor(CommunityBoardApi api, std::optional<QJsonObject> post, QWidget *parent = nullptr);
    ~BoardEditor() override;

    // ---- Operations ----
    QCoro::Task<> save();
    QCoro::Task<> addPhotos();
    QCoro::Task<> editPhoto(int index);
    void setKind(const QString &kind);
    void setCampus(std::optional<QString> institutionId);

    // ---- Field rules ----
    static std::optional<QString> titleError(const QString &text);
    static std::optional<QString> descriptionError(const QString &text);
    static std::optional<QString> phoneError(const QString &text);
    // The body of a save, keys in their order.
    QJsonObject body() const;

    // ---- State ----
    bool isNew() const { return !m_post.has_value(); }
    const QString &kind() const { return m_kind; }
    const QString &category() const { return m_category; }
    const std::optional<QString> &campus() const { return m_campus; }
    const QStringList &retainedPhotos() const { return m_retained; }
    const QList<QByteArray> &newPhotos() const { return m_newPhotos; }
    const std::optional<QString> &errorText() const { return m_error; }
    const std::optional<QString> &clientId() const { return m_clientId; }
    bool isSaving() const;
    bool isPhotosBusy() const;
    const QList<CampusInstitution> &institutions() const { return m_institutions; }
    QString pageTitle() const;
    void removeRetained(int index);
    void removeNew(int index);

    // ---- Views, for tests ----
    AppBar *appBar() const { return m_appBar; }
    QWidget *kindSelector() const { return m_kindRow; }
    QPushButton *kindButton(const QString &kind) const;
    QLineEdit *titleEdit() const { return m_title; }
    QPlainTextEdit *descriptionEdit() const { return m_description; }
    QLineEdit *phoneEdit() const { return m_phone; }
    InstitutionPicker *campusPicker() const { return m_picker; }
    QPushButton *addPhotosButton() const { return m_addPhotos; }
    QPushButton *saveButton() const { return m_save; }
    QLabel *errorLabel() const { return m_errorLabel; }
    QLabel *photoHint() const { return m_photoHint; }
    QWidget *photoRow() const { return m_photoRow; }
    FormState *form() const { return m_form; }

private:
    // Runs `action` on `runner`; a failure shows in the error line under the form. True when the
    // action ran and succeeded.
    QCoro::Task<bool> runShowingFailure(BusyAction *runner, std::function<QCoro::Task<>()> action);
    void showFailure(std::exception_ptr failure);
    void rebuild();
    void rebuildPhotos();
    void rebuildPicker();
    void restyleKinds();

    CommunityBoardApi m_api;
    std::optional<QJsonObject> m_post;
    QString m_kind = QStringLiteral("lost");
    QString m_category = QStringLiteral("other");
    std::optional<QString> m_campus;
    QString m_budget;
    QStringList m_retained;
    QList<QByteArray> m_newPhotos;
    QList<CampusInstitution> m_institutions;
    std::optional<QString> m_error;
    std::optional<QString> m_clientId;
    BusyAction *m_saving;
    BusyAction *m_photos; // picking and editing photos

    AppBar *m_appBar = nullptr;
    FormState *m_form = nullptr;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_kindRow = nullptr;
    QList<QPushButton *> m_kindButtons;
    QLineEdit *m_title = nullptr;
    QPlainTextEdit *m_description = nullptr;
    QLineEdit *m_phone = nullptr;
    QWidget *m_pickerSlot = nullptr;
    InstitutionPicker *m_picker = nullptr;
    QWidget *m_photoRow = nullptr;
    QLabel *m_photoHint = nullptr;
    QPushButton *m_addPhotos = nullptr;
    QLabel *m_errorLabel = nullptr;
    QPushButton *m_save = nullptr;
    QList<FormField *> m_fields;
};

} // namespace nestova
