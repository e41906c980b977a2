#pragma once

#include <QString>
#include <chrono>

#include "engine/snack_bar_host.h"

namespace nestova {

// The snack bar that reports the outcome of an action on an item: `text` for 4 seconds.
inline SnackBar itemSnackBar(const QString &text)
{
    SnackBar bar;
    bar.text = text;
    bar.duration = std::chrono::milliseconds(4000);
    return bar;
}

} // namespace nestova
