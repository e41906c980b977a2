#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>
#include <optional>

namespace nestova {

// The emoji picker for a reaction, as a bottom sheet over `context`: the chosen emoji, or
// nothing when the sheet was dismissed.
QCoro::Task<std::optional<QString>> pickReactionEmoji(const QWidget *context);

} // namespace nestova
