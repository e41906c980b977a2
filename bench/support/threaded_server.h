#pragma once

// A loopback server on a thread of its own, for the screen benchmarks' road from the screen made:
// it answers at once, as a nearby server would, and writes its replies off the UI thread, so that
// what the benchmark times is the client's work alone.

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <functional>
#include <memory>
#include <vector>

#include "bench/support/screen_bench.h"
#include "engine/navigator.h"
#include "tests/support/run_sync.h"

namespace nestova::bench {

// Answers every request with the body kept for its path (below /api/v1, without the query), "{}"
// for any other path, from a thread of its own.
class ThreadedServer {
public:
    explicit ThreadedServer(QHash<QByteArray, QByteArray> bodies) : m_bodies(std::move(bodies))
    {
        m_owner.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_owner,
            [this] {
                auto *server = new QTcpServer(&m_owner);
                server->listen(QHostAddress::LocalHost, 0);
                m_port = server->serverPort();
                QObject::connect(server, &QTcpServer::newConnection, server, [this, server] {
                    while (QTcpSocket *socket = server->nextPendingConnection()) {
                        auto buffer = std::make_shared<QByteArray>();
                        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                            buffer->append(socket->readAll());
                            if (!buffer->contains("\r\n\r\n"))
                                return;
                            QByteArray path = buffer->split(' ').value(1);
                            path = path.mid(path.indexOf("/api/v1") + 7);
                            path = path.left(path.indexOf('?') < 0 ? path.size() : path.indexOf('?'));
                            const QByteArray body = m_bodies.value(path, "{}");
                            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                          QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                            socket->disconnectFromHost();
                        });
                        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                    }
                });
            },
            Qt::BlockingQueuedConnection);
    }
    ~ThreadedServer()
    {
        QMetaObject::invokeMethod(&m_owner, [this] { qDeleteAll(m_owner.children()); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    QString apiRoot() const { return QStringLiteral("http://127.0.0.1:%1/api/v1").arg(m_port); }

    static QByteArray json(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

private:
    QHash<QByteArray, QByteArray> m_bodies;
    QThread m_thread;
    QObject m_owner;
    quint16 m_port = 0;
};

struct Runs {
    double median = 0;
    double worst = 0;
};

inline Runs runsOf(const std::vector<double> &values)
{
    return Runs{percentile(values, 50), *std::max_element(values.begin(), values.end())};
}

// The screen made (the user's tap), to the end of the window's first repaint that shows its rows
// (`ready`), `runs` times, each with a screen of its own that is closed afterwards. `before`, when
// given, runs before each screen is made, off the clock.
template<class Screen>
Runs firstPaintFromScreenMade(Navigator &navigator, const std::function<Screen *()> &make,
                              const std::function<bool(Screen *)> &ready, int runs = 5,
                              const std::function<void(int)> &before = {})
{
    std::vector<double> times;
    for (int k = 0; k < runs; ++k) {
        if (before)
            before(k);
        QCoreApplication::processEvents();
        QElapsedTimer road;
        road.start();
        Screen *screen = make();
        double painted = -1;
        FirstPaintWatch watch([&] { return ready(screen); }, [&] { painted = ms(road); });
        navigator.window()->installEventFilter(&watch);
        test::Pending<QVariant> pushed(navigator.push(screen, QStringLiteral("Bench")));
        test::waitUntil([&] { return painted >= 0; }, std::chrono::seconds(60));
        navigator.window()->removeEventFilter(&watch);
        times.push_back(painted);
        navigator.pop();
        QCoreApplication::processEvents();
    }
    return runsOf(times);
}

} // namespace nestova::bench
