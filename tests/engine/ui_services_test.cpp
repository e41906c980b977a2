/*
 * Exercises the engine's UI services on real widgets: snack bars and modal routes on a navigator,
 * frame callbacks, the window lifecycle, pull to refresh, themes, fonts and styled controls. Tests
 * that depend on time advance the fixture's fake clock by hand, while work that passes through the
 * event loop is awaited with waitUntil or runSync. The drawing tests grab a widget as an image and
 * count the pixels in a theme colour.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QFontInfo>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QHBoxLayout>
#include <QWheelEvent>

#include "engine/app_fonts.h"
#include "engine/app_lifecycle.h"
#include "engine/async/latch.h"
#include "engine/frame_callbacks.h"
#include "engine/navigator.h"
#include "engine/refresh_indicator.h"
#include "engine/snack_bar_host.h"
#include "engine/theme/theme_scope.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

// Gives each test a fresh navigator of 800 × 600 with one page, already shown, because the tests
// look at the visibility and position of the bars. bars() is the host that belongs to this
// navigator.
class SnackBarTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        navigator.resize(800, 600);
        navigator.push(new QLabel(QStringLiteral("home")));
        navigator.show();
    }
    SnackBarHost &bars() { return *navigator.snackBars(); }
    Navigator navigator;
};

TEST_F(SnackBarTest, ShowsOneAtATimeEachForItsDurationOnTheClock)
{
    QStringList seen;
    QObject::connect(&bars(), &SnackBarHost::shown, [&seen](const QString &text) { seen << text; });
    showSnackBar(navigator.topRoute(), SnackBar{QStringLiteral("Saved"), 4000ms});
    showSnackBar(navigator.topRoute(), SnackBar{QStringLiteral("Deleted"), 2000ms});
    EXPECT_EQ(bars().currentText(), QStringLiteral("Saved"));
    EXPECT_EQ(bars().waitingCount(), 1);
    // Counts the bars in the widget tree, so the check does not rest on what the host says about
    // itself.
    const auto frames = navigator.findChildren<QFrame *>();
    EXPECT_EQ(std::count_if(frames.begin(), frames.end(),
                            [](QFrame *f) { return f->property("role").toString() == QLatin1String("snackBar") && f->isVisible(); }),
              1);

    // The bounds are exact: at 3999 ms the first bar is still there, and at 4000 ms the second
    // takes its place. The second bar's 2000 ms count from its own appearance; counted from the
    // request, they would have run out while it waited.
    clock->advance(3999ms);
    EXPECT_EQ(bars().currentText(), QStringLiteral("Saved"));
    clock->advance(1ms);
    EXPECT_EQ(bars().currentText(), QStringLiteral("Deleted"));
    clock->advance(2000ms);
    EXPECT_FALSE(bars().isShowing());
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Saved"), QStringLiteral("Deleted")}));
}

TEST_F(SnackBarTest, TheActionClosesTheBarAndRuns)
{
    int undone = 0;
    bars().show(SnackBar{QStringLiteral("Archived"), 4000ms, QStringLiteral("Undo"), [&undone] { ++undone; }});
    bars().show(SnackBar{QStringLiteral("Next")});
    auto *action = bars().currentWidget()->findChild<QPushButton *>();
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QStringLiteral("Undo"));
    // The click alone must run the callback and bring up the waiting bar, since the clock is not
    // advanced here.
    action->click();
    EXPECT_EQ(undone, 1);
    EXPECT_EQ(bars().currentText(), QStringLiteral("Next"));
    bars().clear();
    EXPECT_FALSE(bars().isShowing());
    // Neither the bar closed by its action nor the one removed by clear may leave a timer on the
    // clock.
    EXPECT_EQ(clock->pendingCount(), 0);
}

// Snack bars sit over the pages and under dialogs and sheets: whatever the order in which they
// appeared and however often the view is laid out again, a press on a bar's place reaches the
// scrim of the modal route above it.
TEST_F(SnackBarTest, BarsStayUnderDialogsAndSheetsAndAboveThePage)
{
    // Asks the navigator which child a press at the bar's centre would reach. The bar itself or
    // one of its descendants, such as its button, counts as the bar. The result is an assertion
    // value, so a failure can name the moment it happened.
    auto barIsOnTopAt = [this](const char *when) {
        QWidget *bar = bars().currentWidget();
        if (!bar || !bar->isVisible())
            return ::testing::AssertionFailure() << when << ": no bar shown";
        const QPoint centre = bar->geometry().center();
        QWidget *hit = navigator.childAt(centre);
        const bool onBar = hit && (hit == bar || bar->isAncestorOf(hit));
        return onBar ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << when << ": the bar is covered";
    };
    bars().show(SnackBar{QStringLiteral("Saved"), 4000ms, QStringLiteral("Undo"), [] {}});
    EXPECT_TRUE(barIsOnTopAt("over the page"));

    // The bar shown during the dialog pass stays up and serves as the older bar of the sheet pass.
    for (const bool sheet : {false, true}) {
        SCOPED_TRACE(sheet ? "sheet" : "dialog");
        auto *content = new QLabel(QStringLiteral("modal"));
        Pending<QVariant> modal(sheet ? navigator.showBottomSheet(content) : navigator.showDialog(content));
        EXPECT_FALSE(barIsOnTopAt("an older bar"));
        navigator.resize(820, 620); // laying the view out again must not lift the older bar
        EXPECT_FALSE(barIsOnTopAt("an older bar after a resize"));
        // Replacing the bar while the route is open tests the other order, in which the bar is
        // newer than the route above it.
        bars().hideCurrent();
        bars().show(SnackBar{QStringLiteral("Deleted"), 4000ms, QStringLiteral("Undo"), [] {}});
        EXPECT_FALSE(barIsOnTopAt("a bar shown over the modal route"));
        navigator.resize(800, 600);
        EXPECT_FALSE(barIsOnTopAt("a newer bar after a resize"));
        navigator.pop();
        EXPECT_TRUE(barIsOnTopAt("once the route closed"));
        // The route has been popped, so its task can finish and get collects the result before the
        // next pass.
        modal.get();
    }
    bars().clear();
}

// Keyboard focus stays inside a modal route: Tab and Backtab cycle through its controls, and the
// page behind it cannot be reached (nor its buttons pressed with Space) until the route closes.
TEST_F(SnackBarTest, TabKeepsTheFocusInsideTheTopModalRoute)
{
    auto *page = new QWidget;
    int pagePresses = 0;
    auto *pageButtons = new QVBoxLayout(page);
    for (const char *label : {"Edit", "Delete"}) {
        auto *button = new QPushButton(QString::fromLatin1(label), page);
        QObject::connect(button, &QPushButton::clicked, [&pagePresses] { ++pagePresses; });
        pageButtons->addWidget(button);
    }
    Pending<QVariant> pushed(navigator.push(page));
    // focusWidget is null while no window of the application is active, and the key presses below
    // are sent to the widget it returns.
    QApplication::setActiveWindow(&navigator);
    // Focus starts on a page button, so the modal route has to take it away for the next check to
    // hold.
    page->findChild<QPushButton *>()->setFocus();

    for (const bool sheet : {false, true}) {
        SCOPED_TRACE(sheet ? "sheet" : "dialog");
        auto *content = new QWidget;
        auto *layout = new QHBoxLayout(content);
        auto *cancel = new QPushButton(QStringLiteral("Cancel"), content);
        auto *ok = new QPushButton(QStringLiteral("OK"), content);
        layout->addWidget(cancel);
        layout->addWidget(ok);
        Pending<QVariant> modal(sheet ? navigator.showBottomSheet(content) : navigator.showDialog(content));
        // isAncestorOf is false for the widget itself, so focus on the content needs a comparison
        // of its own.
        ASSERT_TRUE(content->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == content);

        QList<QWidget *> visited;
        // Three steps forward and three back are more than the two buttons, so the focus has to
        // wrap around in each direction.
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), i < 3 ? Qt::Key_Tab : Qt::Key_Backtab);
            visited << QApplication::focusWidget();
            // Space presses whichever button has the focus, so focus that slipped to the page
            // would show up in pagePresses.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            // Once the route has ended the focus is no longer expected inside it, so further steps
            // would prove nothing.
            if (modal.isDone())
                break;
        }
        for (QWidget *w : visited)
            EXPECT_TRUE(content->isAncestorOf(w)) << (w ? w->metaObject()->className() : "none");
        EXPECT_TRUE(visited.contains(cancel));
        EXPECT_TRUE(visited.contains(ok));
        EXPECT_EQ(pagePresses, 0);

        navigator.pop();
        modal.get();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); // the page is in the chain again
        EXPECT_TRUE(page->isAncestorOf(QApplication::focusWidget()));
    }
}

TEST(FrameCallbacks, RunAfterTheNextFrameAndNotForADeletedContext)
{
    QWidget host;
    auto *child = new QLabel(&host);
    int ran = 0;
    afterNextFrame(&host, [&ran] { ++ran; });
    // The two callbacks add 1 and 10, so the sum tells which of them ran: 1 is the host's alone,
    // 10 the child's alone and 11 both.
    afterNextFrame(child, [&ran] { ran += 10; });
    EXPECT_EQ(ran, 0); // never synchronously
    delete child;
    EXPECT_TRUE(waitUntil([&] { return ran > 0; }));
    // Another round of events gives a callback for the deleted child the chance to run before the
    // exact count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 1);
    runSync(nextFrame());
}

TEST(AppLifecycle, PausesWhileTheWindowIsMinimisedOrHiddenOnly)
{
    auto &lifecycle = AppLifecycle::shared();
    QWidget window;
    QWidget other;
    QList<AppLifecycle::State> changes;
    // The lifecycle object is shared and outlives this test, while the lambda refers to a local
    // list, so the connection is kept and cut at the end.
    auto connection = QObject::connect(&lifecycle, &AppLifecycle::stateChanged,
                                       [&changes](AppLifecycle::State s) { changes << s; });
    window.show();
    lifecycle.watch(&window);
    EXPECT_TRUE(lifecycle.isResumed());

    other.show();
    other.activateWindow(); // focus moving elsewhere is no pause
    QCoreApplication::processEvents();
    EXPECT_TRUE(lifecycle.isResumed());

    window.showMinimized();
    QCoreApplication::processEvents();
    EXPECT_EQ(lifecycle.state(), AppLifecycle::State::Paused);
    window.showNormal();
    QCoreApplication::processEvents();
    EXPECT_TRUE(lifecycle.isResumed());
    window.hide();
    // hide and show deliver their events before they return, so no round of the event loop is
    // needed, unlike for minimising.
    EXPECT_EQ(lifecycle.state(), AppLifecycle::State::Paused);
    window.show();
    EXPECT_TRUE(lifecycle.isResumed());
    // Exactly four changes are expected, which also proves that the focus moving to the other
    // window sent no signal.
    EXPECT_EQ(changes, (QList<AppLifecycle::State>{AppLifecycle::State::Paused, AppLifecycle::State::Resumed,
                                                   AppLifecycle::State::Paused, AppLifecycle::State::Resumed}));
    // The watched window is a local variable, so the shared object must let go of it before the
    // test returns.
    lifecycle.watch(nullptr);
    QObject::disconnect(connection);
}

// A list to pull past its edge; the fake clock tells a long turn of the wheel from two pulls.
class RefreshIndicatorTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // Fifty rows are far more than fit into a height of 200, so the list has a real range to
        // scroll and two distinct edges.
        for (int i = 0; i < 50; ++i)
            list.addItem(QStringLiteral("row %1").arg(i));
        list.resize(300, 200);
        list.show();
    }
    // Turns the wheel by `dy`, `ms` after the turn before.
    void wheel(int dy, int ms = 0)
    {
        // The clock moves before the event is sent, so ms is the gap between the previous turn and
        // this one; 0 puts both at the same instant.
        clock->advance(std::chrono::milliseconds(ms));
        const QPointF pos(50, 50);
        // One notch of a common wheel is 120, and a positive value scrolls up. The event goes
        // straight to the viewport and has been handled when sendEvent returns.
        QWheelEvent event(pos, list.viewport()->mapToGlobal(pos), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(list.viewport(), &event);
    }
    QListWidget list;
};

TEST_F(RefreshIndicatorTest, PullingPastTheTopRefreshesOnceAtATime)
{
    int runs = 0;
    // The latch holds the refresh open until the test sets it, so what happens during a refresh
    // can be checked. The callback shares ownership, which keeps the latch alive for as long as
    // the callback needs it.
    auto release = std::make_shared<Latch>();
    RefreshIndicator indicator(&list, [&runs, release]() -> QCoro::Task<> {
        ++runs;
        co_await waitFor(*release);
    });
    wheel(120);
    EXPECT_EQ(runs, 0); // one notch is not yet a pull
    // The second notch brings the pull to 240, which is enough to start a refresh.
    wheel(120);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(indicator.isRefreshing());
    wheel(240);
    Pending<void> again(indicator.refresh()); // a refresh while one runs does not start another
    EXPECT_TRUE(again.isDone());
    EXPECT_EQ(runs, 1);
    release->set();
    EXPECT_TRUE(waitUntil([&] { return !indicator.isRefreshing(); }));

    // Away from the top, scrolling up only scrolls.
    list.verticalScrollBar()->setValue(10);
    // This is twice the length that started a refresh above, but the list can still move up from
    // 10, so the turn is no pull.
    wheel(480);
    EXPECT_EQ(runs, 1);
}

TEST_F(RefreshIndicatorTest, ABottomEdgeListRefreshesWhenPulledPastItsEnd)
{
    int runs = 0;
    RefreshIndicator indicator(&list, [&runs]() -> QCoro::Task<> {
        ++runs;
        co_return;
    });
    indicator.setPullEdge(RefreshIndicator::Edge::bottom);
    // At the top, pulling either way does nothing.
    wheel(480);
    // Downwards is the pulling direction for this edge, but here the list still has rows below and
    // simply scrolls.
    wheel(-120);
    EXPECT_EQ(runs, 0);
    list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum());
    wheel(480);
    EXPECT_EQ(runs, 0) << "scrolling up at the end only scrolls";
    // The upward turn has moved the list away from its end, so it is put back before the pull
    // begins.
    list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum());
    wheel(-120);
    EXPECT_EQ(runs, 0);
    // As at the top edge, one notch is too little and the second completes the pull, now with the
    // sign reversed.
    wheel(-120);
    EXPECT_TRUE(waitUntil([&] { return runs == 1 && !indicator.isRefreshing(); }));
}

TEST_F(RefreshIndicatorTest, ALongTurnPastTheTopRefreshesOnceAndTheNextPullAfterARestOrALeave)
{
    int runs = 0;
    RefreshIndicator indicator(&list, [&runs]() -> QCoro::Task<> {
        ++runs;
        co_return;
    });
    // The notches add up to 4800, twenty times the length of a pull. The callback returns at once,
    // so a refresh still in progress is not what holds back the others; the gaps of 20 ms make all
    // of it one turn.
    for (int i = 0; i < 40; ++i)
        wheel(120, 20);
    EXPECT_TRUE(waitUntil([&] { return !indicator.isRefreshing(); }));
    EXPECT_EQ(runs, 1) << "forty notches in one turn are one pull";

    // A gap of exactly kGestureGapMs already counts as a rest. This notch starts a new pull at
    // 120, and the next one brings it to 240.
    wheel(120, RefreshIndicator::kGestureGapMs);
    EXPECT_EQ(runs, 1) << "after a rest, a new pull needs its full length";
    wheel(120, 20);
    EXPECT_TRUE(waitUntil([&] { return runs == 2 && !indicator.isRefreshing(); }));

    // Scrolling down and back up within the same turn is a new pull too.
    wheel(-120, 20);
    // The list returns to the top without the wheel. The gaps stay at 20 ms, so it is leaving the
    // edge, not a rest, that allows the third refresh.
    list.verticalScrollBar()->setValue(0);
    wheel(120, 20);
    wheel(120, 20);
    EXPECT_TRUE(waitUntil([&] { return runs == 3 && !indicator.isRefreshing(); }));
}

TEST(ThemeScope, ReadersTakeTheNearestAncestorsThemeElseTheAppTheme)
{
    const MaterialTheme app = MaterialTheme::fromSeed(0xFF0EA5E9, Brightness::Light);
    const MaterialTheme dark = MaterialTheme::fromSeed(0xFFDC2626, Brightness::Dark);
    ThemeScope::setAppTheme(app);
    QWidget root;
    auto *section = new QWidget(&root);
    auto *leaf = new QLabel(section);
    EXPECT_EQ(ThemeScope::of(leaf), app);

    // The theme reaches the label through its parent, while the root lies above the section and
    // keeps the app theme.
    ThemeScope::put(section, dark);
    EXPECT_EQ(ThemeScope::of(leaf), dark);
    EXPECT_EQ(ThemeScope::of(&root), app);

    ThemeScope::clear(section);
    EXPECT_EQ(ThemeScope::of(leaf), app);
}

TEST(MaterialTheme, InterpolationBlendsColoursAndKeepsMarkers)
{
    MaterialTheme a = MaterialTheme::fromSeed(0xFF4F3E94, Brightness::Light);
    MaterialTheme b = MaterialTheme::fromSeed(0xFFB6A5F1, Brightness::Dark);
    a.extensions.insert(QStringLiteral("Marker"));
    b.extensions.insert(QStringLiteral("Marker"));
    // The marker is in both themes, so it must survive at the two ends as well as in between.
    for (double t : {0.0, 0.25, 0.5, 1.0})
        EXPECT_TRUE(MaterialTheme::lerp(a, b, t).hasExtension(QStringLiteral("Marker"))) << t;
    EXPECT_EQ(MaterialTheme::lerp(a, b, 0.5).scaffoldBackground, lerpColor(a.scaffoldBackground, b.scaffoldBackground, 0.5));
    // Each channel, alpha included, is blended on its own and rounded. Alpha goes from 255 to 179:
    // 255 - 0.3 × 76 = 232.2, so 0xE8. Red goes from 51 to 255: 51 + 0.3 × 204 = 112.2, so 0x70.
    EXPECT_EQ(lerpColor(0xFF334155, 0xB3FFFFFF, 0.3), 0xE8707A88u);
}

TEST(AppFonts, LoadTextEmojiAndIconFontsFromTheirFiles)
{
    EXPECT_TRUE(AppFonts::load().isEmpty());
    EXPECT_EQ(AppFonts::textFamily(), QStringLiteral("Roboto"));
    EXPECT_EQ(QApplication::font().family(), QStringLiteral("Roboto"));
    EXPECT_EQ(AppFonts::iconGlyph(QStringLiteral("home")), QString(QChar(0xE88A)));
    // A style suffix after an underscore or a comma gives the same glyph as the plain name.
    EXPECT_EQ(AppFonts::iconGlyph(QStringLiteral("light_mode_outlined")), AppFonts::iconGlyph(QStringLiteral("light_mode")));
    EXPECT_EQ(AppFonts::iconGlyph(QStringLiteral("contrast, rounded")), AppFonts::iconGlyph(QStringLiteral("contrast")));
    EXPECT_EQ(AppFonts::iconGlyph(QStringLiteral("error_outline")).size(), 1);
    // An unknown name gives an empty string, so a caller can tell that there is no such icon.
    EXPECT_TRUE(AppFonts::iconGlyph(QStringLiteral("no_such_icon")).isEmpty());
    // QFontInfo reports the font actually used, whereas QFont would only repeat the family asked
    // for and hide a substitution.
    const QFontInfo icons(AppFonts::iconFont(24));
    EXPECT_EQ(icons.family(), AppFonts::iconFamily());
}

// Users write in every script: text in Chinese, Japanese and Devanagari is drawn with real glyphs
// from some installed font, never with the empty box of a missing glyph.
TEST(AppFonts, EveryScriptUsersWriteInHasGlyphs)
{
    AppFonts::load();
    for (const char *sample : {"你好，世界", "こんにちは、カタカナ", "नमस्ते दुनिया", "Hello 👋 world", "Ελληνικά Кириллица"}) {
        const QString text = QString::fromUtf8(sample);
        QTextLayout layout(text, QApplication::font());
        // Glyph runs exist only after the text has been laid out, and lines may be created only
        // between beginLayout and endLayout.
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        int glyphs = 0;
        for (const QGlyphRun &run : layout.glyphRuns()) {
            // Index 0 is the glyph a font draws for a missing character. A run has a single font,
            // so the message can name the one at fault.
            for (const quint32 index : run.glyphIndexes()) {
                ++glyphs;
                EXPECT_NE(index, 0u) << sample << " drawn with a missing glyph from " << run.rawFont().familyName().toStdString();
            }
        }
        // Without this check, a layout that produced no glyphs would pass, since the loops above
        // would have nothing to test.
        EXPECT_GT(glyphs, 0) << sample;
    }
}

// A drop-down field shows its arrow, in the field's secondary colour, at its right end.
TEST(ThemeStyle, DropDownFieldsShowAnArrow)
{
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        const MaterialTheme theme = MaterialTheme::fromSeed(0xFF6750A4, brightness);
        QWidget host;
        // The theme is put on the parent, so the field has to find it through its ancestors.
        ThemeScope::put(&host, theme);
        auto *combo = new QComboBox(&host);
        combo->addItems({QStringLiteral("This week"), QStringLiteral("Next week")});
        combo->setGeometry(0, 0, 240, 48);
        host.resize(240, 48);
        host.show();
        const QImage shot = combo->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb arrow = theme.scheme.onSurfaceVariant;
        int arrowPixels = 0;
        QRect box;
        for (int y = 0; y < shot.height() - 3; ++y) { // above the underline, drawn in the same colour
            for (int x = 0; x < shot.width(); ++x) {
                // The mask drops the alpha byte, so only red, green and blue are compared.
                if ((shot.pixel(x, y) & 0xFFFFFFu) == (arrow & 0xFFFFFFu)) {
                    ++arrowPixels;
                    // Starting from an empty rectangle, the union grows to the smallest box around
                    // the matching pixels.
                    box |= QRect(x, y, 1, 1);
                }
            }
        }
        EXPECT_GE(arrowPixels, 12) << int(brightness);
        // In a field 240 wide, the arrow has to start at 208 or further right.
        EXPECT_GE(box.left(), shot.width() - 32) << int(brightness); // in the drop-down area
        EXPECT_NEAR(box.center().y(), shot.height() / 2, 2) << int(brightness);
        // A triangle pointing down: each row of it is narrower than the one above.
        const auto rowWidth = [&](int y) {
            int n = 0;
            for (int x = box.left(); x <= box.right(); ++x)
                n += (shot.pixel(x, y) & 0xFFFFFFu) == (arrow & 0xFFFFFFu);
            return n;
        };
        EXPECT_GT(box.width(), box.height()) << int(brightness);
        // The top row must be at least three pixels wider than the bottom row, so a plain bar or a
        // triangle pointing up fails.
        EXPECT_GT(rowWidth(box.top()), rowWidth(box.bottom()) + 2) << int(brightness);
    }
}

// Check boxes show their box on light and dark surfaces alike: an outline in the secondary text
// colour when clear; filled with the primary colour and ticked in the colour on it when checked.
TEST(ThemeStyle, CheckBoxesShowTheirBoxAndTick)
{
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        const MaterialTheme theme = MaterialTheme::fromSeed(0xFF6750A4, brightness);
        QWidget host;
        ThemeScope::put(&host, theme);
        auto *box = new QCheckBox(QStringLiteral("Remember me"), &host);
        box->setGeometry(0, 0, 200, 32);
        host.resize(200, 32);
        host.show();
        // The box is grabbed anew on each call, so the same function measures it before and after
        // it is checked.
        const auto count = [&](QRgb colour) {
            const QImage shot = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
            int n = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < 24; ++x) // the indicator, left of the text
                    n += (shot.pixel(x, y) & 0xFFFFFFu) == (colour & 0xFFFFFFu);
            return n;
        };
        const int outline = count(theme.scheme.onSurfaceVariant);
        // The limit stands for four sides of 14 pixels, 56 in all.
        EXPECT_GE(outline, 4 * 14) << "the clear box's border, " << int(brightness);
        // No primary colour may show while the box is clear, so the pixels counted below can only
        // come from checking it.
        EXPECT_EQ(count(theme.scheme.primary), 0) << int(brightness);

        box->setChecked(true);
        EXPECT_GE(count(theme.scheme.primary), 60) << "the filled box, " << int(brightness);
        EXPECT_GE(count(theme.scheme.onPrimary), 6) << "the tick, " << int(brightness);
    }
}

} // namespace
} // namespace nestova::test
