#include <QImage>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/widgets/campus_directory_card.h"
#include "app/widgets/campus_event_schedule.h"
#include "app/widgets/campus_picture.h"
#include "app/widgets/icon_badge.h"
#include "app/widgets/icon_theme.h"
#include "app/widgets/spill_box_icon.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

// The factories return a bare pointer without a parent, so the caller decides who owns the card: a
// unique_ptr, a navigator or a layout. The callbacks capture this fixture, so a card must not fire
// them after the test has ended.
class CampusCardsTest : public AppTest {
protected:
    // A channel row with its actions counted.
    CampusDirectoryCard *channel(QJsonObject item, bool manage = false, bool busy = false)
    {
        // A channel gets the open and pin callbacks and no others; the event factory fills a
        // different set.
        CampusDirectoryCard::Actions actions;
        actions.open = [this] { ++opened; };
        actions.pin = [this] { ++pinned; };
        return new CampusDirectoryCard(std::move(item), false, manage, busy, std::move(actions));
    }
    // Passing withCreator as false leaves the creator callback unset while the item still has a
    // user name, which is how the disabled creator line is reached.
    CampusDirectoryCard *event(QJsonObject item, bool manage = false, bool busy = false, bool withCreator = true)
    {
        CampusDirectoryCard::Actions actions;
        actions.open = [this] { ++opened; };
        actions.attend = [this] { ++attended; };
        actions.edit = [this] { ++edited; };
        actions.remove = [this] { ++removed; };
        if (withCreator)
            actions.creator = [this] { ++creatorTaps; };
        // The second constructor argument is what separates the two factories: true here for an
        // event, false for a channel.
        return new CampusDirectoryCard(std::move(item), true, manage, busy, std::move(actions));
    }
    // The complete event from which the other cases deviate. It returns a fresh object on each
    // call, so a test can change or remove keys without touching another case. Changing a value
    // here shifts the expected texts below, such as "14 going" from attendingCount.
    static QJsonObject sampleEvent()
    {
        return QJsonObject{{"id", "e1"},
                           {"ownerId", "u1"},
                           {"username", "tendai"},
                           {"title", "Robotics night"},
                           {"description", "Bring your robots and your questions."},
                           {"coverUrl", QJsonValue::Null},
                           {"startsAt", "2026-03-05T18:30:00Z"},
                           {"endsAt", "2026-03-05T21:00:00Z"},
                           {"universityName", "University of Zimbabwe"},
                           {"venue", "Great Hall"},
                           {"attending", true},
                           {"attendingCount", 14}};
    }

    // Looping tests either set a counter back to 0 in each pass or expect the sum over all passes,
    // so a new case in such a table may change the expected totals.
    int opened = 0;
    int pinned = 0;
    int attended = 0;
    int edited = 0;
    int removed = 0;
    int creatorTaps = 0;
};

// ---- SpillBox icon ----

TEST_F(CampusCardsTest, IconSizeComesFromArgumentThenSurroundingsThenDefault)
{
    // Both parents live on the stack and own the icons created below them, so the bare new calls
    // need no delete.
    QWidget plain;
    QWidget themed;
    IconTheme::put(&themed, IconThemeData{18.0, QColor(Qt::red), 0.5});
    auto *inner = new QWidget(&themed); // a theme reaches through intermediate widgets

    auto *outside = new SpillBoxIcon(std::nullopt, std::nullopt, &plain);
    auto *inside = new SpillBoxIcon(std::nullopt, std::nullopt, inner);
    // An explicit size and colour win over the surrounding theme: 30 rather than 18, blue rather
    // than red.
    auto *given = new SpillBoxIcon(30, QColor(Qt::blue), inner);
    EXPECT_EQ(outside->sizeHint(), QSize(24, 24));
    EXPECT_EQ(inside->sizeHint(), QSize(18, 18));
    EXPECT_EQ(given->sizeHint(), QSize(30, 30));

    // Colour: the surrounding one with the surrounding opacity; the given one also takes that opacity.
    QColor expected(Qt::red);
    // The expected colour is made with setAlphaF and not from an 8-bit value: QColor keeps 16 bits
    // per channel and compares all of them, so 128 out of 255 would not equal 0.5.
    expected.setAlphaF(0.5);
    EXPECT_EQ(inside->iconColor(), expected);
    QColor blue(Qt::blue);
    blue.setAlphaF(0.5);
    EXPECT_EQ(given->iconColor(), blue);
    // Outside any icon theme: the theme's on-surface colour, opaque.
    EXPECT_EQ(outside->iconColor(), QColor::fromRgba(ThemeScope::of(outside).scheme.onSurface));

    // Moving under another parent resolves again.
    auto *moved = new SpillBoxIcon;
    // The icon was made with no parent, so a size fixed for good at construction could not become
    // 18 here.
    moved->setParent(inner);
    EXPECT_EQ(moved->sizeHint(), QSize(18, 18));
}

