#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <memory>
#include <vector>

#include "app/screens/accommodation/stay_create_page.h"
#include "app/screens/chat/create_poll_screen.h"
#include "app/screens/connect/board_editor.h"
#include "app/screens/connect/campus_activity_editor.h"
#include "app/screens/connect/campus_editor.h"
#include "app/screens/connect/group_editor.h"
#include "app/screens/connect/spill_box_compose_screen.h"
#include "app/screens/forum/create_post_screen.h"
#include "app/screens/freelance/freelance_profile_editor.h"
#include "app/screens/freelance/freelance_task_editor.h"
#include "app/screens/marketplace/product_edit_screen.h"
#include "app/screens/marketplace/service_edit_screen.h"
#include "app/screens/marketplace/store_edit_screen.h"
#include "app/screens/settings/account_details_screen.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/campus_activity_api.h"
#include "app/services/business/community_board_api.h"
#include "app/services/business/campus_api.h"
#include "app/services/business/marketplace_api.h"
#include "app/services/communication/social_api.h"
#include "app/widgets/unsaved_input.h"
#include "engine/navigator.h"
#include "tests/support/live_test.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

struct FormCase {
    const char *name;
    std::function<QWidget *()> make;
};

StayProfile unsavedStayProfile()
{
    StayProfile profile;
    profile.id = "u1";
    profile.isProvider = true;
    profile.phone = "+263 77 123 4567";
    profile.campusIds = {"uz"};
    return profile;
}

std::vector<FormCase> formCases()
{
    return {
        {"stay editor",
         [] {
             return new StayCreatePage(std::make_shared<AccommodationApi>(), unsavedStayProfile(),
                                       {CampusInstitution{"uz", "University of Zimbabwe", "university"}},
                                       CurrentLocationService());
         }},
        {"product editor", [] { return new ProductEditScreen(std::make_shared<MarketplaceApi>()); }},
        {"service editor", [] { return new ServiceEditScreen(std::make_shared<MarketplaceApi>()); }},
        {"store editor", [] { return new StoreEditScreen(std::make_shared<MarketplaceApi>(), std::nullopt); }},
        {"post composer", [] { return new CreatePostScreen(std::make_shared<SocialApi>()); }},
        {"task composer", [] { return new FreelanceTaskEditor(std::make_shared<AccommodationApi>()); }},
        {"freelance profile",
         [] {
             return new FreelanceProfileEditor(std::make_shared<AccommodationApi>(),
                                               QJsonObject{{"headline", "Maths tutor"}, {"bio", "Second-year engineering"}});
         }},
        {"account details",
         [] {
             return new AccountDetailsScreen(std::make_shared<AccommodationApi>(),
                                             QJsonObject{{"id", "u1"}, {"username", "tendai"}, {"email", "t@example.com"}});
         }},
        {"group editor", [] { return new GroupEditor(std::make_shared<SocialApi>(), std::nullopt); }},
        {"channel editor", [] { return new CampusEditor(CampusApi(std::make_shared<SocialApi>()), false, std::nullopt); }},
        {"event editor", [] { return new CampusEditor(CampusApi(std::make_shared<SocialApi>()), true, std::nullopt); }},
        {"board post", [] { return new BoardEditor(CommunityBoardApi(std::make_shared<SocialApi>()), std::nullopt); }},
        {"board post being edited",
         [] {
             return new BoardEditor(CommunityBoardApi(std::make_shared<SocialApi>()),
                                    QJsonObject{{"id", "b1"}, {"kind", "found"}, {"title", "Blue umbrella"},
                                                {"description", "Left in the library"}, {"images", QJsonArray()}});
         }},
        {"chat poll", [] { return new CreatePollScreen([](QJsonObject, QString) -> QCoro::Task<> { co_return; }); }},
        {"campus poll", [] { return new CampusActivityEditor(std::make_shared<CampusActivityApi>(), "poll"); }},
        {"SpillBox question",
         [] {
             return new SpillBoxComposeScreen(CampusApi(std::make_shared<SocialApi>()), "ch1", std::nullopt, std::nullopt, false);
         }},
    };
}

// The first input of the form that takes typing.
QWidget *firstTextInput(QWidget *form)
{
    for (QWidget *w : form->findChildren<QWidget *>()) {
        if (!w->isVisible() || !w->isEnabled())
            continue;
        if (auto *line = qobject_cast<QLineEdit *>(w); line && !line->isReadOnly())
            return line;
        if (auto *plain = qobject_cast<QPlainTextEdit *>(w); plain && !plain->isReadOnly())
            return plain;
    }
    return nullptr;
}

QString inputText(QWidget *input)
{
    if (auto *line = qobject_cast<QLineEdit *>(input))
        return line->text();
    return static_cast<QPlainTextEdit *>(input)->toPlainText();
}

class UnsavedFormsTest : public LiveTest {
protected:
    void SetUp() override
    {
        LiveTest::SetUp();
        navigator = std::make_unique<Navigator>();
        navigator->resize(1100, 900);
        first = std::make_unique<Pending<QVariant>>(navigator->push(new QWidget, "first"));
        navigator->show();
    }
    void TearDown() override
    {
        backend->releaseAll();
        navigator.reset();
        first.reset();
        LiveTest::TearDown();
    }

