/*
 * Drives the group editor and the group settings page through a real navigator, with a fake
 * backend and a fake image picker behind them. The fixture's reply handlers read its members when
 * a request arrives, so a test can change the outcome of a save or the group's role midway.
 * Settings replies are held back until released, which lets a test look at the page while a save
 * is under way. Tests then check three things against each other: what was sent, what the widgets
 * show and which route is on top.
 */
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocument>
#include <QToolButton>

#include "app/screens/connect/group_editor.h"
#include "app/screens/connect/group_info_screen.h"
#include "app/screens/connect/group_settings_screen.h"
#include "app/screens/shared/image_preview_screen.h"
#include "app/screens/shared/photo_source_picker.h"
#include "app/services/communication/social_api.h"
#include "app/utils/failures.h"
#include "app/widgets/toggle_switch.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/snack_bar_host.h"
#include "tests/support/app_test.h"
#include "tests/support/fake_image_picker.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

// Encodes a plain 80 x 80 image in memory. The QBuffer writes straight into bytes, so the array
// holds the finished JPEG once save() returns.
QByteArray groupJpeg()
{
    QImage image(QSize(80, 80), QImage::Format_RGB32);
    image.fill(QColor(40, 160, 120));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// The photoUrl gives the group an existing picture, which the remove button needs in order to be
// visible in the edit tests.
const QJsonObject kEditedGroup{{"id", "g1"},
                               {"name", "Fife Avenue"},
                               {"description", "Bills"},
                               {"photoUrl", "https://example.invalid/g1.jpg"},
                               {"role", "admin"}};

class GroupEditorTest : public BackendTest {
public:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession("T1", "R1");
        picker = std::make_shared<FakeImagePicker>();
        PluginRegistry::instance().provide<ImagePicker>(picker);
        backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", "u-me"}}}}));
        // saveFailure is looked up per request, so a test may set it after the editor is open. On
        // success the new id "g-new" is what the page opened after a create must carry.
        backend->on("POST", "/social/groups", [this](const RecordedRequest &) {
            return saveFailure ? *saveFailure : FakeReply::json(QJsonObject{{"group", QJsonObject{{"id", "g-new"}}}}, 201);
        });
        backend->on("PATCH", "/social/groups/*", [this](const RecordedRequest &) {
            return saveFailure ? *saveFailure : FakeReply::json(QJsonObject{{"group", kEditedGroup}});
        });
        // The group is built from the current settings, with the id taken from the last path
        // segment: "/social/groups/g1" answers with id "g1".
        backend->on("GET", "/social/groups/*", [this](const RecordedRequest &request) {
            QJsonObject shown = settings;
            shown.insert("id", request.path.section('/', -1));
            return FakeReply::json(QJsonObject{{"group", shown}});
        });
        // A refusal returns before the merge, so the stored settings stay as they were, and it is
        // answered at once. A success merges the sent keys into settings when the request arrives,
        // but its reply is held until releaseAll().
        backend->on("PATCH", "/social/groups/*/settings", [this](const RecordedRequest &request) {
            if (settingsFailure)
                return *settingsFailure;
            QJsonObject changed = settings;
            const QJsonObject asked = request.json().toObject();
            for (auto it = asked.begin(); it != asked.end(); ++it)
                changed.insert(it.key(), it.value());
            settings = changed;
            return FakeReply::json(QJsonObject{{"group", changed}}).held();
        });
        settings = QJsonObject{{"name", "Fife Avenue"}, {"role", "admin"}, {"allowMemberAdd", false},
                               {"adminsOnlyMessages", true}, {"members", QJsonArray()}, {"description", ""}};
        navigator = std::make_unique<Navigator>();
        navigator->resize(1000, 860);
        // A base route lies under everything a test pushes, so an editor or page can be popped and
        // the depth with one page open is 2.
        pushes.emplace_back(navigator->push(new QWidget, "base"));
        navigator->show();
    }
    void TearDown() override
    {
        // Held replies are let go first, while the navigator and its pages still exist.
        backend->releaseAll();
        navigator.reset();
        pushes.clear();
        BackendTest::TearDown();
    }

    // Without a group the editor creates one, with a group it edits that one. The editor member is
    // a QPointer, so it turns null when the editor is destroyed, and tests wait on that to know it
    // has closed.
    GroupEditor *openEditor(std::optional<QJsonObject> group = std::nullopt)
    {
        editor = new GroupEditor(std::make_shared<SocialApi>(), std::move(group));
        pushes.emplace_back(navigator->push(editor, "GroupEditor"));
        return editor;
    }
    // Walks the whole picking path: source sheet, gallery tile, preview, back to the editor.
    // openEditor() must have run before. The ASSERT macros here leave only this helper, so the
    // calling test goes on after a failure.
    void pickPicture(QByteArray bytes)
    {
        picker->files = {PickedFile{"/p/group.jpg", QString(), bytes}};
        Pending<void> picking(editor->pick());
        ASSERT_TRUE(waitUntil([this] { return navigator->topRouteKind() == Navigator::RouteKind::Sheet; }));
        // The sheet may be a descendant of the top route or the route itself, and findChild() does
        // not look at the object it is called on.
        auto *sheet = navigator->topRoute()->findChild<PhotoSourceSheet *>();
        if (!sheet)
            sheet = qobject_cast<PhotoSourceSheet *>(navigator->topRoute());
        ASSERT_NE(sheet, nullptr);
        sheet->galleryTile()->click();
        ASSERT_TRUE(waitUntil([this] { return qobject_cast<ImagePreviewScreen *>(navigator->topRoute()) != nullptr; }));
        qobject_cast<ImagePreviewScreen *>(navigator->topRoute())->finish();
        ASSERT_TRUE(waitUntil([this] { return navigator->topRoute() == editor.data(); }));
        ASSERT_TRUE(picking.waitDone());
    }
    // Matches by path prefix, so PATCH requests to a group's settings are counted together with
    // those to the group itself.
    QList<RecordedRequest> sent(const QByteArray &method) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : backend->requests())
            if (request.method == method && request.path.startsWith("/social/groups"))
                found << request;
        return found;
    }

    std::shared_ptr<FakeImagePicker> picker;
    std::optional<FakeReply> saveFailure;
    std::optional<FakeReply> settingsFailure;
    QJsonObject settings;
    std::unique_ptr<Navigator> navigator;
    std::vector<Pending<QVariant>> pushes;
    QPointer<GroupEditor> editor;
};

