#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

#include "app/screens/settings/settings_widgets.h"

class QPushButton;
class QVBoxLayout;

namespace nestova {

class AppScaffold;
class BusyAction;
class FormState;

// A form page of the settings: a titled scaffold over a centred scrolling column, the form, and
// a filled save button at the end of the column. While a save runs the page cannot be left by
// back navigation, and its inputs and the button are disabled.
class SettingsFormPage : public QWidget {
    Q_OBJECT
public:
    bool isSaving() const;
    AppScaffold *scaffold() const { return m_scaffold; }
    FormState *form() const { return m_form; }
    QPushButton *saveButton() const { return m_save; }

protected:
    SettingsFormPage(const QString &objectName, const QString &title, QWidget *parent);

    // The column the page adds its fields to, and the widget that holds it.
    QVBoxLayout *column() const { return m_column; }
    QWidget *content() const;

    // Ends the column with the save button, reading `text`, or `busyText` while saving; the
    // `inputs` are disabled with it while a save runs.
    QPushButton *addSaveButton(const QString &objectName, const QString &text, const QString &busyText,
                               QList<QWidget *> inputs);

    // One save: validates the form (revealing the first invalid field), then runs `send`. True
    // when it succeeded and the page is still shown (still marked saving: the page closes next).
    // A refusal shows the field messages for the values in `sent` under their fields and the
    // error dialog; a page gone meanwhile is left alone.
    QCoro::Task<bool> submit(std::function<QCoro::Task<>()> send, QHash<QString, QString> sent);

    void showEvent(QShowEvent *event) override;

    // The server's messages of the last refused save, by field.
    RefusedFields m_refused;

private:
    // Shows the button's text for `saving`.
    void showSaving(bool saving);

    BusyAction *m_saving;
    bool m_guarded = false;
    QString m_saveText;
    QString m_busyText;
    QList<QWidget *> m_inputs;
    AppScaffold *m_scaffold;
    FormState *m_form;
    QVBoxLayout *m_column = nullptr;
    QPushButton *m_save = nullptr;
};

} // namespace nestova
