/*
 * Builds a sample page of stays and renders it, with its sheet, error dialogs and snack bar, then
 * checks the result by sampling pixels of saved pictures and by comparing widget rectangles. The
 * free functions make the content and buildPage puts it on a Navigator; a screenshot call then
 * gives the page a size and lays it out before anything is measured. Expected colours come from
 * the theme in force, so a theme has to be chosen before the page is built: icons and tiles are
 * painted in its colours at that moment.
 */
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/config/polish_campus_theme.h"
#include "app/services/data/theme_service.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/app_sheet.h"
#include "app/widgets/form_field.h"
#include "app/widgets/form_state.h"
#include "app/widgets/show_app_error.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

// The style name travels as a dynamic property and is set before the label is first shown, so a
// style sheet rule that selects on textStyle matches at the first polish.
QLabel *text(const QString &content, const char *style, QWidget *parent)
{
    auto *label = new QLabel(content, parent);
    label->setProperty("textStyle", style);
    return label;
}

// QColor::fromRgba keeps the alpha of `color`, which the plain QColor(QRgb) constructor would
// drop. The icon is asked for and rasterised at the same `size`, so the glyph is not scaled
// afterwards.
QLabel *iconLabel(const QString &name, QRgb color, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(AppFonts::icon(name, QColor::fromRgba(color), size).pixmap(size, size));
    return label;
}

// A list of stays as cards, as the screens built on this layer will show them.
QWidget *staysList(QWidget *context)
{
    // Plain char pointers into string literals. The places hold non-ASCII characters such as the
    // middle dot, so the three shown texts go through fromUtf8; icon names are pure ASCII and can
    // be read as Latin-1.
    struct Stay {
        const char *title, *place, *price, *icon;
    };
    const Stay stays[] = {
        {"Sunrise Court, room 4", "Hatfield · 6 min walk to campus", "R 4 200 / month", "apartment"},
        {"Oak Lane shared house", "Brooklyn · 2 of 5 places left", "R 3 650 / month", "house"},
        {"The Loft on Burnett", "Hatfield · furnished, Wi-Fi", "R 5 100 / month", "cottage"},
        {"Jacaranda Residence", "Arcadia · bus to campus", "R 3 900 / month", "holiday_village"},
        {"Park Street studio", "Sunnyside · single room", "R 4 450 / month", "meeting_room"},
    };
    // Read once from `context`. The tile style and the pixmaps below keep these colours, so a list
    // built under one theme has to be built again to be right under another.
    const MaterialTheme theme = ThemeScope::of(context);
    const CampusPalette palette = CampusPalette::fromTheme(theme);
    auto *area = new QScrollArea;
    area->setWidgetResizable(true);
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    // The deep bottom margin lets the last card scroll clear of a floating button: of the 96 px, a
    // 56 px button leaves 40 px for its own distance from the edge.
    layout->setContentsMargins(24, 20, 24, 96);
    layout->setSpacing(12);
    layout->addWidget(text(QStringLiteral("Near your campus"), "headline", content));
    layout->addWidget(text(QStringLiteral("Verified stays within 2 km, sorted by distance."), "muted", content));
    layout->addSpacing(4);
    for (const Stay &stay : stays) {
        auto *card = new QFrame(content);
        card->setProperty("role", "card");
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(16, 14, 16, 14);
        row->setSpacing(16);
        auto *tile = new QLabel(card);
        tile->setFixedSize(48, 48);
        tile->setAlignment(Qt::AlignCenter);
        tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 14px;").arg(ThemeStyle::css(palette.selected())));
        tile->setPixmap(AppFonts::icon(QLatin1String(stay.icon), QColor::fromRgba(theme.scheme.onPrimaryContainer), 26).pixmap(26, 26));
        row->addWidget(tile);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(text(QString::fromUtf8(stay.title), "subtitle", card));
        texts->addWidget(text(QString::fromUtf8(stay.place), "caption", card));
        // Stretch 1 hands the spare width to the texts, which keeps the price and the chevron at
        // the right edge of the card.
        row->addLayout(texts, 1);
        row->addWidget(text(QString::fromUtf8(stay.price), "subtitle", card));
        row->addWidget(iconLabel(QStringLiteral("chevron_right"), palette.muted(), 22, card));
        layout->addWidget(card);
    }
    // The scroll area stretches its content to the viewport; this spacer takes the extra height,
    // so a tall window does not pull the cards apart.
    layout->addStretch(1);
    // QScrollArea takes ownership here and needs the content's layout to be in place already,
    // which is why this comes last.
    area->setWidget(content);
    return area;
}