TEST_F(GroupEditorTest, TheNameNeedsTwoCharactersAfterTrimmingAndIsSentTrimmed)
{
    openEditor();
    EXPECT_EQ(editor->saveButton()->text(), "Create group");
    EXPECT_EQ(editor->name()->maxLength(), 80);
    // The length is judged after trimming: "  b  " is five characters long but leaves one, so
    // nothing may be sent for it.
    for (const QString &refused : {QString(""), QString("a"), QString("  b  ")}) {
        editor->name()->setText(refused);
        runSync(editor->save());
        EXPECT_TRUE(sent("POST").isEmpty()) << refused.toStdString();
    }
    EXPECT_EQ(GroupEditor::nameError(" b "), "Enter at least two characters.");
    editor->name()->setText("  Fife  ");
    editor->about()->setPlainText("  Bills and chores \n");
    runSync(editor->save());
    ASSERT_EQ(sent("POST").size(), 1);
    EXPECT_EQ(sent("POST").first().json().toObject(), QJsonObject({{"name", "Fife"}, {"description", "Bills and chores"}}));
    // After a create the group's page takes the editor's place.
    ASSERT_TRUE(waitUntil([this] { return qobject_cast<GroupInfoScreen *>(navigator->topRoute()) != nullptr; }));
    EXPECT_EQ(qobject_cast<GroupInfoScreen *>(navigator->topRoute())->groupId(), "g-new");
    // Base plus group page makes 2. A depth of 3 would mean the editor was still lying underneath.
    EXPECT_EQ(navigator->depth(), 2);
}

