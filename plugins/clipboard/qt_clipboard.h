#pragma once

#include "engine/clipboard.h"
#include "engine/plugin_registry.h"

namespace nestova {

// The clipboard of the display the app runs on (QGuiApplication::clipboard).
class QtClipboard final : public Clipboard {
public:
    void setText(const QString &text) override;
    QString text() const override;
};

void registerClipboardPlugin(PluginRegistrar &registrar);

} // namespace nestova
