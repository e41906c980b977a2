/*
 * Checks the text marker through which a chat message refers to a listing, a kind and an id in
 * double brackets with an optional caption on the following lines. listingMessage writes it and
 * throws on a bad kind or id; sharedListing and listingCaption read it back and give nothing for a
 * body that is not exactly in that form. listingMessageLabel turns a body into one short text,
 * falling back on the kind when there is no caption. listingEnquiryText is separate from the
 * marker and words the first message to whoever offers the listing.
 */
#include <gtest/gtest.h>

#include "app/utils/failures.h"
#include "app/utils/listing_marker.h"
#include "tests/support/qt_printers.h"

using namespace nestova;

namespace {

const QString kListingId = QStringLiteral("3f2b8c1e-9a4d-4e6f-8b21-0c5d7e9f1a2b");
// The same id in capitals, used to show that either case is accepted and that the case is kept.
const QString kUpperId = QStringLiteral("3F2B8C1E-9A4D-4E6F-8B21-0C5D7E9F1A2B");

TEST(ListingMarkerTest, EveryKindIsWrittenAndReadBack)
{
    for (const char *kind : {"stay", "market", "store", "board", "event", "order"}) {
        // Adds the kind to a failure's output, as otherwise the loop would not show which round
        // failed.
        SCOPED_TRACE(kind);
        const QString body = listingMessage(QString::fromLatin1(kind), kListingId);
        EXPECT_EQ(body, QStringLiteral("[[nestova:") + QLatin1String(kind) + ':' + kListingId + "]]");
        // The extra parentheses are needed: the preprocessor would take the comma inside the
        // braces as the start of another macro argument.
        EXPECT_EQ(sharedListing(body), (ListingReference{QString::fromLatin1(kind), kListingId}));
        EXPECT_EQ(listingCaption(body), QString());
    }
}

TEST(ListingMarkerTest, CaptionIsTrimmedAndBlankCaptionLeftOut)
{
    // Trimming applies to the two ends alone. The double space and the spaces around the inner
    // line break are part of the expected caption.
    const QString body = listingMessage(QStringLiteral("stay"), kListingId, QStringLiteral("  Sunny  room \n by campus \t"));
    EXPECT_EQ(body, "[[nestova:stay:" + kListingId + "]]\nSunny  room \n by campus");
    EXPECT_EQ(listingCaption(body), QStringLiteral("Sunny  room \n by campus"));
    EXPECT_EQ(sharedListing(body), (ListingReference{QStringLiteral("stay"), kListingId}));

    // A caption of nothing but white space leaves no trace, not even the line break that would
    // precede it.
    EXPECT_EQ(listingMessage(QStringLiteral("stay"), kListingId, QStringLiteral(" \t\n ")), "[[nestova:stay:" + kListingId + "]]");
    EXPECT_EQ(listingMessage(QStringLiteral("order"), kUpperId), "[[nestova:order:" + kUpperId + "]]");
}

TEST(ListingMarkerTest, InvalidReferencesAreRefused)
{
    struct Case {
        QString kind;
        QString id;
    };
    // Kinds are matched whole and in lower case, ids by their digits and hyphens. Text that closes
    // the marker early must be refused in either argument, because the body written from it would
    // hold two markers. The id with a line break at its end is a case of its own, since a pattern
    // ending in $ would let that through.
    const Case cases[] = {
        {QStringLiteral("post"), kListingId},
        {QStringLiteral("Stay"), kListingId},
        {QString(), kListingId},
        {QStringLiteral("stay"), kListingId.chopped(1)},                              // 31 digits in the last group
        {QStringLiteral("stay"), kListingId + '0'},                                    // 33
        {QStringLiteral("stay"), QStringLiteral("3f2b8c1e9a4d4e6f8b210c5d7e9f1a2b")}, // no hyphens
        {QStringLiteral("stay"), QStringLiteral("3f2b8c1e-9a4d-4e6f-8b21-0c5d7e9f1a2g")},
        {QStringLiteral("stay"), kListingId + "]]\n[[nestova:stay:" + kListingId},           // a second marker smuggled in
        {QStringLiteral("stay"), kListingId + '\n'},
        {QStringLiteral("stay:") + kListingId + "]][[nestova:stay", kListingId},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind.toStdString() + " / " + c.id.toStdString());
        // The message is checked as well as the type, which takes a real catch block. The failure
        // line is reached only if nothing was thrown, and the loop then goes on to the next case.
        try {
            listingMessage(c.kind, c.id, QStringLiteral("caption"));
            ADD_FAILURE() << "expected ArgumentException";
        } catch (const ArgumentException &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Invalid listing reference"));
        }
    }
}

