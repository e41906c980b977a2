#pragma once

#include <QString>

namespace nestova {

// A text for a log line (a request path, an address, an error string that quotes one) with the
// capabilities in every address it holds taken out: query strings and fragments (signatures of
// signed addresses, tokens, search terms) become "?…", user info goes, and the token after an
// invite segment ("/social/groups/invites/<token>", "/group-invite/<token>") becomes "…".
// Every place that logs an address passes it through here.
QString redactedForLog(const QString &text);

} // namespace nestova
