#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSslServer>
#include <QString>

namespace nestova::test {

// An HTTPS server on 127.0.0.1 with an ephemeral port and a self-signed certificate
// (tests/fixtures/tls, made with `openssl req -x509 -newkey rsa:2048 -nodes -days 36500
// -addext subjectAltName=IP:127.0.0.1,DNS:localhost`). No system trusts it: a client that checks
// certificates refuses it unless told to trust certificatePath(). Each path answers with the
// raw HTTP reply the test gave it (404 otherwise), then the connection closes.
class TlsTestServer {
public:
    TlsTestServer();

    QString origin() const; // https://127.0.0.1:<port>
    static QString certificatePath();

    void on(const QByteArray &path, QByteArray rawReply);
    // A 200 reply with `body`.
    static QByteArray ok(const QByteArray &body, const QByteArray &contentType);
    // A 302 reply to `location`.
    static QByteArray redirect(const QString &location);

    // The request targets that arrived over a completed handshake, in order.
    const QList<QByteArray> &requests() const { return m_requests; }

private:
    QSslServer m_server;
    QHash<QByteArray, QByteArray> m_routes;
    QList<QByteArray> m_requests;
};

} // namespace nestova::test
