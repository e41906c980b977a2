#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace nestova {

// One platform's entry of the update manifest, checked: built only by `parse`.
class AppUpdateInfo {
public:
    // The platform whose entry this client reads, on every desktop system.
    static constexpr const char *kPlatform = "windows";

    // The manifest's entry for this platform, its keys over the manifest's top-level keys;
    // nothing when the manifest has no object for this platform. Fails with FormatException
    // "Invalid update information" when the entry breaks a rule: `versionCode` a whole number
    // above 0 (a JSON number or its text), `downloadUrl` an https address with a host, `version`
    // present and not empty. A `storeUrl` that is not an https address with a host is dropped.
    static std::optional<AppUpdateInfo> parse(const QJsonObject &manifest);

    QString version;
    qint64 versionCode = 0;
    QString downloadUrl;
    QString platform = QString::fromLatin1(kPlatform);
    QString releaseNotes;
    std::optional<QString> storeUrl;
    bool forceUpdate = false;

    bool operator==(const AppUpdateInfo &) const = default;

private:
    AppUpdateInfo() = default;
};

} // namespace nestova
