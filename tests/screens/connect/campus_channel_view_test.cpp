/*
 * Checks the channel timeline through the widgets it builds: what kind of content a body becomes,
 * what sits on a card, how the card is coloured, and what the follow bar, empty label and retry
 * button show. The body kinds are tested on plain JSON. The other tests put pages, details or
 * failures into the fixture, call open(), and then read rows through content(). Those replies have
 * to be in place before open(), because it starts the first load; later changes are awaited with
 * waitUntil before they are checked.
 */
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/screens/chat/chat_attachment.h"
#include "app/screens/chat/dm_message_parts.h"
#include "app/screens/chat/dm_search_text.h"
#include "app/screens/connect/campus_channel_rows.h"
#include "app/screens/connect/spill_box_prompt.h"
#include "app/utils/campus_links.h"
#include "app/utils/chat_location.h"
#include "app/config/deployment_settings.h"
#include "app/widgets/timeline_view.h"
#include "engine/theme/theme_scope.h"
#include "tests/screens/connect/channel_fixture.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

const QString kPollId = QStringLiteral("0f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a");
const QString kOtherChannel = QStringLiteral("3f2a1b4c-5d6e-4f70-8a9b-0c1d2e3f4a5b");

// Builds the link on the configured site address, so it follows the deployment in use instead of a
// fixed host. The path ends in 64 letters a.
QString inviteLink()
{
    return DeploymentSettings::current().siteAddress + "/group-invite/" + QString(64, QLatin1Char('a'));
}

// Adds a lookup from an update's id to its content widget. Rows are keyed "u:" plus the id, and a
// row that is not live gives null, so a row that may be out of view needs reveal() and a wait
// first. Look the widget up again after a change instead of keeping the pointer.
class CampusChannelViewTest : public ChannelTest {
protected:
    ChannelUpdateContent *content(const QString &id) const
    {
        auto *row = qobject_cast<ChannelUpdateRow *>(screen->timeline()->liveRow("u:" + id));
        return row ? row->content() : nullptr;
    }
};

// The prompt id is looked at before the body, so an update with both counts as a prompt. Matches
// of the whole body differ in strictness: a poll marker has to fill it exactly, so one trailing
// line break makes it text, while invite and channel links may have blanks around them. Three
// blanks are text, but an empty or absent body is none.
TEST(ChannelBodyKindTest, EachBodyIsShownAsTheFirstKindThatHolds)
{
    const QString poll = "[[nestova:poll:" + kPollId + "]]";
    const QString channel = channelLink(kOtherChannel);
    const QString location = chatLocationMessage(LatLng{-17.78, 31.05});
    struct Case {
        const char *name;
        QJsonObject update;
        ChannelBodyKind kind;
    };
    const std::vector<Case> cases{
        {"a prompt wins over its body", {{"spillboxPromptId", "p1"}, {"body", poll}}, ChannelBodyKind::spillBoxPrompt},
        {"a shared location", {{"body", location}}, ChannelBodyKind::location},
        {"a poll marker", {{"body", poll}}, ChannelBodyKind::poll},
        {"a poll marker in upper-case hex", {{"body", "[[nestova:poll:" + kPollId.toUpper() + "]]"}}, ChannelBodyKind::poll},
        {"a poll marker with a leading blank is text", {{"body", " " + poll}}, ChannelBodyKind::text},
        {"a poll marker with a trailing line break is text", {{"body", poll + "\n"}}, ChannelBodyKind::text},
        {"a group invite with blanks around it", {{"body", "  " + inviteLink() + "\n"}}, ChannelBodyKind::groupInvite},
        {"a channel link with blanks around it", {{"body", "\n" + channel + "  "}}, ChannelBodyKind::channel},
        {"a channel link inside a sentence is text", {{"body", "Follow " + channel}}, ChannelBodyKind::text},
        {"plain text", {{"body", "Exams start Monday"}}, ChannelBodyKind::text},
        {"only blanks still make a text block", {{"body", "   "}}, ChannelBodyKind::text},
        {"an empty body", {{"body", ""}}, ChannelBodyKind::none},
        {"no body", {{"id", "u1"}}, ChannelBodyKind::none},
    };
    // Both sides are turned into names so that a failure prints the kind in words. The std::string
    // makes the comparison go by content even where the names are plain C strings.
    for (const Case &c : cases)
        EXPECT_EQ(channelBodyKindName(channelBodyKind(c.update)), std::string(channelBodyKindName(c.kind))) << c.name;
}

