#pragma once

#include <QString>

#include "engine/engine_export.h"

namespace nestova {

// The system clipboard, for plain text.
class NESTOVA_ENGINE_EXPORT Clipboard {
public:
    static constexpr const char *kInterfaceName = "Clipboard";
    virtual ~Clipboard() = default;

    virtual void setText(const QString &text) = 0;
    // The clipboard's text; empty when it holds none.
    virtual QString text() const = 0;
};

} // namespace nestova
