#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace nestova {

class BusyAction;
class FormState;
class SocialApi;

// Creates a group or edits one: its name, its description and its picture. After a create the
// page replaces itself by the new group's page; after an edit it closes. A save sends the
// picture only when it was changed (base64 bytes, or null when it was removed).
class GroupEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 640;
    static constexpr int kNameMax = 80;
    static constexpr int kAboutMax = 1000;
    static constexpr qsizetype kMaxPictureBytes = 5'242'880;
    static constexpr int kPictureSide = 1024;
    static constexpr int kPictureQuality = 85;
    static inline const QString kTooLargeText = QStringLiteral("Choose a picture smaller than 5 MB.");
    static inline const QString kPickFailedText = QStringLiteral("Could not select picture.");

    // `group`: the record being edited; none to create a group.
    GroupEditor(std::shared_ptr<SocialApi> api, std::optional<QJsonObject> group = std::nullopt, QWidget *parent = nullptr);
    ~GroupEditor() override;

    static std::optional<QString> nameError(const QString &text);

    QCoro::Task<> pick();
    QCoro::Task<> save();
    void removePicture();
    // Takes picked bytes as the new picture; a FormatException when they are too large.
    void takePicture(const QByteArray &bytes);
    // The body a save sends now.
    QJsonObject body() const;

    bool editing() const { return m_group.has_value(); }
    bool saving() const;
    bool pictureChanged() const { return m_pictureChanged; }
    const std::optional<QByteArray> &picked() const { return m_picked; }

    QLineEdit *name() const { return m_name; }
    QPlainTextEdit *about() const { return m_about; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *pictureButton() const { return m_pictureButton; }
    QPushButton *removePictureButton() const { return m_removePicture; }
    FormState *form() const { return m_form; }

private:
    QCoro::Task<> send();
    void redraw();

    std::shared_ptr<SocialApi> m_api;
    std::optional<QJsonObject> m_group;
    BusyAction *m_saving = nullptr;
    bool m_pictureChanged = false;
    std::optional<QByteArray> m_picked;
    QString m_shownPicture;

    FormState *m_form = nullptr;
    QWidget *m_pictureSlot = nullptr;
    QPushButton *m_pictureButton = nullptr;
    QPushButton *m_removePicture = nullptr;
    QLineEdit *m_name = nullptr;
    QPlainTextEdit *m_about = nullptr;
    QPushButton *m_save = nullptr;
};

} // namespace nestova
