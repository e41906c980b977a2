/*
 * Checks the markers that let a plain chat message stand for a poll, a reel, a reply to a moment
 * or a listing application. Poll and reel markers must be the entire body, while moment and
 * application markers fill the first line and leave the user's text after the line feed. Where a
 * writer exists, its output is fed to the matching reader; the other bodies are put together by
 * hand. A body that misses the form gives no id and is then an ordinary message, so the near
 * misses matter as much as the matches.
 */
#include <gtest/gtest.h>

#include "app/utils/chat_markers.h"
#include "app/utils/failures.h"
#include "tests/support/qt_printers.h"

using namespace nestova;

namespace {

const QString kMarkerId = QStringLiteral("3f2b8c1e-9a4d-4e6f-8b21-0c5d7e9f1a2b");
// Shows that the readers check the length and the characters, hex digits and hyphens, but not
// where the hyphens stand.
const QString kOddId = QStringLiteral("ABCDEF0123456789----abcdef0123456789"); // 36, not 8-4-4-4-12
const QString kSecondId = QStringLiteral("9d8c7b6a-5f4e-4d3c-8b2a-1f0e9d8c7b6a");

using IdReader = std::optional<QString> (*)(const QString &);

// An empty `id` means that the reader must refuse the body.
struct WholeBodyCase {
    QString body;
    std::optional<QString> id;
};

// Runs the same cases against either reader. `prefix` must go up to and including the colon before
// the id, as the cases append the id directly.
void expectWholeBodyMarker(IdReader read, const QString &prefix)
{
    // The id comes back in the case it was written in, but the prefix must match exactly. Swapping
    // the last character for "g" keeps the length at 36, so that case fails on the character
    // alone. The trailing line feed has its own case because `$` in a regular expression can also
    // match just before one.
    const WholeBodyCase cases[] = {
        {prefix + kMarkerId + "]]", kMarkerId},
        {prefix + kMarkerId.toUpper() + "]]", kMarkerId.toUpper()},
        {prefix + kOddId + "]]", kOddId},
        {prefix + kMarkerId + "]]\n", std::nullopt},
        {prefix + kMarkerId + "]] ", std::nullopt},
        {" " + prefix + kMarkerId + "]]", std::nullopt},
        {"\n" + prefix + kMarkerId + "]]", std::nullopt},
        {prefix + kMarkerId.chopped(1) + "]]", std::nullopt},
        {prefix + kMarkerId + "a]]", std::nullopt},
        {prefix + kMarkerId.chopped(1) + "g]]", std::nullopt},
        {prefix + kMarkerId.chopped(1) + "_]]", std::nullopt},
        {prefix + "]]", std::nullopt},
        {prefix + kMarkerId + "]", std::nullopt},
        {prefix + kMarkerId, std::nullopt},
        {prefix.toUpper() + kMarkerId + "]]", std::nullopt},
        {prefix + kMarkerId + "]]\n" + prefix + kMarkerId + "]]", std::nullopt},
        {prefix, std::nullopt},
        {QString(), std::nullopt},
    };
    for (const WholeBodyCase &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        EXPECT_EQ(read(c.body), c.id);
    }
}

TEST(ChatMarkersTest, PollMarkerIsTheWholeBody)
{
    expectWholeBodyMarker(&chatPollId, QStringLiteral("[[nestova:poll:"));
    // A well-formed marker of another type is refused too, so one body cannot be both a reel and a
    // poll.
    EXPECT_EQ(chatPollId(reelMessage(kMarkerId)), std::nullopt);
}

TEST(ChatMarkersTest, ReelMarkerIsWrittenAndReadBack)
{
    EXPECT_EQ(reelMessage(kMarkerId), "[[nestova:reel:" + kMarkerId + "]]");
    EXPECT_EQ(sharedReelId(reelMessage(kMarkerId)), kMarkerId);
    expectWholeBodyMarker(&sharedReelId, QStringLiteral("[[nestova:reel:"));
    // The writer takes any id; the reader refuses what is not an id.
    EXPECT_EQ(reelMessage(QString()), QStringLiteral("[[nestova:reel:]]"));
    EXPECT_EQ(sharedReelId(reelMessage(QString())), std::nullopt);
    EXPECT_EQ(sharedReelId(QStringLiteral("[[nestova:poll:") + kMarkerId + "]]"), std::nullopt);
}

TEST(ChatMarkersTest, MomentReplyIsWrittenAndReadBack)
{
    // The text goes in unchanged after one line feed, so its own line breaks, even the last, must
    // survive the round trip.
    const QString body = momentReplyMessage(42, QStringLiteral("Love it!\nSee you\n"));
    EXPECT_EQ(body, QStringLiteral("[[nestova:moment:42]]\nLove it!\nSee you\n"));
    EXPECT_EQ(repliedMomentId(body), 42);
    EXPECT_EQ(momentReplyText(body), QStringLiteral("Love it!\nSee you\n"));

    EXPECT_EQ(repliedMomentId(momentReplyMessage(0, QString())), 0);
    EXPECT_EQ(momentReplyText(momentReplyMessage(0, QString())), QString());
    // The largest id that fits is 9223372036854775807; the next test uses the number one above it.
    const qint64 largest = std::numeric_limits<qint64>::max();
    EXPECT_EQ(repliedMomentId(momentReplyMessage(largest, QStringLiteral("hi"))), largest);
    // A negative id is refused on writing, since the reader takes digits only and could not read
    // it back.
    EXPECT_THROW(momentReplyMessage(-5, QStringLiteral("hi")), ArgumentException);
}

TEST(ChatMarkersTest, MomentReplyNearMisses)
{
    struct Case {
        QString body;
        std::optional<qint64> id;
        QString text;
    };
    // The id and the text come from separate functions, so each row fixes both. When the marker
    // does not match, the whole body is returned as text and nothing the user typed is lost. Only
    // the first line feed belongs to the marker: "\n\nsecond" leaves "\nsecond". Leading zeros are
    // allowed, so 007 is 7, but signs, a carriage return and non-ASCII digits are not.
    const Case cases[] = {
        {QStringLiteral("[[nestova:moment:007]]\nhi"), 7, QStringLiteral("hi")},
        {QStringLiteral("[[nestova:moment:42]]\n"), 42, QString()},
        {QStringLiteral("[[nestova:moment:42]]\n\nsecond"), 42, QStringLiteral("\nsecond")},
        // Too long for 64 bits: not a reply, but the marker line is still removed from the text.
        {QStringLiteral("[[nestova:moment:9223372036854775808]]\nhi"), std::nullopt, QStringLiteral("hi")},
        {QStringLiteral("[[nestova:moment:42]]hi"), std::nullopt, QStringLiteral("[[nestova:moment:42]]hi")},
        {QStringLiteral("[[nestova:moment:42]]"), std::nullopt, QStringLiteral("[[nestova:moment:42]]")},
        {QStringLiteral(" [[nestova:moment:42]]\nhi"), std::nullopt, QStringLiteral(" [[nestova:moment:42]]\nhi")},
        {QStringLiteral("hi\n[[nestova:moment:42]]\nhi"), std::nullopt, QStringLiteral("hi\n[[nestova:moment:42]]\nhi")},
        {QStringLiteral("[[nestova:moment:-42]]\nhi"), std::nullopt, QStringLiteral("[[nestova:moment:-42]]\nhi")},
        {QStringLiteral("[[nestova:moment:4a]]\nhi"), std::nullopt, QStringLiteral("[[nestova:moment:4a]]\nhi")},
        {QStringLiteral("[[nestova:moment:]]\nhi"), std::nullopt, QStringLiteral("[[nestova:moment:]]\nhi")},
        {QStringLiteral("[[nestova:moment:+42]]\nhi"), std::nullopt, QStringLiteral("[[nestova:moment:+42]]\nhi")},
        {QStringLiteral("[[nestova:Moment:42]]\nhi"), std::nullopt, QStringLiteral("[[nestova:Moment:42]]\nhi")},
        {QStringLiteral("[[nestova:moment:42]]\r\nhi"), std::nullopt, QStringLiteral("[[nestova:moment:42]]\r\nhi")},
        {QStringLiteral("[[nestova:moment:") + QChar(0x0664) + QChar(0x0662) + "]]\nhi", std::nullopt,
         QStringLiteral("[[nestova:moment:") + QChar(0x0664) + QChar(0x0662) + "]]\nhi"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        EXPECT_EQ(repliedMomentId(c.body), c.id);
        EXPECT_EQ(momentReplyText(c.body), c.text);
    }
}

TEST(ChatMarkersTest, ApplicationMarker)
{
    // The listing's id comes first and is the one returned. The line feed is part of the marker,
    // so the body without it is refused below.
    const QString marker = "[[nestova:application:" + kMarkerId + ":" + kSecondId + "]]\n";
    struct Case {
        QString body;
        std::optional<QString> listingId;
    };
    // Unlike the poll and reel prefixes, this one matches in any letter case, and the id still
    // comes back as written. Both ids must be well formed, even though the second is not returned:
    // "0" added to either makes 37 characters and the body is refused.
    const Case cases[] = {
        {marker + "Applied for your room", kMarkerId},
        {marker, kMarkerId},
        {marker + "line one\nline two", kMarkerId},
        {"[[NESTOVA:Application:" + kMarkerId.toUpper() + ":" + kSecondId.toUpper() + "]]\nhi", kMarkerId.toUpper()},
        {"[[nestova:application:" + kOddId + ":" + kOddId + "]]\nhi", kOddId},
        {marker.chopped(1), std::nullopt},
        {"[[nestova:application:" + kMarkerId + ":" + kSecondId + "]] \nhi", std::nullopt},
        {" " + marker + "hi", std::nullopt},
        {"x" + marker, std::nullopt},
        {"[[nestova:application:" + kMarkerId.chopped(1) + ":" + kSecondId + "]]\nhi", std::nullopt},
        {"[[nestova:application:" + kMarkerId + "0:" + kSecondId + "]]\nhi", std::nullopt},
        {"[[nestova:application:" + kMarkerId + ":" + kSecondId.chopped(1) + "]]\nhi", std::nullopt},
        {"[[nestova:application:" + kMarkerId + ":" + kSecondId + "0]]\nhi", std::nullopt},
        {"[[nestova:application:" + kMarkerId + "]]\nhi", std::nullopt},
        {"[[nestova:application:" + kMarkerId + ";" + kSecondId + "]]\nhi", std::nullopt},
        {"[[nestova:application:" + kMarkerId.chopped(1) + "g:" + kSecondId + "]]\nhi", std::nullopt},
        // Only ASCII letters fold: the long s (U+017F) folds to "s" in Unicode.
        {"[[ne" + QString(QChar(0x017F)) + "tova:application:" + kMarkerId + ":" + kSecondId + "]]\nhi", std::nullopt},
        {"[[nestova:application:" + kMarkerId + ":" + kSecondId + "]", std::nullopt},
        {QStringLiteral("[[nestova:application:"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        EXPECT_EQ(applicationListingId(c.body), c.listingId);
    }
    // The text may hold line feeds of its own, so just the marker line is cut. A body without any
    // line feed comes back whole.
    EXPECT_EQ(applicationMessageText(marker + "line one\nline two"), QStringLiteral("line one\nline two"));
    EXPECT_EQ(applicationMessageText(marker), QString());
    EXPECT_EQ(applicationMessageText(QStringLiteral("no line feed")), QStringLiteral("no line feed"));
}

} // namespace
