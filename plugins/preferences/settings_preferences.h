#pragma once

#include <QSettings>
#include <memory>

#include "engine/plugin_registry.h"
#include "engine/preferences.h"

namespace nestova {

// Preferences kept by QSettings in a JSON file, so that integers, booleans and texts read back
// with the type they were written with (an INI file would turn them all into text).
class SettingsPreferences final : public Preferences {
public:
    // `path` is the file; tests and development point it at a folder of their own.
    explicit SettingsPreferences(const QString &path);

    QVariant value(const QString &key) const override;
    bool contains(const QString &key) const override;
    bool setValue(const QString &key, const QVariant &value) override;
    bool remove(const QString &key) override;
    QStringList keys() const override;

    // The default file under the user's application-configuration folder.
    static QString defaultPath();

private:
    // Writes the file out; false (and a log line) when it could not be.
    bool written();

    std::unique_ptr<QSettings> m_settings;
};

void registerPreferencesPlugin(PluginRegistrar &registrar);

} // namespace nestova