    // Pushes the form and waits until it is shown with an input to type into.
    QWidget *open(const FormCase &c, std::unique_ptr<Pending<QVariant>> &route)
    {
        QWidget *form = c.make();
        route = std::make_unique<Pending<QVariant>>(navigator->push(form, c.name));
        waitUntil([form] { return form->isVisible() && firstTextInput(form) != nullptr; });
        return form;
    }

    // Escape as the user presses it, to whatever has the focus.
    void pressEscape(QWidget *fallback)
    {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : fallback;
        QTest::keyClick(target, Qt::Key_Escape);
    }

    QWidget *question() const
    {
        if (navigator->topRouteKind() != Navigator::RouteKind::Dialog)
            return nullptr;
        QWidget *top = navigator->topRoute();
        return top && top->objectName() == "discardChanges" ? top : nullptr;
    }

    std::unique_ptr<Navigator> navigator;
    std::unique_ptr<Pending<QVariant>> first;
};

// Every form the user types into: untouched (or only looked through) it leaves at once on
// Escape; with something typed Escape asks, "Keep editing" keeps the page and the text, and
// "Discard" leaves.
TEST_F(UnsavedFormsTest, EscapeAsksBeforeTypedInputIsThrownAway)
{
    for (const FormCase &c : formCases()) {
        SCOPED_TRACE(c.name);

        // Untouched, or the focus moved about without changing anything: no question.
        std::unique_ptr<Pending<QVariant>> route;
        QWidget *form = open(c, route);
        QWidget *input = firstTextInput(form);
        ASSERT_NE(input, nullptr);
        input->setFocus();
        QTest::keyClick(input, Qt::Key_End);
        auto *watcher = form->findChild<UnsavedInput *>();
        ASSERT_NE(watcher, nullptr);
        EXPECT_FALSE(watcher->hasUnsavedInput());
        pressEscape(input);
        ASSERT_TRUE(route->waitDone()) << "an unchanged form leaves without asking";
        EXPECT_EQ(question(), nullptr);

        // Typed: Escape asks.
        form = open(c, route);
        input = firstTextInput(form);
        ASSERT_NE(input, nullptr);
        input->setFocus();
        QTest::keyClicks(input, "Blue");
        const QString typed = inputText(input);
        ASSERT_TRUE(typed.contains("Blue"));
        pressEscape(input);
        ASSERT_TRUE(waitUntil([&] { return question() != nullptr; }));
        QWidget *dialog = question();
        EXPECT_EQ(dialog->findChild<QLabel *>("discardChangesTitle")->text(), "Discard changes?");
        auto *keep = dialog->findChild<QPushButton *>("discardChangesCancel");
        auto *discard = dialog->findChild<QPushButton *>("discardChangesConfirm");
        ASSERT_TRUE(keep && discard);
        EXPECT_EQ(keep->text(), "Keep editing");
        EXPECT_EQ(discard->text(), "Discard");
        EXPECT_TRUE(keep->isDefault()) << "Return keeps editing";

        // "Keep editing": the page and the text stay.
        keep->click();
        ASSERT_TRUE(waitUntil([&] { return navigator->topRoute() == form; }));
        EXPECT_FALSE(route->isDone());
        EXPECT_EQ(inputText(input), typed);

        // Asked again, "Discard" leaves.
        pressEscape(input);
        ASSERT_TRUE(waitUntil([&] { return question() != nullptr; }));
        question()->findChild<QPushButton *>("discardChangesConfirm")->click();
        ASSERT_TRUE(route->waitDone());
        EXPECT_EQ(navigator->depth(), 1);
    }
}

// Typing and then taking it back leaves nothing unsaved; the back button asks as Escape does.
TEST_F(UnsavedFormsTest, InputTakenBackLeavesAtOnceAndTheBackButtonAsksToo)
{
    const FormCase board = formCases()[11];
    std::unique_ptr<Pending<QVariant>> route;
    QWidget *form = open(board, route);
    QWidget *input = firstTextInput(form);
    input->setFocus();
    QTest::keyClicks(input, "ab");
    auto *watcher = form->findChild<UnsavedInput *>();
    ASSERT_NE(watcher, nullptr);
    EXPECT_TRUE(watcher->hasUnsavedInput());
    QTest::keyClick(input, Qt::Key_Backspace);
    QTest::keyClick(input, Qt::Key_Backspace);
    EXPECT_FALSE(watcher->hasUnsavedInput());

    QTest::keyClicks(input, "c");
    QToolButton *back = nullptr;
    for (QToolButton *button : form->findChildren<QToolButton *>())
        if (button->toolTip() == "Back")
            back = button;
    ASSERT_TRUE(back && back->toolTip() == "Back");
    back->click();
    ASSERT_TRUE(waitUntil([&] { return question() != nullptr; }));
    QTest::keyClick(question(), Qt::Key_Escape); // dismissing the question keeps the page
    ASSERT_TRUE(waitUntil([&] { return navigator->topRoute() == form; }));
    EXPECT_FALSE(route->isDone());
    EXPECT_EQ(inputText(input), "c");
}

} // namespace
} // namespace nestova::test
