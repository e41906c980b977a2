/*
 * Checks the picture that flies between two pages whose widgets carry the same transition tag. The
 * fixture's navigator starts on a page with a small tagged circle; tests push a second page, look
 * up the running flight as a child of the navigator, and read its tags, frame and progress. While
 * a flight runs, the widgets at both ends are hidden by an opacity effect, so a missing effect
 * afterwards means they are shown again. Motion settings are shared by the whole process and are
 * put back after each test.
 */
#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QVBoxLayout>

#include "engine/hero_flight.h"
#include "engine/motion.h"
#include "engine/navigator.h"
#include "engine/ticker_mode.h"
#include "tests/support/app_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

// A page with a tagged box at `place` (a fixed size inside a column), and an untagged label.
QWidget *pageWithHero(const QString &tag, const QRect &place, QWidget **hero, int radius = 0)
{
    // Returned without a parent, for the navigator to take. The tagged box comes back through
    // hero, so that tests can look at its graphics effect later.
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    // The margins place the box: QRect(20, 30, 70, 70) gives a left margin of 20 and a top margin
    // of 30, and the fixed size supplies the 70 by 70.
    column->setContentsMargins(place.left(), place.top(), 0, 0);
    column->setSpacing(0);
    auto *box = new QLabel;
    box->setFixedSize(place.size());
    // An empty tag leaves the property unset, which is how a test gets a page without a hero.
    if (!tag.isEmpty())
        box->setProperty("transitionTag", tag);
    if (radius)
        box->setProperty("transitionRadius", radius);
    QImage picture(40, 40, QImage::Format_ARGB32);
    picture.fill(Qt::darkCyan);
    box->setProperty("transitionImage", picture);
    column->addWidget(box, 0, Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(new QLabel(QStringLiteral("words")));
    // Takes up the spare height, so the box stays at the height the top margin gives it.
    column->addStretch(1);
    *hero = box;
    return page;
}

// Holds a navigator of 800 by 600 whose first page has the circle at (20, 30). The frames expected
// in the tests are in these coordinates.
class HeroFlightTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // Kept for TearDown, because the setting is static and would otherwise carry over into
        // later tests.
        m_reduced = Motion::reduced();
        Motion::setReduced(false);
        navigator = std::make_unique<Navigator>();
        navigator->resize(800, 600);
        // A radius of 35 is half of the 70 px side, which makes the box a full circle.
        navigator->push(pageWithHero(QStringLiteral("profile-photo"), QRect(20, 30, 70, 70), &circle, 35), QStringLiteral("/"));
        navigator->show();
    }
    void TearDown() override
    {
        // The pending results go before the navigator whose pushes they belong to.
        pushes.clear();
        navigator.reset();
        Motion::setReduced(m_reduced);
        AppTest::TearDown();
    }

    // Looks the flight up anew on each call and gives null when there is none. A landed flight can
    // still be found until its deferred deletion has run.
    HeroFlight *flight() const { return navigator->findChild<HeroFlight *>(QStringLiteral("heroFlight")); }
    // Hidden here means an opacity effect of exactly 0. The widget keeps its place in the layout
    // and isVisible stays true, so that call could not tell. No effect at all counts as shown.
    static bool hidden(const QWidget *widget)
    {
        const auto *effect = qobject_cast<const QGraphicsOpacityEffect *>(widget->graphicsEffect());
        return effect && effect->opacity() == 0;
    }
    // Keeps the pending result of the push until TearDown, as the tests have no use for its value.
    void push(QWidget *page) { pushes.push_back(std::make_unique<Pending<QVariant>>(navigator->push(page))); }

    std::unique_ptr<Navigator> navigator;
    std::vector<std::unique_ptr<Pending<QVariant>>> pushes;
    QWidget *circle = nullptr;

private:
    bool m_reduced = false;
};

TEST_F(HeroFlightTest, APushedPagesPictureGrowsFromTheTaggedWidgetAndShrinksBackOnPop)
{
    QWidget *photo = nullptr;
    push(pageWithHero(QStringLiteral("profile-photo"), QRect(100, 120, 400, 300), &photo));
    HeroFlight *going = flight();
    ASSERT_NE(going, nullptr);
    EXPECT_EQ(going->tags(), QStringList{"profile-photo"});
    EXPECT_EQ(going->frameOf("profile-photo"), QRect(20, 30, 70, 70)); // it starts on the circle
    EXPECT_TRUE(hidden(circle));
    EXPECT_TRUE(hidden(photo));
    ASSERT_TRUE(waitUntil([&] { return flight() == nullptr || flight()->progress() >= 1.0; }));
    // Runs deleteLater requests now, so the next line can expect the flight to be gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(flight(), nullptr);
    EXPECT_EQ(photo->graphicsEffect(), nullptr); // both are shown again once it landed
    EXPECT_EQ(circle->graphicsEffect(), nullptr);

    navigator->pop();
    HeroFlight *back = flight();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->frameOf("profile-photo"), QRect(100, 120, 400, 300)); // and goes back to the circle
    EXPECT_TRUE(hidden(circle));
    // Ends the flight at once, so the check below needs no waiting.
    back->land();
    EXPECT_EQ(circle->graphicsEffect(), nullptr);
}

