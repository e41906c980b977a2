#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace nestova {

// An id made safe to stand as exactly one segment of a request path: "/", "?", "#", "%" and
// every other reserved character are percent-encoded, so that no id can retarget a request.
// The empty id and the dot segments "." and ".." fail with an ArgumentException.
QString pathSegment(const QString &id);

// `prefix` + "/" + the id as one segment + `suffix`: "/social/posts", "p1", "/like" gives
// "/social/posts/p1/like".
QString idPath(const QString &prefix, const QString &id, const QString &suffix = QString());

// Query encoding of one key or value: a blank becomes "+", every character other than a
// letter, a digit, "-", ".", "_" and "~" is percent-encoded from its UTF-8 bytes.
QByteArray queryComponent(const QString &text);

// True for "localhost" and loopback addresses: the only hosts reached without TLS (the test
// servers).
bool isLoopbackHost(const QString &host);

// The request URL of `encoded` (a percent-encoded absolute URL): a FormatException when it is
// malformed, has no host, or is not https (plain http only to a loopback host).
QUrl requestUrl(const QByteArray &encoded);

} // namespace nestova
