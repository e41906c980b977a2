#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariant>

class QWidget;

namespace nestova {

// One button of a choice dialog: its label, the value the dialog closes with, and whether it is
// the emphasised (filled, default) one.
struct DialogChoice {
    QString label;
    QVariant value;
    bool emphasised = false;
};

// A dialog with a title, a body and a row of buttons (in the order given). Completes with the
// chosen button's value, or an invalid value when the dialog was dismissed (Escape, a tap
// outside, a navigator that goes away: the last ends the awaiting coroutine with Cancelled).
QCoro::Task<QVariant> showChoiceDialog(const QWidget *context, QString title, QString body, QList<DialogChoice> choices);

} // namespace nestova
