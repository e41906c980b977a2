/*
 * Drives the CampusEditor form, for channels and for events, against a fake backend, scripted date
 * and time pickers and a fake image picker. The usual path is to open an editor on the navigator,
 * change its fields, run save() and compare the recorded request with the expected JSON. The reply
 * switches saveFailure and holdSave are read when a request arrives, so a test sets them before it
 * saves. Recorded requests pile up during a test, so checks look at the last save or at how far
 * the number has grown. Two static rules, for field texts and for dates, are also checked directly
 * with tables of cases.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>

#include "app/screens/connect/campus_editor.h"
#include "app/screens/shared/image_preview_screen.h"
#include "app/screens/shared/photo_source_picker.h"
#include "app/services/communication/social_api.h"
#include "app/widgets/validate_and_reveal.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "tests/screens/freelance/freelance_fixture.h"
#include "tests/support/app_test.h"
#include "tests/support/fake_image_picker.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"
#include "tests/support/scripted_pickers.h"

namespace nestova::test {

using namespace std::chrono_literals;

namespace {

// Encodes a plain one-colour image in memory. The picture test calls this twice and expects the
// same bytes both times, so the content must not depend on anything that varies between calls.
QByteArray campusJpeg(QSize size = QSize(64, 48))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(90, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// A channel as the backend would have stored it. The id ends up in the PATCH path, and the picture
// URL is what gives the editor a picture to remove.
const QJsonObject kStoredChannel{{"id", "ch1"}, {"name", "Campus radio"}, {"description", "Music"}, {"category", "News"},
                                 {"pictureUrl", "https://example.invalid/p.jpg"}, {"isPrivate", false}};

// Holds the fakes and the navigator for one test. The pickers are shared with the instance
// registry and the plugin registry, so a test can change their answers after the editor is open.
class CampusEditorTest : public BackendTest {
public:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession("T1", "R1");
        // The clock stands at 10:00 UTC on 5 March 2026, which is 12:00 in the EET-2 zone. The
        // date limits and the proposed days in the tests below are counted from this moment.
        clock->setNowMs(utcMs("2026-03-05T10:00:00.000Z"));
        pickers = std::make_shared<ScriptedPickers>();
        instances->set<TimeDatePickers>(pickers);
        picker = std::make_shared<FakeImagePicker>();
        PluginRegistry::instance().provide<ImagePicker>(picker);
        // One handler answers creating and editing, for channels and events alike. It looks at the
        // two switches on each request, so flipping one in the middle of a test affects the next
        // save and not the replies already given.
        const auto saved = [this](const RecordedRequest &) {
            FakeReply reply = saveFailure ? *saveFailure : FakeReply::json(QJsonObject{{"ok", true}});
            return holdSave ? reply.held() : reply;
        };
        backend->on("POST", "/social/channels", saved);
        backend->on("POST", "/social/events", saved);
        backend->onPattern("PATCH", QRegularExpression("^/social/(channels|events)/[^/]+$"), saved);
        navigator = std::make_unique<Navigator>();
        navigator->resize(1000, 860);
        // A plain page lies under the editor, so popping the editor leaves the navigator with a
        // route to show.
        pushes.emplace_back(navigator->push(new QWidget, "base"));
        navigator->show();
    }
    void TearDown() override
    {
        // Held replies are let go while the editor still exists, then the navigator is destroyed,
        // and the push results are dropped after it. The base class comes last because the backend
        // belongs to it.
        holdSave = false;
        backend->releaseAll();
        navigator.reset();
        pushes.clear();
        BackendTest::TearDown();
    }

    // Pushes a new editor and returns once its institutions have loaded and posted events have
    // run, so a test starts from a settled form. Without an existing object the editor creates;
    // with one it edits. Both editor and route are replaced on each call, so route gives the
    // result of the latest editor only.
    CampusEditor *openEditor(bool event, std::optional<QJsonObject> existing = std::nullopt)
    {
        editor = new CampusEditor(CampusApi(std::make_shared<SocialApi>()), event, std::move(existing));
        route = std::make_unique<Pending<QVariant>>(navigator->push(editor, "CampusEditor"));
        EXPECT_TRUE(waitUntil([this] { return !editor->loadingInstitutions(); }));
        runPostedEvents();
        return editor;
    }
    // Runs the picture choice through the source sheet, the picker and the review.
    void pickPicture(QByteArray bytes)
    {
        picker->files = {PickedFile{"/p/new.jpg", QString(), bytes}};
        // Detached, because choosePicture() is still running while the code below presses the
        // buttons it waits for. The helper returns right after finish(), so a caller that needs
        // the result waits until picking() is false.
        startDetached(editor->choosePicture());
        ASSERT_TRUE(waitUntil([this] { return navigator->topRouteKind() == Navigator::RouteKind::Sheet; }));
        // The sheet can be a child of the top route or the top route itself, so both are tried.
        auto *sheet = navigator->topRoute()->findChild<PhotoSourceSheet *>();
        if (!sheet)
            sheet = qobject_cast<PhotoSourceSheet *>(navigator->topRoute());
        ASSERT_NE(sheet, nullptr);
        sheet->galleryTile()->click();
        ASSERT_TRUE(waitUntil([this] { return qobject_cast<ImagePreviewScreen *>(navigator->topRoute()) != nullptr; }));
        qobject_cast<ImagePreviewScreen *>(navigator->topRoute())->finish();
    }
    // Picks the date and time for the start or the end.
    void pickTime(bool end, QDate day, QTime time)
    {
        // The day and time are captured by value because these answers stay installed after the
        // helper returns. Later pickers get the same answers until a test sets others.
        pickers->answerDate = [day](const ScriptedPickers::DateRequest &) { return day; };
        pickers->answerTime = [time](const ScriptedPickers::TimeRequest &) { return time; };
        runSync(editor->date(end));
    }
    // Filters out the GET requests the editor makes while loading and keeps the writes to channels
    // and events in the order they were sent.
    QList<RecordedRequest> saves() const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : backend->requests())
            if (request.method != "GET" && (request.path.startsWith("/social/channels") || request.path.startsWith("/social/events")))
                found << request;
        return found;
    }
    // Reads the error dialog as plain text by passing the label's HTML through a text document, so
    // markup does not enter the comparison. The result is empty while no dialog is there, which
    // lets tests poll it.
    QString errorDialogText() const
    {
        auto *label = navigator->findChild<QLabel *>("appErrorMessage");
        if (!label)
            return {};
        QTextDocument text;
        text.setHtml(label->text());
        return text.toPlainText();
    }

    std::shared_ptr<ScriptedPickers> pickers;
    std::shared_ptr<FakeImagePicker> picker;
    std::unique_ptr<Navigator> navigator;
    std::vector<Pending<QVariant>> pushes;
    // Completes when the latest editor closes: with true after a save, and with a value that reads
    // as false when it is closed without one.
    std::unique_ptr<Pending<QVariant>> route;
    // A QPointer turns null when the navigator deletes the editor, so it does not dangle after a
    // pop.
    QPointer<CampusEditor> editor;
    // When set, this replaces the normal ok reply to a save.
    std::optional<FakeReply> saveFailure;
    bool holdSave = false;
};

TEST_F(CampusEditorTest, FieldRules)
{
    struct Case {
        const char *name;
        std::function<std::optional<QString>(const QString &)> rule;
        QString text;
        std::optional<QString> error;
    };
    // The rules measure trimmed text: "  a" is three characters long but counts as one, and " x "
    // is too short for a venue.
    const std::vector<Case> cases{
        {"one letter", &CampusEditor::titleError, "a", QString("Enter at least two characters.")},
        {"two spaces and a letter", &CampusEditor::titleError, "  a", QString("Enter at least two characters.")},
        {"two letters", &CampusEditor::titleError, "ab", std::nullopt},
        {"blank event about", &CampusEditor::eventAboutError, "   ", QString("Describe your event.")},
        {"event about", &CampusEditor::eventAboutError, "Bring friends", std::nullopt},
        {"short venue", &CampusEditor::venueError, " x ", QString("Enter the venue.")},
        {"venue", &CampusEditor::venueError, "Main hall", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.rule(c.text), c.error);
    }

    // The fields hold at most their lengths; a channel's "About" may stay empty, an event's may not.
    openEditor(false);
    EXPECT_EQ(editor->titleEdit()->maxLength(), 80);
    editor->titleEdit()->setText("Radio");
    // Only the title is filled in here, so a passing form shows that an empty "About" is accepted
    // for a channel.
    EXPECT_TRUE(validateAndReveal(editor->form()));
    navigator->pop();
    openEditor(true);
    EXPECT_EQ(editor->titleEdit()->maxLength(), 120);
    EXPECT_EQ(editor->venueEdit()->maxLength(), 255);
    editor->titleEdit()->setText("Open day");
    editor->venueEdit()->setText("Main hall");
    editor->aboutEdit()->setPlainText("   ");
    runSync(editor->save());
    EXPECT_TRUE(saves().isEmpty());
    // The text edit cuts long input by itself: 2100 characters go in and 2000 remain.
    editor->aboutEdit()->setPlainText(QString(2100, 'x'));
    EXPECT_EQ(editor->aboutEdit()->toPlainText().size(), 2000);
}

TEST_F(CampusEditorTest, EachJobSendsOnlyTheFormsFields)
{
    const QByteArray photo = campusJpeg();
    struct Case {
        const char *name;
        std::optional<QJsonObject> existing;
        // The actions reach the fixture through a CampusEditorTest reference. C++ refuses
        // protected access that way from a derived test class, which is why the fixture's members
        // are public.
        std::function<void(CampusEditorTest &)> act;
        QByteArray method;
        QString path;
        QJsonObject body;
    };
    // The picture has three states in a PATCH: no pictureData key leaves it alone, null removes
    // it, and base64 text replaces it. The private flag goes out on creation only, so the edit
    // cases expect no such key even though the stored channel has one. The title is trimmed, so "
    // Chess club " is sent as "Chess club".
    const std::vector<Case> cases{
        {"create a private channel", std::nullopt,
         [](CampusEditorTest &t) {
             t.editor->titleEdit()->setText("  Chess club ");
             t.editor->setCategory("Sports");
             ASSERT_NE(t.editor->privateRow(), nullptr);
             t.editor->setPrivateChannel(true);
         },
         "POST", "/social/channels",
         QJsonObject{{"name", "Chess club"}, {"description", ""}, {"category", "Sports"}, {"private", true}}},
        {"edit without touching the picture", kStoredChannel,
         [](CampusEditorTest &t) { EXPECT_EQ(t.editor->privateRow(), nullptr); },
         "PATCH", "/social/channels/ch1",
         QJsonObject{{"name", "Campus radio"}, {"description", "Music"}, {"category", "News"}}},
        {"edit removing the picture", kStoredChannel,
         [](CampusEditorTest &t) {
             ASSERT_TRUE(t.editor->removePictureButton()->isVisibleTo(t.editor));
             t.editor->removePictureButton()->click();
             EXPECT_FALSE(t.editor->removePictureButton()->isVisibleTo(t.editor));
         },
         "PATCH", "/social/channels/ch1",
         QJsonObject{{"name", "Campus radio"}, {"description", "Music"}, {"category", "News"}, {"pictureData", QJsonValue()}}},
        {"edit picking a picture", kStoredChannel,
         [](CampusEditorTest &t) {
             t.pickPicture(campusJpeg());
             // The picture has to be taken over by the editor before the save, or the request
             // would go out without it.
             ASSERT_TRUE(waitUntil([&t] { return !t.editor->picking(); }));
         },
         "PATCH", "/social/channels/ch1",
         QJsonObject{{"name", "Campus radio"}, {"description", "Music"}, {"category", "News"},
                     {"pictureData", QString::fromLatin1(photo.toBase64())}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Saves from earlier cases are still recorded, so each case must add exactly one to the
        // number found before it.
        const qsizetype before = saves().size();
        openEditor(false, c.existing);
        c.act(*this);
        runSync(editor->save());
        ASSERT_EQ(saves().size(), before + 1);
        EXPECT_EQ(saves().last().method, c.method);
        EXPECT_EQ(saves().last().path, c.path);
        EXPECT_EQ(saves().last().json().toObject(), c.body);
        ASSERT_TRUE(route->waitDone());
        // Popping with true is how the editor tells the page beneath it that something was saved.
        EXPECT_EQ(route->get(), QVariant(true));
    }
    // Only the last case opens the picker, so its request is the one checked for the width limit
    // and the JPEG quality.
    EXPECT_EQ(picker->requests.last().options.maxWidth, 1600);
    EXPECT_EQ(picker->requests.last().options.imageQuality, 85);
}

TEST_F(CampusEditorTest, EventTimesArePickedInLocalTimeAndSentInUtc)
{
    struct Case {
        const char *zone;
        QString startsAt;
        QString endsAt;
    };
    // 09:30 to 11:00 on 7 March, local time.
    const std::vector<Case> cases{
        {"EET-2", "2026-03-07T07:30:00.000Z", "2026-03-07T09:00:00.000Z"},
        {"UTC0", "2026-03-07T09:30:00.000Z", "2026-03-07T11:00:00.000Z"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zone);
        // The zone has to be in force before the editor opens and until the save is done, since
        // both the picking and the conversion to UTC use local time.
        FixedZone zone(c.zone);
        openEditor(true);
        editor->titleEdit()->setText("Open day");
        editor->aboutEdit()->setPlainText("Tours and talks");
        editor->venueEdit()->setText("Main hall");
        pickTime(false, QDate(2026, 3, 7), QTime(9, 30));
        pickTime(true, QDate(2026, 3, 7), QTime(11, 0));
        runSync(editor->save());
        ASSERT_FALSE(saves().isEmpty());
        EXPECT_EQ(saves().last().path, "/social/events");
        // An event without a chosen university or city sends both keys as null instead of leaving
        // them out, and a picture that was not touched adds no key.
        EXPECT_EQ(saves().last().json().toObject(),
                  (QJsonObject{{"title", "Open day"}, {"description", "Tours and talks"}, {"institutionId", QJsonValue()},
                               {"city", QJsonValue()}, {"venue", "Main hall"}, {"startsAt", c.startsAt}, {"endsAt", c.endsAt}}));
        ASSERT_TRUE(route->waitDone());
    }

    // A stored start is shown and proposed in local time, and goes back in UTC.
    FixedZone zone("EET-2");
    openEditor(true, QJsonObject{{"id", "ev1"}, {"title", "Fair"}, {"description", "Stalls"}, {"venue", "Quad"},
                                 {"startsAt", "2026-03-10T08:00:00.000Z"}, {"endsAt", "2026-03-10T10:00:00.000Z"}});
    ASSERT_TRUE(editor->start().has_value());
    EXPECT_EQ(editor->start()->time(), QTime(10, 0));
    // Both pickers hand back what was proposed, as if the user simply confirmed. 08:00Z is shown
    // as 10:00, confirmed as 10:00 and sent as 08:00Z again, so a round trip does not shift the
    // event.
    pickers->answerDate = [](const ScriptedPickers::DateRequest &request) { return request.initial; };
    pickers->answerTime = [](const ScriptedPickers::TimeRequest &request) { return request.initial; };
    runSync(editor->date(false));
    EXPECT_EQ(pickers->dateRequests.last().initial, QDate(2026, 3, 10));
    EXPECT_EQ(pickers->timeRequests.last().initial, QTime(10, 0));
    runSync(editor->save());
    EXPECT_EQ(saves().last().method, "PATCH");
    EXPECT_EQ(saves().last().json().toObject().value("startsAt").toString(), "2026-03-10T08:00:00.000Z");
}

TEST_F(CampusEditorTest, TheDateRule)
{
    FixedZone zone("EET-2");
    // The same moment as the fixture's clock, written in local time: 12:00 at UTC+2 is 10:00Z.
    const QDateTime now(QDate(2026, 3, 5), QTime(12, 0), Qt::LocalTime);
    struct Case {
        const char *name;
        std::optional<QDateTime> start;
        std::optional<QDateTime> end;
        bool valid;
    };
    // Both comparisons are strict. A start equal to now fails, an end equal to the start fails,
    // and an end 60 seconds after a future start is enough.
    const std::vector<Case> cases{
        {"no start", std::nullopt, now.addDays(2), false},
        {"no end", now.addDays(1), std::nullopt, false},
        {"start in the past", now.addSecs(-60), now.addDays(1), false},
        {"start now", now, now.addDays(1), false},
        {"end equal to the start", now.addDays(1), now.addDays(1), false},
        {"end before the start", now.addDays(2), now.addDays(1), false},
        {"future start, later end", now.addDays(1), now.addDays(1).addSecs(60), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CampusEditor::datesValid(c.start, c.end, now), c.valid);
    }

    // The picker runs from today for 3650 days and proposes tomorrow when empty; a past start
    // is proposed from today. The error stays until a new pick.
    openEditor(true, QJsonObject{{"id", "ev1"}, {"title", "Fair"}, {"description", "Stalls"}, {"venue", "Quad"},
                                 {"startsAt", "2026-03-01T08:00:00.000Z"}, {"endsAt", "2026-03-01T10:00:00.000Z"}});
    // The stored start of 1 March lies before the clock's 5 March, so the save stops at the date
    // rule, shows the error and sends nothing.
    runSync(editor->save());
    EXPECT_EQ(editor->dateError(), CampusEditor::kDateError);
    EXPECT_TRUE(editor->dateErrorLabel()->isVisibleTo(editor));
    EXPECT_TRUE(saves().isEmpty());
    // Editing another field must not clear the date error.
    editor->titleEdit()->setText("Fair 2");
    EXPECT_EQ(editor->dateError(), CampusEditor::kDateError);
    runSync(editor->date(false)); // dismissed
    EXPECT_EQ(editor->dateError(), CampusEditor::kDateError);
    ASSERT_EQ(pickers->dateRequests.size(), 1);
    EXPECT_EQ(pickers->dateRequests[0].first, QDate(2026, 3, 5));
    // The last day offered is 2 March 2036, three days short of ten years because three leap days
    // fall in between.
    EXPECT_EQ(pickers->dateRequests[0].last, QDate(2026, 3, 5).addDays(3650));
    // The stored 1 March lies outside the offered range, so the proposal moves up to its first
    // day.
    EXPECT_EQ(pickers->dateRequests[0].initial, QDate(2026, 3, 5));
    pickTime(false, QDate(2026, 3, 8), QTime(9, 0));
    // A completed pick clears the error at once, without checking the pair again: the end is still
    // 1 March here.
    EXPECT_FALSE(editor->dateError().has_value());
    navigator->pop();
    openEditor(true);
    pickers->answerDate = [](const ScriptedPickers::DateRequest &) { return std::optional<QDate>(); };
    runSync(editor->date(true));
    EXPECT_EQ(pickers->dateRequests.last().initial, QDate(2026, 3, 6));
    // The one time request comes from pickTime() above. Neither of the two dismissed dates led to
    // another.
    EXPECT_EQ(pickers->timeRequests.size(), 1) << "a dismissed day asks no time";
}

TEST_F(CampusEditorTest, TheBackActionIsRefusedWhileSavingAndAFailedSaveKeepsTheForm)
{
    openEditor(false, kStoredChannel);
    // Holding the reply freezes the editor in the middle of its save, so its locked state can be
    // checked before the refusal arrives.
    holdSave = true;
    saveFailure = FakeReply::error(409, "CONFLICT", "That name is taken.");
    Pending<void> saving(editor->save());
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1; }));
    EXPECT_EQ(editor->saveButton()->text(), "Saving…");
    EXPECT_FALSE(editor->titleEdit()->isEnabled());
    // maybePop() asks the route first and gets a refusal while the save runs. The editor must
    // still be on top afterwards.
    EXPECT_FALSE(runSync(navigator->maybePop()));
    EXPECT_EQ(navigator->topRoute(), editor.data());
    holdSave = false;
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([this] { return !errorDialogText().isEmpty(); }));
    EXPECT_EQ(errorDialogText(), "That name is taken. (CONFLICT, HTTP 409)");
    // The dialog lies over the editor, so this pop closes the dialog. The save is awaited only
    // after that, and the editor is back on top with its text unchanged.
    navigator->pop();
    saving.get();
    EXPECT_EQ(navigator->topRoute(), editor.data());
    EXPECT_EQ(editor->titleEdit()->text(), "Campus radio");
    EXPECT_EQ(editor->saveButton()->text(), "Save changes");
    // With the save over, the same back action is allowed again.
    EXPECT_TRUE(runSync(navigator->maybePop()));
    ASSERT_TRUE(route->waitDone());
    EXPECT_FALSE(route->get().toBool()) << "closing without a save yields nothing";
}

TEST_F(CampusEditorTest, APictureOfNoBytesOrAboveFiveMegabytesIsRefused)
{
    // Five megabytes are 5 * 1024 * 1024 = 5,242,880 bytes, so the second array is one byte over
    // the limit. Both sizes lead to the same message.
    for (const QByteArray &bytes : {QByteArray(), QByteArray(5'242'881, 'x')}) {
        SCOPED_TRACE(bytes.size());
        openEditor(false, kStoredChannel);
        pickPicture(bytes);
        ASSERT_TRUE(waitUntil([this] { return !errorDialogText().isEmpty(); }));
        EXPECT_EQ(errorDialogText(), CampusEditor::kPictureError);
        // This closes the error dialog; the pop at the end of the loop closes the editor. The
        // choice counts as running until the dialog is gone, hence the wait between them.
        navigator->pop();
        ASSERT_TRUE(waitUntil([this] { return !editor->picking(); }));
        // A refused picture leaves no trace, so a later save would not touch the stored one.
        EXPECT_FALSE(editor->pictureChanged());
        EXPECT_FALSE(editor->pickedPicture().has_value());
        navigator->pop();
    }
}

TEST_F(CampusEditorTest, ScreenshotsOfTheFormsLightAndDark)
{
    // A fixed zone keeps the event times in the images the same on machines set to different
    // zones.
    FixedZone zone("EET-2");
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        // Two themes, two widths and two forms give eight images. The names carry theme and width,
        // so no image overwrites another.
        for (int width : {1280, 700}) {
            navigator->resize(width, 900);
            openEditor(false);
            letRealTimePass(40ms);
            EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("campus_editor_channel_%1_%2").arg(QLatin1String(theme)).arg(width),
                                        navigator->size()).isEmpty());
            navigator->pop();
            openEditor(true, QJsonObject{{"id", "ev1"}, {"title", "Open day"}, {"description", "Tours and talks"}, {"venue", "Main hall"},
                                         {"startsAt", "2026-03-10T08:00:00.000Z"}, {"endsAt", "2026-03-10T10:00:00.000Z"}});
            letRealTimePass(40ms);
            EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("campus_editor_event_%1_%2").arg(QLatin1String(theme)).arg(width),
                                        navigator->size()).isEmpty());
            navigator->pop();
        }
    }
}

TEST_F(CampusEditorTest, TheUniversityCanBeClearedAndTheCityKeepsTheInstitution)
{
    openEditor(true, QJsonObject{{"id", "ev1"}, {"title", "Fair"}, {"description", "Stalls"}, {"venue", "Quad"},
                                 {"institutionId", "uz"}, {"city", "Harare"}});
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    ASSERT_TRUE(editor->clearUniversityButton()->isVisibleTo(editor));
    // A city choice reports the institution it was given, which stays as it was.
    editor->setPlace(editor->institutionId(), QString("Bulawayo"));
    EXPECT_EQ(editor->institutionId(), QString("uz"));
    EXPECT_EQ(editor->body().value("city").toString(), "Bulawayo");
    editor->clearUniversityButton()->click();
    EXPECT_FALSE(editor->institutionId().has_value());
    EXPECT_FALSE(editor->clearUniversityButton()->isVisibleTo(editor));
    // isNull() is false for a key that is missing, since a lookup then gives Undefined. This
    // therefore shows that the body carries an explicit null, which is what clears the stored
    // university.
    EXPECT_TRUE(editor->body().value("institutionId").isNull());
    EXPECT_EQ(editor->body().value("city").toString(), "Bulawayo");
}

} // namespace
} // namespace nestova::test
