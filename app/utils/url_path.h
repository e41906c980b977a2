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

// The one rule for plain-text transport. A development or test server on this machine speaks no
// TLS, so plain http is accepted for exactly one origin (scheme, host and port): that of the
// configured API root (DeploymentSettings), and only when that root is itself plain http on a
// loopback host. Every other address, above all every address taken from server data (photos,
// tracks, content, redirects), must be https: a server-chosen http://127.0.0.1:<port>/ would
// otherwise make each viewer's client call services on its own machine.
bool isPlainHttpAllowed(const QUrl &url);

// An address the client may fetch: absolute, with a host and no user info, and https (plain
// http only where isPlainHttpAllowed).
bool isSecureFetchAddress(const QUrl &url);

// The live socket's address: wss, or plain ws only to the host of a plain loopback API root
// (the test servers' socket listens beside it on a port of its own).
bool isSecureSocketAddress(const QUrl &url);

// The request URL of `encoded` (a percent-encoded absolute URL): a FormatException when it is
// malformed, has no host, or is not https (plain http only where isPlainHttpAllowed).
QUrl requestUrl(const QByteArray &encoded);

} // namespace nestova
