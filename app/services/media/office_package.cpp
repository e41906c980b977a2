/*
 * Opens a ZIP archive held in memory and hands out its entries under size limits. The open
 * function builds the whole object: it attaches libzip to the stored bytes, lists the entries and
 * sums their declared sizes before a package is returned. Both read and check go through inflate,
 * which adds what it really produces to m_inflated, while chargeOutput keeps a separate sum for
 * its callers. Neither sum is reset, so the reads of one package share one budget.
 */
#include "app/services/media/office_package.h"

#include <zip.h>

#include "app/services/media/office_texts.h"
#include "app/utils/failures.h"

namespace nestova {

namespace {

[[noreturn]] void throwZipError(zip_error_t *error)
{
    // The text belongs to the error, so it is copied before zip_error_fini releases it.
    const QString message = QString::fromUtf8(zip_error_strerror(error));
    zip_error_fini(error);
    throw FormatException(message);
}

[[noreturn]] void throwTooComplex()
{
    throw OfficePackage::LimitExceeded();
}

} // namespace

OfficePackage::LimitExceeded::LimitExceeded() : FormatException(OfficeTexts::tooComplex()) {}

void OfficePackage::ZipCloser::operator()(zip *archive) const
{
    // Discarding frees the archive and its source without writing anything back, unlike zip_close.
    zip_discard(archive);
}

OfficePackage::OfficePackage(OfficePackage &&) noexcept = default;
OfficePackage &OfficePackage::operator=(OfficePackage &&) noexcept = default;
OfficePackage::~OfficePackage() = default;

OfficePackage OfficePackage::open(const QByteArray &bytes)
{
    if (bytes.size() > kMaxInputBytes)
        throw FormatException(OfficeTexts::fileTooLarge());

    OfficePackage package;
    package.m_bytes = bytes;
    zip_error_t error;
    zip_error_init(&error);
    // libzip reads the buffer in place; m_bytes keeps it alive and unchanged.
    zip_source_t *source = zip_source_buffer_create(package.m_bytes.constData(),
                                                    zip_uint64_t(package.m_bytes.size()), 0, &error);
    if (!source)
        throwZipError(&error);
    zip_t *archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        // A failed zip_open_from_source leaves the source with the caller. After a success the
        // archive owns it, and freeing it separately would free it twice.
        zip_source_free(source);
        throwZipError(&error);
    }
    package.m_zip.reset(archive);
    zip_error_fini(&error);

    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0)
        throw FormatException(QString::fromUtf8(zip_strerror(archive)));
    package.m_entries.reserve(size_t(std::min<zip_int64_t>(count, kMaxEntries + 1)));
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0)
            throw FormatException(QString::fromUtf8(zip_strerror(archive)));
        Entry entry;
        entry.name = QString::fromUtf8(st.name ? st.name : "");
        // Without a declared size the entry counts as empty, so inflate fails on its first byte of
        // output.
        entry.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        entry.index = zip_uint64_t(i);
        if (entry.name.endsWith(QLatin1Char('/')))
            entry.size = 0;
        if (entry.size > kMaxEntryBytes)
            throwTooComplex();
        const auto found = package.m_byName.constFind(entry.name);
        // A later duplicate moves into the slot of the first, so m_byName needs no update and the
        // replaced size stays out of the total below.
        if (found != package.m_byName.cend()) {
            package.m_entries[size_t(*found)] = std::move(entry);
        } else {
            package.m_byName.insert(entry.name, qsizetype(package.m_entries.size()));
            package.m_entries.push_back(std::move(entry));
            // Distinct names are counted, after the insert: the 4096th passes, the 4097th fails,
            // and a repeated name adds nothing.
            if (qsizetype(package.m_entries.size()) > kMaxEntries)
                throwTooComplex();
        }
    }
    quint64 total = 0;
    for (const Entry &entry : package.m_entries) {
        total += entry.size;
        if (total > kMaxTotalBytes)
            throwTooComplex();
    }
    return package;
}

const OfficePackage::Entry *OfficePackage::find(const QString &name) const
{
    const auto found = m_byName.constFind(name);
    // The pointer leads into m_entries, so it must not be used once the package is gone or
    // assigned over.
    return found == m_byName.cend() ? nullptr : &m_entries[size_t(*found)];
}

QByteArray OfficePackage::read(const Entry &entry)
{
    QByteArray data(qsizetype(entry.size), Qt::Uninitialized);
    // The entry may end short of its declared size; truncating drops the uninitialized tail.
    data.truncate(qsizetype(inflate(entry, data.data())));
    return data;
}

void OfficePackage::check(const Entry &entry)
{
    if (m_checked.contains(entry.index))
        return;
    inflate(entry, nullptr);
    // Recorded after inflate has returned, so an entry that failed is inflated again on the next
    // call.
    m_checked.insert(entry.index);
}

void OfficePackage::chargeOutput(quint64 bytes)
{
    m_output += bytes;
    if (m_output > kMaxOutputBytes)
        throwTooComplex();
}

// Inflates into `buffer` (entry.size bytes), or through a small scratch buffer when null.
quint64 OfficePackage::inflate(const Entry &entry, char *buffer)
{
    zip_file_t *file = zip_fopen_index(m_zip.get(), entry.index, 0);
    if (!file)
        throw FormatException(QString::fromUtf8(zip_strerror(m_zip.get())));
    struct Closer {
        zip_file_t *file;
        ~Closer() { zip_fclose(file); }
    } closer{file};

    // The declared size is trusted for nothing but the buffer: reading goes on past it to
    // catch an entry that inflates further.
    constexpr quint64 kScratch = 64 * 1024;
    char scratch[kScratch];
    quint64 filled = 0;
    for (;;) {
        const bool inBuffer = buffer && filled < entry.size;
        char *target = inBuffer ? buffer + filled : scratch;
        // A full buffer is followed by a one-byte probe, because a request for zero bytes would
        // look like the end. With a size of 10 and 10 bytes filled, one more byte makes 11 and
        // fails the limit.
        const quint64 want = inBuffer ? entry.size - filled : (buffer ? 1 : kScratch);
        const zip_int64_t got = zip_fread(file, target, want);
        if (got < 0)
            throw FormatException(QString::fromUtf8(zip_file_strerror(file)));
        if (got == 0)
            break;
        filled += quint64(got);
        // Repeated reads of one entry count again: four reads of 16 MiB reach 67,108,864 and pass,
        // and the next byte fails.
        m_inflated += quint64(got);
        if (filled > entry.size || m_inflated > kMaxTotalBytes)
            throwTooComplex();
    }
    return filled;
}

} // namespace nestova
