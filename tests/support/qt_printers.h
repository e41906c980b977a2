#pragma once

#include <QString>
#include <QUrl>
#include <optional>
#include <ostream>

// Readable GoogleTest output for Qt values (found by argument-dependent lookup).
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QUrl &url, std::ostream *out)
{
    *out << url.toString(QUrl::FullyEncoded).toStdString();
}
