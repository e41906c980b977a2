/*
 * Checks the limits that keep oversized or damaged office files from using up memory. Archives are
 * built in memory, some from raw entries whose declared size or checksum does not match their
 * data. OfficePackage::open judges the file size and the directory, read and check count what
 * really inflates, the XML parser limits nesting and the document reader limits repeated text.
 * Failures are compared by message; failureOf gives "<no failure>" when nothing was thrown.
 */
#include <gtest/gtest.h>

#include "app/services/media/office_document.h"
#include "app/services/media/office_package.h"
#include "app/services/media/office_xml.h"
#include "app/services/media/wendrix_document_renderer.h"
#include "tests/services/media/office_zip.h"

using namespace nestova;
using namespace nestova::test;

namespace {

// The limits on entries, sizes, nesting and repeated text share this message. A match shows that a
// limit was hit, but not which one.
const QString kTooComplex =
    QStringLiteral("This document is too complex to preview. Download it to open in a document app.");

// Only opens the package and reads no entry, so a failure from here comes from the input size or
// the directory.
QString openFailure(const QByteArray &bytes)
{
    return failureOf([&] { OfficePackage::open(bytes); });
}

} // namespace

TEST(OfficePackageTest, InputSizeLimitIsInclusive)
{
    const QByteArray exact = padToSize({}, OfficePackage::kMaxInputBytes);
    ASSERT_EQ(exact.size(), OfficePackage::kMaxInputBytes);
    EXPECT_EQ(OfficePackage::open(exact).entries().size(), 4u);
    // A single byte more is refused, and with a message of its own rather than the one for complex
    // files.
    EXPECT_EQ(openFailure(exact + '\0'), QStringLiteral("Files must be 50 MB or smaller."));
}

TEST(OfficePackageTest, EntryCountLimitCountsDistinctNames)
{
    // The names e0 to e4095 fill the limit exactly. A second e7 makes 4097 raw entries but still
    // 4096 names and opens; e4096 is a new name and is refused.
    QList<RawEntry> entries;
    for (int i = 0; i < 4096; ++i)
        entries.append(deflatedEntry("e" + QByteArray::number(i), QByteArray()));
    EXPECT_EQ(OfficePackage::open(rawZip(entries)).entries().size(), 4096u);

    // A copy, so that the last check adds e4096 to a list without the duplicate.
    QList<RawEntry> withDuplicate = entries;
    withDuplicate.append(deflatedEntry("e7", "later"));
    EXPECT_EQ(OfficePackage::open(rawZip(withDuplicate)).entries().size(), 4096u);

    entries.append(deflatedEntry("e4096", QByteArray()));
    EXPECT_EQ(openFailure(rawZip(entries)), kTooComplex);
}

TEST(OfficePackageTest, LaterEntryWithTheSameNameReplacesTheEarlierInPlace)
{
    OfficePackage package = OfficePackage::open(rawZip({deflatedEntry("a.xml", "first"), deflatedEntry("b.xml", "b"),
                                                        deflatedEntry("a.xml", "second")}));
    ASSERT_EQ(package.entries().size(), 2u);
    // The replaced entry keeps the place of the first one, index 0, but reads as the later data.
    EXPECT_EQ(package.entries()[0].name, QStringLiteral("a.xml"));
    EXPECT_EQ(package.read(*package.find(QStringLiteral("a.xml"))), QByteArray("second"));
}

