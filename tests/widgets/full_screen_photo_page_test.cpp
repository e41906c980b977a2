#include <QLabel>
#include <QSet>
#include <QToolButton>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <stdexcept>

#include "app/config/campus_palette.h"
#include "app/widgets/full_screen_photo_page.h"
#include "app/widgets/loading_skeleton.h"
#include "app/widgets/photo_pager.h"
#include "app/widgets/zoomable_image_view.h"
#include "engine/app_bar.h"
#include "engine/async/latch.h"
#include "engine/navigator.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

enum class Answer { picture, nothing, fails };

QImage picture(QColor colour)
{
    QImage image(QSize(120, 80), QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// What a page's loader answers once its latch is set; `answered` counts the answers given.
QCoro::Task<QImage> answerWhenSet(std::shared_ptr<Latch> latch, Answer answer, std::shared_ptr<int> answered)
{
    co_await waitFor(*latch);
    ++*answered;
    if (answer == Answer::fails)
        throw std::runtime_error("no photo here");
    co_return answer == Answer::picture ? picture(Qt::darkCyan) : QImage();
}

// Pages whose loads each wait on a latch of the test's, so that the test sees the loading look
// and decides when each answer comes.
struct HeldLoads {
    std::map<int, std::shared_ptr<Latch>> latches; // by page, one per load asked
    QList<int> asked;                              // the pages asked for, in order
    std::shared_ptr<int> answered = std::make_shared<int>(0);

    FullScreenPhotoPage::Loader loader(std::map<int, Answer> answers)
    {
        return [this, answers](int index) {
            auto latch = std::make_shared<Latch>();
            latches[index] = latch;
            asked.append(index);
            const auto found = answers.find(index);
            return answerWhenSet(latch, found == answers.end() ? Answer::picture : found->second, answered);
        };
    }
    void release(int index) { latches.at(index)->set(); }
};

FullScreenPhotoPage::Options options(QString title, QString brokenText, QString closeText = QStringLiteral("Close photo"))
{
    FullScreenPhotoPage::Options options;
    options.title = std::move(title);
    options.brokenText = std::move(brokenText);
    options.closeText = std::move(closeText);
    return options;
}

class FullScreenPhotoPageTest : public AppTest {};

// A page loads when it comes into view and its neighbours with it, each once; what each answer
// brings shows on its own page only.
TEST_F(FullScreenPhotoPageTest, LoadsEachPageOnceAndShowsItsOwnAnswer)
{
    HeldLoads loads;
    FullScreenPhotoPage page(5, 2, {});
    page.resize(600, 400);
    page.setLoader(loads.loader({{1, Answer::fails}, {3, Answer::nothing}}));
    EXPECT_EQ(loads.asked, (QList<int>{1, 2, 3}));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(page.photoState(i), FullScreenPhotoPage::PhotoState::loading) << i;

    struct Case {
        int index;
        FullScreenPhotoPage::PhotoState state;
    };
    const Case cases[] = {
        {2, FullScreenPhotoPage::PhotoState::photo},
        {1, FullScreenPhotoPage::PhotoState::broken}, // the load threw
        {3, FullScreenPhotoPage::PhotoState::broken}, // no picture in what came
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        loads.release(c.index);
        ASSERT_TRUE(waitUntil([&] { return page.photoState(c.index) != FullScreenPhotoPage::PhotoState::loading; }));
        EXPECT_EQ(page.photoState(c.index), c.state);
        EXPECT_EQ(page.zoomView(c.index) != nullptr, c.state == FullScreenPhotoPage::PhotoState::photo);
    }
    EXPECT_EQ(page.photoState(4), FullScreenPhotoPage::PhotoState::loading);

    // Moving on asks only for the page not asked before; moving back asks for nothing.
    page.pager()->setCurrentIndex(3);
    EXPECT_EQ(loads.asked, (QList<int>{1, 2, 3, 4}));
    page.pager()->setCurrentIndex(1);
    EXPECT_EQ(loads.asked, (QList<int>{1, 2, 3, 4, 0}));
    page.pager()->setCurrentIndex(2);
    EXPECT_EQ(loads.asked.size(), 5);
    EXPECT_EQ(page.photoState(1), FullScreenPhotoPage::PhotoState::broken); // kept, not lost
}

// While its picture comes a page shows the screen base's placeholder, and only then.
TEST_F(FullScreenPhotoPageTest, ThePlaceholderShowsUntilThePictureComes)
{
    HeldLoads loads;
    FullScreenPhotoPage page(1, 0, {});
    page.resize(600, 400);
    page.show();
    page.setLoader(loads.loader({}));
    const auto shownSkeleton = [&] {
        for (LoadingSkeleton *skeleton : page.findChildren<LoadingSkeleton *>())
            if (skeleton->isVisible())
                return true;
        return false;
    };
    EXPECT_TRUE(shownSkeleton());
    EXPECT_FALSE(page.brokenMark(0)->isVisible());
    loads.release(0);
    ASSERT_TRUE(waitUntil([&] { return page.photoState(0) == FullScreenPhotoPage::PhotoState::photo; }));
    EXPECT_FALSE(shownSkeleton());
    EXPECT_TRUE(page.zoomView(0)->isVisible());
}

// A page that goes while its photo is on the way takes no answer.
TEST_F(FullScreenPhotoPageTest, AnAnswerAfterThePageWentIsDropped)
{
    HeldLoads loads;
    auto page = std::make_unique<FullScreenPhotoPage>(2, 0, FullScreenPhotoPage::Options{});
    page->setLoader(loads.loader({}));
    ASSERT_EQ(loads.asked, (QList<int>{0, 1}));
    page.reset();
    loads.release(0);
    loads.release(1);
    // Both answers came back after the page had gone (the sanitizers see any use of it).
    ASSERT_TRUE(waitUntil([&] { return *loads.answered == 2; }));
}

// The owner shows what it has: a new picture replaces the old one, the same picture keeps its
// view (and its zoom), and no picture shows the broken mark.
TEST_F(FullScreenPhotoPageTest, TheOwnerShowsPicturesAndTheBrokenMark)
{
    FullScreenPhotoPage::Options zoomed;
    zoomed.minZoom = 0.5;
    zoomed.maxZoom = 4.0;
    FullScreenPhotoPage page(1, 0, zoomed);
    page.resize(600, 400);
    EXPECT_EQ(page.photoState(0), FullScreenPhotoPage::PhotoState::loading);
    const QImage first = picture(Qt::darkCyan);
    page.showPhoto(0, first);
    ZoomableImageView *view = page.zoomView(0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->minScale(), 0.5);
    EXPECT_EQ(view->maxScale(), 4.0);
    view->setScale(2.0);
    page.showPhoto(0, first);
    EXPECT_EQ(page.zoomView(0), view);
    EXPECT_EQ(view->scale(), 2.0);
    page.showPhoto(0, picture(Qt::darkMagenta));
    ASSERT_NE(page.zoomView(0), nullptr);
    EXPECT_EQ(page.zoomView(0)->image().pixelColor(0, 0), QColor(Qt::darkMagenta));
    page.showPhoto(0, QImage());
    EXPECT_EQ(page.photoState(0), FullScreenPhotoPage::PhotoState::broken);
    EXPECT_EQ(page.zoomView(0), nullptr);
}

// The broken mark carries the page's sentence when it has one, and none otherwise.
TEST_F(FullScreenPhotoPageTest, TheBrokenMarkSaysThePagesSentence)
{
    const struct {
        QString sentence;
    } cases[] = {{QStringLiteral("Photo unavailable")}, {QString()}};
    for (const auto &c : cases) {
        FullScreenPhotoPage page(1, 0, options(QString(), c.sentence));
        page.showBroken(0);
        auto *text = page.brokenMark(0)->findChild<QLabel *>(QStringLiteral("photoBrokenText"));
        EXPECT_EQ(text != nullptr, !c.sentence.isEmpty()) << c.sentence.toStdString();
        if (text) {
            EXPECT_EQ(text->text(), c.sentence);
        }
    }
}

// The bar's title and the close button's words are the page's; the button closes the page.
TEST_F(FullScreenPhotoPageTest, TheCloseButtonClosesThePage)
{
    Navigator navigator;
    navigator.resize(600, 400);
    navigator.push(new QWidget, QStringLiteral("Below"));
    auto *page = new FullScreenPhotoPage(1, 0, options(QStringLiteral("Profile photo"), QString(), QStringLiteral("Close")));
    Pending<QVariant> shown(navigator.push(page, QStringLiteral("Photo")));
    EXPECT_EQ(page->appBar()->title(), QStringLiteral("Profile photo"));
    EXPECT_EQ(page->closeButton()->toolTip(), QStringLiteral("Close"));
    EXPECT_EQ(page->closeButton()->accessibleName(), QStringLiteral("Close"));
    page->closeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return navigator.topRouteName() == QLatin1String("Below"); }));
}

