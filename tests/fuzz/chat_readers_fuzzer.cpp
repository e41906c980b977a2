// Runs every reader of chat markers, site links and shared locations over arbitrary text, and
// checks that what a reader accepts is written and read back the same way.
#include <QString>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/services/media/document_file_names.h"
#include "app/utils/campus_links.h"
#include "app/utils/chat_location.h"
#include "app/utils/chat_markers.h"
#include "app/utils/listing_marker.h"
#include "app/utils/phone_number.h"
#include "tests/fuzz/fuzz_check.h"

using namespace nestova;
using nestova::fuzz::check;

namespace {

// The first byte picks how the rest becomes text: UTF-8 (invalid sequences become U+FFFD) or
// raw UTF-16 units, which can hold lone surrogates.
QString textFrom(const uint8_t *data, size_t size)
{
    // An empty input has no first byte to test, and size - 1 below would wrap round to a huge
    // length.
    if (size == 0)
        return {};
    if (data[0] & 1) {
        // An odd last byte is dropped: size 6 leaves 5 bytes after the selector, so 2 units are
        // copied and 1 byte is ignored. The copy goes through memcpy because data + 1 need not be
        // aligned for 16-bit reads.
        std::u16string units((size - 1) / 2, u'\0');
        std::memcpy(units.data(), data + 1, units.size() * 2);
        return QString::fromStdU16String(units);
    }
    return QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
}

void listingMarker(const QString &body)
{
    const auto listing = sharedListing(body);
    const QString caption = listingCaption(body);
    const QString label = listingMessageLabel(body);
    // Without a marker the caption must be empty and the label must be the body unchanged, so
    // ordinary messages pass through these readers untouched.
    check(listing || caption.isEmpty(), "a caption without a marker");
    check(listing || label == body, "a label changed a plain body");
    if (listing) {
        // The message is rebuilt from the parsed kind, id and caption and then parsed again. The
        // rebuilt text is not compared with the body, so a reader may accept spellings the writer
        // would not produce, as long as the parsed parts survive.
        const QString again = listingMessage(listing->kind, listing->id, caption);
        check(sharedListing(again) == listing, "listing marker read back differs");
        check(listingCaption(again) == caption, "listing caption read back differs");
    }
    // The result is dropped, so this call looks for crashes alone. It mixes short prefixes with
    // the full text to vary the argument lengths.
    listingEnquiryText(body.left(8), body, true, body.left(6));
}

void otherMarkers(const QString &body)
{
    if (const auto poll = chatPollId(body))
        check(poll->size() == 36, "poll id length");
    // Stricter than the listing check: the rebuilt marker must equal the whole body, so a reel
    // marker with extra text around it has to be refused.
    if (const auto reel = sharedReelId(body))
        check(reelMessage(*reel) == body, "reel marker read back differs");
    // Read before the marker is known to be there, so momentReplyText also has to cope with plain
    // text. Its result is checked only when a moment id is found.
    const QString reply = momentReplyText(body);
    if (const auto moment = repliedMomentId(body)) {
        check(*moment >= 0, "negative moment id");
        // Both sides are optionals, so a rebuilt reply that no longer parses fails here as well as
        // one that gives another id.
        check(repliedMomentId(momentReplyMessage(*moment, reply)) == moment, "moment id read back differs");
        check(body.endsWith(reply), "moment reply text is not the tail");
    }
    if (const auto listingId = applicationListingId(body)) {
        check(listingId->size() == 36, "application id length");
        check(body.endsWith(applicationMessageText(body)), "application text is not the tail");
    }
}

void location(const QString &body)
{
    const auto point = sharedChatLocation(body);
    if (!point)
        return;
    check(std::isfinite(point->latitude) && std::fabs(point->latitude) <= 90, "latitude range");
    check(std::isfinite(point->longitude) && std::fabs(point->longitude) <= 180, "longitude range");
    const auto again = sharedChatLocation(chatLocationMessage(*point));
    // check aborts on failure, so the dereferences of again below are reached only when it holds a
    // value.
    check(again.has_value(), "written location not read back");
    // The bound is just over half a unit in the sixth decimal place, which allows for rounding to
    // six decimals: 12.3456789 read back as 12.345679 is off by 1e-7 and passes, where a test for
    // equality would fail.
    check(std::fabs(again->latitude - point->latitude) <= 5.0001e-7 && std::fabs(again->longitude - point->longitude) <= 5.0001e-7,
          "location read back too far off");
}

void links(const QString &text)
{
    for (auto it = campusMessageLinks().globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        check(match.capturedStart(0) >= 0 && match.capturedEnd(0) <= text.size(), "link outside the text");
        // captured() gives an empty string for a group that took no part in the match, so a
        // non-empty group tells which kind of link was found.
        const bool invite = !match.captured(kInviteTokenGroup).isEmpty();
        const bool channel = !match.captured(kChannelIdGroup).isEmpty();
        const bool listing = !match.captured(kListingIdGroup).isEmpty();
        check(int(invite) + int(channel) + int(listing) == 1, "a link of exactly one kind");
        // The link is matched again without its surrounding text, so the narrower pattern must not
        // depend on what stood before or after it.
        if (channel)
            check(channelLinks().match(match.captured(0)).hasMatch(), "channel link not found alone");
        if (invite)
            check(groupInviteLinks().match(match.captured(0)).hasMatch(), "invite link not found alone");
    }
}

void smallParsers(const QString &text)
{
    coordinateError(text, true);
    coordinateError(text, false);
    validatePhoneNumber(text);
    // Holds for empty text too, which must still yield some name. The limit of 180 counts UTF-16
    // units, as QString::size does.
    const QString safe = safeDocumentFileName(text);
    check(!safe.isEmpty() && safe.size() <= 180, "safe name length");
    check(!safe.contains(QLatin1Char('/')) && !safe.contains(QLatin1Char('\\')), "safe name has a folder part");
    check(!documentMimeType(text).isEmpty(), "empty MIME type");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = textFrom(data, size);
    listingMarker(text);
    otherMarkers(text);
    location(text);
    links(text);
    smallParsers(text);
    return 0;
}
