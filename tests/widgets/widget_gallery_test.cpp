/*
 * Renders galleries of widgets and a few live screens to image files, once under the light and
 * once under the dark catalogue theme. Two builder functions return parentless pages, one with
 * skeletons and loading indicators and one with verified names and a safety menu. The test then
 * drives a Navigator through the report dialog, the block prompt and the blocked users list,
 * taking a picture at each stop. Last, outside the theme loop, it writes the four invite images.
 * The checks ask that each picture was saved and not what it looks like, so judging the result is
 * left to a person.
 */
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/screens/settings/blocked_users_screen.h"
#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "app/utils/group_invite_post_image.h"
#include "app/widgets/button_loading_indicator.h"
#include "app/widgets/loading_skeleton.h"
#include "app/widgets/report_content_dialog.h"
#include "app/widgets/safety_actions.h"
#include "app/widgets/skeleton_loading_bar.h"
#include "app/widgets/skeleton_refresh_indicator.h"
#include "app/widgets/verified_account_card.h"
#include "app/widgets/verified_account_name.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_paths.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setProperty("textStyle", "subtitle");
    return label;
}

// Every skeleton layout in a card of its own.
QWidget *skeletonGallery()
{
    // The count is passed to LoadingSkeleton together with the layout, and the name is only the
    // caption above it.
    struct Entry {
        const char *name;
        SkeletonLayout layout;
        int count;
    };
    const Entry entries[] = {
        {"list", SkeletonLayout::list, 3},         {"conversation", SkeletonLayout::conversation, 5},
        {"cards", SkeletonLayout::cards, 2},       {"profile", SkeletonLayout::profile, 1},
        {"audio", SkeletonLayout::audio, 1},       {"posts", SkeletonLayout::posts, 1},
        {"grid", SkeletonLayout::grid, 5},         {"listings", SkeletonLayout::listings, 3},
        {"form", SkeletonLayout::form, 1},         {"media", SkeletonLayout::media, 1},
        {"map", SkeletonLayout::map, 1},
    };
    // The page has no parent, so the caller owns it and everything built below it.
    auto *page = new QWidget;
    page->setProperty("role", "page");
    page->setAttribute(Qt::WA_StyledBackground);
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(16);
    int i = 0;
    for (const Entry &e : entries) {
        auto *card = new QFrame(page);
        card->setProperty("role", "card");
        auto *column = new QVBoxLayout(card);
        column->setContentsMargins(8, 8, 8, 8);
        column->addWidget(caption(QString::fromLatin1(e.name), card));
        column->addWidget(new LoadingSkeleton(e.layout, e.count, card));
        column->addStretch(1);
        // Cells fill row by row, four to a row: the eleventh entry has i = 10 and lands in row 2,
        // column 2. That leaves row 2, column 3 free for the extra card placed there by hand
        // below, so a twelfth entry would share its cell.
        grid->addWidget(card, i / 4, i % 4, Qt::AlignTop);
        ++i;
    }
    // The small ones in the last cell.
    auto *small = new QFrame(page);
    small->setProperty("role", "card");
    auto *column = new QVBoxLayout(small);
    column->addWidget(caption(QStringLiteral("loading bars"), small));
    for (const int h : {8, 6, 3, 2})
        column->addWidget(new SkeletonLoadingBar(h, small));
    column->addWidget(caption(QStringLiteral("busy buttons"), small));
    // The row starts without a parent and is adopted by addLayout() further down; the widgets in
    // it already belong to the card.
    auto *row = new QHBoxLayout;
    auto *filled = new QPushButton(small);
    filled->setProperty("variant", "filled");
    // A push button takes its size hint from its own text and icon, not from a layout placed
    // inside it. These buttons have no text, so the width has to be set by hand to give the
    // indicator room.
    filled->setMinimumWidth(120);
    auto *filledLayout = new QHBoxLayout(filled);
    filledLayout->addWidget(new ButtonLoadingIndicator(QStringLiteral("Loading"), 0xFFFFFFFF, filled), 0, Qt::AlignCenter);
    row->addWidget(filled);
    auto *outlined = new QPushButton(small);
    outlined->setProperty("variant", "outlined");
    outlined->setMinimumWidth(120);
    auto *outlinedLayout = new QHBoxLayout(outlined);
    outlinedLayout->addWidget(new ButtonLoadingIndicator(QStringLiteral("Sending request"), std::nullopt, outlined), 0,
                              Qt::AlignCenter);
    row->addWidget(outlined);
    row->addWidget(new ButtonLoadingIndicator(QStringLiteral("Loading"), std::nullopt, small));
    column->addLayout(row);
    auto *list = new QListWidget(small);
    for (int k = 0; k < 6; ++k)
        list->addItem(QStringLiteral("Refreshing list row %1").arg(k + 1));
    // The callback finishes at once and loads nothing. The refreshing look comes from setting the
    // status directly, so no pull gesture is needed for the picture.
    auto *refresh = new SkeletonRefreshIndicator(list, []() -> QCoro::Task<> { co_return; }, small);
    refresh->setMinimumHeight(140);
    refresh->setStatus(SkeletonRefreshIndicator::Status::Refresh);
    column->addWidget(refresh);
    column->addStretch(1);
    grid->addWidget(small, 2, 3, Qt::AlignTop);
    // Equal stretch shares the spare width evenly, whatever the cards would ask for themselves.
    for (int c = 0; c < 4; ++c)
        grid->setColumnStretch(c, 1);
    return page;
}