// The form of a bottom sheet.
QWidget *filterSheet(FormState *form)
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 4, 24, 24);
    layout->setSpacing(14);
    layout->addWidget(text(QStringLiteral("Request a viewing"), "title", content));
    layout->addWidget(text(QStringLiteral("The provider answers within a day. 🙂"), "muted", content));
    auto *when = new QComboBox(content);
    when->addItems({QStringLiteral("This week"), QStringLiteral("Next week")});
    // std::nullopt is the answer for a valid value, so this field has no way to show an error.
    layout->addWidget(new FormField(form, QStringLiteral("When"), when, [](const QString &) { return std::nullopt; }, content));
    auto *phone = new QLineEdit(content);
    phone->setPlaceholderText(QStringLiteral("Phone number"));
    // The return type is spelled out because the two returns have different types, QString and
    // nullopt, and could not be deduced.
    auto *phoneField = new FormField(form, QStringLiteral("Phone number"), phone, [](const QString &v) -> std::optional<QString> {
        if (v.isEmpty())
            return QStringLiteral("Enter a phone number so the provider can reach you.");
        return std::nullopt;
    }, content);
    layout->addWidget(phoneField);
    // Validated while the field is still empty, so the first branch of the validator runs and the
    // sheet is pictured with its error text.
    phoneField->validate();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), content);
    cancel->setProperty("variant", "text");
    auto *send = new QPushButton(QStringLiteral("Send request"), content);
    buttons->addWidget(cancel);
    buttons->addWidget(send);
    layout->addLayout(buttons);
    return new AppSheet(content);
}

// Tests here replace the application's theme through static calls, so the change would outlast the
// test that made it; the fixture sets a fixed seed theme again after each one.
class AppScaffoldTest : public AppTest {
protected:
    void TearDown() override
    {
        ThemeScope::setAppTheme(MaterialTheme::fromSeed(0xFF6750A4, Brightness::Light));
        AppTest::TearDown();
    }

    // Pushes the scaffold first and fills it afterwards, so the theme lookups made from it for the
    // list and the button icon start from a page that has already been handed to the navigator.
    AppScaffold *buildPage(Navigator &navigator)
    {
        auto *scaffold = new AppScaffold;
        navigator.push(scaffold);
        auto *bar = new AppBar(QStringLiteral("Campus stays"));
        bar->addAction(QStringLiteral("search"), QStringLiteral("Search stays"), nullptr);
        bar->addAction(QStringLiteral("notifications_none"), QStringLiteral("Activity"), nullptr);
        scaffold->setAppBar(bar);
        scaffold->setBody(staysList(scaffold));
        auto *fab = new QPushButton(scaffold);
        fab->setProperty("variant", "fab");
        // onPrimaryContainer is also the ink that the glyph size test searches for with inkBox;
        // another colour here has to be changed there too.
        fab->setIcon(AppFonts::icon(QStringLiteral("add"), QColor::fromRgba(ThemeScope::of(scaffold).scheme.onPrimaryContainer), 24));
        fab->setToolTip(QStringLiteral("New listing"));
        scaffold->setFloatingActionButton(fab);
        return scaffold;
    }
};