// Puts five updates in one timeline: u1 and u2 on 5 March, u3 and u4 on 6 March, and u5 with a
// time that does not parse. The attachment is checked twice, before and after the viewer's id is
// known, because its bubble depends on that id.
TEST_F(CampusChannelViewTest, CardsShowTheirPartsInOrderAndDividersMarkEachDay)
{
    QJsonObject withFile = channelUpdate("u4", "2026-03-06T09:30:00Z", "Slides attached");
    withFile.insert("attachmentId", "file-1");
    withFile.insert("fileName", "week1.pdf");
    QJsonObject reply = channelUpdate("u3", "2026-03-06T09:00:00Z", "See the earlier note");
    reply.insert("replyToId", "u1");
    reply.insert("replyTo", QJsonObject{{"id", "u1"}, {"body", "Timetable"}});
    QJsonObject goneReply = channelUpdate("u2", "2026-03-05T12:00:00Z", "   ");
    goneReply.insert("replyTo", QJsonObject{{"id", "u0"}, {"deleted", true}});
    QJsonObject reacted = channelUpdate("u1", "2026-03-05T08:00:00Z", "Timetable");
    reacted.insert("reactionCounts", QJsonArray{QJsonObject{{"emoji", "👍"}, {"count", 3}}});
    QJsonObject undated = channelUpdate("u5", "not a date", "When?");
    // The page lists the updates newest first with the undated one in front, while the dividers
    // below are read from the source's rows, which run oldest first.
    pages.insert("", page({undated, withFile, reply, goneReply, reacted}));
    // The viewer's id is not known at first: no file bubble yet.
    prefs->values.remove("userId");
    // With the stored id removed and the request for the viewer failing, open() leaves userId()
    // empty. That is the state the next checks need.
    meFailure = FakeReply::error(500, "SERVER", "Try later");
    open();
    ASSERT_NE(content("u4"), nullptr);
    EXPECT_FALSE(screen->userId().has_value());
    EXPECT_EQ(content("u4")->attachment(), nullptr);
    meFailure.reset();
    runSync(screen->identity());
    ASSERT_TRUE(screen->userId().has_value());
    // content() is called afresh on each poll, so a row rebuilt once the id is known cannot leave
    // a stale pointer behind.
    ASSERT_TRUE(waitUntil([&] { return content("u4") && content("u4")->attachment(); }));
    auto *file = qobject_cast<ChatAttachment *>(content("u4")->attachment());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->state()->name(), "week1.pdf");
    // The file sits above the text.
    EXPECT_LT(file->mapTo(content("u4"), QPoint()).y(), content("u4")->bodyWidget()->mapTo(content("u4"), QPoint()).y());

    // Dividers: one above the oldest update, one above the first of the next day, none for an
    // update whose time does not parse.
    QStringList divided;
    // u2 and u4 share a day with the update before them and get no divider, which leaves u1 for 5
    // March and u3 for 6 March.
    for (const ChannelRowData &row : screen->source()->rows())
        if (row.divider)
            divided << row.update.value("id").toString();
    EXPECT_EQ(divided, (QStringList{"u1", "u3"}));

    // A reply card names the channel; a deleted original gives a card without a tap.
    auto *card = qobject_cast<DmReplyCard *>(content("u3")->replyCard());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->heading(), "Campus radio");
    QStringList jumps;
    QObject::connect(screen, &CampusChannelScreen::quotedUpdateOpened, screen, [&](const QString &id) { jumps << id; });
    QTest::mouseClick(card, Qt::LeftButton);
    EXPECT_EQ(jumps, QStringList{"u1"});
    screen->timeline()->reveal("u:u2");
    ASSERT_TRUE(waitUntil([&] { return content("u2") != nullptr; }));
    auto *gone = qobject_cast<DmReplyCard *>(content("u2")->replyCard());
    ASSERT_NE(gone, nullptr);
    QTest::mouseClick(gone, Qt::LeftButton);
    EXPECT_EQ(jumps, QStringList{"u1"});
    // A body of blanks still gets its text block.
    EXPECT_EQ(content("u2")->bodyKind(), ChannelBodyKind::text);
    EXPECT_NE(content("u2")->bodyWidget(), nullptr);

    // Reactions sit under the card.
    screen->timeline()->reveal("u:u1");
    ASSERT_TRUE(waitUntil([&] { return content("u1") != nullptr; }));
    EXPECT_NE(content("u1")->reactions(), nullptr);
    EXPECT_EQ(content("u3")->reactions(), nullptr);
}