QWidget *verifiedGallery()
{
    auto *page = new QWidget;
    page->setProperty("role", "page");
    page->setAttribute(Qt::WA_StyledBackground);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    // Both fonts are copies of the page's font with another size, so the family stays that of the
    // page. The rows without a style show the inherited size beside them.
    QFont big = page->font();
    big.setPixelSize(24);
    big.setWeight(QFont::Bold);
    QFont small = page->font();
    small.setPixelSize(12);
    column->addWidget(new VerifiedAccountName(QStringLiteral("Ama Mensah"), true, big));
    column->addWidget(new VerifiedAccountName(QStringLiteral("Kofi Boateng"), true));
    column->addWidget(new VerifiedAccountName(QStringLiteral("Esi Owusu (unverified)"), false));
    column->addWidget(new VerifiedAccountName(QStringLiteral("small print"), true, small));
    auto *narrow = new VerifiedAccountName(
        QStringLiteral("Abena Serwaa Owusu-Ansah of the Kwame Nkrumah University Hall, a very long name"), true);
    // The fixed width is far too small for this name, so the picture shows the cut text with the
    // mark still beside it.
    narrow->setFixedWidth(240);
    column->addWidget(narrow);
    column->addWidget(new VerifiedAccountName(QStringLiteral("Centred name"), true, big, Qt::AlignHCenter));
    // Widgets created without a parent are handed to the page by addWidget(), since the column is
    // already the page's layout.
    auto *card = new VerifiedAccountCard;
    card->setMaximumWidth(480);
    column->addWidget(card);
    auto *row = new QHBoxLayout;
    row->addWidget(caption(QStringLiteral("Safety menu:"), page));
    // These inputs only let the menu be built and drawn here; the test below runs the actions
    // themselves on an instance of its own.
    SafetyActions::Inputs in;
    in.api = std::make_shared<SocialApi>();
    in.targetType = QStringLiteral("comment");
    in.targetId = QStringLiteral("c1");
    in.ownerUserId = QStringLiteral("u2");
    row->addWidget(new SafetyActions(in));
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    return page;
}

// Gives the test a stored session on top of the backend set-up. The shared SocialLive is reset on
// both sides, so state from an earlier test does not enter and state from this one does not leak
// out; on the way down that happens before the base class tears down.
class WidgetGalleryTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("T1"), QStringLiteral("R1"));
        SocialLive::resetSharedForTesting();
    }
    void TearDown() override
    {
        SocialLive::resetSharedForTesting();
        BackendTest::TearDown();
    }
};