TEST(OfficePackageTest, DeclaredSizeLimitsAreInclusive)
{
    // The limit for the whole package is four times this: four full entries open, and one more
    // declared byte fails. When "a" comes twice, five raw entries are listed but only four are
    // counted.
    constexpr quint64 entryLimit = OfficePackage::kMaxEntryBytes;
    struct Case {
        const char *label;
        QList<RawEntry> entries;
        bool opens;
    };
    const Case cases[] = {
        {"one entry at the limit", {declaredOnly("a", entryLimit)}, true},
        {"one entry past it", {declaredOnly("a", entryLimit + 1)}, false},
        {"total at the limit",
         {declaredOnly("a", entryLimit), declaredOnly("b", entryLimit), declaredOnly("c", entryLimit),
          declaredOnly("d", entryLimit)},
         true},
        {"total past it",
         {declaredOnly("a", entryLimit), declaredOnly("b", entryLimit), declaredOnly("c", entryLimit),
          declaredOnly("d", entryLimit), declaredOnly("e", 1)},
         false},
        {"a replaced entry no longer counts",
         {declaredOnly("a", entryLimit), declaredOnly("b", entryLimit), declaredOnly("c", entryLimit),
          declaredOnly("d", entryLimit), declaredOnly("a", entryLimit)},
         true},
        {"directories count as empty",
         {declaredOnly("a", entryLimit), declaredOnly("b", entryLimit), declaredOnly("c", entryLimit),
          declaredOnly("d", entryLimit), declaredOnly("dir/", 1000)},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // No entry is read here, so the outcome rests on the declared sizes alone.
        EXPECT_EQ(openFailure(rawZip(c.entries)), c.opens ? QStringLiteral("<no failure>") : kTooComplex);
    }
}

TEST(OfficePackageTest, ZipReaderErrorsPassThrough)
{
    EXPECT_EQ(openFailure("just some text, not a package"), QStringLiteral("Not a zip archive"));
    // libzip takes an empty input for an empty package; it then lacks every part.
    EXPECT_TRUE(OfficePackage::open(QByteArray()).entries().empty());
    EXPECT_EQ(failureOf([] { OfficeDocumentReader().readWord(QByteArray()); }),
              QStringLiteral("This Word document could not be read."));

    // Intact directory, damaged data: fails only when the entry is read.
    RawEntry damaged = deflatedEntry("word/document.xml", wordDocumentXml(textParagraph("hello")));
    // XOR with a value other than zero always changes the checksum, so it can no longer match the
    // data.
    damaged.crc ^= 0xFFFF;
    OfficePackage package = OfficePackage::open(rawZip({damaged}));
    EXPECT_EQ(failureOf([&] { package.read(package.entries()[0]); }), QStringLiteral("CRC error"));

    RawEntry garbage{"x.xml", QByteArray(64, '\xff'), 100, 8, 0};
    OfficePackage garbled = OfficePackage::open(rawZip({garbage}));
    const QString message = failureOf([&] { garbled.read(garbled.entries()[0]); });
    // The library's exact message is left open; the read only has to fail, and not as a limit that
    // was hit.
    EXPECT_NE(message, QStringLiteral("<no failure>"));
    EXPECT_NE(message, kTooComplex);
}

TEST(OfficePackageTest, EntryThatInflatesPastItsDeclaredSizeIsRefused)
{
    RawEntry liar = deflatedEntry("word/document.xml", wordDocumentXml(textParagraph(QString(5000, QLatin1Char('x')))));
    // Opening succeeds because 1000 bytes look harmless in the directory. The excess over that
    // shows only while inflating, so both read and check have to watch for it.
    liar.declaredSize = 1000;
    const QByteArray bytes = rawZip({liar});
    OfficePackage package = OfficePackage::open(bytes);
    EXPECT_EQ(failureOf([&] { package.read(package.entries()[0]); }), kTooComplex);
    EXPECT_EQ(failureOf([&] { package.check(package.entries()[0]); }), kTooComplex);
    EXPECT_EQ(failureOf([&] { OfficeDocumentReader().readWord(bytes); }), kTooComplex);
}

TEST(OfficePackageTest, InflatedBytesOfAllReadsShareThePackageLimit)
{
    // Each read of this 1 MiB entry counts again, even though it is the same entry: 64 reads use
    // up 64 MiB, and the 65th is refused.
    const QByteArray mebibyte(1 << 20, 'a');
    OfficePackage package = OfficePackage::open(zipPackage({{QStringLiteral("big.xml"), mebibyte}}));
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(package.read(package.entries()[0]).size(), mebibyte.size());
    EXPECT_EQ(failureOf([&] { package.read(package.entries()[0]); }), kTooComplex);
}

// How fast and in how little memory: bench/office_bomb_bench.cpp.
TEST(OfficePackageTest, ZipBombIsRefusedAsTooComplex)
{
    const QByteArray bomb = zeroBomb(4000); // about 4 GB of zeros
    // The compressed bytes stay far below the input limit, so the refusals below come from the
    // inflated size and not from the size of the file.
    ASSERT_LT(bomb.size(), 8 << 20);

    // Honest about its size: refused from the directory alone.
    const QByteArray honest = rawZip({RawEntry{"word/document.xml", bomb, 4000ull << 20, 8, 0}});
    EXPECT_EQ(openFailure(honest), kTooComplex);

    // Lying about its size, as a document, an image and a renderer's media entry.
    const QByteArray liar = rawZip({RawEntry{"word/document.xml", bomb, 4096, 8, 0}});
    const QByteArray mediaLiar = rawZip({deflatedEntry("word/document.xml", wordDocumentXml(textParagraph("x"))),
                                         RawEntry{"word/media/image1.png", bomb, 4096, 8, 0}});
    EXPECT_EQ(failureOf([&] { OfficeDocumentReader().readWord(liar); }), kTooComplex);
    // The renderer gives its own general message in place of the one for complex files.
    EXPECT_EQ(failureOf([&] { WendrixDocumentRenderer().extractDocxHtml(mediaLiar); }),
              QStringLiteral("This document could not be read. Download the original file to open it in a document app."));
}

TEST(OfficePackageTest, DeepNestingIsRefused)
{
    // Builds a chain in which each element holds just the next one.
    const auto nested = [](int depth) {
        return QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth);
    };
    // The outermost element is level 0.
    const auto deepest = OfficeXml::parse(nested(OfficeXml::kMaxDepth + 1));
    ASSERT_TRUE(deepest);
    int depth = 0;
    // Follows the only child at each level, so the count shows that nothing was cut off at the
    // limit.
    for (pugi::xml_node node = deepest->first_child(); node; node = node.first_child())
        ++depth;
    EXPECT_EQ(depth, OfficeXml::kMaxDepth + 1);
    EXPECT_EQ(failureOf([&] { OfficeXml::parse(nested(OfficeXml::kMaxDepth + 2)); }), kTooComplex);
}