// Checks the rule twice: first on the painter, which compares itself with its predecessor, then on
// the widget, which counts the repaints it asks for.
TEST_F(CampusCardsTest, IconRepaintsOnlyWhenItsColourChanges)
{
    struct Case {
        QColor before;
        QColor after;
        bool repaint;
    };
    // The third pair differs in alpha alone, 255 against 128, so comparing just red, green and
    // blue would miss it.
    for (const Case &c : {Case{Qt::red, Qt::red, false}, Case{Qt::red, Qt::blue, true},
                          Case{QColor(10, 20, 30, 255), QColor(10, 20, 30, 128), true}}) {
        // The question is put to the new painter, with the old one as the argument.
        EXPECT_EQ(SpillBoxIconPainter(c.after).shouldRepaint(SpillBoxIconPainter(c.before)), c.repaint)
            << c.before.name(QColor::HexArgb).toStdString() << " -> " << c.after.name(QColor::HexArgb).toStdString();
    }
    SpillBoxIcon icon(24, QColor(Qt::red));
    // Counts are taken relative to this value, so requests made during construction do not matter.
    const int first = icon.repaintRequests();
    icon.setColor(QColor(Qt::red));
    EXPECT_EQ(icon.repaintRequests(), first);
    icon.setColor(QColor(Qt::green));
    EXPECT_EQ(icon.repaintRequests(), first + 1);
}

// Samples single points of the drawing instead of comparing a whole image, so small differences in
// antialiasing do not fail the test.
TEST_F(CampusCardsTest, IconDrawsTheDropletAndBoxOnTheGrid)
{
    // 48 px: two pixels per grid unit.
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents; without this fill the points expected to be empty could
    // read as inked.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    SpillBoxIconPainter(Qt::black).paint(painter, QSizeF(48, 48));
    // Ends the painting before the pixels are read back.
    painter.end();
    // Takes grid coordinates, doubles them and cuts off the fraction: (12, 2.8) reads pixel (24,
    // 5). An alpha above 100 of 255 counts as ink, so a partly covered edge pixel can pass while a
    // faint fringe does not.
    const auto inked = [&](qreal gx, qreal gy) { return qAlpha(image.pixel(int(gx * 2), int(gy * 2))) > 100; };
    EXPECT_TRUE(inked(12, 2.8));  // the droplet's tip
    EXPECT_TRUE(inked(12, 9.7));  // the droplet's bottom curve
    EXPECT_FALSE(inked(12, 7));   // inside the droplet: stroked, not filled
    EXPECT_TRUE(inked(12, 21));   // the box's floor
    EXPECT_TRUE(inked(5, 17.5));  // its left wall
    EXPECT_TRUE(inked(2.8, 11.2)); // the left flap's outer corner
    EXPECT_FALSE(inked(12, 17.5)); // the box is open inside
    EXPECT_FALSE(inked(1, 1));
}

// ---- Channel row ----