TEST_F(WidgetGalleryTest, ScreenshotsUnderLightAndDarkCatalogueThemes)
{
    // The reply is registered once, ahead of the loop, because the blocked users screen is loaded
    // in both theme passes.
    backend->on("GET", "/safety/blocks",
                FakeReply::json(QJsonObject{{"users", QJsonArray{QJsonObject{{"id", "u1"}, {"username", "ama.mensah"}},
                                                                 QJsonObject{{"id", "u2"}, {"username", "kofi_b"}},
                                                                 QJsonObject{{"id", "u3"}, {"username", "esi"}}}}}));
    for (const char *id : {"light", "dark"}) {
        // The theme is chosen before any widget of the pass is built, and its id also becomes the
        // file name suffix, so the dark pass does not overwrite the light pictures.
        useCatalogueTheme(QString::fromLatin1(id));
        const QString suffix = QString::fromLatin1(id);

        std::unique_ptr<QWidget> skeletons(skeletonGallery());
        skeletons->resize(1600, 1500);
        skeletons->show();
        // The test moves the clock itself instead of waiting, after the skeletons are shown, so
        // both passes picture the same moment.
        clock->advance(1000ms); // the pulse at its strongest
        EXPECT_FALSE(saveScreenshot(skeletons.get(), QStringLiteral("skeletons-") + suffix, QSize(1600, 1500)).isEmpty());

        std::unique_ptr<QWidget> verified(verifiedGallery());
        EXPECT_FALSE(saveScreenshot(verified.get(), QStringLiteral("verified-") + suffix, QSize(640, 560)).isEmpty());

        // Declared before the pending tasks and the actions below, the navigator is destroyed
        // after them at the end of each pass.
        Navigator navigator;
        auto *page = new QWidget;
        page->setProperty("role", "page");
        page->setAttribute(Qt::WA_StyledBackground);
        Pending<QVariant> pushed(navigator.push(page));
        SafetyActions::Inputs in;
        in.api = std::make_shared<SocialApi>();
        in.targetType = QStringLiteral("comment");
        in.targetId = QStringLiteral("c1");
        in.ownerUserId = QStringLiteral("u2");
        // This object lives on the stack but has page as its parent. It has to go first, because a
        // parent deletes its remaining children when it is destroyed.
        SafetyActions actions(in, page);
        // A QCoro task runs at once up to its first suspension, so the dialog is expected to be
        // the top route by the next statement. No event loop turn is needed between them.
        Pending<void> report(actions.report(page));
        auto *dialog = qobject_cast<ReportContentDialog *>(navigator.topRoute());
        ASSERT_NE(dialog, nullptr);
        dialog->detailsEdit()->setPlainText(QStringLiteral("Keeps sending me links to a fake scholarship page."));
        EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("safety-report-") + suffix, QSize(900, 700)).isEmpty());
        // The dialog has to be popped before get(): the report task is waiting for it to close,
        // and get() waits for the task. The block prompt below follows the same order.
        navigator.pop();
        report.get();
        Pending<void> block(actions.block(page));
        EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("safety-block-") + suffix, QSize(900, 700)).isEmpty());
        navigator.pop();
        block.get();

        auto *blocked = new BlockedUsersScreen(std::make_shared<SocialApi>());
        Pending<QVariant> blockedPage(navigator.push(blocked));
        // The list arrives asynchronously, so without this wait the picture could show the screen
        // before its users are there.
        ASSERT_TRUE(waitUntil([&] { return blocked->users().has_value(); }));
        EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("blocked-users-") + suffix, QSize(600, 500)).isEmpty());
    }

    // The invite images as they are shared.
    const QDir dir(screenshotDir());
    // mkpath(".") creates the directory itself along with any missing parents. QFile would not do
    // that, and open() would fail.
    ASSERT_TRUE(dir.mkpath(QStringLiteral(".")));
    for (const bool channel : {false, true}) {
        for (const bool story : {false, true}) {
            // The two flags make four distinct names: channel true with story false gives
            // invite-channel-post.png. Opening with WriteOnly replaces the file of an earlier run.
            QFile file(dir.filePath(QStringLiteral("invite-%1-%2.png")
                                        .arg(channel ? QStringLiteral("channel") : QStringLiteral("group"),
                                             story ? QStringLiteral("story") : QStringLiteral("post"))));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // The function returns the encoded image as bytes, which are written unchanged.
            file.write(groupInvitePostImage(channel ? QStringLiteral("Campus Radio 101.3 — news, sport and late-night requests")
                                                    : QStringLiteral("Final-year computer science project group"),
                                            channel, story));
        }
    }
}

} // namespace
} // namespace nestova::test