// Gives one update 40 reactions, too many for a single line, and checks that three things agree:
// the height the summary needs at its width, the space the card's geometry reserves for it, and
// the height of the widget itself.
TEST_F(CampusChannelViewTest, ManyReactionsWrapUnderTheCardAndTheRowMakesRoomForThem)
{
    QJsonArray counts;
    // Runs through the code points U+1F600 to U+1F627 with counts 1 to 40, so no two entries share
    // an emoji. The length 1 is passed because a single char32_t has no terminator.
    for (char32_t k = 0; k < 40; ++k) {
        const char32_t emoji = 0x1F600 + k;
        counts.append(QJsonObject{{"emoji", QString::fromUcs4(&emoji, 1)}, {"count", int(k) + 1}});
    }
    QJsonObject reacted = channelUpdate("u1", "2026-03-05T08:00:00Z", "Timetable");
    reacted.insert("reactionCounts", counts);
    pages.insert("", page({reacted}));
    open();
    ASSERT_TRUE(waitUntil([&] { return content("u1") && content("u1")->reactions(); }));
    auto *summary = qobject_cast<ChatReactionSummary *>(content("u1")->reactions());
    ASSERT_NE(summary, nullptr);
    ASSERT_EQ(summary->chips().size(), 40) << "every emoji keeps its chip";
    // The row is measured again with the wrapped height.
    ASSERT_TRUE(waitUntil([&] { return content("u1")->geometry().reactions.height() == summary->heightForWidth(summary->width()); }));
    EXPECT_GT(summary->height(), 2 * ChatReactionSummary::kChipHeight);
    EXPECT_LE(summary->width(), content("u1")->geometry().reactions.width());
    QSet<int> lines;
    // Chips on one line share a y, so the size of the set is the number of lines. Containment in
    // the summary's rectangle shows that no chip is cut off.
    for (QToolButton *chip : summary->chips()) {
        EXPECT_TRUE(summary->rect().contains(chip->geometry())) << chip->text().toStdString();
        lines.insert(chip->y());
    }
    EXPECT_GE(lines.size(), 3);
    const QRect shown(summary->mapTo(content("u1"), QPoint()), summary->size());
    EXPECT_EQ(shown, QRect(content("u1")->geometry().reactions.topLeft(), summary->size()));
    EXPECT_LE(shown.bottom(), content("u1")->geometry().height);
    EXPECT_EQ(content("u1")->height(), content("u1")->geometry().height);
}