TEST(ListingMarkerTest, ReaderAcceptsOnlyTheExactForm)
{
    // Written out by hand instead of through listingMessage, so the reader is tested against the
    // form itself and not against the writer.
    const QString marker = "[[nestova:market:" + kListingId + "]]";
    struct Case {
        QString body;
        std::optional<ListingReference> expected;
        QString caption;
    };
    const ListingReference market{QStringLiteral("market"), kListingId};
    // The marker has to start the body and be followed by its end or directly by a line break.
    // This is why a leading space, a caption on the same line and a carriage return before the
    // line break are each refused. A refused body has an empty caption too, even where text
    // follows the brackets.
    const Case cases[] = {
        {marker, market, {}},
        {marker + "\n", market, {}},
        {marker + "\n  two\nlines  ", market, QStringLiteral("two\nlines")},
        {marker + "\n\n", market, {}},
        {"[[nestova:event:" + kUpperId + "]]", ListingReference{QStringLiteral("event"), kUpperId}, {}},
        {" " + marker, std::nullopt, {}},
        {"\n" + marker, std::nullopt, {}},
        {marker + " caption", std::nullopt, {}},    // text must follow a line break
        {marker + "caption", std::nullopt, {}},
        {marker + "\r\ncaption", std::nullopt, {}},
        {"[[nestova:Stay:" + kListingId + "]]", std::nullopt, {}},
        {"[[nestova:post:" + kListingId + "]]", std::nullopt, {}},
        {"[[Nestova:stay:" + kListingId + "]]", std::nullopt, {}},
        {"[[nestova:stay:" + kListingId.chopped(1) + "]]", std::nullopt, {}},
        {"[[nestova:stay:" + kListingId + "0]]", std::nullopt, {}},
        {"[[nestova:stay:" + kListingId + "]", std::nullopt, {}},
        {"[[nestova:stay:" + kListingId, std::nullopt, {}},
        {"[[nestova:stay:" + QString(kListingId).replace('-', QString()) + "]]", std::nullopt, {}},
        {"[[nestova:poll:" + kListingId + "]]", std::nullopt, {}},
        // Arabic-Indic digits are digits to \d, not to the marker.
        {"[[nestova:stay:" + QString(kListingId).replace(0, 1, QChar(0x0663)) + "]]", std::nullopt, {}},
        {QString(), std::nullopt, {}},
        {QStringLiteral("[[nestova:"), std::nullopt, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        // Comparing the whole optional covers both outcomes: nullopt equals nullopt, and a found
        // reference must agree in kind and id.
        EXPECT_EQ(sharedListing(c.body), c.expected);
        EXPECT_EQ(listingCaption(c.body), c.caption);
    }
}

TEST(ListingMarkerTest, LabelsByKindWhenThereIsNoCaption)
{
    // The wording does not always repeat the kind: a board listing is called a post, and an order
    // may also be a booking.
    const std::pair<const char *, QString> cases[] = {
        {"stay", QStringLiteral("Shared a stay")},
        {"store", QStringLiteral("Shared a store")},
        {"board", QStringLiteral("Shared a post")},
        {"event", QStringLiteral("Shared an event")},
        {"order", QStringLiteral("Shared an order or booking")},
        {"market", QStringLiteral("Shared a market listing")},
    };
    for (const auto &[kind, label] : cases) {
        SCOPED_TRACE(kind);
        const QString marker = QStringLiteral("[[nestova:") + QLatin1String(kind) + ':' + kListingId + "]]";
        EXPECT_EQ(listingMessageLabel(marker), label);
        // White space after the line break counts as no caption, so the label for the kind is
        // used.
        EXPECT_EQ(listingMessageLabel(marker + "\n   "), label);
        EXPECT_EQ(listingMessageLabel(marker + "\n  Look at this  "), QStringLiteral("Look at this"));
    }
    // Ordinary text comes back untouched with its outer spaces, unlike a caption, which is
    // trimmed.
    EXPECT_EQ(listingMessageLabel(QStringLiteral("  plain text ")), QStringLiteral("  plain text "));
    // Text on the marker's own line makes the body ordinary text, so the brackets are returned
    // along with it.
    const QString notAMarker = "[[nestova:stay:" + kListingId + "]] trailing";
    EXPECT_EQ(listingMessageLabel(notAMarker), notAMarker);
}

TEST(ListingMarkerTest, EnquiryTexts)
{
    // service changes the wording for a market listing but not for a stay, and boardKind selects
    // the noun for a board post.
    struct Case {
        QString kind;
        QString title;
        bool service;
        QString boardKind;
        QString expected;
    };
    // Runs of spaces, tabs and line breaks are expected to shrink to one space and to vanish at
    // the ends, giving Desk lamp within the one-line sentence.
    const QString title = QStringLiteral("  Desk \t lamp\n ");
    // A title that is blank after this tidying counts as missing and selects the sentence without
    // quotes. A board kind that is not matched exactly, such as Lost with a capital, is worded as
    // a plain post. An order and an empty kind share a general sentence that leaves the title out
    // even when one is given.
    const Case cases[] = {
        {"market", title, true, {}, "Hi, I'm interested in \"Desk lamp\". Could you tell me more about this service?"},
        {"market", {}, true, {}, "Hi, I'm interested in your service. Could you tell me more?"},
        {"market", " \n ", true, {}, "Hi, I'm interested in your service. Could you tell me more?"},
        {"market", title, false, {}, "Hi, is \"Desk lamp\" still available?"},
        {"market", {}, false, {}, "Hi, is this item still available?"},
        {"stay", title, false, {}, "Hi, is \"Desk lamp\" still available?"},
        {"stay", {}, false, {}, "Hi, is this accommodation still available?"},
        {"stay", title, true, {}, "Hi, is \"Desk lamp\" still available?"},
        {"store", "Corner  Books", false, {}, "Hi, I'd like to enquire about Corner Books."},
        {"store", {}, false, {}, "Hi, I'd like to enquire about your store."},
        {"event", title, false, {}, "Hi, I'd like to ask about \"Desk lamp\"."},
        {"event", {}, false, {}, "Hi, I'd like to ask about your event."},
        {"board", title, false, "request", "Hi, I'm contacting you about your request \"Desk lamp\"."},
        {"board", {}, false, "request", "Hi, I'm contacting you about your request."},
        {"board", title, false, "lost", "Hi, I'm contacting you about your lost item \"Desk lamp\"."},
        {"board", {}, false, "found", "Hi, I'm contacting you about the item you found."},
        {"board", title, false, "found", "Hi, I'm contacting you about the item you found \"Desk lamp\"."},
        {"board", title, false, "Lost", "Hi, I'm contacting you about your post \"Desk lamp\"."},
        {"board", {}, false, {}, "Hi, I'm contacting you about your post."},
        {"order", title, false, {}, "Hi, I'm interested in this listing."},
        {"", {}, false, {}, "Hi, I'm interested in this listing."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind.toStdString() + " / " + c.title.toStdString());
        EXPECT_EQ(listingEnquiryText(c.kind, c.title, c.service, c.boardKind), c.expected);
    }
}

} // namespace