TEST_F(CampusCardsTest, ChannelRowBadgesNoteAndPinMark)
{
    // One row of the table: the item and the manage flag go in, the remaining fields are what the
    // card must show.
    struct Case {
        const char *name;
        QJsonObject item;
        bool manage;
        QString unread; // "" for no badge
        bool spillBadge;
        QString note;
        bool pinMark;
    };
    const QJsonObject base{{"name", "Robotics"}, {"lastMessage", "Meet at six"}};
    // Copies the base item and inserts the given pairs. Inserting an existing key replaces its
    // value, which is how the rows with an empty or null lastMessage override "Meet at six".
    auto with = [&](std::initializer_list<QPair<QString, QJsonValue>> more) {
        QJsonObject item = base;
        for (const auto &pair : more)
            item.insert(pair.first, pair.second);
        return item;
    };
    // The unread rows sit on both sides of the limit: 99 is printed as it is, 100 is the first to
    // read "99+". Zero and null both mean no badge. The spill badge needs a count above zero and
    // the manage flag together, so the same count of 3 appears once with the flag and once
    // without.
    const QList<Case> cases = {
        {"99 unread stays 99", with({{"unreadCount", 99}}), false, "99", false, "Meet at six", false},
        {"100 unread reads 99+", with({{"unreadCount", 100}}), false, "99+", false, "Meet at six", false},
        {"250 unread reads 99+", with({{"unreadCount", 250}}), false, "99+", false, "Meet at six", false},
        {"no unread, no badge", with({{"unreadCount", 0}}), false, "", false, "Meet at six", false},
        {"null unread, no badge", with({{"unreadCount", QJsonValue::Null}}), false, "", false, "Meet at six", false},
        {"pending spills for a manager", with({{"pendingSpillCount", 3}}), true, "", true, "Meet at six", false},
        {"pending spills hidden from a member", with({{"pendingSpillCount", 3}}), false, "", false, "Meet at six", false},
        {"no pending spills", with({{"pendingSpillCount", 0}}), true, "", false, "Meet at six", false},
        {"null pending spills", with({{"pendingSpillCount", QJsonValue::Null}}), true, "", false, "Meet at six", false},
        {"private whatever its last message", with({{"isPrivate", true}}), false, "", false,
         QString::fromUtf8("Private channel · Encrypted messages"), false},
        {"public without updates", with({{"lastMessage", ""}}), false, "", false, "No updates yet", false},
        {"public with null last message", with({{"lastMessage", QJsonValue::Null}}), false, "", false, "No updates yet", false},
        {"pinned", with({{"pinned", true}}), false, "", false, "Meet at six", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CampusDirectoryCard> card(channel(c.item, c.manage));
        // A missing badge becomes a null QString, which compares equal to the empty string in the
        // table, so one check covers both the badge's text and its absence.
        EXPECT_EQ(card->unreadBadge() ? card->unreadBadge()->text() : QString(), c.unread);
        EXPECT_EQ(card->spillBadge() != nullptr, c.spillBadge);
        if (card->spillBadge()) {
            // The fixed "3" holds because the one row that expects a spill badge has a
            // pendingSpillCount of 3; another such row with a different count would need its own
            // expected text.
            EXPECT_EQ(card->spillBadge()->badge()->text(), "3");
            EXPECT_EQ(card->spillBadge()->toolTip(), "3 pending spills");
            EXPECT_EQ(qobject_cast<SpillBoxIcon *>(card->spillBadge()->icon())->iconSize(), 18);
        }
        EXPECT_EQ(card->noteText()->text(), c.note);
        EXPECT_EQ(card->pinMark() != nullptr, c.pinMark);
    }
}

// Runs the long press to its end in each state. Without a sheet it must finish at once; with one
// it stays pending until an entry is chosen.
TEST_F(CampusCardsTest, ChannelLongPressOpensThePinSheetOnlyWhenFollowedAndIdle)
{
    struct Case {
        const char *name;
        bool following;
        bool pinned;
        bool busy;
        QString entry; // "" when no sheet opens
    };
    const QList<Case> cases = {
        {"followed, not pinned", true, false, false, "Pin channel"},
        {"followed, pinned", true, true, false, "Unpin channel"},
        {"not followed", false, false, false, ""},
        {"followed but busy", true, false, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The counter outlives a pass of the loop, so it is cleared for the check for exactly one
        // call below.
        pinned = 0;
        // A new navigator per case starts with an empty stack, so a depth of 1 means that the
        // card's page is the sole route.
        Navigator navigator;
        navigator.resize(800, 600);
        auto *card = channel(QJsonObject{{"name", "Robotics"}, {"following", c.following}, {"pinned", c.pinned}}, false, c.busy);
        // Keeps the result of the push for the rest of the case. Being declared after the
        // navigator, it is destroyed before it.
        Pending<QVariant> page(navigator.push(card));
        navigator.show();
        Pending<void> pressing(card->longPress());
        if (c.entry.isEmpty()) {
            // Checked without waiting: when no sheet is due, the long press has to be complete on
            // return.
            EXPECT_TRUE(pressing.isDone());
            EXPECT_EQ(navigator.depth(), 1);
            continue;
        }
        // An ASSERT and not an EXPECT, because the lookup below reads the top route and would
        // search the wrong one if the sheet had not opened.
        ASSERT_TRUE(waitUntil([&] { return navigator.topRouteKind() == Navigator::RouteKind::Sheet; }));
        auto *entry = navigator.topRoute()->findChild<QToolButton *>("pinEntry");
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->text(), c.entry);
        entry->click();
        ASSERT_TRUE(waitUntil([&] { return pressing.isDone(); }));
        // The sheet closed before the action ran.
        EXPECT_EQ(navigator.depth(), 1);
        // The same callback serves "Pin channel" and "Unpin channel"; the entry's text is the only
        // difference between the two cases.
        EXPECT_EQ(pinned, 1);
    }
}

// Complements the test above: closing the sheet without choosing must still finish the long press,
// but without running the action.
TEST_F(CampusCardsTest, DismissingThePinSheetPinsNothing)
{
    Navigator navigator;
    navigator.resize(800, 600);
    auto *card = channel(QJsonObject{{"name", "Robotics"}, {"following", true}});
    Pending<QVariant> page(navigator.push(card));
    navigator.show();
    Pending<void> pressing(card->longPress());
    ASSERT_TRUE(waitUntil([&] { return navigator.topRouteKind() == Navigator::RouteKind::Sheet; }));
    // Pops without a value, which closes the sheet with no entry chosen.
    navigator.pop();
    ASSERT_TRUE(waitUntil([&] { return pressing.isDone(); }));
    EXPECT_EQ(pinned, 0);
}

// ---- Event card ----

TEST_F(CampusCardsTest, EventCardBusyDisablesOnlyTheAttendButton)
{
    // The card is built for a manager in both passes, so the menu is there whether the card is
    // busy or not.
    for (bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "busy" : "idle");
        // Only these two are cleared; edited and removed add up over both passes.
        opened = attended = 0;
        std::unique_ptr<CampusDirectoryCard> card(event(sampleEvent(), true, busy));
        EXPECT_EQ(card->attendButton()->isEnabled(), !busy);
        // In Qt, click() on a disabled button does nothing, so the busy pass leaves the count at
        // 0.
        card->attendButton()->click();
        EXPECT_EQ(attended, busy ? 0 : 1);
        // "View event" and the owner's menu still work.
        card->viewButton()->click();
        EXPECT_EQ(opened, 1);
        ASSERT_NE(card->manageButton(), nullptr);
        EXPECT_TRUE(card->manageButton()->isEnabled());
        EXPECT_EQ(card->manageButton()->toolTip(), "Manage event");
        const QList<QAction *> entries = card->manageButton()->menu()->actions();
        // Stops the test before the list is indexed if the menu does not have exactly two entries.
        ASSERT_EQ(entries.size(), 2);
        EXPECT_EQ(entries[0]->text(), "Edit");
        EXPECT_EQ(entries[1]->text(), "Delete");
        entries[0]->trigger();
        entries[1]->trigger();
    }
    // One trigger in the idle pass and one in the busy pass make 2, which shows that being busy
    // does not block the menu's actions.
    EXPECT_EQ(edited, 2);
    EXPECT_EQ(removed, 2);
}