// Checks one card, u000, in six states. It gets the faint fill as the target of a jump or as the
// selected match of an open search, while open options change its border alone. A selected match
// changes nothing while search is closed, or when it is u001.
TEST_F(CampusChannelViewTest, TheCardColoursFollowTheHighlightTheOpenOptionsAndTheSelectedMatch)
{
    pages.insert("", page(channelUpdates(0, 2)));
    useCatalogueTheme("light");
    open();
    auto *card = content("u000")->card();
    const MaterialTheme theme = ThemeScope::of(card);
    QColor faint = QColor::fromRgba(theme.scheme.primary);
    faint.setAlphaF(0.2f);
    const QColor surface = QColor::fromRgba(theme.scheme.surface);
    const QColor primary = QColor::fromRgba(theme.scheme.primary);
    const QColor outline = QColor::fromRgba(theme.scheme.outlineVariant);
    struct Case {
        const char *name;
        std::function<void()> arrange;
        QColor background;
        QColor border;
    };
    const std::vector<Case> cases{
        {"plain", [] {}, surface, outline},
        {"options open", [&] { screen->setMenuUpdate(screen->updates()[1].toObject()); }, surface, primary},
        {"jumped to", [&] { runSync(screen->openQuotedUpdate("u000")); }, faint, primary},
        {"selected match with search closed", [&] { screen->setSelectedMatchId(QString("u000")); }, surface, outline},
        {"selected match with search open", [&] {
             screen->setSelectedMatchId(QString("u000"));
             screen->setSearchOpen(true);
         }, faint, primary},
        {"another update's match", [&] {
             screen->setSelectedMatchId(QString("u001"));
             screen->setSearchOpen(true);
         }, surface, outline},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        EXPECT_EQ(card->backgroundColor(), c.background);
        EXPECT_EQ(card->borderColor(), c.border);
        screen->setMenuUpdate(std::nullopt);
        screen->setSearchOpen(false);
        screen->setSelectedMatchId(std::nullopt);
        // The other states are reset by setters, but the jump highlight runs out by time. Moving
        // the clock 10 ms past kHighlightMs ends it, and the wait makes sure the next case starts
        // from a plain card.
        clock->advance(std::chrono::milliseconds(CampusChannelScreen::kHighlightMs + 10));
        ASSERT_TRUE(waitUntil([&] { return !screen->highlightedUpdateId().has_value(); }));
    }
}

// Takes one screen from following with no updates, through unfollowing and a failed load, to a
// retry that brings one update. The empty label has to hide after the failure: a list that could
// not be read is not known to be empty.
TEST_F(CampusChannelViewTest, MembersSeeTheFollowBarAndEmptyOrFailedTimelinesSayWhy)
{
    details.insert("following", true);
    pages.insert("", page({}));
    open();
    EXPECT_TRUE(screen->followBar()->isVisibleTo(screen));
    EXPECT_EQ(screen->followButton()->text(), QString::fromUtf8("Following ✓"));
    EXPECT_TRUE(screen->emptyLabel()->isVisibleTo(screen));
    EXPECT_EQ(screen->emptyLabel()->text(), "No updates yet.");
    EXPECT_EQ(screen->titleName()->text(), "Campus radio");
    EXPECT_EQ(screen->titleFollowers()->text(), "12 followers");

    // Unfollowing changes the bar once the server accepted it.
    QTest::mouseClick(screen->followButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screen->followButton()->text() == "Follow"; }));
    EXPECT_EQ(requestsTo("PUT", "/follow").last().json().toObject().value("following"), false);

    updatesFailure = FakeReply::error(500, "SERVER", "Try later");
    runSync(screen->load());
    EXPECT_FALSE(screen->emptyLabel()->isVisibleTo(screen));
    EXPECT_TRUE(screen->retryButton()->isVisibleTo(screen));
    updatesFailure.reset();
    pages.insert("", page(channelUpdates(0, 1)));
    QTest::mouseClick(screen->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screen->updates().size() == 1 && !screen->loading(); }));
    EXPECT_FALSE(screen->retryButton()->isVisibleTo(screen));
}

