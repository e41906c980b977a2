// Runs every reader of server records (posts, comments, music maps, market items and stores,
// stays, moments, the update manifest, error replies, ISO times, store hours) over arbitrary
// JSON, and checks what each promises of what it accepts.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/services/business/market_item.h"
#include "app/services/business/market_page.h"
#include "app/services/business/market_store.h"
#include "app/services/business/market_store_page.h"
#include "app/services/business/moments_api.h"
#include "app/services/business/stay_listing.h"
#include "app/services/business/stay_page.h"
#include "app/services/business/stay_profile.h"
#include "app/services/business/wendrix_comment_api.h"
#include "app/services/media/post_music.h"
#include "app/services/utility/app_update_info.h"
#include "app/utils/api_errors.h"
#include "app/utils/failures.h"
#include "app/utils/iso_time.h"
#include "app/utils/post_record.h"
#include "app/utils/store_hours_text.h"
#include "tests/fuzz/fuzz_check.h"

using namespace nestova;
using nestova::fuzz::check;

namespace {

// Runs `read`; the readers' own refusals (a record of the wrong shape) are expected answers.
template<class Read>
void refusable(Read read)
{
    // Other exception types escape and stop the run. A failed check inside `read` is not swallowed
    // either, because check aborts instead of throwing.
    try {
        read();
    } catch (const NestovaException &) {
    }
}

void music(const QJsonValue &value)
{
    // The value may be of any JSON type, or undefined when records looks up a "music" key that is
    // absent, so refusing it is a normal outcome.
    const std::optional<PostMusic> read = PostMusic::readServerMap(value);
    if (!read)
        return;
    // The way back goes through toJson and fromJson, not readServerMap, so this compares the two
    // forms by the PostMusic they produce.
    check(PostMusic::fromJson(read->toJson()) == *read, "a music map read back differs");
    (void)read->startMs();
    (void)musicKey(*read);
    (void)read->selection();
}

void texts(const QString &text)
{
    const std::optional<QDateTime> iso = readIsoTime(text);
    // The rule runs one way: a text that readUtcTimeMs takes must also be taken by readIsoTime,
    // while the reverse is not required. Comparing milliseconds since the epoch compares instants,
    // whatever zone the QDateTime carries.
    if (const std::optional<qint64> utc = readUtcTimeMs(text)) {
        check(iso.has_value(), "a UTC time that readIsoTime refuses");
        check(iso->toMSecsSinceEpoch() == *utc, "readUtcTimeMs and readIsoTime disagree");
    }
    // Equality with the input means that read may accept just the exact form that write produces.
    // A variant with, say, an extra space must be refused, or it would be written back
    // differently.
    if (const std::optional<StoreHoursText::Week> week = StoreHoursText::read(text))
        check(StoreHoursText::write(*week) == text, "store hours written back differ");
}

void records(const QJsonObject &object)
{
    // The same object is read without and with the optional second argument, so both cases are
    // covered.
    refusable([&] { (void)PostPage::fromJson(object, std::nullopt); });
    refusable([&] { (void)PostPage::fromJson(object, QStringLiteral("c1")); });
    (void)WendrixCommentApi::record(object);
    // Each member is passed whatever its type, so textOf meets numbers, lists and nulls as well as
    // strings.
    for (const QJsonValue &value : object)
        (void)WendrixCommentApi::textOf(value);
    // The object is tried as a music map itself and then as a record that holds one under "music".
    music(object);
    music(object.value(QStringLiteral("music")));
    refusable([&] { (void)MarketItem::fromJson(object); });
    refusable([&] { (void)MarketStore::fromJson(object); });
    refusable([&] { (void)MarketPage::fromReply(object); });
    refusable([&] { (void)MarketStorePage::fromReply(object); });
    refusable([&] { (void)StayListing::fromJson(object); });
    refusable([&] { (void)StayPage::fromReply(object); });
    refusable([&] { (void)StayProfile::fromUser(object); });
    (void)MomentsApi::momentId(object);
    (void)MomentsApi::isQueuedMoment(object);
    // Applies to any object, even {}, so a missing or malformed image list must still count as
    // one.
    check(MomentsApi::imageCount(object) >= 1, "a moment without images");
    refusable([&] {
        if (const std::optional<AppUpdateInfo> info = AppUpdateInfo::parse(object)) {
            check(info->versionCode > 0, "an update without a version code");
            const QUrl address(info->downloadUrl);
            check(address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && !address.host().isEmpty(),
                  "an update address that is not https");
        }
    });
    for (const int status : {400, 401, 403, 404, 409, 413, 422, 429, 500, 503})
        (void)apiErrorMessage(object, status);
    (void)apiFieldErrors(object);
    // Covers strings held directly in this object. Those inside the objects of a list are reached
    // when the entry point calls records on each element.
    for (const QJsonValue &value : object)
        if (value.isString())
            texts(value.toString());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // fromRawData does not copy, so bytes borrows the fuzzer's buffer and must not be used after
    // this call returns.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    // Invalid JSON gives a null document, which is neither an object nor a list, so such input
    // goes straight to the text readers at the end.
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.isObject()) {
        const QJsonObject object = document.object();
        // Lists are followed one level down: in {"items":[{"a":[{}]}]} the outer object and the
        // element of "items" are read as records, but the {} inside "a" is not.
        records(object);
        // The lists a reply holds are records too (a page's items, a post's images).
        for (const QJsonValue &value : object)
            if (value.isArray())
                for (const QJsonValue &element : value.toArray())
                    if (element.isObject())
                        records(element.toObject());
    } else if (document.isArray()) {
        (void)apiErrorMessage(document.array(), 400);
        (void)apiFieldErrors(document.array());
    }
    // The same bytes as a text (times, store hours).
    texts(QString::fromUtf8(bytes));
    return 0;
}
