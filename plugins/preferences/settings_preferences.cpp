/*
 * Keeps the app's preferences in one JSON object on disk, using QSettings with a custom format.
 * readJson() and writeJson() convert between the file and QSettings' key map, and jsonFormat()
 * registers them before the constructor opens the file. Reads go straight to QSettings, while
 * setValue() and remove() change it and then call written(), so their result tells whether the
 * change reached the disk.
 */
#include "plugins/preferences/settings_preferences.h"

#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include "engine/log_categories.h"

namespace nestova {

namespace {

bool readJson(QIODevice &device, QSettings::SettingsMap &map)
{
    const QByteArray bytes = device.readAll();
    // A missing or blank file means no preferences yet, not a damaged file.
    if (bytes.trimmed().isEmpty())
        return true;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // Returning false makes QSettings report a format error through status().
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue v = it.value();
        if (v.isDouble()) {
            // JSON has one number type, so whole values are given back as integers: 3 becomes a
            // qint64 and 2.5 stays a double. A double stored as 3.0 therefore also reads back as
            // an integer.
            const double d = v.toDouble();
            const auto whole = static_cast<qint64>(d);
            map.insert(it.key(), static_cast<double>(whole) == d ? QVariant(whole) : QVariant(d));
        } else {
            map.insert(it.key(), v.toVariant());
        }
    }
    return true;
}

bool writeJson(QIODevice &device, const QSettings::SettingsMap &map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    return device.write(QJsonDocument(object).toJson(QJsonDocument::Indented)) >= 0;
}

QSettings::Format jsonFormat()
{
    // The static registers the format once per process; each further registration would use up one
    // of QSettings' few custom format slots.
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return format;
}

} // namespace

SettingsPreferences::SettingsPreferences(const QString &path)
    : m_settings(std::make_unique<QSettings>(path, jsonFormat()))
{
}

QVariant SettingsPreferences::value(const QString &key) const
{
    return m_settings->value(key);
}

bool SettingsPreferences::contains(const QString &key) const
{
    return m_settings->contains(key);
}

bool SettingsPreferences::setValue(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
    return written();
}

bool SettingsPreferences::remove(const QString &key)
{
    m_settings->remove(key);
    return written();
}

bool SettingsPreferences::written()
{
    // QSettings otherwise writes later, from the event loop, so without this sync the status would
    // not yet cover the change just made.
    m_settings->sync();
    if (m_settings->status() == QSettings::NoError)
        return true;
    qCWarning(lcStorage).noquote() << "the preferences file could not be written:" << m_settings->fileName();
    return false;
}

QStringList SettingsPreferences::keys() const
{
    return m_settings->allKeys();
}

QString SettingsPreferences::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/preferences.json");
}

void registerPreferencesPlugin(PluginRegistrar &registrar)
{
    registrar.provide<Preferences>(std::make_shared<SettingsPreferences>(SettingsPreferences::defaultPath()));
}

} // namespace nestova
