/*
 * Checks the community board's post editor, from its field rules to the requests it sends. The
 * fixture puts a fake backend and a fake image picker behind a real navigator, and each test opens
 * the editor as a route above a plain base page. Photos go through the real source sheet and
 * review screen, so a test has to wait for each route in turn. A save checks the fields, then the
 * campus, then the photos, and only then sends; success closes the route with true. The tests read
 * the outcome from the editor's state, the recorded requests and that result.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QUuid>

#include "app/screens/connect/board_editor.h"
#include "app/screens/shared/image_preview_screen.h"
#include "app/screens/shared/photo_edit_screen.h"
#include "app/screens/shared/photo_source_picker.h"
#include "app/widgets/institution_picker.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "tests/support/app_test.h"
#include "tests/support/fake_image_picker.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

using namespace nestova;
using namespace nestova::test;
using namespace std::chrono_literals;

namespace {

// Makes a small JPEG of one flat colour. Different colours give different bytes, so a test can
// tell which photo ended up in a request.
QByteArray editorJpeg(QColor colour)
{
    QImage image(QSize(64, 48), QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

class BoardEditorTest : public BackendTest {
protected:
    // The base set-up runs first because the routes below are registered on its backend. The
    // picker is provided before any editor exists, so the gallery step gets the fake one.
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession("T1", "R1");
        picker = std::make_shared<FakeImagePicker>();
        PluginRegistry::instance().provide<ImagePicker>(picker);
        // Failing is decided before holding: with failSaves at 1 the first post gets a 500 and the
        // next goes through. holdSaves then decides whether a successful answer waits for
        // releaseAll().
        backend->on("POST", "/social/boards", [this](const RecordedRequest &) {
            if (failSaves > 0) {
                --failSaves;
                return FakeReply::error(500, "SERVER", "Try later");
            }
            FakeReply reply = FakeReply::json(QJsonObject{{"ok", true}}, 201);
            return holdSaves ? reply.held() : reply;
        });
        // Edits are answered at once with success: neither failSaves nor holdSaves applies to this
        // route.
        backend->onPattern("PATCH", QRegularExpression("^/social/boards/[^/]+$"),
                           [](const RecordedRequest &) { return FakeReply::json(QJsonObject{{"ok", true}}); });
        navigator = std::make_unique<Navigator>();
        navigator->resize(1000, 800);
        base = new QWidget;
        pushes.emplace_back(navigator->push(base, "base"));
        navigator->show();
    }
    void TearDown() override
    {
        // The navigator goes first, while the push tasks and the backend still exist. The base
        // tear-down comes last because the rest was built on top of it.
        navigator.reset();
        pushes.clear();
        BackendTest::TearDown();
    }

    // Opens a new post when no object is given and an edit otherwise. Waiting for the institutions
    // means the campus can be chosen as soon as this returns. A second call points editor and
    // route at the new screen, while the earlier editor stays below it on the navigator. The wait
    // uses EXPECT because gtest's ASSERT cannot be used in a function that returns a value.
    BoardEditor *openEditor(std::optional<QJsonObject> post = std::nullopt)
    {
        editor = new BoardEditor(CommunityBoardApi(std::make_shared<SocialApi>()), std::move(post));
        route = std::make_unique<Pending<QVariant>>(navigator->push(editor, "BoardEditor"));
        EXPECT_TRUE(waitUntil([this] { return !editor->institutions().isEmpty(); }));
        // Delivers what the editor posted on showing (its pop guard is installed by a queued call).
        runPostedEvents();
        return editor;
    }
    // Writes all three fields, so leaving out the phone clears it.
    void fill(const QString &title, const QString &description, const QString &phone = QString())
    {
        editor->titleEdit()->setText(title);
        editor->descriptionEdit()->setPlainText(description);
        editor->phoneEdit()->setText(phone);
    }
    // Runs "Add photos" through the source sheet, the picker and the review, keeping all.
    void addPhotos(QList<QByteArray> photos)
    {
        // Replaces the files of an earlier call, so that each call hands over just its own photos.
        picker->files.clear();
        for (int k = 0; k < photos.size(); ++k)
            picker->files << PickedFile{QStringLiteral("/p/%1.jpg").arg(k), QString(), photos.at(k)};
        // Started without waiting: the flow stops at the sheet and at the review, and it is the
        // lines below that move it on. Running it to its end here would never get that far.
        startDetached(editor->addPhotos());
        // An ASSERT in this helper ends the helper and not the test, which then carries on with
        // fewer photos than it expects.
        ASSERT_TRUE(waitUntil([this] { return navigator->topRouteKind() == Navigator::RouteKind::Sheet; }));
        // The sheet may sit inside the route or be the route itself, and findChild does not look
        // at the widget it is called on, so both are tried.
        auto *sheet = navigator->topRoute()->findChild<PhotoSourceSheet *>();
        if (!sheet)
            sheet = qobject_cast<PhotoSourceSheet *>(navigator->topRoute());
        ASSERT_NE(sheet, nullptr);
        sheet->galleryTile()->click();
        ASSERT_TRUE(waitUntil([this] { return qobject_cast<ImagePreviewScreen *>(navigator->topRoute()) != nullptr; }));
        qobject_cast<ImagePreviewScreen *>(navigator->topRoute())->finish();
        // The photos count as added once the editor is no longer busy; reading newPhotos() earlier
        // could miss them.
        ASSERT_TRUE(waitUntil([this] { return !editor->isPhotosBusy(); }));
    }
    // Matches by path prefix and not by method, so new posts and edits are both counted, in the
    // order they were recorded.
    QList<RecordedRequest> saves() const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : backend->requests())
            if (request.path.startsWith("/social/boards"))
                found << request;
        return found;
    }

    std::shared_ptr<FakeImagePicker> picker;
    std::unique_ptr<Navigator> navigator;
    QWidget *base = nullptr;
    std::vector<QCoro::Task<QVariant>> pushes;
    std::unique_ptr<Pending<QVariant>> route;
    // A QPointer turns null when the editor is destroyed, for example after a save has closed its
    // route.
    QPointer<BoardEditor> editor;
    // How many of the next new posts are answered with a 500; the route counts it down.
    int failSaves = 0;
    bool holdSaves = false;
};

} // namespace

TEST(BoardEditorRules, FieldsAcceptWhatTheFormAllows)
{
    // The lengths are measured after trimming: "  ab  " is six characters long but counts as two,
    // and "  four  " counts as four where five are needed. For phones, six digits pass and
    // "+12345" fails, so the plus sign does not count towards the minimum. One plus with 31 digits
    // is too long. An empty or blank phone is accepted because the field is optional.
    struct Case {
        const char *field;
        QString text;
        std::optional<QString> error;
    };
    const QString title = QStringLiteral("Use at least 3 characters");
    const QString description = QStringLiteral("Add a short description");
    const QString phone = QStringLiteral("Enter a valid phone number");
    const QList<Case> cases{
        {"title", "  ab  ", title},
        {"title", "Key", std::nullopt},
        {"description", "four", description},
        {"description", "  four  ", description},
        {"description", "Lost!", std::nullopt},
        {"phone", "", std::nullopt},
        {"phone", "   ", std::nullopt},
        {"phone", "+44 (0) 7700-900", std::nullopt},
        {"phone", "123456", std::nullopt},
        {"phone", "+12345", phone},
        {"phone", "12345", phone},
        {"phone", "0800 CALL ME", phone},
        {"phone", "++441234567", phone},
        {"phone", "+" + QString(31, QLatin1Char('1')), phone},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.field) + ": '" + c.text.toStdString() + "'");
        const QString field = QString::fromLatin1(c.field);
        // Any name other than the first two is checked as a phone, so a misspelt field in the
        // table would be tested against the wrong rule.
        const auto error = field == "title"         ? BoardEditor::titleError(c.text)
                           : field == "description" ? BoardEditor::descriptionError(c.text)
                                                    : BoardEditor::phoneError(c.text);
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(BoardEditorTest, SavingStopsAtTheFirstThingMissing)
{
    openEditor();
    EXPECT_EQ(editor->pageTitle(), QStringLiteral("Lost & Found post"));
    EXPECT_EQ(editor->saveButton()->text(), QStringLiteral("Post"));
    // Everything is missing, yet the editor's own error stays empty.
    runSync(editor->save());
    EXPECT_FALSE(editor->errorText().has_value()); // the fields speak for themselves
    fill("Blue umbrella", "Left on the 42 bus.");
    runSync(editor->save()); // the campus field asks for a choice
    EXPECT_TRUE(editor->campusPicker()->errorText().has_value());
    EXPECT_FALSE(editor->errorText().has_value());
    editor->setCampus(QStringLiteral("inst-1"));
    runSync(editor->save());
    // With the fields and the campus in order, the missing photo is the first thing reported at
    // the level of the whole form.
    EXPECT_EQ(editor->errorText(), std::optional<QString>(BoardEditor::kAddPhoto));
    EXPECT_TRUE(saves().isEmpty());
}

TEST_F(BoardEditorTest, ANewPostSendsItsBodyWithOneClientIdAcrossAFailure)
{
    openEditor();
    ASSERT_NE(editor->kindSelector(), nullptr);
    editor->kindButton("found")->click();
    EXPECT_EQ(editor->kind(), QStringLiteral("found"));
    // The outer spaces are there on purpose: the expected body below holds the trimmed values.
    fill("  Blue umbrella ", " Left on the 42 bus. ", " +44 7700 900123 ");
    editor->setCampus(QStringLiteral("inst-1"));
    const QByteArray photo = editorJpeg(Qt::blue);
    addPhotos({photo});
    ASSERT_EQ(editor->newPhotos().size(), 1);
    EXPECT_TRUE(editor->photoHint()->isVisibleTo(editor));

    failSaves = 1;
    runSync(editor->save());
    ASSERT_TRUE(editor->errorText().has_value());
    // After a failure the form must be unlocked again, or the second save below could not be made.
    EXPECT_FALSE(editor->isSaving());
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    runSync(editor->save());
    ASSERT_EQ(saves().size(), 2);
    // Taken from the first request and then expected in both. A retry with a fresh id would differ
    // from the expected body and fail.
    const QString clientId = saves().first().json().toObject().value("clientId").toString();
    // Text that is not a UUID parses to a null one, whose version is not Random, so this also
    // checks the form of the id.
    EXPECT_EQ(QUuid(clientId).version(), QUuid::Random);
    // The parts the form was not given are sent as well: the category as "other" and the budget as
    // null. The image is the base64 of the very bytes the picker handed over.
    const QJsonObject expected{{"clientId", clientId},
                               {"kind", "found"},
                               {"title", "Blue umbrella"},
                               {"description", "Left on the 42 bus."},
                               {"institutionId", "inst-1"},
                               {"category", "other"},
                               {"budget", QJsonValue::Null},
                               {"contactPhone", "+44 7700 900123"},
                               {"images", QJsonArray{QString::fromLatin1(photo.toBase64())}}};
    for (const RecordedRequest &save : saves()) {
        EXPECT_EQ(save.method, "POST");
        EXPECT_EQ(save.json(), QJsonValue(expected));
    }
    EXPECT_EQ(route->get(), QVariant(true));
}

TEST_F(BoardEditorTest, WhileASaveWaitsTheFormIsLockedAndPressesSendNothingMore)
{
    openEditor();
    fill("Blue umbrella", "Left on the 42 bus.");
    editor->setCampus(QStringLiteral("inst-1"));
    addPhotos({editorJpeg(Qt::blue)});
    // Set after the photos are in, so that the save is the request left waiting.
    holdSaves = true;
    // Clicked rather than run to its end, since this save cannot finish until the backend lets go
    // of its answer.
    editor->saveButton()->click();
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1; }));
    EXPECT_TRUE(editor->isSaving());
    EXPECT_EQ(editor->saveButton()->text(), QStringLiteral("Saving…"));
    for (QWidget *control : QList<QWidget *>{editor->saveButton(), editor->addPhotosButton(), editor->titleEdit(),
                                             editor->kindButton("found")})
        EXPECT_FALSE(control->isEnabled()) << control->metaObject()->className();
    // These calls must return by themselves while the first save is still waiting. The kind stays
    // at "lost", the value a new post starts with.
    runSync(editor->save());
    runSync(editor->addPhotos());
    editor->setKind(QStringLiteral("found"));
    EXPECT_EQ(editor->kind(), QStringLiteral("lost"));
    EXPECT_EQ(saves().size(), 1);
    EXPECT_EQ(picker->requests.size(), 1); // only the pick before the save

    backend->releaseAll();
    EXPECT_EQ(route->get(), QVariant(true));
    EXPECT_EQ(saves().size(), 1);
}

TEST_F(BoardEditorTest, AnEditKeepsKindCategoryAndBudgetAndSendsTheKeptPhotos)
{
    // The missing phone is null in the post but goes out as an empty string in the edit. The
    // status is not sent back.
    const QJsonObject post{{"id", "00000000-0000-4000-8000-000000000001"},
                           {"kind", "found"},
                           {"title", "Calculator"},
                           {"description", "Found in lecture hall B."},
                           {"institutionId", "inst-2"},
                           {"category", "electronics"},
                           {"budget", 25},
                           {"contactPhone", QJsonValue::Null},
                           {"images", QJsonArray{"https://cdn.example/a.jpg", "https://cdn.example/b.jpg"}},
                           {"status", "open"}};
    openEditor(post);
    EXPECT_EQ(editor->kindSelector(), nullptr);
    EXPECT_EQ(editor->pageTitle(), QStringLiteral("Edit found post"));
    EXPECT_EQ(editor->saveButton()->text(), QStringLiteral("Save changes"));
    // Index 0 twice removes both photos, because the second one moves up once the first is gone.
    editor->removeRetained(0);
    editor->removeRetained(0);
    runSync(editor->save());
    EXPECT_EQ(editor->errorText(), std::optional<QString>(BoardEditor::kAddPhoto));

    // The first editor sent nothing, so the single request counted below belongs to this one.
    openEditor(post);
    editor->removeRetained(0);
    const QByteArray photo = editorJpeg(Qt::red);
    addPhotos({photo});
    runSync(editor->save());
    ASSERT_EQ(saves().size(), 1);
    EXPECT_EQ(saves().first().method, "PATCH");
    EXPECT_EQ(saves().first().path, QStringLiteral("/social/boards/00000000-0000-4000-8000-000000000001"));
    // Kept photos are sent by their address in retainedImages and new ones as base64 in images.
    // Unlike a new post, an edit carries no clientId.
    const QJsonObject expected{{"title", "Calculator"},
                               {"description", "Found in lecture hall B."},
                               {"institutionId", "inst-2"},
                               {"category", "electronics"},
                               {"budget", 25},
                               {"contactPhone", ""},
                               {"images", QJsonArray{QString::fromLatin1(photo.toBase64())}},
                               {"retainedImages", QJsonArray{"https://cdn.example/b.jpg"}},
                               {"kind", "found"}};
    EXPECT_EQ(saves().first().json(), QJsonValue(expected));
    EXPECT_EQ(route->get(), QVariant(true));
}

TEST_F(BoardEditorTest, PhotosStopAtFourAndThePickerIsAskedForWhatIsLeft)
{
    QJsonObject post{{"id", "p1"}, {"kind", "lost"}, {"title", "Keys"}, {"description", "Three keys on a ring."},
                     {"institutionId", "inst-1"},
                     {"images", QJsonArray{"https://cdn.example/1.jpg", "https://cdn.example/2.jpg"}}};
    openEditor(post);
    EXPECT_TRUE(editor->addPhotosButton()->isVisibleTo(editor));
    addPhotos({editorJpeg(Qt::green), editorJpeg(Qt::yellow)});
    ASSERT_EQ(picker->requests.size(), 1);
    // Four photos at most, less the two kept ones, leaves two to ask for.
    EXPECT_EQ(picker->requests.first().options.limit, 2);
    EXPECT_EQ(editor->newPhotos().size(), 2);
    EXPECT_FALSE(editor->addPhotosButton()->isVisibleTo(editor));
    runSync(editor->addPhotos()); // nothing opens with four
    EXPECT_EQ(picker->requests.size(), 1);

    // With three, the gallery opens for one photo.
    editor->removeNew(1);
    // Two kept and one new photo leave a single place, and the picker is then asked for one photo
    // instead of several with a limit.
    addPhotos({editorJpeg(Qt::cyan)});
    ASSERT_EQ(picker->requests.size(), 2);
    EXPECT_FALSE(picker->requests.last().multiple);
    EXPECT_EQ(editor->newPhotos().size(), 2);
}

TEST_F(BoardEditorTest, BackingOutOfThePhotoEditorKeepsThePhoto)
{
    openEditor();
    const QByteArray photo = editorJpeg(Qt::magenta);
    addPhotos({photo});
    // Not awaited, because the call lasts as long as the photo editor is open.
    startDetached(editor->editPhoto(0));
    ASSERT_TRUE(waitUntil([this] { return qobject_cast<PhotoEditScreen *>(navigator->topRoute()) != nullptr; }));
    EXPECT_TRUE(editor->isPhotosBusy());
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    // Leaves the photo editor without a result. The original bytes must remain, and this must not
    // be reported as an error.
    navigator->pop();
    ASSERT_TRUE(waitUntil([this] { return !editor->isPhotosBusy(); }));
    EXPECT_EQ(editor->newPhotos(), QList<QByteArray>{photo});
    EXPECT_FALSE(editor->errorText().has_value());
}

TEST_F(BoardEditorTest, ScreenshotsOfTheEditorLightAndDark)
{
    for (const char *theme : {"light", "dark"}) {
        // The theme is set before the editor is built, so each picture shows a form created under
        // its own theme.
        useCatalogueTheme(QString::fromLatin1(theme));
        openEditor();
        fill("Blue umbrella", "Left on the 42 bus on Monday morning.", "+44 7700 900123");
        addPhotos({editorJpeg(QColor(0x3a, 0x7b, 0xd5)), editorJpeg(QColor(0xf6, 0xc1, 0x77))});
        runSync(editor->save()); // no campus: the error shows
        letRealTimePass(20ms);
        EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("board_editor_%1").arg(QLatin1String(theme)),
                                    navigator->size())
                         .isEmpty());
        // Removes this editor, so that the next theme starts from the base page again.
        navigator->pop();
        letRealTimePass(5ms);
    }
}
