#pragma once

#include <QCoroTask>
#include <QDate>
#include <QString>
#include <QTime>
#include <memory>
#include <optional>

class QWidget;

namespace nestova {

// Asks the user for a time of day or a date in a small modal dialog. The app's instance shows
// the dialogs below on the root navigator of `context`; tests put a scripted instance in its
// place (AppInstances::set<TimeDatePickers>) and answer each request themselves.
//
// Both complete with none when the dialog is dismissed (Cancel, Escape, a tap outside) or
// `context` is outside every navigator.
class TimeDatePickers {
public:
    virtual ~TimeDatePickers();

    // `initial` is the time the dialog starts at (none: nothing chosen yet, its entries start
    // empty over the current time, and "OK" waits until both are filled); `helpText` stands above
    // it; `use24Hour` picks the 24-hour clock over AM/PM.
    virtual QCoro::Task<std::optional<QTime>> pickTime(const QWidget *context, std::optional<QTime> initial,
                                                       QString helpText, bool use24Hour) = 0;
    // A date from `first` to `last`, starting at `initial` (held within them).
    virtual QCoro::Task<std::optional<QDate>> pickDate(const QWidget *context, QDate first, QDate last,
                                                       QDate initial, QString helpText) = 0;

    // The app's instance: the dialogs of our own (TimeDateDialogs).
    static std::shared_ptr<TimeDatePickers> shared();
};

// The dialogs: a time of day as hour and minute fields (with AM/PM on the 12-hour clock), and a
// date on a month calendar; "Cancel" and "OK" under both, Return chooses, Escape dismisses.
class TimeDateDialogs : public TimeDatePickers {
public:
    QCoro::Task<std::optional<QTime>> pickTime(const QWidget *context, std::optional<QTime> initial, QString helpText,
                                               bool use24Hour) override;
    QCoro::Task<std::optional<QDate>> pickDate(const QWidget *context, QDate first, QDate last, QDate initial,
                                               QString helpText) override;

    // The dialogs' contents, for the views that show them (tests read their fields).
    static QWidget *buildTimeDialog(std::optional<QTime> initial, const QString &helpText, bool use24Hour);
    static QWidget *buildDateDialog(QDate first, QDate last, QDate initial, const QString &helpText);
};

} // namespace nestova
