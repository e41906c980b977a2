/*
 * Checks the emoji reaction picker from its parts up to the open sheet: the size rules, the
 * catalogue parser and its search, the stored recents, the sheet a caller waits on, and the glyph
 * renderer behind the grid. The rules and the parser are called directly with small tables. The
 * sheet tests then drive real widgets, whose expected sizes follow from those same rules and whose
 * emoji come from the system's list. A pick ends by resolving its pending result, and a chosen
 * emoji must also turn up in the recents, which live in the preferences.
 */
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include "app/screens/chat/emoji_catalogue.h"
#include "app/screens/chat/emoji_glyphs.h"
#include "app/screens/chat/reaction_picker.h"
#include "engine/navigator.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

// A few lines in the file's own shape: two groups, a component group, tones, and entries that
// are not fully qualified.
const QByteArray kSample = R"(# group: Smileys & Emotion
# subgroup: face-smiling
1F600                                                  ; fully-qualified     # 😀 E1.0 grinning face
263A FE0F                                              ; fully-qualified     # ☺️ E0.6 smiling face
263A                                                   ; unqualified         # ☺ E0.6 smiling face
# group: People & Body
1F44B                                                  ; fully-qualified     # 👋 E0.6 waving hand
1F44B 1F3FB                                            ; fully-qualified     # 👋🏻 E1.0 waving hand: light skin tone
1F44B 1F3FF                                            ; fully-qualified     # 👋🏿 E1.0 waving hand: dark skin tone
1F9D1 1F3FB 200D 1F91D 200D 1F9D1 1F3FF                ; fully-qualified     # 🧑🏻‍🤝‍🧑🏿 E12.1 people holding hands: light skin tone, dark skin tone
# group: Component
1F3FB                                                  ; component           # 🏻 E1.0 light skin tone
# group: Flags
1F3C1                                                  ; fully-qualified     # 🏁 E0.6 chequered flag
)";

class ReactionPickerTest : public AppTest {};

TEST_F(ReactionPickerTest, SheetHeightAndColumnsFollowTheWindow)
{
    // The rows fit 65% of the height the keyboard leaves, held between 180 and 420. A 900 window
    // with a 400 keyboard leaves 500, which gives 325; a 300 window under a 500 keyboard leaves
    // less than nothing and still gets 180.
    struct Height {
        int window, keyboard, sheet;
    } const heights[] = {{250, 0, 180}, {400, 0, 260}, {1000, 0, 420}, {900, 400, 325}, {300, 500, 180}};
    for (const Height &h : heights)
        EXPECT_EQ(reactionPickerHeight(h.window, h.keyboard), h.sheet) << h.window << " " << h.keyboard;
    // The rows fit one column per whole 48 px, held between 5 and 10. 287 / 48 is 5.98 and gives
    // 5, 288 gives exactly 6, and 479 and 480 sit on the two sides of the last step.
    struct Columns {
        int width, columns;
    } const columns[] = {{200, 5}, {287, 5}, {288, 6}, {479, 9}, {480, 10}, {1000, 10}};
    for (const Columns &c : columns)
        EXPECT_EQ(reactionPickerColumns(c.width), c.columns) << c.width;
}

TEST_F(ReactionPickerTest, TheCatalogueSortsGroupsIntoCategoriesWithNamesAndSkinTones)
{
    const EmojiCatalogue catalogue = EmojiCatalogue::parse(kSample);
    using C = EmojiCatalogue::Category;
    // Nine sample entries come down to four. The unqualified 263A and the component are dropped,
    // the two toned hands are folded into the plain one, and the pair with two different tones
    // gets no entry of its own.
    QStringList texts;
    for (const auto &e : catalogue.all())
        texts << e.text;
    EXPECT_EQ(texts, (QStringList{QString::fromUtf8("😀"), QString::fromUtf8("☺️"), QString::fromUtf8("👋"),
                                  QString::fromUtf8("🏁")}));
    EXPECT_EQ(catalogue.inCategory(C::smileys).size(), 3) << "people and body go with the smileys";
    EXPECT_EQ(catalogue.inCategory(C::flags).size(), 1);
    EXPECT_EQ(catalogue.all().at(2).name, "waving hand");
    EXPECT_EQ(catalogue.all().at(2).skinTones, (QStringList{QString::fromUtf8("👋🏻"), QString::fromUtf8("👋🏿")}));
    EXPECT_TRUE(catalogue.all().at(0).skinTones.isEmpty());

    // A blank query finds nothing rather than everything. Case is ignored, and words may come in
    // any order and be cut short, as "face grin" finds "grinning face". "tone" finds nothing
    // because toned variants are not entries with names of their own.
    struct Search {
        const char *query;
        int found;
    } const searches[] = {{"", 0}, {"  ", 0}, {"FACE", 2}, {"smiling face", 1}, {"face grin", 1}, {"hand", 1}, {"tone", 0}};
    for (const Search &s : searches)
        EXPECT_EQ(catalogue.search(s.query).size(), s.found) << s.query;

    // The system's file holds every category, the search finds by name, and hands have tones.
    const EmojiCatalogue &system = EmojiCatalogue::system();
    ASSERT_GT(system.all().size(), 1000);
    for (int c = 0; c < EmojiCatalogue::kCategoryCount; ++c)
        EXPECT_FALSE(system.inCategory(C(c)).isEmpty()) << c;
    const auto grinning = system.search("grinning face");
    ASSERT_FALSE(grinning.isEmpty());
    EXPECT_EQ(grinning.first()->text, QString::fromUtf8("😀"));
    const auto thumbs = system.search("thumbs up");
    // Exactly one result shows that the toned thumbs are folded into the plain one here too; they
    // are counted as its five skin tones.
    ASSERT_EQ(thumbs.size(), 1);
    EXPECT_EQ(thumbs.first()->skinTones.size(), 5);
}