TEST(OfficePackageTest, NestedRunsCannotMultiplyTheirTextWithoutBound)
{
    // Every run counts the text of the runs inside it: 200 nested runs of 40 kB each would
    // repeat their text into gigabytes.
    const QString chunk = QStringLiteral("<w:r><w:t>%1</w:t>").arg(QString(40'000, QLatin1Char('x')));
    // Each chunk opens a run without closing it, so every run lies inside the one before. Counted
    // with its inner runs, the text comes to 40,000 x (1 + 2 + ... + 200) = 804 million
    // characters, though the file holds only 8 million. Three such runs give 240,000 characters
    // and still read.
    const QString body = QStringLiteral("<w:p>") + chunk.repeated(200) + QStringLiteral("</w:r>").repeated(200)
                         + QStringLiteral("</w:p>");
    const QByteArray bytes = wordPackage(body);
    // Its memory: bench/office_bomb_bench.cpp.
    EXPECT_EQ(failureOf([&] { OfficeDocumentReader().readWord(bytes); }), kTooComplex);

    // Text boxes nest a run or two deep; those still read.
    EXPECT_EQ(OfficeDocumentReader().readWord(wordPackage(QStringLiteral("<w:p>") + chunk.repeated(3)
                                                          + QStringLiteral("</w:r>").repeated(3) + QStringLiteral("</w:p>")))[0]
                  .blocks[0]
                  .runs.size(),
              3);
}
