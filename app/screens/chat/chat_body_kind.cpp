/*
 * Sorts a message body into one display kind by running the body parsers one after another and
 * returning at the first that answers. The order of the tests is the priority, so moving one
 * changes how a body that satisfies two of them is shown. Only the kind comes back: the id, token
 * or place a parser found is dropped here.
 */
#include "app/screens/chat/chat_body_kind.h"

#include "app/utils/campus_links.h"
#include "app/utils/chat_location.h"
#include "app/utils/chat_markers.h"
#include "app/utils/listing_marker.h"

namespace nestova {

ChatBodyKind chatBodyKind(const QString &body)
{
    // Ordinary texts cannot be markers or site links: most rows end at this test.
    if (body.isEmpty())
        return ChatBodyKind::empty;
    if (chatPollId(body))
        return ChatBodyKind::poll;
    if (groupInviteToken(body))
        return ChatBodyKind::groupInvite;
    if (sharedChannelId(body))
        return ChatBodyKind::channel;
    if (sharedReelId(body))
        return ChatBodyKind::reel;
    if (sharedChatLocation(body))
        return ChatBodyKind::location;
    if (sharedListing(body))
        return ChatBodyKind::listing;
    if (repliedMomentId(body))
        return ChatBodyKind::momentReply;
    if (applicationListingId(body))
        return ChatBodyKind::application;
    return ChatBodyKind::text;
}

const char *chatBodyKindName(ChatBodyKind kind)
{
    switch (kind) {
    case ChatBodyKind::poll:
        return "poll";
    case ChatBodyKind::groupInvite:
        return "groupInvite";
    case ChatBodyKind::channel:
        return "channel";
    case ChatBodyKind::reel:
        return "reel";
    case ChatBodyKind::location:
        return "location";
    case ChatBodyKind::listing:
        return "listing";
    case ChatBodyKind::momentReply:
        return "momentReply";
    case ChatBodyKind::application:
        return "application";
    case ChatBodyKind::text:
        return "text";
    case ChatBodyKind::empty:
        return "empty";
    }
    // Reached only by a value outside the enumerators, such as a cast integer. Without a default
    // label, compilers can warn when a new kind has no case.
    return "?";
}

} // namespace nestova
