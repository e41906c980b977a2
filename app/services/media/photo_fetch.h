#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QUrl>
#include <chrono>

namespace nestova {

// Downloads a picture by its address with the rules for addresses that come from server data:
// the chat cache's picture download (https only, plain http only to the configured local test server;
// never the bearer token or a cookie; redirects only within the scheme), with a time limit on
// the app's Clock and a cap on the size.
class PhotoFetch {
public:
    static constexpr qint64 kMaxBytes = 8'388'608;
    static constexpr std::chrono::milliseconds kTimeout{15'000};

    // The picture's bytes. Fails with StateException("Photo unavailable") for a refused address,
    // an answer other than 200, an empty or oversized body, a network failure or the time limit.
    static QCoro::Task<QByteArray> get(QUrl url, qint64 maxBytes = kMaxBytes,
                                       std::chrono::milliseconds timeout = kTimeout);
    // Whether an address may be fetched at all.
    static bool isAllowed(const QUrl &url);
};

} // namespace nestova