// The page and its bar keep the photo pages' navy in every theme, and the broken mark is the
// broken-image tile with its glyph, light or dark.
TEST_F(FullScreenPhotoPageTest, NavyPageAndBrokenTileInBothThemes)
{
    for (const char *theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        useCatalogueTheme(QString::fromLatin1(theme));
        FullScreenPhotoPage page(1, 0, options(QStringLiteral("Photo 1 / 1"), QStringLiteral("Photo unavailable")));
        page.showBroken(0);
        const QString path = saveScreenshot(&page, QStringLiteral("full_screen_photo_broken-%1").arg(QLatin1String(theme)), QSize(600, 500));
        ASSERT_FALSE(path.isEmpty());
        const QImage shot(path);
        const CampusPalette palette = CampusPalette::of(&page);
        const QColor navy = QColor::fromRgba(palette.photoBackdrop());
        EXPECT_TRUE(nearColour(shot.pixelColor(4, shot.height() - 4), navy));
        EXPECT_TRUE(nearColour(shot.pixelColor(shot.width() / 2, 4), navy));
        auto *icon = page.brokenMark(0)->findChild<QLabel *>(QStringLiteral("photoBrokenIcon"));
        ASSERT_NE(icon, nullptr);
        EXPECT_TRUE(nearColour(drawnColour(&page, icon, QPoint(3, icon->height() / 2)), QColor::fromRgba(palette.brokenImageTile())));
        // The glyph sits inside the tile, drawn in its own colour somewhere across the middle.
        bool glyph = false;
        for (int x = 0; x < icon->width() && !glyph; ++x)
            glyph = nearColour(drawnColour(&page, icon, QPoint(x, icon->height() / 2)), QColor::fromRgba(palette.brokenImageIcon()), 12);
        EXPECT_TRUE(glyph);
    }
}

} // namespace
} // namespace nestova::test
