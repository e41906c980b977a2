/*
 * Checks the map and copy buttons of a property's location: which link is opened, what text is
 * copied, and which snack bar tells the user about the result. Each test builds the widget on a
 * page inside a navigator, triggers an action, then reads the message back from that navigator's
 * snack bars. Link opener, clipboard and clock are test versions from the base fixture, so
 * failures and elapsed time can be set at will.
 */
#include <QPushButton>
#include <QUrlQuery>

#include "app/config/deployment_settings.h"
#include "app/widgets/property_location_actions.h"
#include "engine/navigator.h"
#include "engine/platform_exception.h"
#include "engine/plugin_registry.h"
#include "engine/snack_bar_host.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

// A clipboard the system refuses to write.
class RefusingClipboard final : public Clipboard {
public:
    void setText(const QString &) override
    {
        // Throwing, rather than silently ignoring the text, is what lets the copy test reach the
        // widget's failure message.
        throw PlatformException(QStringLiteral("clipboard"), QStringLiteral("the clipboard is owned elsewhere"));
    }
    QString text() const override { return {}; }
};

class PropertyLocationActionsTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        navigator = std::make_unique<Navigator>();
        navigator->resize(600, 400);
        page = new QWidget;
        navigator->push(page, QStringLiteral("/"));
    }
    void TearDown() override
    {
        // Removes the navigator before the base class takes down its own part, which is why it is
        // held by pointer and not as a plain member.
        navigator.reset();
        AppTest::TearDown();
    }
    PropertyLocationActions *actions(LatLng point, bool copy, bool directions)
    {
        return new PropertyLocationActions(point, copy, directions, page);
    }
    QString snack() const
    {
        // An empty string stands for no snack bar, so cases that expect silence compare with "".
        return navigator->snackBars()->isShowing() ? navigator->snackBars()->currentText() : QString();
    }

    std::unique_ptr<Navigator> navigator;
    QWidget *page = nullptr;
};

TEST_F(PropertyLocationActionsTest, MainButtonOpensTheLinkOrReportsWhyNot)
{
    enum class Outcome { opened, notOpened, failed };
    struct Case {
        bool copy;
        bool directions;
        Outcome outcome;
        QString label;
        QString path;
        QString key;
        QString snack;
    };
    const QString open = "Open in Google Maps";
    const QString directions = "Directions in Google Maps";
    // Directions decide the label, path and query key, while the copy flag decides the failure
    // text. An opener that declines and one that fails with an error must lead to the same
    // message.
    const Case cases[] = {
        {false, false, Outcome::opened, open, "/maps/search/", "query", ""},
        {true, false, Outcome::opened, open, "/maps/search/", "query", ""},
        {false, true, Outcome::opened, directions, "/maps/dir/", "destination", ""},
        {true, true, Outcome::opened, directions, "/maps/dir/", "destination", ""},
        {false, false, Outcome::notOpened, open, "/maps/search/", "query", PropertyLocationActions::kOpenFailedText},
        {true, false, Outcome::notOpened, open, "/maps/search/", "query",
         PropertyLocationActions::kOpenFailedWithCopyText},
        {false, true, Outcome::failed, directions, "/maps/dir/", "destination",
         PropertyLocationActions::kOpenFailedText},
        {true, true, Outcome::failed, directions, "/maps/dir/", "destination",
         PropertyLocationActions::kOpenFailedWithCopyText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "copy " << c.copy << ", directions " << c.directions << ", outcome "
                                        << int(c.outcome));
        // The clock stands still in this loop, so a message from the previous case would still be
        // showing.
        navigator->snackBars()->clear();
        urls->opened.clear();
        urls->succeed = c.outcome == Outcome::opened;
        urls->failWith = c.outcome == Outcome::failed ? QStringLiteral("launcher") : QString();

        PropertyLocationActions *view = actions(LatLng{-17.8252, 31.05}, c.copy, c.directions);
        EXPECT_EQ(view->openButton()->text(), c.label);
        EXPECT_EQ(view->copyButton() != nullptr, c.copy);
        // Waits for the opening to finish, so that the link and any message are there to check.
        runSync(view->openInMaps());

        // Stops here on an empty list, since first() below needs an element. The link is recorded
        // even when opening fails.
        ASSERT_EQ(urls->opened.size(), 1);
        const QUrl link = urls->opened.first();
        EXPECT_EQ(link.scheme(), "https");
        EXPECT_EQ(link.host(), DeploymentSettings::current().webMapHost);
        EXPECT_EQ(link.path(), c.path);
        const QUrlQuery query(link);
        EXPECT_EQ(query.queryItemValue("api"), "1");
        // Decoded fully so that an escaped comma compares equal. Coordinates are padded to six
        // decimals, with no space after the comma, unlike the copied text.
        EXPECT_EQ(query.queryItemValue(c.key, QUrl::FullyDecoded), "-17.825200,31.050000");
        EXPECT_EQ(snack(), c.snack);
        delete view;
    }
}

TEST_F(PropertyLocationActionsTest, CopiesSixDecimalsOrSaysItCouldNot)
{
    PropertyLocationActions *view = actions(LatLng{0, 0}, true, true);
    view->copyButton()->click();
    EXPECT_EQ(clipboard->contents, "0.000000, 0.000000");
    EXPECT_EQ(snack(), PropertyLocationActions::kCopiedText);
    EXPECT_EQ(navigator->snackBars()->currentWidget() != nullptr, true);

    navigator->snackBars()->clear();
    // Replaced after the widget was built, so this passes only if the widget looks the clipboard
    // up at the click.
    PluginRegistry::instance().provide<Clipboard>(std::make_shared<RefusingClipboard>());
    view->copyButton()->click();
    EXPECT_EQ(snack(), PropertyLocationActions::kCopyFailedText);
}

TEST_F(PropertyLocationActionsTest, SnackBarsLastFourSeconds)
{
    PropertyLocationActions *view = actions(LatLng{1.5, -2.25}, true, false);
    view->copyButton()->click();
    EXPECT_EQ(snack(), PropertyLocationActions::kCopiedText);
    // The two steps check at 3.9 and 4.1 seconds, leaving 100 ms on either side of the limit.
    clock->advance(std::chrono::milliseconds(3900));
    EXPECT_EQ(snack(), PropertyLocationActions::kCopiedText);
    clock->advance(std::chrono::milliseconds(200));
    EXPECT_EQ(snack(), "");
}

} // namespace
} // namespace nestova::test
