/*
 * Feeds prepared server pages and file bytes to a conversation screen and reads back what it
 * shows: body kinds, day dividers, senders, notices, attachments, ticks and voice notes. Screen
 * tests fill `pages` and `files`, show the navigator, call open() and then wait for liveRow(),
 * because a row may not be built yet when open() returns. Where a test opens the screen again, it
 * pops the old one first. The clock and the time zone are fixed, so day labels and times do not
 * depend on the machine. The composer tests use no conversation: they put a DmComposer on a bare
 * page and count the callbacks it makes.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QToolButton>
#include <QPlainTextDocumentLayout>
#include <QTest>
#include <QVBoxLayout>
#include <ctime>

#include "app/config/deployment_settings.h"
#include "app/screens/chat/chat_attachment.h"
#include "app/screens/chat/chat_body_kind.h"
#include "app/screens/chat/chat_location_card.h"
#include "app/screens/chat/dm_audio_preview.h"
#include "app/screens/chat/message_ticks.h"
#include "app/utils/failures.h"
#include "app/widgets/property_location_actions.h"
#include "engine/snack_bar_host.h"
#include "app/screens/chat/chat_poll.h"
#include "app/screens/chat/conversation_view.h"
#include "app/screens/chat/dm_composer.h"
#include "app/utils/chat_location.h"
#include "app/utils/listing_marker.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/timeline_view.h"
#include "engine/app_bar.h"
#include "tests/screens/chat/conversation_fixture.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/media_fixtures.h"
#include "app/widgets/enhanced_audio_player.h"
#include "tests/support/screenshot.h"
#include "app/screens/accommodation/application_message.h"

namespace nestova::test {
namespace {

// The same id has to stand in the poll marker of a message body and in the poll route that the
// backend answers, so both are built from this constant.
const QString kViewPollId = QStringLiteral("5e1a2b3c-4d5e-4f60-8a7b-9c0d1e2f3a4b");
// Its hex letters matter: the body kind test upper-cases this id and expects the reel and
// application markers to match all the same.
const QString kViewListingId = QStringLiteral("0b7c6a1e-2f3d-4e5a-9b8c-7d6e5f4a3b2c");

// Runs with the device's time zone set to `zone`, and puts the old one back.
class ViewTimeZone {
public:
    // Both members read the old state before the body overwrites TZ. The separate flag is needed
    // because an unset variable and one set to nothing both come back from qgetenv() as an empty
    // array.
    explicit ViewTimeZone(const char *zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        // The C library keeps the zone it has worked out. Without tzset(), local time conversions
        // could go on using the previous one.
        tzset();
    }
    // The environment belongs to the whole process, so a zone left behind would shift the local
    // times of tests that run later in the same binary.
    ~ViewTimeZone()
    {
        // A variable that was not set must be removed again. An empty TZ is not the same as none:
        // on POSIX systems it commonly selects UTC instead of the system's zone.
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

// Takes the message by value, so calls can be wrapped around chatMessage() and an object the
// caller keeps is not changed. The text is not checked, which lets a test pass a date that does
// not parse.
QJsonObject at(QJsonObject message, const QString &createdAt)
{
    message.insert("createdAt", createdAt);
    return message;
}

// The size is what the message claims, not a measure of real bytes. It need not match `files`: the
// lease in the screenshot test claims 1536 bytes and has no entry there. It is a double because
// JSON numbers are.
QJsonObject withFile(QJsonObject message, const QString &attachmentId, const QString &fileName, double size)
{
    message.insert("attachmentId", attachmentId);
    message.insert("fileName", fileName);
    message.insert("fileSize", size);
    return message;
}

// Fixture for the screen tests. Its file route reads `files` and `failFiles` when a request
// arrives, not when the route is set up, so a test may add bytes or switch failures on and off at
// any point before the load.
class ConversationViewTest : public ConversationTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the lines below use the clock and the backend of the
        // base fixture.
        ConversationTest::SetUp();
        useCatalogueTheme("light");
        // Noon on Sunday 11 January 2026, two hours east of UTC.
        clock->setNowMs(QDateTime::fromString("2026-01-11T10:00:00Z", Qt::ISODate).toMSecsSinceEpoch());
        // The pattern takes a single path segment after files/, so one route serves whichever
        // attachment id a test invents. Tests that need another answer for one id register a
        // narrower pattern later.
        backend->onPattern("GET", QRegularExpression("^/social/conversations/c1/files/[^/]+$"),
                           [this](const RecordedRequest &request) {
                               // The attachment id is the last path segment:
                               // /social/conversations/c1/files/a-photo gives a-photo, which is
                               // the key in `files`.
                               const QString id = request.path.section('/', -1);
                               // A dropped request has no reply at all, which makes the load fail
                               // without an error body to read.
                               if (failFiles)
                                   return FakeReply::drop();
                               // An id without an entry yields an empty byte array, so the reply
                               // is a success with empty data and not an error. Use failFiles when
                               // a test needs a failure.
                               return FakeReply::json(QJsonObject{{"data", QString::fromLatin1(files.value(id).toBase64())}});
                           });
    }

    // Needs an open screen: `screen` is dereferenced here, and it turns null after the route has
    // been popped.
    ConversationView *view() const { return screen->view(); }
    // Counts requests since the start of the test. Tests use it to tell a fetch from bytes that
    // came out of memory or the cache.
    int fileRequests(const QString &id) const { return backend->count("GET", "/social/conversations/c1/files/" + id); }
    // The built row of a message, if any.
    MessageRowWidget *liveRow(const QString &id) const
    {
        // The cast relies on this timeline building its rows as MessageRowWidget. A null for a row
        // that is not built stays null through the cast, which is why callers wait for a non-null
        // result.
        return static_cast<MessageRowWidget *>(view()->timeline()->liveRow(id));
    }
    // Reads the row source and not the widgets, so the answer also covers rows that have not been
    // built.
    QStringList dividers() const
    {
        QStringList out;
        for (int i = 0; i < view()->source()->count(); ++i)
            if (view()->source()->row(i).divider)
                out << view()->source()->row(i).id;
        return out;
    }

    // POSIX zone strings count the other way round: the number is what must be added to local time
    // to reach UTC, so -2 is two hours east and 10:00Z is 12:00 here. As a member it takes effect
    // before SetUp() and is undone when the fixture is destroyed.
    ViewTimeZone zone{"XST-2"};
    // Keyed by attachment id, with the raw bytes as values; the route does the base64 encoding.
    QHash<QString, QByteArray> files;
    bool failFiles = false;
};

TEST_F(ConversationViewTest, ScreenshotsOfEveryKindOfRow)
{
    files.insert("a-photo", encodedImage(QColor(0x3A, 0x7B, 0xD5), QSize(640, 480), "JPEG"));
    const QString location = chatLocationMessage(LatLng{-17.8252, 31.0335});
    const QString listing = QStringLiteral("[[nestova:stay:") + kViewListingId + QStringLiteral("]]");
    // The reply carries its own copy of the quoted message next to the id, and both name m10,
    // which is on the same page.
    QJsonObject reply = chatMessage("m11", 11, kOtherUser, "Sure, see you at 5");
    reply.insert("replyTo", QJsonObject{{"id", "m10"}, {"senderId", kUser}, {"body", "Can I view it today?"}});
    reply.insert("replyToId", "m10");
    QJsonObject reacted = chatMessage("m10", 10, kUser, "Can I view it today?");
    reacted.insert("reactions", QJsonArray{QJsonObject{{"userId", kOtherUser}, {"emoji", "👍"}}});
    // The receipts fall between two of the user's own messages: number 8 lies within last read 9,
    // while number 10 is only within last delivered 10. The page therefore holds both read and
    // delivered rows. It also spans two years and several days, so dividers appear in the
    // pictures.
    pages.insert("", messagesPage(
                         {
                             at(chatMessage("m1", 1, kOtherUser, "Hi! Is the room on Fife Avenue still free?"),
                                "2025-12-30T09:15:00Z"),
                             at(chatMessage("m2", 2, kUser, "Yes, from February. Rent is $180 a month."),
                                "2025-12-30T09:20:00Z"),
                             at(withFile(chatMessage("m3", 3, kOtherUser, ""), "a-photo", "room.jpg", 48000),
                                "2026-01-10T08:00:00Z"),
                             at(withFile(chatMessage("m4", 4, kUser, "Here is the lease"), "a-lease",
                                         "Lease agreement 2026 (draft).pdf", 1536),
                                "2026-01-10T08:05:00Z"),
                             at(withFile(chatMessage("m5", 5, kOtherUser, ""), "a-tour", "tour.mp4", 3'500'000),
                                "2026-01-10T08:06:00Z"),
                             at(chatMessage("m6", 6, kUser, location), "2026-01-10T08:07:00Z"),
                             at(chatMessage("m7", 7, kOtherUser, listing), "2026-01-11T07:00:00Z"),
                             at(chatMessage("m8", 8, kUser, "[[nestova:poll:" + kViewPollId + "]]"), "2026-01-11T07:01:00Z"),
                             at(chatMessage("m9", 9, kOtherUser,
                                            "Directions: https://maps.example.org/a/very/long/link/without/any/breaks/"
                                            "to/check/that/it/wraps/anywhere 🎉"),
                                "2026-01-11T07:02:00Z"),
                             at(reacted, "2026-01-11T07:03:00Z"),
                             at(reply, "2026-01-11T07:04:00Z"),
                         },
                         {{"receipts", QJsonObject{{"last_read_sequence", 9}, {"last_delivered_sequence", 10}}},
                          {"hasMore", true},
                          {"nextCursor", "p2"}}));
    // Each size gets a screen of its own, opened and popped within the pass, so the narrow layout
    // does not start from the state of the wide one.
    for (const QSize size : {QSize(1280, 900), QSize(800, 900)}) {
        navigator->resize(size);
        navigator->show();
        open();
        // The photo is the third of eleven messages, so the list is moved to its start to have
        // that row built.
        view()->timeline()->scrollToStart();
        // The count is not reset between the two passes. In the second pass it must still be 1, so
        // the reopened screen has to show the photo without fetching it again.
        ASSERT_TRUE(waitUntil([&] { return liveRow("m3") && fileRequests("a-photo") == 1; }));
        // Waits for the decoded preview; otherwise the picture could be taken while the
        // placeholder is still showing.
        ASSERT_TRUE(waitUntil([&] {
            return liveRow("m3")->attachment()->state()->preview() == ChatAttachmentState::Preview::ready;
        }));
        for (const char *theme : {"light", "dark"}) {
            useCatalogueTheme(theme);
            // Lets the widgets handle the theme change before they are drawn into the picture.
            QCoreApplication::processEvents();
            // Checks that a picture was saved, not how it looks; nothing is compared with a
            // reference image.
            EXPECT_FALSE(saveScreenshot(navigator.get(),
                                        QStringLiteral("conversation-%1-%2").arg(size.width()).arg(theme), size)
                             .isEmpty());
        }
        // The loop above ends in the dark theme. Going back to light gives the picture of the end,
        // and the next size, the same starting point.
        useCatalogueTheme("light");
        view()->timeline()->scrollToEnd();
        QCoreApplication::processEvents();
        EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("conversation-%1-end").arg(size.width()), size).isEmpty());
        navigator->pop();
        // The popped screen goes away later, through the event loop. Waiting for the pointer to
        // clear keeps the next open() from overlapping with the old screen.
        ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
    }
}


TEST_F(ConversationViewTest, BodiesAreShownByTheFirstKindThatMatches)
{
    // Taken from the deployment settings and not written out, because links count as cards only
    // when they point to the site this build is set up for.
    const QString site = DeploymentSettings::current().siteAddress;
    const QString uuid = kViewListingId;
    const QString token = QString(64, QLatin1Char('a'));
    const QString channel = site + "/channel/" + uuid;
    const QString listing = "[[nestova:stay:" + uuid + "]]";
    struct Case {
        QString body;
        ChatBodyKind kind;
    };
    // The table fixes how strict each kind is. A space before a poll marker makes it plain text,
    // while a group invite link may have blanks around it. A channel link must be the whole body,
    // but a listing marker may be followed by a message. Ids match in either case.
    const Case cases[] = {
        {"[[nestova:poll:" + uuid + "]]", ChatBodyKind::poll},
        {" [[nestova:poll:" + uuid + "]]", ChatBodyKind::text},
        {site + "/group-invite/" + token, ChatBodyKind::groupInvite},
        {"  " + site + "/group-invite/" + token + "\n", ChatBodyKind::groupInvite},
        // A channel link is also a site link that the text view would mark: the card wins.
        {channel, ChatBodyKind::channel},
        {"Follow " + channel, ChatBodyKind::text},
        {"[[nestova:reel:" + uuid.toUpper() + "]]", ChatBodyKind::reel},
        {chatLocationMessage(LatLng{0, 0}), ChatBodyKind::location},
        {"Shared location\nhttps://example.org/maps/search/?api=1&query=1,2", ChatBodyKind::text},
        {listing, ChatBodyKind::listing},
        {listing + "\nIs it still free? " + channel, ChatBodyKind::listing},
        // A moment reply whose text is a listing marker stays a moment reply.
        {"[[nestova:moment:42]]\n" + listing, ChatBodyKind::momentReply},
        {"[[nestova:APPLICATION:" + uuid.toUpper() + ":" + uuid + "]]\nI would like the room", ChatBodyKind::application},
        {"hello", ChatBodyKind::text},
        {"", ChatBodyKind::empty},
    };
    // Compares the names and not the enum values, so a failure prints readable kinds, followed by
    // the body that caused it.
    for (const Case &c : cases)
        EXPECT_STREQ(chatBodyKindName(chatBodyKind(c.body)), chatBodyKindName(c.kind)) << c.body.toStdString();
}

// An application message is its own bubble content: the whole text below the marker, as tall as
// it needs at the bubble's width, narrow windows included.
TEST_F(ConversationViewTest, AnApplicationMessageShowsItsWholeTextInTheBubble)
{
    // One id fills both places of the marker, since the test looks at the text below it and not at
    // what the ids refer to.
    const QString id = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    const QString body = "[[nestova:application:" + id + ":" + id +
                         "]]\nHello, I applied for the garden room.\nI can move in on the first of the month.";
    pages.insert("", messagesPage({chatMessage("m1", 1, kOtherUser, body)}));
    // The narrow pass makes the text wrap more, so a height worked out for a wide bubble would be
    // found out here.
    for (const int width : {800, 360}) {
        SCOPED_TRACE(width);
        navigator->resize(width, 700);
        navigator->show();
        open();
        ASSERT_TRUE(waitUntil([&] { return liveRow("m1") != nullptr; }));
        MessageRowWidget *row = liveRow("m1");
        auto *card = qobject_cast<ApplicationMessage *>(row->bodyWidget());
        // Stops the test if the body is of another widget type, because the lines below would
        // dereference the null result of the cast.
        ASSERT_NE(card, nullptr);
        // Only the marker line is taken away; the line break inside the message has to survive.
        EXPECT_EQ(card->textLabel()->text(),
                  "Hello, I applied for the garden room.\nI can move in on the first of the month.");
        EXPECT_EQ(card->linkLabel()->text(), "View application →");
        // The size the card really got must equal the size calculated for its width. If the two
        // drifted apart, the text would be cut off or leave a gap.
        EXPECT_EQ(card->size(), ApplicationMessage::sizeFor(body, card->width()));
        EXPECT_TRUE(row->geometry().bubble.contains(card->geometry()));
        // The message contains one line break, so even without wrapping it needs two lines of
        // text. A label of one line's height would hide the second sentence.
        EXPECT_GE(card->textLabel()->height(), 2 * card->textLabel()->fontMetrics().height());
        navigator->pop();
    }
}

TEST_F(ConversationViewTest, APollWithAnAttachmentShowsBothTheAttachmentAbove)
{
    files.insert("a-notes", QByteArray("notes"));
    // The body is a poll marker and the message has a file as well, so neither may push the other
    // out of the bubble.
    pages.insert("", messagesPage({withFile(chatMessage("m1", 1, kOtherUser, "[[nestova:poll:" + kViewPollId + "]]"),
                                            "a-notes", "notes.txt", 5)}));
    navigator->show();
    open();
    ASSERT_TRUE(waitUntil([&] { return liveRow("m1") != nullptr; }));
    MessageRowWidget *row = liveRow("m1");
    ASSERT_NE(row->attachment(), nullptr);
    ASSERT_NE(row->bodyWidget(), nullptr);
    EXPECT_EQ(row->bodyWidget()->property("bodyKind").toString(), "poll");
    EXPECT_EQ(row->bodyWidget()->objectName(), "poll-m1");
    // QRect::bottom() is the last pixel row inside the rectangle, so a strict comparison still
    // allows the two widgets to touch but not to overlap.
    EXPECT_LT(row->attachment()->geometry().bottom(), row->bodyWidget()->geometry().top());
}

TEST_F(ConversationViewTest, APollRowGrowsToItsLoadedPollAndKeepsItsBubble)
{
    QJsonArray options;
    // Positions start at 1. Six options are enough to outgrow the placeholder height that the row
    // is first given.
    for (int i = 1; i <= 6; ++i)
        options.append(QJsonObject{{"position", i}, {"label", QStringLiteral("Option %1").arg(i)}, {"votes", 0}, {"selected", false}});
    backend->on("GET", "/social/polls/" + kViewPollId,
                FakeReply::json(QJsonObject{{"poll", QJsonObject{{"id", kViewPollId},
                                                                 {"question", "Which day?"},
                                                                 {"multipleAnswers", true},
                                                                 {"options", options},
                                                                 {"voters", 0}}}}));
    pages.insert("", messagesPage({chatMessage("m1", 1, kOtherUser, "[[nestova:poll:" + kViewPollId + "]]"),
                                   chatMessage("m2", 2)}));
    // Narrow and tall: the height leaves room for the grown poll row, so it stays built while the
    // test watches it.
    navigator->resize(420, 1200);
    navigator->show();
    open();
    ASSERT_TRUE(waitUntil([&] { return liveRow("m1") != nullptr; }));
    auto *poll = qobject_cast<ChatPoll *>(liveRow("m1")->bodyWidget());
    ASSERT_NE(poll, nullptr);
    // Before the poll has arrived the bubble has only its placeholder, so measuring earlier would
    // say nothing about the options.
    ASSERT_TRUE(waitUntil([&] { return poll->poll().has_value(); }));
    // Six options need more than the placeholder's height: the row is measured again.
    ASSERT_TRUE(waitUntil([&] { return liveRow("m1") && liveRow("m1")->height() > ChatPoll::kInitialHeight + 60; }));
    // The row's height and the height of the bubble inside it are waited for separately, because a
    // taller row does not yet prove that the poll was given the room.
    ASSERT_TRUE(waitUntil([&] { return liveRow("m1")->bodyWidget()->height() >= poll->contentHeight(); }));
    EXPECT_EQ(poll->optionRows().size(), 6);
    // The rows show once the poll's layout has run, which a busy machine may hold back.
    const auto allShown = [&] {
        // isVisibleTo() asks whether an option would show if the message row does, so the answer
        // does not depend on the window itself being visible.
        for (PollOptionRow *row : poll->optionRows())
            if (!row->isVisibleTo(liveRow("m1")))
                return false;
        return true;
    };
    EXPECT_TRUE(waitUntil(allShown)) << "every option shows inside the row";

    // A redraw of the page keeps the same bubble (its state and timer) for the message.
    emit screen->changed();
    QCoreApplication::processEvents();
    ASSERT_NE(liveRow("m1"), nullptr);
    // Compares addresses only. If the redraw had replaced the bubble, `poll` would point to a
    // deleted widget, so it must not be dereferenced before this check.
    EXPECT_EQ(liveRow("m1")->bodyWidget(), poll);
}

TEST_F(ConversationViewTest, DividersAndTimesFollowLocalDaysAsPagesArrive)
{
    // Local time is UTC+2; today is Sunday 11 January 2026.
    pages.insert("", messagesPage({at(chatMessage("n1", 3), "2026-01-01T08:00:00Z"), at(chatMessage("n2", 4), "garbled"),
                                   at(chatMessage("n3", 5), "2026-01-10T12:00:00Z"),
                                   at(chatMessage("n4", 6), "2026-01-11T07:05:00Z")},
                                  {{"hasMore", true}, {"nextCursor", "p2"}}));
    // Reached through the cursor p2 of the first page. Both dates are 31 December in UTC, but at
    // UTC+2 the first is 23:00 on that day and the second is 00:30 on 1 January, the day of n1.
    pages.insert("p2", messagesPage({at(chatMessage("o1", 1), "2025-12-31T21:00:00Z"),
                                     at(chatMessage("o2", 2), "2025-12-31T22:30:00Z")}));
    // The window is tall enough for all rows to be built together, so labels can be read without
    // scrolling.
    navigator->resize(800, 2000);
    navigator->show();
    open();
    ASSERT_EQ(view()->source()->count(), 4);
    // n2 has a date that does not parse and starts no day, yet n3 after it still does. The bad row
    // neither gets a divider nor swallows the next one.
    EXPECT_EQ(dividers(), (QStringList{"n1", "n3", "n4"})) << "the oldest loaded row always starts a day";
    ASSERT_TRUE(waitUntil([&] { return liveRow("n1") && liveRow("n4"); }));
    // A day in the current year is written without the year; the older page below shows the other
    // form, with 2025 added.
    EXPECT_EQ(liveRow("n1")->dividerLabel(), "Thu, Jan 1");
    EXPECT_EQ(liveRow("n2")->dividerLabel(), "");
    EXPECT_EQ(liveRow("n2")->timeText(), "") << "a date that does not parse has no time";
    EXPECT_EQ(liveRow("n3")->dividerLabel(), "Yesterday");
    EXPECT_EQ(liveRow("n4")->dividerLabel(), "Today");
    // 07:05Z plus two hours.
    EXPECT_EQ(liveRow("n4")->timeText(), "09:05");

    ASSERT_FALSE(view()->olderButton()->isHidden());
    view()->olderButton()->click();
    settleLoad();
    ASSERT_EQ(view()->source()->count(), 6);
    // Older rows change newer ones: with o2 now above it, n1 is no longer the first row of 1
    // January and has to lose its divider, while n3 and n4 keep theirs.
    EXPECT_EQ(dividers(), (QStringList{"o1", "o2", "n3", "n4"})) << "n1 shares its day with o2 now";
    ASSERT_TRUE(waitUntil([&] { return liveRow("o1") && liveRow("o2"); }));
    EXPECT_EQ(liveRow("o1")->dividerLabel(), "Wed, Dec 31 2025");
    EXPECT_EQ(liveRow("o1")->timeText(), "23:00");
    EXPECT_EQ(liveRow("o2")->dividerLabel(), "Thu, Jan 1");
    EXPECT_EQ(liveRow("n1")->dividerLabel(), "");
    // The second page says nothing about further pages, and that is taken as the end.
    EXPECT_TRUE(view()->olderButton()->isHidden()) << "no older pages are left";
}

TEST_F(ConversationViewTest, OwnBubblesSendersAndRowsOfTheOutbox)
{
    QJsonObject group{{"id", "c1"}, {"kind", "group"}, {"otherUser", QJsonObject{{"id", "g1"}, {"username", "Study Announcements"}}}};
    QJsonObject anonymous = chatMessage("m1", 1, kOtherUser, "Hello all");
    // Without a user name the row falls back to "Member", which is checked below; m2 shows the
    // case with a name.
    anonymous.remove("senderUsername");
    QJsonObject named = chatMessage("m2", 2, "u-3", "Welcome");
    named.insert("senderUsername", "tatenda");
    QJsonObject mine = chatMessage("m3", 3, kUser, "Thanks");
    pages.insert("", messagesPage({anonymous, named, mine}));
    backend->on("GET", "/social/groups/c1", FakeReply::json(QJsonObject{{"group", QJsonObject{{"id", "c1"}}}}));
    navigator->resize(800, 900);
    navigator->show();
    // Both themes expect the same bubble colour further down, so the user's own bubble must not
    // follow the theme.
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(theme);
        open(group);
        ASSERT_TRUE(waitUntil([&] { return liveRow("m1") && liveRow("m3"); }));
        EXPECT_EQ(liveRow("m1")->senderText(), "Member");
        EXPECT_EQ(liveRow("m2")->senderText(), "tatenda");
        EXPECT_EQ(liveRow("m3")->senderText(), "") << "own messages carry no sender";
        EXPECT_EQ(liveRow("m3")->data().deliveryStatus, "sent") << "own rows without a status show one check";
        MessageRowWidget *own = liveRow("m3");
        // The sample is taken 8 px in and 14 px down from the bubble's top left, inside the fill
        // and clear of the very corner.
        EXPECT_TRUE(nearColour(drawnColour(navigator.get(), own, own->geometry().bubble.topLeft() + QPoint(8, 14)),
                               QColor(0x4F, 0x3E, 0x94)))
            << theme;
        EXPECT_LE(own->geometry().bubble.width(), 480);
        navigator->pop();
        ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
    }

    // A row of the outbox starts no actions; a server row does.
    useCatalogueTheme("light");
    // While syncing is held the new message stays in the outbox, so its row still has a local id
    // when the actions are tried on it.
    holdSync(true);
    open(directChat());
    view()->composerDocument()->setPlainText("On my way");
    view()->composer()->actionButton()->click();
    // Three rows come from the page and the queued message is the fourth, at index 3.
    ASSERT_TRUE(waitUntil([&] { return !screen->sending() && view()->source()->count() == 4; }));
    const QString localId = view()->source()->idAt(3);
    ASSERT_TRUE(localId.startsWith("local-"));
    // The actions are tried in two ways, by a direct call here and by a context menu event below;
    // the single check after them covers both.
    view()->openActions(localId);
    ASSERT_TRUE(waitUntil([&] { return liveRow(localId) != nullptr; }));
    QContextMenuEvent press(QContextMenuEvent::Mouse, liveRow(localId)->geometry().bubble.center());
    // sendEvent() delivers the event before it returns, so the target can be checked on the next
    // line without waiting.
    QCoreApplication::sendEvent(liveRow(localId), &press);
    EXPECT_FALSE(screen->actionTarget()) << "a queued row starts nothing";
    QContextMenuEvent onServerRow(QContextMenuEvent::Mouse, liveRow("m3")->geometry().bubble.center());
    QCoreApplication::sendEvent(liveRow("m3"), &onServerRow);
    // The same event on a server row does set a target, which shows that the event reaches the row
    // and that the refusal above is due to the row being queued.
    ASSERT_TRUE(screen->actionTarget());
    EXPECT_EQ(screen->actionTarget()->id(), "m3");
    EXPECT_TRUE(view()->composer()->inputRow()->isHidden()) << "the input row gives way to the actions";
}

TEST_F(ConversationViewTest, BackClosesAnOpenSearchFirst)
{
    pages.insert("", messagesPage({chatMessage("m1", 1)}));
    navigator->show();
    open();
    view()->setSearchOpen(true);
    EXPECT_EQ(view()->appBar()->findChild<QLineEdit *>("dm-chat-search")->placeholderText(), "Search messages...");
    // False means that the route was not popped: the first step back is used up by closing the
    // search. The second, with no search open, leaves the screen.
    EXPECT_FALSE(runSync(navigator->maybePop()));
    EXPECT_FALSE(view()->searchOpen());
    EXPECT_EQ(navigator->topRoute(), screen.data());
    EXPECT_TRUE(runSync(navigator->maybePop()));
    ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
}

TEST_F(ConversationViewTest, NoticesReplaceTheComposer)
{
    struct Case {
        QJsonObject conversation;
        bool blocked;
        bool adminsOnly;
    };
    QJsonObject blocked = directChat();
    blocked.insert("isBlocked", true);
    const QJsonObject group{{"id", "c1"}, {"kind", "group"}, {"adminsOnlyMessages", true}, {"role", "member"},
                            {"otherUser", QJsonObject{{"username", "Study Announcements"}}}};
    // A copy of the group that differs only in its role, so the last case shows that the
    // admins-only flag does not take the composer from an admin.
    QJsonObject admin = group;
    admin.insert("role", "admin");
    // The group's details fail to load here, so the notice has to come from the conversation
    // object that was passed to open().
    backend->on("GET", "/social/groups/c1", FakeReply::error(503, "DOWN", "Try later"));
    const Case cases[] = {{directChat(), false, false}, {blocked, true, false}, {group, false, true}, {admin, false, false}};
    navigator->show();
    for (const Case &c : cases) {
        open(c.conversation);
        EXPECT_EQ(!view()->blockedNotice()->isHidden(), c.blocked);
        EXPECT_EQ(!view()->adminsNotice()->isHidden(), c.adminsOnly);
        // The composer is there exactly when neither notice applies. isHidden() reports the
        // widget's own flag, so the result does not depend on its parents being shown.
        EXPECT_EQ(!view()->composer()->isHidden(), !c.blocked && !c.adminsOnly);
        // Checks the wording only, not whether the label is showing.
        EXPECT_EQ(view()->emptyLabel()->text(), ConversationView::kEmptyText);
        navigator->pop();
        ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
    }
}

// ---- Attachments ----

class ChatAttachmentTest : public ConversationViewTest {
protected:
    // Builds an attachment state without a screen. With an empty id the message gets no
    // attachmentId, as for an upload still in the queue, and the bytes then come from localBytes.
    std::shared_ptr<ChatAttachmentState> state(const QString &attachmentId, const QString &fileName,
                                               std::optional<QByteArray> localBytes = std::nullopt)
    {
        QJsonObject message{{"id", "m-" + attachmentId}, {"fileName", fileName}, {"fileSize", 2048}};
        if (!attachmentId.isEmpty())
            message.insert("attachmentId", attachmentId);
        // Every call makes a new state with empty memory but hands over the same cache. Two states
        // for one attachment can therefore share bytes only through that cache or a load already
        // under way.
        return std::make_shared<ChatAttachmentState>(api, "c1", message, localBytes, kUser, tasks->cache());
    }
};

TEST_F(ChatAttachmentTest, BytesComeFromMemoryThenTheSealedCacheThenTheFileRoute)
{
    files.insert("a-doc", QByteArray("lease text"));
    files.insert("a-video", QByteArray("video bytes"));
    files.insert("a-photo", QByteArray("photo bytes"));

    // A queued upload has its bytes: nothing is fetched.
    auto queued = state(QString(), "draft.pdf", QByteArray("local"));
    EXPECT_EQ(runSync(queued->loadBytes()), "local");

    // First load: one fetch, then memory.
    auto doc = state("a-doc", "lease.pdf");
    EXPECT_EQ(runSync(doc->loadBytes()), "lease text");
    // The same object is asked twice; the count of 1 below shows that the second answer needed no
    // request.
    EXPECT_EQ(runSync(doc->loadBytes()), "lease text");
    EXPECT_EQ(fileRequests("a-doc"), 1);
    EXPECT_EQ(doc->bytes(), QByteArray("lease text"));

    // Another view of the same attachment reads the sealed copy.
    EXPECT_EQ(runSync(state("a-doc", "lease.pdf")->loadBytes()), "lease text");
    // The new state had nothing in memory, so an unchanged count means that the bytes came from
    // the cache.
    EXPECT_EQ(fileRequests("a-doc"), 1);

    // Overlapping loads of a new attachment share one fetch.
    backend->onPattern("GET", QRegularExpression("^/social/conversations/c1/files/a-photo$"), [](const RecordedRequest &) {
        // A held reply waits for releaseAll(). This keeps the first load unfinished for as long as
        // it takes the second one to start.
        return FakeReply::json(QJsonObject{{"data", QString::fromLatin1(QByteArray("photo bytes").toBase64())}}).held();
    });
    // The state is a temporary that the caller lets go at once, so the load has to finish without
    // anyone outside holding the state.
    Pending<QByteArray> first(state("a-photo", "room.jpg")->loadBytes());
    Pending<QByteArray> second(state("a-photo", "room.jpg")->loadBytes());
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return first.isDone() && second.isDone(); }));
    EXPECT_EQ(first.get(), "photo bytes");
    EXPECT_EQ(second.get(), "photo bytes");
    // One request for two results: the second load joined the first instead of starting its own.
    EXPECT_EQ(fileRequests("a-photo"), 1);

    // A video is never kept in memory: each load asks the device cache again.
    auto video = state("a-video", "tour.mp4");
    EXPECT_EQ(runSync(video->loadBytes()), "video bytes");
    EXPECT_EQ(runSync(video->loadBytes()), "video bytes");
    // Unlike the document above, two successful loads leave bytes() empty, yet the request count
    // stays at 1 because the second load was served by the cache.
    EXPECT_FALSE(video->bytes().has_value());
    EXPECT_EQ(fileRequests("a-video"), 1);
}

TEST_F(ChatAttachmentTest, AFailedLoadKeepsNothingAndTheNextTryLoads)
{
    files.insert("a-x", QByteArray("x"));
    failFiles = true;
    auto doc = state("a-x", "x.pdf");
    EXPECT_ANY_THROW(runSync(doc->loadBytes()));
    EXPECT_FALSE(doc->bytes().has_value());
    failFiles = false;
    // The same object is used again, so a failure must not be remembered as the result of the
    // attachment.
    EXPECT_EQ(runSync(doc->loadBytes()), "x");

    // A reply without file data is a failure too.
    backend->onPattern("GET", QRegularExpression("^/social/conversations/c1/files/a-empty$"),
                       [](const RecordedRequest &) { return FakeReply::json(QJsonObject{{"data", 12}}); });
    EXPECT_ANY_THROW(runSync(state("a-empty", "y.pdf")->loadBytes()));
}

TEST_F(ChatAttachmentTest, DocumentLinesSizesAndKinds)
{
    struct Case {
        QString name;
        double size;
        QString details;
    };
    // Sizes are rounded to the nearest KB with halves going up: 1536 / 1024 = 1.5 gives 2, 1535
    // gives 1, and 512 gives 1. There is no change to MB, so 1048576 reads 1024 KB. The type is
    // the upper-cased part after the last dot, or "Document" when there is none.
    const Case cases[] = {
        {"report.pdf", 1536, "PDF · 2 KB · Tap to view"},
        {"report.pdf", 1535, "PDF · 1 KB · Tap to view"},
        {"notes", 0, "Document · 0 KB · Tap to view"},
        {"ends-in-a-dot.", 512, "Document · 1 KB · Tap to view"},
        {"archive.tar.gz", 1048576, "GZ · 1024 KB · Tap to view"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ChatAttachment::documentDetails(c.name, c.size), c.details) << c.name.toStdString();
    EXPECT_EQ(ChatAttachment::videoSizeLabel(0), "0.0 MB");
    // 1572864 / 1048576 = 1.5, shown with one decimal.
    EXPECT_EQ(ChatAttachment::videoSizeLabel(1572864), "1.5 MB");
    // Differs from the label rule above, where a name without a dot is simply a "Document".
    EXPECT_EQ(ChatAttachment::kindOf("mp3"), ChatAttachment::Kind::audio) << "a name without a dot is its own extension";
    EXPECT_EQ(ChatAttachment::kindOf("Photo.JPG"), ChatAttachment::Kind::photo);
    EXPECT_EQ(ChatAttachment::kindOf("clip.webm"), ChatAttachment::Kind::video);
    EXPECT_EQ(ChatAttachment::kindOf("archive.tar.gz"), ChatAttachment::Kind::document);
    // A message without a file name still needs something to show, so the state supplies a general
    // name.
    EXPECT_EQ(state("a", QString())->name(), "Attachment");
}

TEST_F(ChatAttachmentTest, ADocumentOpensOnceAndSavesWhereTheUserChooses)
{
    files.insert("a-doc", QByteArray("plain text of the lease"));
    navigator->show();
    auto doc = state("a-doc", "lease.txt");
    // The local `view` hides the fixture's view(), which could not be used here anyway because no
    // conversation is open.
    auto *view = new ChatAttachment(doc, false, QString(), opener);
    view->show();
    QTest::mouseClick(view, Qt::LeftButton);
    // The second click comes before the event loop has run, while the first is still being
    // handled. It must be dropped, or two viewers would open on top of each other.
    QTest::mouseClick(view, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 2; }));
    EXPECT_EQ(navigator->topRoute()->metaObject()->className(), QByteArray("nestova::DocumentViewerScreen"));
    // The attachment stays busy for as long as the viewer is open, not just until the bytes have
    // arrived.
    EXPECT_TRUE(doc->busy());
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return !doc->busy(); }));
    EXPECT_EQ(navigator->depth(), 1) << "the second tap came while busy";

    const QString target = tmp.filePath("saved-lease.txt");
    // The answer the test's dialogs give when they are asked where to save.
    dialogs->chosenPath = target;
    view->downloadButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !doc->busy() && navigator->snackBars()->isShowing(); }));
    EXPECT_EQ(navigator->snackBars()->currentText(), ChatAttachmentState::kFileSaved);
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "plain text of the lease");
    // Opening and saving together cost one fetch: the save uses the bytes that were loaded for the
    // viewer.
    EXPECT_EQ(fileRequests("a-doc"), 1);
}

TEST_F(ChatAttachmentTest, APhotoPreviewThatFailedLoadsAgainOnATap)
{
    files.insert("a-photo", encodedImage(Qt::red, QSize(2000, 1500), "JPEG"));
    failFiles = true;
    navigator->show();
    auto photo = state("a-photo", "room.jpg");
    auto *view = new ChatAttachment(photo, false, QString(), opener);
    view->show();
    ASSERT_TRUE(waitUntil([&] { return photo->preview() == ChatAttachmentState::Preview::failed; }));
    failFiles = false;
    // One tap does two things: it loads the preview that failed and then opens the photo, so the
    // depth reaches 2 without a second tap.
    QTest::mouseClick(view, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 2; }));
    EXPECT_EQ(photo->preview(), ChatAttachmentState::Preview::ready);
    EXPECT_LE(photo->previewImage().width(), 2 * ChatAttachmentState::kPreviewWidth + 120)
        << "decoded at the preview's size, not the photo's";
    EXPECT_FALSE(photo->previewImage().isNull());
    navigator->pop();
}

TEST(MessageTicksTable, EveryStatusHasItsMark)
{
    struct Case {
        QString status;
        MessageTicks::Mark mark;
    };
    // Delivered and read use the same icon, so besides the label the third field is what sets them
    // apart. It is left out, and therefore false, for the other statuses.
    const Case cases[] = {
        {"queued", {"schedule", "Queued"}},
        {"sending", {"schedule", "Sending"}},
        {"failed", {"error_outline", "Failed — tap to retry"}},
        {"sent", {"done", "Sent"}},
        {"delivered", {"done_all", "Delivered"}},
        {"read", {"done_all", "Read", true}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MessageTicks::markFor(c.status), c.mark) << c.status.toStdString();
}

TEST_F(ConversationViewTest, TicksAreAnnouncedAndReadIsLightBlue)
{
    auto *read = new MessageTicks("read", opener);
    auto *sent = new MessageTicks("sent", opener);
    EXPECT_EQ(read->accessibleName(), "Message read");
    EXPECT_EQ(read->toolTip(), "Read");
    const QImage readImage = read->pixmap().toImage();
    const QImage sentImage = sent->pixmap().toImage();
    bool blue = false, white = false;
    // The loop runs over the size of the read mark and uses the same coordinates in the sent mark,
    // so both pixmaps have to be equally large.
    for (int y = 0; y < readImage.height(); ++y)
        for (int x = 0; x < readImage.width(); ++x) {
            // Icon edges are smoothed, so one pixel close to the colour is enough; not all of them
            // will match.
            blue = blue || nearColour(readImage.pixelColor(x, y), QColor(0x69, 0xCB, 0xFF), 10);
            const QColor c = sentImage.pixelColor(x, y);
            white = white || (c.alpha() > 100 && c.red() > 240 && c.green() > 240 && c.blue() > 240);
        }
    EXPECT_TRUE(blue);
    EXPECT_TRUE(white);
}

// ---- Voice notes and locations ----

TEST_F(ConversationViewTest, AVoiceNoteThatFailsOffersARetryAndLoadsOnlyWhenAsked)
{
    int calls = 0;
    bool fail = true;
    // The outer lambda is no coroutine, so the count goes up as soon as the loader is called. It
    // captures `fail` by reference and reads it afresh on each call, which lets the retry succeed.
    auto loader = [&]() -> QCoro::Task<QByteArray> {
        ++calls;
        // The inner lambda takes the flag as a parameter and captures nothing. Parameters are
        // copied into the coroutine's frame, whereas captures would live in this temporary lambda,
        // which is gone by the time the sleep ends.
        return [](bool fail) -> QCoro::Task<QByteArray> {
            // The sleep runs on the test's clock, so the loading phase lasts until the test
            // advances the time. The 20 ms steps below are more than the 10 ms needed.
            co_await Clock::current().sleepFor(std::chrono::milliseconds(10));
            if (fail)
                throw StateException("This attachment was deleted");
            co_return QByteArray("ogg bytes");
        }(fail);
    };
    navigator->show();
    auto *preview = new DmAudioPreview(loader, "note.ogg", true, opener);
    preview->show();
    EXPECT_EQ(preview->phase(), DmAudioPreview::Phase::loading);
    clock->advance(std::chrono::milliseconds(20));
    ASSERT_TRUE(waitUntil([&] { return preview->phase() == DmAudioPreview::Phase::failed; }));
    ASSERT_NE(preview->retryButton(), nullptr);
    EXPECT_EQ(preview->retryButton()->text(), "Retry audio");
    // A repaint and a resize are the events a list sends to its rows often. They must not start a
    // load, or a failing note would ask the server again and again.
    preview->update();
    preview->resize(300, 80);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1) << "redrawing loads nothing";

    fail = false;
    preview->retryButton()->click();
    EXPECT_EQ(preview->phase(), DmAudioPreview::Phase::loading);
    clock->advance(std::chrono::milliseconds(20));
    ASSERT_TRUE(waitUntil([&] { return preview->phase() == DmAudioPreview::Phase::ready; }));
    EXPECT_NE(preview->player(), nullptr);
    EXPECT_EQ(calls, 2);
}

TEST_F(ConversationViewTest, ALocationCardShowsSixDecimalsAndItsActions)
{
    auto *card = new ChatLocationCard(LatLng{1.5, -2.25}, opener);
    // The number of decimals is fixed, so short values are filled up with zeros and the minus sign
    // is kept.
    EXPECT_EQ(card->coordinates()->text(), "1.500000, -2.250000");
    EXPECT_EQ(card->actions()->openButton()->text(), "Directions in Google Maps");
    ASSERT_NE(card->actions()->copyButton(), nullptr);
    EXPECT_EQ(ChatLocationCard(LatLng{0, 0}).coordinates()->text(), "0.000000, 0.000000");
}

// ---- Composer ----

class DmComposerTest : public AppTest {
protected:
    // The page holds just a stretch and the composer, which keeps the composer at the bottom. No
    // parameters are set here, so a test has to call setParams() before it uses the composer.
    void SetUp() override
    {
        AppTest::SetUp();
        navigator = std::make_unique<Navigator>();
        navigator->resize(600, 700);
        page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        layout->addStretch(1);
        composer = new DmComposer;
        layout->addWidget(composer);
        navigator->push(page, "page");
        navigator->show();
        // The document belongs to the page and not to the composer. It is the owner's text, and
        // tests read and replace it directly.
        document = new QTextDocument(page);
        // A QPlainTextEdit needs a document with this kind of layout; the default layout of a
        // QTextDocument does not suit it.
        document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    }
    void TearDown() override
    {
        // The widgets are destroyed before the base fixture is taken down, so none of them
        // outlives what AppTest set up.
        navigator.reset();
        AppTest::TearDown();
    }
    // Returns a fresh set on every call, so changes made for one step do not leak into the next.
    // The poll, question and SpillBox callbacks are left unset on purpose of the sheet test, where
    // that means no tile.
    DmComposer::Params params()
    {
        DmComposer::Params p;
        p.controller = document;
        p.onSend = [this] { ++sends; };
        p.onStartRecording = [this] { ++recordings; };
        p.onStopRecording = [this] { ++stops; };
        p.onCancelRecording = [this] { ++cancels; };
        p.onPickPhotos = [this](bool camera) { picked << (camera ? "camera" : "gallery"); };
        p.onPickVideo = [this] { picked << "video"; };
        p.onPickDocuments = [this] { picked << "documents"; };
        p.onShareLocation = [this] { picked << "location"; };
        return p;
    }
    // Looks in the top route only, so the sheet has to be open when this is called.
    QStringList tileLabels() const
    {
        QStringList labels;
        for (QToolButton *tile : navigator->topRoute()->findChildren<QToolButton *>("attachTile"))
            labels << tile->text();
        return labels;
    }

    std::unique_ptr<Navigator> navigator;
    QWidget *page = nullptr;
    DmComposer *composer = nullptr;
    QTextDocument *document = nullptr;
    // Each test gets a new fixture object, so the counters start at zero; a test with several
    // steps resets them itself.
    int sends = 0, recordings = 0, stops = 0, cancels = 0;
    QStringList picked;
};

TEST_F(DmComposerTest, TheActionButtonFollowsContentEditingAndBusy)
{
    struct Case {
        QString text;
        bool hasAttachment;
        bool editing;
        bool busy;
        QString icon; // "" while the busy mark shows
        QString tooltip;
        bool enabled;
        QString pressed; // "send", "record" or ""
    };
    // Text of blanks alone counts as empty, but an attachment is enough to send. Editing changes
    // the icon to a check and, with no text, disables the button instead of offering a recording.
    // Busy overrides the rest, even when there is text and an attachment.
    const Case cases[] = {
        {"", false, false, false, "mic", "Record voice message", true, "record"},
        {"   \n ", false, false, false, "mic", "Record voice message", true, "record"},
        {"h", false, false, false, "send", "Send message", true, "send"},
        {" ", true, false, false, "send", "Send message", true, "send"},
        {"", false, true, false, "check", "Record voice message", false, ""},
        {"fixed", false, true, false, "check", "Send message", true, "send"},
        {"", false, false, true, "", "Send message", false, ""},
        {"hi", true, false, true, "", "Send message", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString() + (c.hasAttachment ? " +attachment" : "") + (c.editing ? " editing" : "") +
                     (c.busy ? " busy" : ""));
        document->setPlainText(c.text);
        DmComposer::Params p = params();
        p.hasAttachment = c.hasAttachment;
        p.editing = c.editing;
        p.busy = c.busy;
        composer->setParams(p);
        QToolButton *action = composer->actionButton();
        EXPECT_EQ(action->property("materialIcon").toString(), c.icon);
        EXPECT_EQ(action->toolTip(), c.tooltip);
        EXPECT_EQ(action->isEnabled(), c.enabled);
        EXPECT_EQ(composer->attachButton()->isHidden(), c.editing);
        // The attach button is hidden while editing but only disabled while busy, so the row does
        // not shift when a message is on its way.
        EXPECT_EQ(composer->attachButton()->isEnabled(), !c.busy);
        EXPECT_TRUE(composer->field()->isEnabled()) << "typing goes on while busy";
        EXPECT_EQ(composer->field()->placeholderText(), c.editing ? "Edit message..." : "Type a message...");
        sends = recordings = 0;
        // click() does nothing on a disabled button, so the rows with an empty `pressed` expect
        // both counters to stay at 0.
        action->click();
        EXPECT_EQ(sends, c.pressed == "send" ? 1 : 0);
        EXPECT_EQ(recordings, c.pressed == "record" ? 1 : 0);
    }
}

TEST_F(DmComposerTest, RowsRecordingAndKeys)
{
    DmComposer::Params p = params();
    p.recording = true;
    p.recordingSeconds = 65;
    composer->setParams(p);
    EXPECT_TRUE(composer->inputRow()->isHidden());
    EXPECT_FALSE(composer->recordingBar()->isHidden());
    // 65 seconds are one minute and five, each part padded to two digits.
    EXPECT_EQ(composer->recordingLabel()->text(), "Recording 01:05");
    EXPECT_EQ(DmComposer::recordingText(600), "Recording 10:00");
    composer->stopRecordingButton()->click();
    // This click still counts after the stop above, because the bar stays until the owner passes
    // new parameters.
    composer->cancelRecordingButton()->click();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(cancels, 1);
    p = params();
    p.recording = true;
    p.busy = true;
    composer->setParams(p);
    EXPECT_FALSE(composer->stopRecordingButton()->isEnabled());
    EXPECT_FALSE(composer->cancelRecordingButton()->isEnabled());

    // hideInput wins over everything; a recording preview replaces the input row.
    p = params();
    p.hideInput = true;
    p.recording = true;
    composer->setParams(p);
    EXPECT_TRUE(composer->inputRow()->isHidden());
    EXPECT_TRUE(composer->recordingBar()->isHidden());
    p = params();
    p.recordingPreview = new QLabel("voice row");
    composer->setParams(p);
    EXPECT_TRUE(composer->inputRow()->isHidden());

    // Return sends; Shift+Return breaks the line.
    composer->setParams(params());
    document->setPlainText("hello");
    composer->field()->setFocus();
    QTest::keyClick(composer->field(), Qt::Key_Return);
    EXPECT_EQ(sends, 1);
    // Return was used for sending and added no line break. The text also stays, since clearing it
    // is left to the owner of the document.
    EXPECT_EQ(document->toPlainText(), "hello");
    // setPlainText() leaves the cursor at the start. Without this step the line break would land
    // before "hello".
    QTest::keyClick(composer->field(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(composer->field(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(document->toPlainText(), "hello\n");
}

TEST_F(DmComposerTest, ALongTextIsKeptWholeAndRefusedAtSending)
{
    // Typed past the limit, and pasted far past it: nothing is cut.
    composer->setParams(params());
    composer->field()->setFocus();
    // One `a` short of 4000, so the three typed letters bring the text to 4002 characters.
    document->setPlainText(QString(3999, QLatin1Char('a')));
    QTest::keyClick(composer->field(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(composer->field(), "bcd");
    EXPECT_EQ(document->toPlainText(), QString(3999, QLatin1Char('a')) + "bcd");
    const QString pasted(5000, QLatin1Char('p'));
    document->setPlainText(pasted);
    EXPECT_EQ(document->toPlainText(), pasted);
    // Text of 5000 characters must not stretch the field without end; it stops growing at the
    // maximum.
    EXPECT_LE(composer->field()->height(), DmComposer::kMaxFieldHeight);

    // Without an owner's refusal the composer says it; with one the owner is asked. Either way
    // nothing is sent and the text stays.
    int refusals = 0;
    for (const bool ownRefusal : {false, true}) {
        SCOPED_TRACE(ownRefusal ? "owner refuses" : "composer refuses");
        // Removes the message of the previous pass. Otherwise the second pass could not show that
        // the composer itself stays silent.
        navigator->snackBars()->clear();
        DmComposer::Params p = params();
        if (ownRefusal)
            p.onTooLong = [&refusals] { ++refusals; };
        composer->setParams(p);
        sends = 0;
        QTest::keyClick(composer->field(), Qt::Key_Return);
        // Return and the button are both tried, which is why an owner's handler is expected to
        // have run twice.
        composer->actionButton()->click();
        EXPECT_EQ(sends, 0);
        EXPECT_EQ(refusals, ownRefusal ? 2 : 0);
        EXPECT_EQ(navigator->snackBars()->currentText(), ownRefusal ? QString() : DmComposer::kTooLongText);
        EXPECT_EQ(document->toPlainText(), pasted);
    }
    EXPECT_EQ(DmComposer::kTooLongText, "Message is too long. Shorten it and try again.");

    // Exactly the limit goes.
    document->setPlainText(QString(DmComposer::kMaxLength, QLatin1Char('a')));
    QTest::keyClick(composer->field(), Qt::Key_Return);
    EXPECT_EQ(sends, 1);
}

TEST_F(DmComposerTest, TheSheetOffersItsItemsAndRunsTheChoiceOnlyWhileIdle)
{
    // Width and text size both count: 299 is too narrow for three columns, and so is large text.
    // The label size is 14 px, so a scale of 1.5 gives exactly 21 and keeps three columns, while
    // 1.6 gives 22.4 and drops to two.
    EXPECT_EQ(DmComposer::sheetColumns(500, 1.0), 3);
    EXPECT_EQ(DmComposer::sheetColumns(299, 1.0), 2);
    EXPECT_EQ(DmComposer::sheetColumns(500, 1.5), 3) << "21 px is not larger than 21 px";
    EXPECT_EQ(DmComposer::sheetColumns(500, 1.6), 2);

    composer->setParams(params());
    // openAttachments() finishes when the sheet is closed, so its task is kept here while the test
    // works inside the sheet.
    Pending<void> sheet(composer->openAttachments());
    ASSERT_TRUE(waitUntil([&] { return navigator->topRouteKind() == Navigator::RouteKind::Sheet; }));
    EXPECT_EQ(tileLabels(), (QStringList{"Gallery", "Video", "Location", "Documents"}));
    // The first tile is Gallery, which calls onPickPhotos with camera set to false.
    navigator->topRoute()->findChildren<QToolButton *>("attachTile").at(0)->click();
    ASSERT_TRUE(waitUntil([&] { return sheet.isDone(); }));
    EXPECT_EQ(picked, QStringList{"gallery"});

    // Setting these callbacks is what brings the tiles into the sheet; the four basic ones keep
    // their places in front.
    DmComposer::Params all = params();
    all.onCreatePoll = [this] { picked << "poll"; };
    all.onAskQuestion = [this] { picked << "question"; };
    all.onOpenSpillBox = [this] { picked << "spillbox"; };
    all.spillBoxBadge = 3;
    composer->setParams(all);
    Pending<void> second(composer->openAttachments());
    ASSERT_TRUE(waitUntil([&] { return navigator->topRouteKind() == Navigator::RouteKind::Sheet; }));
    EXPECT_EQ(tileLabels(), (QStringList{"Gallery", "Video", "Location", "Documents", "Poll", "Question", "SpillBox"}));
    const QList<QToolButton *> tiles = navigator->topRoute()->findChildren<QToolButton *>("attachTile");
    EXPECT_FALSE(tiles.at(5)->property("badge").isValid()) << "a count of 0 shows no badge";
    EXPECT_EQ(tiles.at(6)->property("badge").toInt(), 3);
    // The composer turns busy while the sheet is open: the choice is not run.
    all.busy = true;
    composer->setParams(all);
    // Tile 4 is Poll. The sheet was built while the composer was idle, so the busy state has to be
    // checked again when a choice is made.
    tiles.at(4)->click();
    ASSERT_TRUE(waitUntil([&] { return second.isDone(); }));
    EXPECT_EQ(picked, QStringList{"gallery"});

    // While busy the sheet does not open.
    Pending<void> third(composer->openAttachments());
    // The task is done at once, without the event loop running, so no sheet was ever started.
    EXPECT_TRUE(third.isDone());
    EXPECT_NE(navigator->topRouteKind(), Navigator::RouteKind::Sheet);
}

TEST_F(ConversationViewTest, AVoiceNoteInTheListPlaysAndKeepsPlayingWhileRowsArrive)
{
    if (!mediaFixturesAvailable())
        GTEST_SKIP() << "ffmpeg makes the voice note";
    // Playback runs for real but without sound, so the test does not depend on an audio device.
    useSilentMediaEngine();
    files.insert("a-voice", mediaFixtureBytes(MediaFixture::VoiceOgg));
    pages.insert("", messagesPage({withFile(chatMessage("m1", 1, kOtherUser, ""), "a-voice", "note.ogg", 9000)}));
    navigator->show();
    open();
    ASSERT_TRUE(waitUntil([&] { return liveRow("m1") && liveRow("m1")->attachment(); }));
    auto *preview = liveRow("m1")->attachment()->findChild<DmAudioPreview *>();
    ASSERT_NE(preview, nullptr);
    // This waits for real media work and not for the test's clock, so it gets a longer limit.
    ASSERT_TRUE(waitUntil([&] { return preview->phase() == DmAudioPreview::Phase::ready; }, std::chrono::seconds(10)));
    // The player must have finished setting up before the click, or the press on the play button
    // could come too early to start anything.
    runSync(preview->player()->waitForSetUp());
    QTest::mouseClick(preview->player()->playButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return preview->player()->isPlaying(); }, std::chrono::seconds(5)));
    EXPECT_EQ(fileRequests("a-voice"), 1);

    // A new message below: the note's row is re-bound, its player goes on.
    pages.insert("", messagesPage({withFile(chatMessage("m1", 1, kOtherUser, ""), "a-voice", "note.ogg", 9000),
                                   chatMessage("m2", 2, kOtherUser, "Did you hear it?")}));
    // The reload brings m1 as a new object with the same id and attachment. The row has to
    // recognise it and keep its widgets, since rebuilding them would stop the playback.
    runSync(screen->load());
    ASSERT_TRUE(waitUntil([&] { return liveRow("m2") != nullptr; }));
    EXPECT_EQ(liveRow("m1")->attachment()->findChild<DmAudioPreview *>(), preview) << "the same player";
    // Rebinding the row did not ask for the file again.
    EXPECT_EQ(fileRequests("a-voice"), 1);
}

} // namespace
} // namespace nestova::test