// Takes one page per theme through three states: plain, under a sheet and under error dialogs. A
// missing picture ends the test at once, since the pixel checks after it would read an empty
// image.
TEST_F(AppScaffoldTest, ScreenshotsUnderFourCatalogueThemes)
{
    for (const char *id : {"light", "dark", "ocean", "sepia_reading"}) {
        useCatalogueTheme(QString::fromLatin1(id));
        const MaterialTheme theme = ThemeScope::appTheme();
        Navigator navigator;
        AppScaffold *page = buildPage(navigator);
        const QString pagePath = saveScreenshot(&navigator, QStringLiteral("app_scaffold-%1").arg(QLatin1String(id)));
        ASSERT_FALSE(pagePath.isEmpty());
        // At x = 4 the sample lies inside the 24 px left margin of the list, so no text or card
        // can be hit. Row 4 falls in the app bar and row 100 in the page below it.
        const QImage shot(pagePath);
        // The frame is drawn in the theme's colours, not in default grey.
        EXPECT_EQ(shot.pixel(4, 100), theme.scaffoldBackground) << id;
        EXPECT_EQ(shot.pixel(4, 4), theme.appBar.background) << id;
        // QRect::bottom() is the last row inside the rectangle, so the body has to start one below
        // it: a bar in rows 0 to 55 puts the body's top at 56.
        EXPECT_EQ(page->body()->geometry().top(), page->appBar()->geometry().bottom() + 1);
        EXPECT_EQ(page->floatingActionButton()->size(), QSize(56, 56));

        FormState form;
        // Dialogs and sheets are drawn in their surface colours (seen in the margin of each).
        const auto surfaceColourAt = [&navigator](const QString &path) {
            const QWidget *frame = navigator.topRoute()->parentWidget();
            return QImage(path).pixel(frame->geometry().left() + 12, frame->geometry().center().y());
        };
        Pending<QVariant> sheet(navigator.showBottomSheet(filterSheet(&form)));
        const QString sheetPath = saveScreenshot(&navigator, QStringLiteral("app_scaffold-%1-sheet").arg(QLatin1String(id)));
        ASSERT_FALSE(sheetPath.isEmpty());
        EXPECT_EQ(surfaceColourAt(sheetPath), theme.bottomSheet.background) << id;
        navigator.pop();

        Pending<void> error(showAppError(page->body(), QStringLiteral("Nestova is temporarily unavailable. Please try again shortly.")));
        const QString errorPath = saveScreenshot(&navigator, QStringLiteral("app_error-%1").arg(QLatin1String(id)), QSize(900, 600));
        ASSERT_FALSE(errorPath.isEmpty());
        EXPECT_EQ(surfaceColourAt(errorPath), theme.dialog.background) << id;
        navigator.pop();
        // The result arrives because pop has closed the dialog. Asked for before the pop, it would
        // wait for a close that nothing here brings about.
        error.get();

        // Twelve long lines in a 500 x 400 window make a message with little room to spare. This
        // case checks that a picture can be saved; there is no colour sample.
        QStringList lines;
        for (int i = 1; i <= 12; ++i)
            lines << QStringLiteral("Photo %1 could not be uploaded: the file is larger than 10 MB.").arg(i);
        Pending<void> longError(showAppError(page->body(), lines.join(QLatin1Char('\n'))));
        EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("app_error-%1-small_window").arg(QLatin1String(id)), QSize(500, 400)).isEmpty());
        navigator.pop();
        longError.get();
    }
}

namespace {

// The box of the pixels of `image` that are nearer to `ink` than to `background`: the glyph
// drawn in `ink`, with its anti-aliased edge counted where it covers half a pixel or more.
QRect inkBox(const QImage &image, QRgb ink, QRgb background)
{
    // Sum of the differences in red, green and blue, from 0 to 765, with alpha left out. With
    // black ink on white, a grey of 127 is 381 from the ink and 384 from the background and counts
    // as glyph; a grey of 128 is the other way round and does not.
    const auto distance = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
    };
    // Starts as a null rectangle, which a union ignores, so the first hit needs no special case.
    // Hits at (21, 21) and (34, 34) give a box 14 wide and high; an image without a hit gives
    // width 0.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (distance(pixel, ink) < distance(pixel, background))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

} // namespace

// The floating button draws its glyph at the icon size of the theme (24 px), not at the small
// default size of push buttons.
TEST_F(AppScaffoldTest, TheFloatingButtonDrawsAFullSizeGlyph)
{
    for (const char *id : {"light", "dark"}) {
        SCOPED_TRACE(id);
        useCatalogueTheme(QString::fromLatin1(id));
        Navigator navigator;
        AppScaffold *page = buildPage(navigator);
        // The picture itself is not checked. The call lays the page out, so the button has its
        // final size and place when it is grabbed.
        saveScreenshot(&navigator, QStringLiteral("app_scaffold-fab-%1").arg(QLatin1String(id)), QSize(480, 640));
        QWidget *fab = page->floatingActionButton();
        // Grabbing the button alone makes the coordinates relative to it, so the glyph's centre
        // can be compared with half the button's size.
        const QImage shot = fab->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The "add" glyph is a cross 14 px wide and high at 24 px.
        const MaterialTheme theme = ThemeScope::of(page);
        const QRect glyph = inkBox(shot, theme.scheme.onPrimaryContainer, theme.scheme.primaryContainer);
        // One pixel of tolerance absorbs both anti-aliasing and integer rounding: in a 56 px
        // button, a glyph in columns 21 to 34 has its centre at 27, while half the width is 28.
        EXPECT_NEAR(glyph.width(), 14, 1);
        EXPECT_NEAR(glyph.height(), 14, 1);
        EXPECT_NEAR(glyph.center().x(), fab->width() / 2, 1);
        EXPECT_NEAR(glyph.center().y(), fab->height() / 2, 1);
    }
}

