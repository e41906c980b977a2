/*
 * Answers HTTPS requests on the loopback address with canned replies, driven by Qt signals, so
 * nothing is answered unless the server's thread runs an event loop. The bytes of each connection
 * gather until the headers are complete; then the request target is logged, looked up among the
 * replies registered through on(), and the connection closed.
 */
#include "tests/support/tls_test_server.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <memory>

#include "tests/support/test_paths.h"

namespace nestova::test {

namespace {

QByteArray readFixture(const QString &name)
{
    // A file that can't be opened yields empty bytes, and so a null certificate or key, not an
    // error here.
    QFile file(sourcePath(QStringLiteral("tests/fixtures/tls/") + name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TlsTestServer::TlsTestServer()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(readFixture(QStringLiteral("self_signed_cert.pem"))));
    configuration.setPrivateKey(QSslKey(readFixture(QStringLiteral("self_signed_key.pem")), QSsl::Rsa));
    // The server asks clients for no certificate of their own.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(configuration);
    QObject::connect(&m_server, &QSslServer::pendingConnectionAvailable, &m_server, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // One buffer per connection, kept alive by the handler that captures it.
            auto request = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                request->append(socket->readAll());
                // TLS data may arrive in pieces; the blank line marks the end of the headers.
                if (!request->contains("\r\n\r\n"))
                    return;
                // "GET /a?b=1 HTTP/1.1" gives "/a?b=1": the query is part of the key that on()
                // must match.
                const QByteArray target = request->split(' ').value(1);
                request->clear();
                m_requests.append(target);
                socket->write(m_routes.value(target, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
                // Closes only once the reply written above has gone out.
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    // Port 0 lets the system pick a free port, which origin() then reports.
    m_server.listen(QHostAddress::LocalHost, 0);
}

QString TlsTestServer::origin() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(m_server.serverPort());
}

QString TlsTestServer::certificatePath()
{
    return sourcePath(QStringLiteral("tests/fixtures/tls/self_signed_cert.pem"));
}

void TlsTestServer::on(const QByteArray &path, QByteArray rawReply)
{
    m_routes.insert(path, std::move(rawReply));
}

QByteArray TlsTestServer::ok(const QByteArray &body, const QByteArray &contentType)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nContent-Length: " + QByteArray::number(body.size())
         + "\r\nConnection: close\r\n\r\n" + body;
}

QByteArray TlsTestServer::redirect(const QString &location)
{
    return "HTTP/1.1 302 Found\r\nLocation: " + location.toUtf8() + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

} // namespace nestova::test
