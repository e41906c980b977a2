#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

namespace nestova {

// What a confirmation asks: the dialog's object name (its parts are "<name>Title", "<name>Body",
// "<name>Cancel" and "<name>Confirm"), the question, an optional explanation under it, the label
// of the filled button that agrees and that of the text button that declines.
struct ConfirmQuestion {
    QString name;
    QString title;
    QString body;
    QString confirmLabel = QStringLiteral("Confirm");
    // Return presses the filled button; for answers that are easily taken back.
    bool returnConfirms = false;
    QString cancelLabel = QStringLiteral("Cancel");
    // The agreeing button throws something away: it is drawn in the theme's error colours.
    bool destructive = false;
};

// The question with its two buttons. Unless the question says otherwise the declining one is the
// default button: Return keeps things as they are, and only a deliberate press agrees.
QWidget *buildConfirmDialog(const ConfirmQuestion &question);

// Shows the question over `context`'s navigator. True only when the filled button was pressed;
// "Cancel", Escape and a tap outside answer false, and a navigator that goes away ends the
// awaiting coroutine with Cancelled.
QCoro::Task<bool> askToConfirm(const QWidget *context, ConfirmQuestion question);

} // namespace nestova