// A snack bar that would cover the floating button moves it up above the bar, and the button
// goes back once the bar has gone; where the bar leaves it clear, the button stays put.
TEST_F(AppScaffoldTest, ASnackBarMovesTheFloatingButtonAside)
{
    for (const char *id : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(id));
        for (const QSize window : {QSize(480, 640), QSize(1024, 720)}) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(id)).arg(window.width()).toStdString());
            Navigator navigator;
            AppScaffold *page = buildPage(navigator);
            // Lays the page out at the window size before `alone` is measured; the same size is
            // used again with the bar, so a difference in position comes from the bar and not from
            // a resize.
            saveScreenshot(&navigator, QStringLiteral("app_scaffold-fab-%1-%2").arg(QLatin1String(id)).arg(window.width()), window);
            QWidget *fab = page->floatingActionButton();
            // Measured anew at every call, in the navigator's coordinates, so that it can be
            // compared with navigator.rect().
            const auto fabArea = [&] { return QRect(fab->mapTo(&navigator, QPoint(0, 0)), fab->size()); };
            const QRect alone = fabArea();
            EXPECT_TRUE(navigator.rect().contains(alone));

            showSnackBar(page, SnackBar{QStringLiteral("Listing saved as a draft."), std::chrono::milliseconds(4000),
                                        QStringLiteral("Undo"), [] {}});
            const QString name = QStringLiteral("app_scaffold-snack_bar-%1-%2").arg(QLatin1String(id)).arg(window.width());
            ASSERT_FALSE(saveScreenshot(&navigator, name, window).isEmpty());
            const QRect barArea = navigator.snackBars()->currentWidget()->geometry();
            const QRect moved = fabArea();
            EXPECT_FALSE(moved.intersects(barArea));
            EXPECT_TRUE(navigator.rect().contains(moved));
            EXPECT_EQ(moved.right(), alone.right()); // moved up, not sideways
            // The expected outcome is chosen from the measured rectangles, not from the window
            // size. If the old place meets the bar, the button's last row must lie above the bar's
            // first; otherwise the button must not have moved at all.
            if (alone.intersects(barArea))
                EXPECT_LT(moved.bottom(), barArea.top());
            else
                EXPECT_EQ(moved, alone);

            navigator.snackBars()->hideCurrent();
            // The button is expected back after one pass of the event loop, without waiting out
            // the 4 seconds of the bar.
            QCoreApplication::processEvents();
            EXPECT_EQ(fabArea(), alone);
        }
    }
}

// Runs one page through two kinds of app theme. Under a seed theme the body sees the polished
// variant, although the app theme itself stays plain; a background set by hand then wins over the
// theme's.
TEST_F(AppScaffoldTest, PagesSeeThePolishedThemeUnderAThemeFromOutsideTheCatalogue)
{
    const MaterialTheme plain = MaterialTheme::fromSeed(0xFF0EA5E9, Brightness::Light);
    ThemeScope::setAppTheme(plain);
    Navigator navigator;
    AppScaffold *page = buildPage(navigator);
    EXPECT_EQ(ThemeScope::of(page->body()), polishCampusTheme(plain));
    EXPECT_EQ(page->backgroundColor(), 0xFFEEEAF6u);
    page->setBackgroundColor(0xFF000000);
    EXPECT_EQ(page->backgroundColor(), 0xFF000000u);

    // The page is kept while the theme changes, so this also checks that no polished theme from
    // before is left on it.
    useCatalogueTheme(QStringLiteral("nord"));
    EXPECT_FALSE(ThemeScope::holdsTheme(page)); // a catalogue theme is used as it is
    EXPECT_EQ(ThemeScope::of(page->body()), ThemeScope::appTheme());
}

