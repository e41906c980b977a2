/*
 * Fetches the update manifest, compares its version code with the installed build number, and
 * keeps a record in the preferences of the last prompt. `markPrompted` writes that record as the
 * version code, a bar and a UTC time, and `shouldPrompt` reads the same form back, so the two must
 * change together. `check` neither reads nor writes the record; pausing the prompts is left to the
 * other two methods.
 */
#include "app/services/utility/app_update_service.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QUrlQuery>

#include "app/config/deployment_settings.h"
#include "app/services/business/http_client.h"
#include "app/utils/app_instances.h"
#include "app/utils/failures.h"
#include "app/utils/iso_time.h"
#include "engine/clock.h"
#include "engine/plugin_registry.h"
#include "engine/preferences.h"

namespace nestova {

namespace {

// A manifest is a few hundred bytes; anything far larger is not one.
constexpr qint64 kMaxManifestBytes = 1 << 20;

QCoro::Task<PackageInfo> platformPackageInfo()
{
    co_return PackageInfo::fromPlatform();
}

std::optional<qint64> wholeNumberText(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    if (!digits.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 number = trimmed.toLongLong(&ok);
    return ok ? std::optional(number) : std::nullopt;
}

} // namespace

AppUpdateService::AppUpdateService() : m_loadPackageInfo(platformPackageInfo), m_http(std::make_unique<HttpClient>()) {}

// Defined here because the header only forward-declares HttpClient, and destroying the unique_ptr
// needs the complete type.
AppUpdateService::~AppUpdateService() = default;

AppUpdateService &AppUpdateService::shared()
{
    return *AppInstances::current().shared<AppUpdateService>();
}

// The record is kept per platform, not per build: for "windows" the key is
// "campusLastUpdatePrompt.windows", and a newer build's record replaces the older one.
QString AppUpdateService::promptKey(const AppUpdateInfo &info)
{
    return QString::fromLatin1(kPromptKeyPrefix) + info.platform;
}

QCoro::Task<std::optional<AppUpdateInfo>> AppUpdateService::check()
{
    // The service lives as long as the app; its members are read before the first wait only.
    const PackageInfoLoader load = m_loadPackageInfo;
    HttpClient *http = m_http.get();
    const PackageInfo package = co_await load();

    QUrl url(DeploymentSettings::current().updateManifestUrl);
    QUrlQuery query;
    // The time makes the address different at each check, so a cache keyed by the full address
    // does not answer with an older manifest. Setting the query below replaces one that the
    // configured address may carry.
    query.addQueryItem(QStringLiteral("t"), QString::number(Clock::current().nowMs()));
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    const HttpReply reply = co_await http->exchange(
        request, "GET", std::nullopt, std::chrono::milliseconds(kTimeoutMs), HttpClient::TimeoutScope::WholeExchange,
        [](int status) { return status == 200; }, kMaxManifestBytes);
    if (reply.status != 200)
        throw StateException(QStringLiteral("Update server unavailable"));

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(reply.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw FormatException(QStringLiteral("The update manifest is not a JSON object"));
    std::optional<AppUpdateInfo> info = AppUpdateInfo::parse(document.object());
    if (!info)
        co_return std::nullopt;
    // Read only after the manifest has offered something for this platform, so an unreadable build
    // number causes no failure when there is nothing to compare it with.
    const std::optional<qint64> installed = wholeNumberText(package.buildNumber);
    if (!installed)
        throw FormatException(QStringLiteral("Unknown installed build number"));
    // Installed 41 against an offered 42 returns the update; 42 against 42, or a newer local
    // build, returns nothing.
    if (*installed >= info->versionCode)
        co_return std::nullopt;
    co_return info;
}

QCoro::Task<bool> AppUpdateService::shouldPrompt(AppUpdateInfo info)
{
    const std::optional<QString> stored = platform<Preferences>().text(promptKey(info));
    if (!stored)
        co_return true;
    const QStringList parts = stored->split(QLatin1Char('|'));
    // A part that is not a number yields an empty optional, which equals no version code, so a
    // damaged record prompts just as one for another build does.
    if (parts.size() != 2 || wholeNumberText(parts[0]) != info.versionCode)
        co_return true;
    const std::optional<qint64> shownUs = parseMoment(parts[1]);
    if (!shownUs)
        co_return true;
    // Scaled to microseconds, the unit of `parseMoment` and of the pause.
    const qint64 nowUs = Clock::current().nowMs() * 1000;
    // A time after now (the clock was set back) prompts, as does a full day since.
    co_return *shownUs > nowUs || nowUs - *shownUs >= kPromptPauseUs;
}

QCoro::Task<> AppUpdateService::markPrompted(AppUpdateInfo info)
{
    // Written in UTC with its "Z", so the record still names the same moment after the system's
    // time zone changes.
    const QString now =
        QDateTime::fromMSecsSinceEpoch(Clock::current().nowMs(), Qt::UTC).toString(Qt::ISODateWithMs);
    platform<Preferences>().setValue(promptKey(info), QString::number(info.versionCode) + QLatin1Char('|') + now);
    co_return;
}

std::optional<qint64> AppUpdateService::parseMoment(const QString &text)
{
    // A date with its time (a date alone is no moment), read to the millisecond by readIsoTime;
    // the fraction's next three digits count to the microsecond, further digits are dropped.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}[T ]\\d{2}:\\d{2}(?::\\d{2}(?:[.,](\\d+))?)?(?:Z|z|[+-]\\d{2}(?::?\\d{2})?)?$"));
    const QString trimmed = text.trimmed();
    const QRegularExpressionMatch match = form.match(trimmed);
    if (!match.hasMatch())
        return std::nullopt;
    const std::optional<QDateTime> moment = readIsoTime(trimmed);
    if (!moment)
        return std::nullopt;
    // The first three fraction digits are already in the milliseconds. A fraction of "1234567"
    // adds 456, "12345" gives "45" padded to 450, and "5" or no fraction adds 0. Padding on the
    // right matters, since "45" here means 450 microseconds and not 45.
    const qint64 micros = match.captured(1).mid(3, 3).leftJustified(3, QLatin1Char('0')).toLongLong();
    return moment->toMSecsSinceEpoch() * 1000 + micros;
}

} // namespace nestova
