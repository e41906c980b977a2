#pragma once

#include <QString>

namespace nestova {

// What a message body is shown as, by the first test that matches the whole body, in this
// order: a poll marker, a group-invite link, a channel link, a reel marker, a shared location,
// a listing marker, a moment reply, an application, else text (or nothing when empty).
enum class ChatBodyKind { poll, groupInvite, channel, reel, location, listing, momentReply, application, text, empty };

ChatBodyKind chatBodyKind(const QString &body);
// "poll", "groupInvite", ... for test output and logs.
const char *chatBodyKindName(ChatBodyKind kind);

} // namespace nestova