TEST_F(GroupEditorTest, PictureDataIsSentOnlyWhenChanged)
{
    struct Case {
        const char *name;
        std::function<void(GroupEditorTest &)> change;
        QJsonValue pictureData; // undefined: not sent
    };
    const QByteArray jpeg = groupJpeg();
    // Three outcomes that must stay distinct in the request. A missing key reads back as Undefined
    // and leaves the picture alone, an explicit Null removes it, and a string carries the new
    // picture as Base64. QJsonValue treats Undefined and Null as different, so the comparison
    // below catches a null sent by mistake.
    const std::vector<Case> cases{
        {"untouched", [](GroupEditorTest &) {}, QJsonValue(QJsonValue::Undefined)},
        {"removed", [](GroupEditorTest &t) { t.editor->removePictureButton()->click(); }, QJsonValue(QJsonValue::Null)},
        {"picked", [jpeg](GroupEditorTest &t) { t.pickPicture(jpeg); }, QString::fromLatin1(jpeg.toBase64())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openEditor(kEditedGroup);
        EXPECT_EQ(editor->saveButton()->text(), "Save changes");
        EXPECT_TRUE(editor->removePictureButton()->isVisibleTo(editor));
        c.change(*this);
        // The backend keeps its requests across the three cases, so each case compares with the
        // count before its own save.
        const qsizetype before = sent("PATCH").size();
        Pending<void> saving(editor->save());
        saving.get();
        ASSERT_EQ(sent("PATCH").size(), before + 1);
        const RecordedRequest request = sent("PATCH").last();
        EXPECT_EQ(request.path, "/social/groups/g1");
        EXPECT_EQ(request.json().toObject().value("pictureData"), c.pictureData);
        EXPECT_EQ(request.json().toObject().value("name"), "Fife Avenue");
        // An edit closes the editor.
        ASSERT_TRUE(waitUntil([this] { return !editor; }));
    }
    // Of the three cases one opens the picker, so exactly one request is expected. The size check
    // also guards first(), which must not be called on an empty list.
    if (picker->requests.size() == 1) {
        EXPECT_EQ(picker->requests.first().options.maxWidth, 1024);
        EXPECT_EQ(picker->requests.first().options.maxHeight, 1024);
        EXPECT_EQ(picker->requests.first().options.imageQuality, 85);
    } else {
        ADD_FAILURE() << "the picker was asked " << picker->requests.size() << " times";
    }
}

TEST_F(GroupEditorTest, FiveMegabytesAreTakenAndOneByteMoreIsRefused)
{
    openEditor();
    // The limit is inclusive: 5 * 1024 * 1024 = 5,242,880 bytes pass, and one more throws. The
    // picture is removed in between, so the empty picked() afterwards shows that the refused bytes
    // were not kept.
    editor->takePicture(QByteArray(5'242'880, 'x'));
    EXPECT_EQ(editor->picked()->size(), 5'242'880);
    editor->removePicture();
    EXPECT_THROW(editor->takePicture(QByteArray(5'242'881, 'x')), FormatException);
    EXPECT_FALSE(editor->picked().has_value());

    // Through the picker the refusal is a snack bar, and the picture stays as it was.
    pickPicture(QByteArray(5'242'881, 'x'));
    ASSERT_TRUE(waitUntil([this] { return navigator->snackBars()->isShowing(); }));
    EXPECT_EQ(navigator->snackBars()->currentText(), "Choose a picture smaller than 5 MB.");
    EXPECT_FALSE(editor->picked().has_value());
    EXPECT_TRUE(editor->pictureChanged()) << "the earlier removal stands";
    // Without clearing, the next wait for a snack bar would be met by the message already showing.
    navigator->snackBars()->clear();
    picker->failWith = "read_error";
    // pickPicture() insists on a preview opening, so this failing pick handles the sheet by hand.
    // It runs detached because the test has to click the tile while pick() is still waiting.
    startDetached(editor->pick());
    ASSERT_TRUE(waitUntil([this] { return navigator->topRouteKind() == Navigator::RouteKind::Sheet; }));
    auto *sheet = navigator->topRoute()->findChild<PhotoSourceSheet *>();
    if (!sheet)
        sheet = qobject_cast<PhotoSourceSheet *>(navigator->topRoute());
    ASSERT_NE(sheet, nullptr);
    sheet->galleryTile()->click();
    ASSERT_TRUE(waitUntil([this] { return navigator->snackBars()->isShowing(); }));
    EXPECT_EQ(navigator->snackBars()->currentText(), "Could not select picture.");
}

TEST_F(GroupEditorTest, AFailedSaveShowsTheDetailAndKeepsTheInput)
{
    openEditor();
    saveFailure = FakeReply::error(422, "VALIDATION", "Name is taken.");
    editor->name()->setText("Fife");
    // The save is left pending so that the error can be read and popped before get() waits for it
    // to end.
    Pending<void> saving(editor->save());
    ASSERT_TRUE(waitUntil([this] { return navigator->topRoute()->findChild<QLabel *>("appErrorMessage") != nullptr; }));
    // The label holds rich text; passing it through a document leaves the plain words to compare.
    QTextDocument message;
    message.setHtml(navigator->topRoute()->findChild<QLabel *>("appErrorMessage")->text());
    EXPECT_EQ(message.toPlainText(), "Name is taken. (VALIDATION, HTTP 422)");
    navigator->pop();
    saving.get();
    EXPECT_EQ(editor->name()->text(), "Fife");
    EXPECT_FALSE(editor->saving());
    EXPECT_TRUE(editor->saveButton()->isEnabled());
}

TEST_F(GroupEditorTest, SettingsSwitchAtOnceAndFlipBackWhenRefused)
{
    auto *page = new GroupSettingsScreen(std::make_shared<SocialApi>(), "g1");
    // Tracks the first page's destruction, since page is pointed at a second one further down.
    QPointer<GroupSettingsScreen> shown(page);
    pushes.emplace_back(navigator->push(page, "GroupSettingsScreen"));
    // The switches exist once the group has loaded, so toggle() returns null until then.
    ASSERT_TRUE(waitUntil([&] { return page->toggle(GroupSettingsScreen::kAllowMemberAdd) != nullptr; }));
    EXPECT_FALSE(page->toggle(GroupSettingsScreen::kAllowMemberAdd)->isOn());
    EXPECT_TRUE(page->toggle(GroupSettingsScreen::kAdminsOnlyMessages)->isOn());

    // The switch moves before the server answers, and the page waits to be left.
    page->toggle(GroupSettingsScreen::kAllowMemberAdd)->click();
    EXPECT_TRUE(page->saving());
    EXPECT_TRUE(page->toggle(GroupSettingsScreen::kAllowMemberAdd)->isOn());
    EXPECT_FALSE(page->toggle(GroupSettingsScreen::kAdminsOnlyMessages)->isEnabled());
    // Waits until the request is really held at the backend. From there the save cannot finish by
    // itself, and maybePop() must refuse to leave.
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1; }));
    EXPECT_FALSE(runSync(navigator->maybePop()));
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !page->saving(); }));
    EXPECT_EQ(sent("PATCH").last().path, "/social/groups/g1/settings");
    // Just the changed key is sent, not the whole set of permissions.
    EXPECT_EQ(sent("PATCH").last().json().toObject(), QJsonObject({{"allowMemberAdd", true}}));
    EXPECT_TRUE(page->toggle(GroupSettingsScreen::kAllowMemberAdd)->isOn());

    settingsFailure = FakeReply::error(403, "FORBIDDEN", "Only group admins can change these settings.");
    // The switch goes off at once, and returns to on when the 403 arrives. The error has to be
    // popped before the pending call is collected.
    Pending<void> refused(page->setPermission(GroupSettingsScreen::kAdminsOnlyMessages, false));
    EXPECT_FALSE(page->toggle(GroupSettingsScreen::kAdminsOnlyMessages)->isOn());
    ASSERT_TRUE(waitUntil([this] { return navigator->topRoute()->findChild<QLabel *>("appErrorMessage") != nullptr; }));
    EXPECT_TRUE(page->toggle(GroupSettingsScreen::kAdminsOnlyMessages)->isOn());
    navigator->pop();
    refused.get();
    EXPECT_FALSE(page->saving());

    // A plain member sees only the notice.
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return !shown; }));
    // The role is read when the next page loads its group, so the change must come before that
    // page is pushed.
    settings.insert("role", "member");
    page = new GroupSettingsScreen(std::make_shared<SocialApi>(), "g1");
    pushes.emplace_back(navigator->push(page, "GroupSettingsScreen"));
    ASSERT_TRUE(waitUntil([&] { return page->group().has_value(); }));
    EXPECT_EQ(page->toggle(GroupSettingsScreen::kAllowMemberAdd), nullptr);
    EXPECT_EQ(page->findChild<QLabel *>("groupSettingsNotice")->text(), "Only group admins can change these settings.");
    // The earlier save left allowMemberAdd true, so asking for false would be a real change. The
    // unchanged count shows that a member's call is dropped before it reaches the backend.
    const qsizetype patches = sent("PATCH").size();
    runSync(page->setPermission(GroupSettingsScreen::kAllowMemberAdd, false));
    EXPECT_EQ(sent("PATCH").size(), patches);
}

TEST_F(GroupEditorTest, ScreenshotsLightAndDark)
{
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        openEditor(kEditedGroup);
        letRealTimePass(30ms);
        EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("group_editor_%1").arg(QLatin1String(theme)), navigator->size()).isEmpty());
        navigator->pop();
        // The editor must be gone before the next theme's round, which reuses the same member for
        // a new one.
        ASSERT_TRUE(waitUntil([this] { return !editor; }));
        auto *page = new GroupSettingsScreen(std::make_shared<SocialApi>(), "g1");
        QPointer<GroupSettingsScreen> shown(page);
        pushes.emplace_back(navigator->push(page, "GroupSettingsScreen"));
        ASSERT_TRUE(waitUntil([&] { return page->group().has_value(); }));
        letRealTimePass(30ms);
        EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("group_settings_%1").arg(QLatin1String(theme)), navigator->size()).isEmpty());
        navigator->pop();
        ASSERT_TRUE(waitUntil([&] { return !shown; }));
    }
}

} // namespace
} // namespace nestova::test
