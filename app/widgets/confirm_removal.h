#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

class QWidget;

namespace nestova {

// The confirmation before a channel, an update, a SpillBox prompt or an event is deleted:
// "Delete <what>?" over the detail (or "This cannot be undone."), with "Cancel" and "Delete".
// True only when "Delete" was chosen; "Cancel", Escape, a tap outside and a navigator that goes
// away all leave it false (the last ends the awaiting coroutine with Cancelled).
QCoro::Task<bool> confirmRemoval(const QWidget *context, QString what, std::optional<QString> detail = std::nullopt);

} // namespace nestova