TEST_F(ReactionPickerTest, RecentsAreNewestFirstOnceEachAndCappedAt28)
{
    EXPECT_TRUE(EmojiRecents::read().isEmpty());
    // Adds 30 different characters, two more than fit. The first two, for i = 0 and 1, fall off
    // the end, so the list runs from i = 29 down to i = 2.
    for (int i = 0; i < 30; ++i)
        EmojiRecents::add(QString(QChar(0x41 + i)));
    QStringList recents = EmojiRecents::read();
    ASSERT_EQ(recents.size(), EmojiRecents::kMax);
    EXPECT_EQ(recents.first(), QString(QChar(0x41 + 29)));
    EXPECT_EQ(recents.last(), QString(QChar(0x41 + 2)));
    // Adds one that is already in the list: it must move to the front, leaving neither a second
    // copy nor a shorter list.
    EmojiRecents::add(QString(QChar(0x41 + 10)));
    recents = EmojiRecents::read();
    EXPECT_EQ(recents.size(), EmojiRecents::kMax);
    EXPECT_EQ(recents.first(), QString(QChar(0x41 + 10)));
    EXPECT_EQ(recents.count(QString(QChar(0x41 + 10))), 1);
    EXPECT_TRUE(prefs->contains(EmojiRecents::kKey)) << "kept in the preferences";
}

TEST_F(ReactionPickerTest, TheSheetReturnsTheChosenEmojiOrNothing)
{
    useCatalogueTheme("light");
    Navigator navigator;
    navigator.resize(420, 700);
    auto *page = new QWidget;
    Pending<QVariant> first(navigator.push(page, "page"));
    navigator.show();

    // Closing returns nothing; the recents tab is empty at first.
    Pending<std::optional<QString>> closed(pickReactionEmoji(page));
    // The sheet is not expected to be up as soon as the call returns, so the test polls for it
    // before casting.
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ReactionPickerSheet *>(navigator.topRoute()) != nullptr; }));
    auto *sheet = qobject_cast<ReactionPickerSheet *>(navigator.topRoute());
    // 65% of 700 would be 455, so the upper limit of 420 applies.
    EXPECT_EQ(sheet->sheetHeight(), 420);
    EXPECT_NEAR(sheet->height(), 420, 40) << "the sheet takes the height it asks for";
    EXPECT_EQ(sheet->grid()->columns(), 8) << "420 px wide";
    EXPECT_EQ(sheet->tabs()->count(), 9);
    EXPECT_EQ(sheet->tabs()->currentIndex(), 1) << "opens on the smileys";
    EXPECT_EQ(sheet->searchField()->placeholderText(), "Search emojis");
    EXPECT_EQ(sheet->closeButton()->toolTip(), "Close emoji picker");
    EXPECT_FALSE(saveScreenshot(&navigator, "reaction_picker_light", QSize(420, 700)).isEmpty());
    // Tab 0 holds the recents, which are still empty here, so the label takes the place of the
    // grid's cells.
    sheet->tabs()->setCurrentIndex(0);
    EXPECT_EQ(sheet->grid()->count(), 0);
    EXPECT_TRUE(sheet->emptyLabel()->isVisibleTo(sheet));
    EXPECT_EQ(sheet->emptyLabel()->text(), "No Recents");
    sheet->closeButton()->click();
    EXPECT_EQ(closed.get(), std::nullopt);

    // Searching and choosing returns the emoji and puts it among the recents.
    Pending<std::optional<QString>> picked(pickReactionEmoji(page));
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ReactionPickerSheet *>(navigator.topRoute()) != nullptr; }));
    // The first sheet has been closed, so the pointer must be fetched again for the second pick.
    sheet = qobject_cast<ReactionPickerSheet *>(navigator.topRoute());
    QTest::keyClicks(sheet->searchField(), "rocket");
    ASSERT_GE(sheet->grid()->count(), 1);
    EXPECT_EQ(sheet->grid()->textAt(0), QString::fromUtf8("🚀"));
    EXPECT_FALSE(saveScreenshot(&navigator, "reaction_picker_search_light", QSize(420, 700)).isEmpty());
    // The click goes to the grid itself, at the centre of the first cell in the grid's own
    // coordinates.
    QTest::mouseClick(sheet->grid(), Qt::LeftButton, {}, sheet->grid()->cellRect(0).center());
    EXPECT_EQ(picked.get(), QString::fromUtf8("🚀"));
    // One entry alone also shows that the cancelled pick before it stored nothing.
    EXPECT_EQ(EmojiRecents::read(), QStringList{QString::fromUtf8("🚀")});
}