// A published answer leads either to the update of its prompt or to a sheet with a note or the
// prompt's card. The jump needs an update id and a question that still exists: the second case has
// the id u000, yet the deleted flag wins and the sheet opens.
TEST_F(CampusChannelViewTest, APublishedAnswerLeadsToItsQuestion)
{
    pages.insert("", page(channelUpdates(0, 2)));
    open();
    QStringList jumps;
    QObject::connect(screen, &CampusChannelScreen::quotedUpdateOpened, screen, [&](const QString &id) { jumps << id; });
    struct Case {
        const char *name;
        QJsonObject answer;
        QString jump;         // the update jumped to, if any
        QString note;         // the sheet's note about a deleted prompt, if any
        bool prompt = false;  // the sheet shows the prompt's card
    };
    const QJsonObject base{{"spillboxReplyPromptId", "p1"}, {"spillboxReplyQuestion", "Best coffee?"}, {"spillboxReplyMode", "question"}};
    // Lays the extra fields over a copy of the base answer. QJsonObject::insert replaces the value
    // of an existing key, so the deleted SpillBox case turns spillboxReplyMode from question into
    // spillbox.
    const auto with = [&](QJsonObject extra) {
        QJsonObject answer = base;
        for (auto it = extra.begin(); it != extra.end(); ++it)
            answer.insert(it.key(), it.value());
        return answer;
    };
    const std::vector<Case> cases{
        {"its prompt's update is known", with({{"spillboxReplyUpdateId", "u000"}}), "u000", {}, false},
        {"a deleted question", with({{"spillboxReplyUpdateId", "u000"}, {"spillboxReplyDeleted", true}}), {},
         "This question was deleted.", false},
        {"a deleted SpillBox", with({{"spillboxReplyDeleted", true}, {"spillboxReplyMode", "spillbox"}}), {},
         "This SpillBox was deleted.", false},
        {"no update to jump to", with({{"spillboxReplyAccepting", true}}), {}, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        jumps.clear();
        // Started without waiting for it to finish: the checks look for its effect, a recorded
        // jump or a new top route, and the sheet is closed by the pop further down.
        startDetached(screen->openSpillQuestion(c.answer));
        if (!c.jump.isEmpty())
            ASSERT_TRUE(waitUntil([&] { return !jumps.isEmpty(); }));
        else
            ASSERT_TRUE(waitUntil([&] { return navigator->topRoute() != screen; }));
        if (!c.jump.isEmpty()) {
            EXPECT_EQ(jumps, QStringList{c.jump});
            EXPECT_EQ(navigator->topRoute(), screen);
            continue;
        }
        EXPECT_TRUE(jumps.isEmpty());
        QWidget *sheet = navigator->topRoute();
        ASSERT_NE(sheet, screen);
        // A sheet without a note gives a null pointer, which becomes an empty string and so equals
        // the empty note expected in the last case.
        auto *note = sheet->findChild<QLabel *>("spillDeletedNote");
        EXPECT_EQ(note ? note->text() : QString(), c.note);
        EXPECT_EQ(sheet->findChild<SpillBoxPrompt *>() != nullptr, c.prompt);
        navigator->pop();
        ASSERT_TRUE(waitUntil([&] { return navigator->topRoute() == screen; }));
    }
}

// Saves four pictures, light and dark at 1280 and 700 px wide, of a timeline that mixes a prompt,
// a channel link, a poll, a reply with reactions and a long text. The pixels are not compared with
// anything.
TEST_F(CampusChannelViewTest, ScreenshotsOfATimelineLightAndDark)
{
    QJsonArray items;
    QJsonObject prompt = channelUpdate("s1", "2026-03-06T11:00:00Z", "What should we play on Friday?");
    prompt.insert("spillboxPromptId", "p1");
    prompt.insert("spillboxQuestion", "What should we play on Friday?");
    prompt.insert("spillboxAccepting", true);
    items.append(prompt);
    items.append(channelUpdate("l1", "2026-03-06T10:30:00Z", channelLink(kOtherChannel)));
    items.append(channelUpdate("p1", "2026-03-06T10:00:00Z", "[[nestova:poll:" + kPollId + "]]"));
    QJsonObject answer = channelUpdate("a1", "2026-03-06T09:30:00Z", "Thanks, the playlist is up on the board.");
    answer.insert("replyToId", "t1");
    answer.insert("replyTo", QJsonObject{{"id", "t1"}, {"body", "Can we get the Friday playlist?"}});
    answer.insert("reactionCounts", QJsonArray{QJsonObject{{"emoji", "👍"}, {"count", 4}}, QJsonObject{{"emoji", "🎉"}, {"count", 1}}});
    answer.insert("myReaction", "👍");
    items.append(answer);
    items.append(channelUpdate("t1", "2026-03-05T18:00:00Z", "Can we get the Friday playlist? The one from last term was great and everyone on the third floor keeps asking for it."));
    pages.insert("", page(items, "more"));
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        for (int width : {1280, 700}) {
            open();
            navigator->resize(width, 860);
            letRealTimePass(40ms);
            EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("channel_timeline_%1_%2").arg(QLatin1String(theme)).arg(width),
                                        navigator->size()).isEmpty());
            navigator->pop();
            // The next round opens a screen of its own, so the popped one has to be destroyed
            // first, which is when its pointer turns null.
            ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
        }
    }
}

} // namespace
} // namespace nestova::test
