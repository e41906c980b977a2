#pragma once

#include <QCoroTask>
#include <functional>
#include <memory>
#include <optional>

#include "app/config/package_info.h"
#include "app/services/utility/app_update_info.h"

namespace nestova {

class HttpClient;

// Learns from the update manifest whether a newer build of the client is offered, and remembers
// when an optional update was last shown, so that it is offered at most once a day.
class AppUpdateService {
public:
    using PackageInfoLoader = std::function<QCoro::Task<PackageInfo>()>;
    static constexpr const char *kPromptKeyPrefix = "campusLastUpdatePrompt.";
    static constexpr int kTimeoutMs = 10'000;
    // A day, exactly, in microseconds.
    static constexpr qint64 kPromptPauseUs = 86'400'000'000;

    AppUpdateService();
    ~AppUpdateService();

    static AppUpdateService &shared();

    // The offered update when it is newer than the running build; nothing when there is none
    // for this platform or it is not newer. Fails on everything else: the version information
    // unreadable, no answer within 10 s, a status other than 200 ("Update server unavailable"),
    // a body that is not a JSON object, a broken entry ("Invalid update information"), a running
    // build number that is not a whole number ("Unknown installed build number").
    QCoro::Task<std::optional<AppUpdateInfo>> check();
    // Whether an optional update should be shown now: unless the same build was shown less than
    // 24 hours ago (a stored time after now, or one that does not read, prompts).
    QCoro::Task<bool> shouldPrompt(AppUpdateInfo info);
    // Remembers that `info` was shown now.
    QCoro::Task<> markPrompted(AppUpdateInfo info);
    static QString promptKey(const AppUpdateInfo &info);

    // Where the running app's version comes from (the platform's declaration by default).
    void setPackageInfoLoader(PackageInfoLoader loader) { m_loadPackageInfo = std::move(loader); }

    // An ISO-8601 date and time as microseconds since the epoch: with "Z" or an offset it is
    // that moment, without one a local time; fractions of a second count to the microsecond.
    static std::optional<qint64> parseMoment(const QString &text);

private:
    PackageInfoLoader m_loadPackageInfo;
    std::unique_ptr<HttpClient> m_http;
};

} // namespace nestova