// Goes through the conditions that each rule out a flight by themselves, in both directions, then
// tries a dialog.
TEST_F(HeroFlightTest, NothingFliesWithoutASharedShownTagOrWithReducedMotion)
{
    struct Case {
        const char *name;
        QString tag;
        bool reduced;
        bool heroesOff;
    };
    const Case cases[] = {
        {"another tag", QStringLiteral("group-photo"), false, false},
        {"no tag", QString(), false, false},
        {"reduced motion", QStringLiteral("profile-photo"), true, false},
        {"heroes switched off below", QStringLiteral("profile-photo"), false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Motion::setReduced(c.reduced);
        // Set before the push, while the top route is still the page with the circle; afterwards
        // topRoute would name the new page.
        TickerMode::set(navigator->topRoute(), true, !c.heroesOff);
        QWidget *photo = nullptr;
        push(pageWithHero(c.tag, QRect(100, 120, 400, 300), &photo));
        EXPECT_EQ(flight(), nullptr);
        EXPECT_EQ(photo->graphicsEffect(), nullptr);
        EXPECT_EQ(circle->graphicsEffect(), nullptr);
        // Popped while the case's settings still hold, so the way back is checked under the same
        // condition.
        navigator->pop();
        EXPECT_EQ(flight(), nullptr);
        // Puts both switches back, so that the next case differs from the normal state in its own
        // condition only.
        Motion::setReduced(false);
        TickerMode::set(navigator->topRoute(), true, true);
    }
    // A dialog is no page: it carries no hero.
    QWidget *inDialog = nullptr;
    Pending<QVariant> dialog(navigator->showDialog(pageWithHero(QStringLiteral("profile-photo"), QRect(0, 0, 50, 50), &inDialog)));
    EXPECT_EQ(flight(), nullptr);
    navigator->pop();
}

TEST_F(HeroFlightTest, AFlightWhoseLandingPlaceGoesEndsAtOnce)
{
    QWidget *photo = nullptr;
    push(pageWithHero(QStringLiteral("profile-photo"), QRect(100, 120, 400, 300), &photo));
    ASSERT_NE(flight(), nullptr);
    navigator->popToFirst(); // the photo page goes while its picture is still flying in
    // Accepts a flight that is merely hidden, since its deletion may still be queued; the lines
    // below run that deletion and then insist on null.
    EXPECT_TRUE(waitUntil([&] { return flight() == nullptr || !flight()->isVisible(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(waitUntil([&] { return flight() == nullptr; }));
    EXPECT_EQ(circle->graphicsEffect(), nullptr);
}

// Four widgets carry the tag: the page, outer, inner and hiddenOne. The page does not count and
// hiddenOne is not shown, which leaves outer and inner, and the deeper one wins.
TEST_F(HeroFlightTest, TheDeepestOfNestedHeroesIsThePicture)
{
    auto *page = new QWidget;
    page->setProperty("transitionTag", "profile-photo"); // a page itself is never its hero
    auto *outer = new QWidget(page);
    outer->setProperty("transitionTag", "profile-photo");
    outer->setGeometry(10, 10, 300, 300);
    auto *inner = new QWidget(outer);
    inner->setProperty("transitionTag", "profile-photo");
    inner->setGeometry(20, 20, 100, 100);
    auto *hiddenOne = new QWidget(inner);
    hiddenOne->setProperty("transitionTag", "profile-photo");
    hiddenOne->setGeometry(0, 0, 10, 10);
    hiddenOne->hide();
    push(page);
    EXPECT_EQ(HeroFlight::heroOf(page, "profile-photo"), inner);
    EXPECT_EQ(HeroFlight::heroOf(page, "other"), nullptr);
    ASSERT_NE(flight(), nullptr);
    // Ends the flight before TearDown takes the navigator apart.
    flight()->land();
}

} // namespace
} // namespace nestova::test
