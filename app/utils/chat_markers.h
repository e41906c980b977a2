#pragma once

#include <QString>
#include <optional>

namespace nestova {

// Markers that other clients and the server put into chat bodies. Readers accept only the
// exact form; anything else is ordinary text. (Listing markers: listing_marker.h.)

// Poll: the whole body is "[[nestova:poll:<id>]]", the id 36 hexadecimal digits (either case)
// or hyphens. Only the server writes it.
std::optional<QString> chatPollId(const QString &body);

// Shared reel: the whole body is "[[nestova:reel:<post id>]]". The writer does not check the id;
// the reader accepts only 36 hexadecimal digits (either case) or hyphens.
QString reelMessage(const QString &postId);
std::optional<QString> sharedReelId(const QString &body);

// Reply to a moment: "[[nestova:moment:<decimal id>]]", a line feed, then the reply text.
// Throws ArgumentException for a negative id (queued local moments cannot be answered).
QString momentReplyMessage(qint64 momentId, const QString &replyText);
// The moment id, or none when the body does not start with the marker line or the id does
// not fit in 64 bits.
std::optional<qint64> repliedMomentId(const QString &body);
// The body without its leading marker line; other bodies unchanged.
QString momentReplyText(const QString &body);

// Application message: "[[nestova:application:<listing id>:<id>]]", a line feed, then text;
// both ids are 36 hexadecimal digits or hyphens, and letter case is ignored (ASCII only).
// Only the server writes it.
std::optional<QString> applicationListingId(const QString &body);
// Everything after the first line feed; the whole body when it has none.
QString applicationMessageText(const QString &body);

} // namespace nestova