// A page that rebuilds its bars replaces them in place: app bar on top, body, bottom bar last.
TEST_F(AppScaffoldTest, ReplacedBarsKeepTheirPlaces)
{
    AppScaffold page(new QLabel(QStringLiteral("body")));
    page.resize(400, 300);
    // Round 0 replaces the body given to the constructor; the later rounds replace all three
    // parts, which is where a wrong insert position or a leftover widget would show.
    for (int round = 0; round < 3; ++round) {
        page.setAppBar(new AppBar(QStringLiteral("Title %1").arg(round)));
        auto *body = new QLabel(QStringLiteral("body %1").arg(round));
        page.setBody(body);
        auto *bar = new QPushButton(QStringLiteral("bar %1").arg(round));
        page.setBottomNavigationBar(bar);
        page.show();
        // Widgets waiting on deleteLater are removed now. A plain processEvents outside a running
        // event loop leaves such deletions pending, and a leftover could push the layout's count
        // above 3.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto *layout = qobject_cast<QVBoxLayout *>(page.layout());
        ASSERT_NE(layout, nullptr);
        ASSERT_EQ(layout->count(), 3) << round;
        EXPECT_EQ(layout->itemAt(0)->widget(), page.appBar());
        EXPECT_EQ(layout->itemAt(1)->widget(), body);
        EXPECT_EQ(layout->itemAt(2)->widget(), bar);
        QCoreApplication::processEvents(); // a widget added to a shown page shows on the next turn
        // Applies a pending relayout at once, so the geometries compared below are current.
        layout->activate();
        EXPECT_LT(body->geometry().bottom(), bar->geometry().top()) << round;
    }
}

TEST_F(AppScaffoldTest, TheAppBarShowsABackButtonOnlyWhenThePageCanBePopped)
{
    Navigator navigator;
    navigator.resize(600, 400);
    AppScaffold *first = buildPage(navigator);
    // isVisible() is false for every child of a window that is not shown, so without this the
    // check on the first page would pass whatever the app bar did.
    navigator.show();
    // Finds the button by its tooltip and answers null if there is none. On the first page the
    // button is expected to exist and be hidden, not to be absent.
    auto backOf = [](AppScaffold *page) {
        for (QToolButton *b : page->appBar()->findChildren<QToolButton *>()) {
            if (b->toolTip() == QStringLiteral("Back"))
                return b;
        }
        return static_cast<QToolButton *>(nullptr);
    };
    EXPECT_FALSE(backOf(first)->isVisible());
    auto *second = new AppScaffold(new QLabel(QStringLiteral("details")));
    second->setAppBar(new AppBar(QStringLiteral("Details")));
    Pending<QVariant> pushed(navigator.push(second));
    EXPECT_TRUE(backOf(second)->isVisible());
    backOf(second)->click();
    // The back button closes the page without a result, so the awaited QVariant is invalid, and
    // the first page is the one left.
    EXPECT_FALSE(pushed.get().isValid());
    EXPECT_EQ(navigator.depth(), 1);
}

// Ten fields of 60 px need at least 600 px, while a 300 px sheet with a 150 px inset leaves 150 px
// in view. Scrolled to the end, the last field must lie wholly within that upper half.
TEST_F(AppScaffoldTest, ASheetKeepsItsLastFieldReachableAboveTheKeyboard)
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    QLineEdit *last = nullptr;
    for (int i = 0; i < 10; ++i) {
        last = new QLineEdit(content);
        last->setFixedHeight(60);
        layout->addWidget(last);
    }
    AppSheet sheet(content);
    sheet.resize(400, 300);
    sheet.show();
    sheet.setBottomInset(150);
    // Lets the sheet take in the inset and update its scroll range; the maximum read next would
    // otherwise be that of the old layout.
    QCoreApplication::processEvents();
    sheet.verticalScrollBar()->setValue(sheet.verticalScrollBar()->maximum());
    // Mapping to the viewport includes the scroll offset, so the rectangle is where the field is
    // seen, not where it lies in the content.
    const QRect field(last->mapTo(sheet.viewport(), QPoint(0, 0)), last->size());
    EXPECT_GE(field.top(), 0);
    EXPECT_LE(field.bottom(), 300 - 150);
}

} // namespace
} // namespace nestova::test
