#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <memory>
#include <vector>

#include "app/utils/failures.h"

struct zip;

namespace nestova {

// A ZIP package read from memory, within the limits that keep hostile files from exhausting
// memory: the sizes its directory declares are checked on opening, and the bytes actually
// inflated are checked again while reading, since a crafted entry can inflate past what it
// declares. Failures are FormatExceptions; libzip's own errors pass through with its wording.
class OfficePackage {
public:
    static constexpr qint64 kMaxInputBytes = 52'428'800;
    static constexpr qsizetype kMaxEntries = 4096;
    static constexpr quint64 kMaxTotalBytes = 67'108'864;
    static constexpr quint64 kMaxEntryBytes = 16'777'216;
    // What one read may produce from the package: text and table cells (see chargeOutput).
    static constexpr quint64 kMaxOutputBytes = 268'435'456;

    // A package limit hit while opening or inflating.
    class LimitExceeded : public FormatException {
    public:
        LimitExceeded();
    };

    struct Entry {
        QString name;
        quint64 size = 0; // declared uncompressed size; 0 for directories
        quint64 index = 0;
    };

    // Opens `bytes` (kept alive by the package) and applies the size and entry limits.
    static OfficePackage open(const QByteArray &bytes);

    OfficePackage(OfficePackage &&) noexcept;
    OfficePackage &operator=(OfficePackage &&) noexcept;
    ~OfficePackage();

    // Entries in directory order; a later entry with an earlier entry's name takes its place.
    const std::vector<Entry> &entries() const { return m_entries; }
    const Entry *find(const QString &name) const;

    // Inflates one entry. Fails with the package limit message once the entry yields more than
    // it declared or everything inflated from this package passes the total limit.
    QByteArray read(const Entry &entry);

    // Inflates one entry without keeping its bytes, under the same limits, to prove that it is
    // intact. An entry proved once is not inflated again.
    void check(const Entry &entry);

    // Counts memory that a reader is about to fill from this package's content. Nesting lets a
    // small part repeat its text many times over; past the output limit the read stops with the
    // package limit failure.
    void chargeOutput(quint64 bytes);

private:
    struct ZipCloser {
        void operator()(zip *archive) const;
    };

    OfficePackage() = default;
    quint64 inflate(const Entry &entry, char *buffer);

    QByteArray m_bytes;
    std::unique_ptr<zip, ZipCloser> m_zip;
    std::vector<Entry> m_entries;
    QHash<QString, qsizetype> m_byName;
    quint64 m_inflated = 0;
    quint64 m_output = 0;
    QSet<quint64> m_checked;
};

} // namespace nestova