TEST_F(CampusCardsTest, EventCardLinesFollowTheEventMap)
{
    struct Case {
        const char *name;
        // Keys to replace in the sample event. An Undefined value stands for a key that is missing
        // altogether, while Null keeps the key with a null value.
        QList<QPair<QString, QJsonValue>> changes;
        bool manage;
        bool university;
        QString creator; // "" for no creator line
        QString attend;
        QString going;
        bool description;
    };
    // Values of the wrong type count as missing: the text "yes" does not mean attending, and the
    // number 7 gives no university line. A missing line is expected as an absent widget, not an
    // empty one, except for the going text, which still reads "0 going" with nobody attending.
    const QList<Case> cases = {
        {"attending, with everything", {}, true, true, "Created by @tendai", QString::fromUtf8("Going ✓"), "14 going", true},
        {"not attending", {{"attending", false}}, false, true, "Created by @tendai", QString::fromUtf8("I’m going"), "14 going", true},
        {"attending absent, none going", {{"attending", QJsonValue::Undefined}, {"attendingCount", 0}}, false, true,
         "Created by @tendai", QString::fromUtf8("I’m going"), "0 going", true},
        {"attending not a boolean", {{"attending", "yes"}}, false, true, "Created by @tendai", QString::fromUtf8("I’m going"),
         "14 going", true},
        {"no university", {{"universityName", QJsonValue::Undefined}}, false, false, "Created by @tendai",
         QString::fromUtf8("Going ✓"), "14 going", true},
        {"university not a text", {{"universityName", 7}}, false, false, "Created by @tendai", QString::fromUtf8("Going ✓"),
         "14 going", true},
        {"empty user name", {{"username", ""}}, false, true, "", QString::fromUtf8("Going ✓"), "14 going", true},
        {"null description", {{"description", QJsonValue::Null}}, false, true, "Created by @tendai",
         QString::fromUtf8("Going ✓"), "14 going", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject item = sampleEvent();
        for (const auto &change : c.changes) {
            if (change.second.isUndefined())
                item.remove(change.first);
            else
                item.insert(change.first, change.second);
        }
        // The edited copy is passed on, with the manage flag deciding whether the menu button
        // exists.
        std::unique_ptr<CampusDirectoryCard> card(event(item, c.manage));
        EXPECT_EQ(card->manageButton() != nullptr, c.manage);
        EXPECT_EQ(card->universityLine() != nullptr, c.university);
        EXPECT_EQ(card->creatorButton() ? card->creatorButton()->text() : QString(), c.creator);
        EXPECT_EQ(card->attendButton()->text(), c.attend);
        EXPECT_EQ(card->goingText()->text(), c.going);
        EXPECT_EQ(card->descriptionText() != nullptr, c.description);
    }
}

// The line stays visible in both cases, since its text comes from the user name; the callback
// decides whether it can be clicked.
TEST_F(CampusCardsTest, CreatorLineWithoutAnActionIsDisabled)
{
    std::unique_ptr<CampusDirectoryCard> with(event(sampleEvent(), false, false, true));
    with->creatorButton()->click();
    EXPECT_EQ(creatorTaps, 1);
    std::unique_ptr<CampusDirectoryCard> without(event(sampleEvent(), false, false, false));
    EXPECT_FALSE(without->creatorButton()->isEnabled());
}

// Covers the icon that stands in for a picture, both when there is no address and when there is
// one.
TEST_F(CampusCardsTest, PictureStandInIconsBySizeAndShape)
{
    struct Case {
        QString url;
        qreal size;
        bool circular;
        QString icon;
        int iconSize;
    };
    // The shape picks the icon: "campaign" for circular, "event" otherwise. Without an address the
    // icon size follows the picture, 22 at 48 and 43 at 96; with an address it is 40 at both 112
    // and 180.
    for (const Case &c : {Case{"", 48, true, "campaign", 22}, Case{"", 96, true, "campaign", 43},
                          Case{"", 190, false, "event", 54},
                          Case{"https://cdn.example/pic.png", 112, true, "campaign", 40},
                          Case{"https://cdn.example/cover.png", 180, false, "event", 40}}) {
        SCOPED_TRACE(c.url.toStdString() + " " + std::to_string(c.size));
        CampusPicture picture(c.url, c.size, c.circular);
        EXPECT_EQ(picture.iconName(), c.icon);
        EXPECT_EQ(picture.iconSize(), c.iconSize);
        // The photo part exists exactly when an address was given, whether or not anything has
        // been loaded from it.
        EXPECT_EQ(picture.photo() != nullptr, !c.url.isEmpty());
        // A circular picture is fixed in both directions, while for the other shape only the
        // height is checked.
        if (c.circular)
            EXPECT_EQ(picture.size(), QSize(int(c.size), int(c.size)));
        else
            EXPECT_EQ(picture.height(), int(c.size));
    }
}

TEST_F(CampusCardsTest, ScreenshotsLightAndDark)
{
    for (const char *theme : {"light", "dark"}) {
        // The theme is switched before the page and its cards are built, and before the background
        // colour is read from it.
        useCatalogueTheme(QString::fromLatin1(theme));
        QWidget page;
        // A plain QWidget does not paint its palette's window colour by itself as a child or in a
        // grab without this setting, so the page asks for it explicitly.
        page.setAutoFillBackground(true);
        QPalette palette = page.palette();
        palette.setColor(QPalette::Window, QColor::fromRgba(ThemeScope::appTheme().scaffoldBackground));
        page.setPalette(palette);
        auto *column = new QVBoxLayout(&page);
        // Chosen to show many parts at once: 120 unread, pending spills with the manage flag they
        // need, and the pin mark. The layout hands the card to the page, which deletes it at the
        // end of the pass.
        column->addWidget(channel(QJsonObject{{"name", "Robotics Society"}, {"lastMessage", "Meet at six in the lab"},
                                              {"unreadCount", 120}, {"pendingSpillCount", 4}, {"pinned", true}},
                                  true));
        column->addWidget(channel(QJsonObject{{"name", "Campus Secrets"}, {"isPrivate", true}, {"unreadCount", 7}}));
        column->addWidget(event(sampleEvent(), true));
        // Takes up the spare height, so the cards stay at the top instead of being stretched over
        // the 900 pixels.
        column->addStretch(1);
        const QString path = saveScreenshot(&page, QStringLiteral("campus_cards_%1").arg(QLatin1String(theme)), QSize(800, 900));
        // Checks that a screenshot was saved; the picture itself is not compared with anything
        // here.
        EXPECT_FALSE(path.isEmpty());
    }
}

} // namespace
} // namespace nestova::test