TEST_F(ReactionPickerTest, GlyphsAreDrawnOnWorkersKeptAndRenderedAheadForTheWholeCatalogue)
{
    useCatalogueTheme("light");
    const EmojiCatalogue &catalogue = EmojiCatalogue::system();
    ASSERT_GT(catalogue.all().size(), 1000) << "the system's emoji list";
    // Built without a navigator: the two numbers stand in for the window's width and height.
    ReactionPickerSheet sheet(catalogue, 420, 700);
    sheet.resize(420, sheet.sheetHeight());
    sheet.show();
    EmojiGlyphs &glyphs = EmojiGlyphs::shared();
    EXPECT_TRUE(glyphs.isPrefetching()) << "the catalogue is rendered ahead from the opening on";

    // A search shows emoji that may not be rendered yet: the frame draws them all at once.
    sheet.setSearchText("rocket");
    ASSERT_GE(sheet.grid()->count(), 1);
    const QImage frame = sheet.grid()->grab().toImage();
    const QRect cell = sheet.grid()->cellRect(0);
    // A pixel just inside the cell's corner serves as the background colour. Pixels that differ
    // from it are counted as drawn, so the test needs the glyph to leave that corner free.
    const QColor surface = frame.pixelColor(cell.topLeft() + QPoint(1, 1));
    int drawn = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            drawn += frame.pixelColor(x, y) != surface;
    // A tenth of the cell is enough to tell a glyph from stray pixels: a 50 by 50 cell would need
    // more than 250.
    EXPECT_GT(drawn, cell.width() * cell.height() / 10) << "the rocket is drawn in its cell in the first frame";
    const QFont font = sheet.grid()->emojiFont();
    EXPECT_TRUE(glyphs.contains(QString::fromUtf8("🚀"), font, sheet.grid()->devicePixelRatioF()));

    // The background renderer gets through the whole catalogue, in the grid's font and ratio.
    ASSERT_TRUE(waitUntil([&] { return !glyphs.isPrefetching(); }, std::chrono::seconds(60)));
    // Samples the first, middle and last entries, so a renderer that stopped early would miss at
    // least the last.
    for (const EmojiCatalogue::Emoji *emoji : {&catalogue.all().first(), &catalogue.all()[catalogue.all().size() / 2],
                                              &catalogue.all().last()})
        EXPECT_TRUE(glyphs.contains(emoji->text, font, sheet.grid()->devicePixelRatioF())) << emoji->name.toStdString();
    // The rocket was drawn on a worker of the frame: it is the glyph this thread draws.
    const qreal ratio = sheet.grid()->devicePixelRatioF();
    // QImage treats images of different formats as unequal, so the pixmap's image is brought to
    // one fixed format before the comparison.
    const QImage fromWorker = glyphs.draw({QString::fromUtf8("🚀")}, font, ratio).first().toImage().convertToFormat(
        QImage::Format_ARGB32_Premultiplied);
    const QImage onThisThread = EmojiGlyphs::render(QString::fromUtf8("🚀"), font, ratio);
    EXPECT_EQ(fromWorker, onThisThread);
}

} // namespace
} // namespace nestova::test
