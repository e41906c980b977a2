/*
 * Drives the spotlight editor from opening to saving against a fake backend and a fake image
 * picker, and checks the JSON it sends, the notices it raises and the state of its controls.
 * openEditor pushes a screen on the navigator and keeps the pending result; a test then changes
 * posts, saves through saveAndWait and reads the recorded request with lastBody. The dialogs are
 * replaced by callbacks that answer from fixture fields, so a test sets those fields before the
 * action that asks for them. A successful save closes the editor, so whatever is needed from it
 * must be read first.
 */
#include <QBuffer>
#include <QLineEdit>
#include <QUuid>
#include <QPushButton>
#include <gtest/gtest.h>
#include <vector>

#include "app/screens/spotlights/spotlight_editor_screen.h"
#include "app/widgets/failure_view.h"
#include "engine/plugin_registry.h"
#include "tests/screens/spotlights/spotlight_fixture.h"
#include "tests/support/fake_image_picker.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

using EditablePost = SpotlightEditorScreen::EditablePost;

// Builds a post as the server would already hold it: it has a url when it is a photo and no bytes.
// Passing false for photo gives a text-only post, which can't serve as a cover.
EditablePost savedPost(const QString &id, bool photo = true, const QString &text = {}, QJsonValue music = QJsonValue::Null)
{
    EditablePost post;
    post.id = id;
    post.text = text;
    if (photo)
        post.url = "https://media.example/" + id + ".jpg";
    post.music = music;
    return post;
}

// Builds a photo that is not uploaded yet. Having bytes is what sets it apart from a saved post:
// it counts towards the unsaved limit and its content goes into the save body as data.
EditablePost newPost(const QString &id, QByteArray bytes)
{
    EditablePost post;
    post.id = id;
    post.bytes = std::move(bytes);
    return post;
}

// Saved posts come first, then unsaved ones, with predictable ids: postsOf(2, 3) gives s0, s1, n0,
// n1, n2. Equal arguments give equal ids, so a test can call it again later to check that existing
// posts kept their place.
QList<EditablePost> postsOf(int saved, int unsaved)
{
    QList<EditablePost> posts;
    for (int i = 0; i < saved; ++i)
        posts << savedPost(QStringLiteral("s%1").arg(i));
    for (int i = 0; i < unsaved; ++i)
        posts << newPost(QStringLiteral("n%1").arg(i), "jpeg");
    return posts;
}

// Parsed JSON as sorted compact text, so that a mismatch reads plainly.
std::string jsonText(const QJsonObject &object)
{
    // Sorting applies to object keys alone. Arrays keep their order, so comparing two texts also
    // checks the order of the posts.
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// The content is filler and not a real image; the exact byte count is what matters, since the size
// limit is tested to the byte.
PickedFile picked(const QString &name, qsizetype size)
{
    return PickedFile{"/photos/" + name, name, QByteArray(size, 'x')};
}

// Holds the fakes and the canned dialog answers that the tests share. GoogleTest builds a new
// fixture for each test, so the fields return to their defaults between tests, but not between the
// cases of a loop inside one test.
class SpotlightEditorTest : public SpotlightTest {
protected:
    void SetUp() override
    {
        SpotlightTest::SetUp();
        picker = std::make_shared<FakeImagePicker>();
        picker->cameraSupported = true;
        // The picker is not among the options given to the editor; it is found through this
        // registry, so the fake has to be registered before photos are added.
        PluginRegistry::instance().provide<ImagePicker>(picker);
        // These are the default successful answers. Registering the same method and path again
        // replaces the answer for later requests, which is how tests switch to errors or held
        // replies.
        backend->on("POST", QStringLiteral("/social/spotlights"), FakeReply::json(QJsonObject{{"spotlight", QJsonObject{{"id", "sp-new"}}}}, 201));
        backend->on("PATCH", QStringLiteral("/social/spotlights/*"), FakeReply::json(QJsonObject{}));
    }

    // Without an id the editor starts a new spotlight; with one it loads that record, so its GET
    // answer must be registered beforehand. Each call replaces both editor and result, and the
    // wait covers failed loads too, because loading ends either way.
    SpotlightEditorScreen *openEditor(std::optional<QString> id = std::nullopt)
    {
        SpotlightEditorScreen::Options options;
        // The callbacks capture the fixture and read its fields when they run, so a test may still
        // change source, keepReviewed or chosenMusic after the editor is open.
        options.chooseSource = [this](const QWidget *) -> QCoro::Task<std::optional<ImageSource>> {
            ++sourceAsks;
            co_return source;
        };
        options.review = [this](const QWidget *, QList<PickedFile> files) -> QCoro::Task<QList<PickedFile>> {
            reviewed << int(files.size());
            // An empty list stands for a review the user cancelled; otherwise the files come back
            // unchanged.
            co_return keepReviewed ? files : QList<PickedFile>{};
        };
        options.chooseMusic = [this](const QWidget *, std::shared_ptr<SocialApi>,
                                     std::optional<PostMusic>) -> QCoro::Task<std::optional<PostMusic>> {
            co_return chosenMusic;
        };
        editor = new SpotlightEditorScreen(api, id, options);
        // The push completes when the screen is closed, so a result that is still pending means
        // that the editor is open.
        result = std::make_unique<Pending<QVariant>>(navigator->push(editor, QStringLiteral("SpotlightEditorScreen")));
        if (id)
            EXPECT_TRUE(waitUntil([this] { return !editor->loading(); }));
        return editor;
    }
    // The name is fixed, and the expected PATCH bodies rely on it. Call this before the load it
    // should answer; a load already waiting for a held reply keeps that reply.
    void serveRecord(const QString &id, const QJsonArray &posts)
    {
        backend->on("GET", "/social/spotlights/" + id,
                    FakeReply::json(QJsonObject{{"spotlight", QJsonObject{{"id", id}, {"name", "Freshers week"}, {"userId", "u-me"},
                                                                          {"posts", posts}}}}));
    }
    // The path follows from the method: POST creates on the collection, and anything else is
    // looked up under sp-1. With no matching request it returns an empty object, so the comparison
    // fails instead of reading past the end of the list.
    QJsonObject lastBody(const QByteArray &method) const
    {
        const QList<RecordedRequest> sent = backend->requestsTo(method, method == "POST" ? QStringLiteral("/social/spotlights")
                                                                                          : QStringLiteral("/social/spotlights/sp-1"));
        return sent.isEmpty() ? QJsonObject{} : sent.last().json().toObject();
    }
    void saveAndWait()
    {
        // Counted before save() is called, because the request may go out while that call is still
        // running. The check at the end then shows that the save sent something and did not just
        // return early.
        const int before = int(backend->requests().size());
        Pending<void> saving(editor->save());
        EXPECT_TRUE(saving.waitDone());
        EXPECT_GT(backend->requests().size(), before);
    }

    std::shared_ptr<FakeImagePicker> picker;
    // Not owned by the fixture: the screen is handed to the navigator, and this pointer must not
    // be used once a save or a pop has closed it.
    SpotlightEditorScreen *editor = nullptr;
    std::unique_ptr<Pending<QVariant>> result;
    std::optional<ImageSource> source = ImageSource::Gallery;
    bool keepReviewed = true;
    std::optional<PostMusic> chosenMusic;
    int sourceAsks = 0;
    // Gets one entry per review, holding the number of files shown. An empty list means that the
    // review was never reached.
    QList<int> reviewed;
};

// ---- The save body ----

TEST_F(SpotlightEditorTest, NewSpotlightSendsItsPhotosAsBase64WithTheClientIdAndTheFirstPhotoAsCover)
{
    openEditor();
    editor->nameField()->setText("  Freshers week  ");
    // The explicit length is needed because QByteArray would otherwise stop at the leading zero
    // byte. The 13 bytes are three binary ones, the nine characters of photo-one and the literal's
    // closing zero. Bytes that are not text show that the raw content is encoded without passing
    // through a string.
    editor->setPosts({newPost("p1", QByteArray("\x00\xff\x10photo-one", 13)), newPost("p2", "photo-two")});
    const QString clientId = editor->clientId(); // the editor goes once it has saved
    PostMusic clip = PostMusic::fromJson(music("t9"));
    // Must be set before chooseMusic runs, because the callback returns this value at once. Index
    // 1 puts the clip on the second post, so the first one still has to send null.
    chosenMusic = clip;
    Pending<void> choosing(editor->chooseMusic(1));
    ASSERT_TRUE(choosing.waitDone());
    saveAndWait();

    // The name is expected without its outer spaces, and the music as the selection alone, not as
    // the full record the clip was built from.
    const QJsonObject expected{
        {"name", "Freshers week"},
        {"clientId", clientId},
        {"coverPostId", "p1"},
        {"posts", QJsonArray{QJsonObject{{"id", "p1"}, {"text", ""}, {"music", QJsonValue::Null},
                                         {"data", QString::fromLatin1(QByteArray("\x00\xff\x10photo-one", 13).toBase64())}},
                             QJsonObject{{"id", "p2"}, {"text", ""}, {"music", selection("t9")},
                                         {"data", QString::fromLatin1(QByteArray("photo-two").toBase64())}}}}};
    EXPECT_EQ(jsonText(lastBody("POST")), jsonText(expected));
    ASSERT_TRUE(result->waitDone());
    // Closing with true is how the screen tells whoever opened it that something was saved.
    EXPECT_EQ(result->get(), QVariant(true));
}

// One row of the table: the record to load, an edit to make on the open editor, and the cover and
// posts that the PATCH must then contain.
struct BodyCase {
    const char *name;
    QJsonArray record;                                // the saved posts
    std::function<void(SpotlightEditorScreen *)> edit; // what the user does
    QJsonValue cover;
    QJsonArray posts; // expected, without the `data` of new posts (checked apart)
};

TEST_F(SpotlightEditorTest, ExistingSpotlightBodies)
{
    const QJsonObject photo1{{"id", "a"}, {"url", "https://media.example/a.jpg"}, {"text", "Welcome"}, {"music", music("t1")}};
    const QJsonObject photo2{{"id", "b"}, {"url", "https://media.example/b.jpg"}, {"text", ""}, {"music", QJsonValue::Null}};
    const QJsonObject words{{"id", "w"}, {"text", "Only words"}, {"music", QJsonValue::Null}};
    const QJsonObject words2{{"id", "w2"}, {"text", "More words"}};
    // In the second case the posts start as w, a, b. Moving index 2 up gives w, b, a and moving
    // index 1 up gives b, w, a, so b is now the first photo and becomes the cover. The cover is
    // the first post with a photo, not the first post, as the last case shows: after a is removed,
    // w leads but b is chosen. words2 has no music key at all and must still be sent with an
    // explicit null.
    const QList<BodyCase> cases{
        {"saved posts go by id, text and music only", {photo1, photo2}, [](SpotlightEditorScreen *) {}, "a",
         QJsonArray{QJsonObject{{"id", "a"}, {"text", "Welcome"}, {"music", selection("t1")}},
                    QJsonObject{{"id", "b"}, {"text", ""}, {"music", QJsonValue::Null}}}},
        {"a photo moved above the first becomes the cover", {words, photo1, photo2},
         [](SpotlightEditorScreen *e) { e->movePostUp(2); e->movePostUp(1); }, "b",
         QJsonArray{QJsonObject{{"id", "b"}, {"text", ""}, {"music", QJsonValue::Null}},
                    QJsonObject{{"id", "w"}, {"text", "Only words"}, {"music", QJsonValue::Null}},
                    QJsonObject{{"id", "a"}, {"text", "Welcome"}, {"music", selection("t1")}}}},
        {"text-only posts have no cover", {words, words2}, [](SpotlightEditorScreen *) {}, QJsonValue::Null,
         QJsonArray{QJsonObject{{"id", "w"}, {"text", "Only words"}, {"music", QJsonValue::Null}},
                    QJsonObject{{"id", "w2"}, {"text", "More words"}, {"music", QJsonValue::Null}}}},
        {"a removed soundtrack is sent as null", {photo1}, [](SpotlightEditorScreen *e) { e->removeMusic(0); }, "a",
         QJsonArray{QJsonObject{{"id", "a"}, {"text", "Welcome"}, {"music", QJsonValue::Null}}}},
        {"a removed post is left out; the next photo is the cover", {photo1, words, photo2},
         [](SpotlightEditorScreen *e) { e->removePost(0); }, "b",
         QJsonArray{QJsonObject{{"id", "w"}, {"text", "Only words"}, {"music", QJsonValue::Null}},
                    QJsonObject{{"id", "b"}, {"text", ""}, {"music", QJsonValue::Null}}}},
    };
    for (const BodyCase &c : cases) {
        SCOPED_TRACE(c.name);
        serveRecord("sp-1", c.record);
        openEditor(QStringLiteral("sp-1"));
        // Stops here if the record did not load in full, since the edits below address posts by
        // index.
        ASSERT_EQ(editor->posts().size(), c.record.size());
        c.edit(editor);
        saveAndWait();
        const QJsonObject expected{{"name", "Freshers week"}, {"coverPostId", c.cover}, {"posts", c.posts}};
        EXPECT_EQ(jsonText(lastBody("PATCH")), jsonText(expected)); // no clientId when changing
        ASSERT_TRUE(result->waitDone());
        EXPECT_EQ(result->get(), QVariant(true));
        // Without this, a case that sent no PATCH could be compared with the body left by the case
        // before it.
        backend->clearRequests();
    }
}

// Starts from a text-only spotlight, so the added photo is the first one and has to become the
// cover under the id the editor made up for it.
TEST_F(SpotlightEditorTest, PhotosAddedToASavedSpotlightCarryTheirDataAlone)
{
    serveRecord("sp-1", QJsonArray{QJsonObject{{"id", "w"}, {"text", "Only words"}}});
    openEditor(QStringLiteral("sp-1"));
    picker->files = {picked("one.jpg", 64)};
    Pending<void> adding(editor->addPhotos());
    ASSERT_TRUE(adding.waitDone());
    ASSERT_EQ(editor->posts().size(), 2);
    const QString newId = editor->posts().at(1).id;
    // QUuid::fromString gives a null id for text it can't parse, so this checks that the new id is
    // a well-formed UUID.
    EXPECT_FALSE(QUuid::fromString(newId).isNull());
    saveAndWait();
    const QJsonObject body = lastBody("PATCH");
    EXPECT_EQ(body.value("coverPostId"), QJsonValue(newId));
    const QJsonArray posts = body.value("posts").toArray();
    ASSERT_EQ(posts.size(), 2);
    // A saved post must not carry data, while the new one carries its 64 bytes as Base64.
    EXPECT_FALSE(posts.at(0).toObject().contains("data"));
    EXPECT_EQ(posts.at(1).toObject().value("data").toString(), QString::fromLatin1(QByteArray(64, 'x').toBase64()));
}

TEST_F(SpotlightEditorTest, AFailedCreateKeepsEverythingAndTheRetrySendsTheSameClientId)
{
    backend->on("POST", QStringLiteral("/social/spotlights"), FakeReply::error(400, "SPOTLIGHT_INVALID", "Could not save the spotlight."));
    openEditor();
    editor->nameField()->setText("Trip");
    editor->setPosts({newPost("p1", "photo")});
    const QString clientId = editor->clientId(); // the editor goes once it has saved
    saveAndWait();
    // The result is still pending, so the failed save left the editor open and its fields can be
    // read below.
    EXPECT_FALSE(result->isDone());
    EXPECT_EQ(notices, QStringList{"Could not save the spotlight. (SPOTLIGHT_INVALID, HTTP 400)"});
    EXPECT_EQ(editor->posts().size(), 1);
    EXPECT_EQ(editor->nameField()->text(), "Trip");
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    EXPECT_EQ(editor->saveButton()->text(), "Save");

    // Replaces the error for the second attempt. Nothing is typed in again, so the retry depends
    // on what the editor kept.
    backend->on("POST", QStringLiteral("/social/spotlights"), FakeReply::json(QJsonObject{}, 201));
    saveAndWait();
    const QList<RecordedRequest> posts = backend->requestsTo("POST", "/social/spotlights");
    ASSERT_EQ(posts.size(), 2);
    // Both attempts must name the same creation: the id belongs to this opening of the editor and
    // not to a single request.
    EXPECT_EQ(posts.at(0).json()["clientId"], posts.at(1).json()["clientId"]);
    EXPECT_EQ(posts.at(1).json()["clientId"].toString(), clientId);
    ASSERT_TRUE(result->waitDone());

    // Another opening of the editor is another spotlight.
    openEditor();
    // The save above closed the first editor, so its id is compared through the copy taken
    // earlier.
    EXPECT_NE(editor->clientId(), clientId);
}

TEST_F(SpotlightEditorTest, SaveIsEnabledOnlyWithANonBlankNameAndAPostAndReadsSavingWhileItRuns)
{
    // A held reply stays back until releaseAll, which keeps the save in progress long enough to
    // inspect the controls.
    backend->on("POST", QStringLiteral("/social/spotlights"), FakeReply::json(QJsonObject{}, 201).held());
    openEditor();
    EXPECT_EQ(editor->title(), "New Spotlight");
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    editor->nameField()->setText("   ");
    editor->setPosts({newPost("p1", "photo")});
    // There is a post by now, so the blank name alone keeps the button disabled. Emptying the
    // posts further down tests the other condition with a good name in place.
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    editor->nameField()->setText(" a ");
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    editor->setPosts({});
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    editor->setPosts({newPost("p1", "photo")});

    Pending<void> saving(editor->save());
    // Waits until the request is really out, so the checks below see the running save and not the
    // moment before it.
    ASSERT_TRUE(backend->waitForRequests(int(backend->requests().size()) + 1));
    EXPECT_EQ(editor->saveButton()->text(), QString::fromUtf8("Saving\u2026"));
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    EXPECT_FALSE(editor->nameField()->isEnabled());
    EXPECT_FALSE(editor->addPhotosButton()->isEnabled());
    backend->releaseAll();
    ASSERT_TRUE(saving.waitDone());
    EXPECT_EQ(backend->count("POST", "/social/spotlights"), 1);
}

TEST_F(SpotlightEditorTest, AFailedLoadShowsItsTextWithRetryAndKeepsSaveDisabled)
{
    backend->on("GET", QStringLiteral("/social/spotlights/sp-1"), FakeReply::error(404, "NOT_FOUND", "Spotlight not found."));
    openEditor(QStringLiteral("sp-1"));
    EXPECT_EQ(editor->title(), "Edit Spotlight");
    // The text joins the server's message with its error code and HTTP status, in the same form as
    // the notice for a failed save.
    EXPECT_EQ(editor->error(), std::optional<QString>("Spotlight not found. (NOT_FOUND, HTTP 404)"));
    EXPECT_TRUE(editor->errorView()->isVisible());
    EXPECT_FALSE(editor->saveButton()->isEnabled());

    serveRecord("sp-1", QJsonArray{QJsonObject{{"id", "w"}, {"text", "Only words"}}});
    // Loading again on the same screen has to clear the error and fill in the name and posts,
    // which is what enables Save.
    Pending<void> loading(editor->load());
    ASSERT_TRUE(loading.waitDone());
    EXPECT_FALSE(editor->error());
    EXPECT_EQ(editor->nameField()->text(), "Freshers week");
    EXPECT_TRUE(editor->saveButton()->isEnabled());
}

TEST_F(SpotlightEditorTest, TheNewestLoadWinsOverAnOlderAnswerThatComesBackLast)
{
    backend->on("GET", QStringLiteral("/social/spotlights/sp-1"), FakeReply::error(404, "NOT_FOUND", "Spotlight not found."));
    openEditor(QStringLiteral("sp-1"));
    auto *failure = qobject_cast<FailureView *>(editor->errorView());
    ASSERT_NE(failure, nullptr);

    const auto record = [](const QString &postId) {
        return FakeReply::json(QJsonObject{{"spotlight", QJsonObject{{"id", "sp-1"}, {"name", "Freshers week"}, {"userId", "u-me"},
                                                                     {"posts", QJsonArray{QJsonObject{{"id", postId}, {"text", postId}}}}}}});
    };
    // The failure's Retry loads again.
    backend->on("GET", QStringLiteral("/social/spotlights/sp-1"), record("first"));
    failure->retryButton()->click();
    // Both conditions are needed: right after the click, loading may not have begun yet, and the
    // failed load left no posts, so a post proves that the new answer arrived.
    ASSERT_TRUE(waitUntil([&] { return !editor->loading() && !editor->posts().isEmpty(); }));
    EXPECT_EQ(editor->posts().at(0).id, "first");
    EXPECT_FALSE(editor->error());

    // A load whose answer is held, then a newer one that answers first.
    backend->on("GET", QStringLiteral("/social/spotlights/sp-1"), record("older").held());
    Pending<void> older(editor->load());
    // The older request must have reached the backend before the route is replaced; otherwise it
    // would be given the newer answer and the two loads could not be told apart.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_TRUE(editor->loading());
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    backend->on("GET", QStringLiteral("/social/spotlights/sp-1"), record("newer"));
    Pending<void> newer(editor->load());
    ASSERT_TRUE(newer.waitDone());
    ASSERT_EQ(editor->posts().size(), 1);
    EXPECT_EQ(editor->posts().at(0).id, "newer");

    // The older answer comes back last and is dropped.
    backend->releaseAll();
    // Waits for the older load to finish completely, since checking sooner would succeed before
    // its answer had any chance to overwrite the newer posts.
    ASSERT_TRUE(older.waitDone());
    ASSERT_EQ(editor->posts().size(), 1);
    EXPECT_EQ(editor->posts().at(0).id, "newer");
    // The dropped answer must not disturb the state either: loading stays finished and Save stays
    // available.
    EXPECT_FALSE(editor->loading());
    EXPECT_TRUE(editor->saveButton()->isEnabled());
}

// ---- Adding photos ----

struct AddCase {
    // One row of the table: the posts already there, what the user picks and answers, and what
    // should follow. saved and unsaved are kept apart because the two limits count them
    // differently.
    const char *name;
    int saved;
    int unsaved;
    ImageSource source;
    QList<qsizetype> pickedSizes;
    bool keep;
    bool sourceAsked;
    QList<int> reviewed;       // how many files the review was given
    int added;
    QStringList notices;
    // Zero selects the branch that expects no picker request; any other value expects exactly one.
    int pickerLimit;           // the limit the picker was handed (0: not opened)
};

TEST_F(SpotlightEditorTest, AddPhotosWithinTheLimits)
{
    // There is room for 20 posts in all and 10 unsaved photos, and the smaller remainder applies.
    // With 15 saved and 3 unsaved, 20 - 18 = 2 and 10 - 3 = 7, so 2 of the 5 picked files go to
    // review; with 2 and 6, 20 - 8 = 12 and 10 - 6 = 4, so 4 do. The size limit is 5 * 1024 * 1024
    // = 5,242,880 bytes, inclusive: one byte more is refused. That check comes after the review,
    // which still gets all three files.
    const QList<AddCase> cases{
        {"twenty posts", 20, 0, ImageSource::Gallery, {10}, true, false, {}, 0, {"Add up to 20 posts per Spotlight."}, 0},
        {"ten unsaved photos", 2, 10, ImageSource::Gallery, {10}, true, true, {}, 0, {"Save these photos before adding more."}, 0},
        {"eighteen posts, three unsaved", 15, 3, ImageSource::Gallery, {10, 10, 10, 10, 10}, true, true, {2}, 2, {}, 2},
        {"eight posts, six unsaved", 2, 6, ImageSource::Gallery, {10, 10, 10, 10, 10}, true, true, {4}, 4, {}, 4},
        {"one oversized photo of three", 0, 0, ImageSource::Gallery, {10, 5'242'881, 5'242'880}, true, true, {3}, 2,
         {"Each photo must be 5 MB or smaller."}, 10},
        {"a cancelled review", 0, 0, ImageSource::Gallery, {10, 10}, false, true, {2}, 0, {}, 10},
        {"the camera adds one", 0, 0, ImageSource::Camera, {10, 10}, true, true, {1}, 1, {}, 10},
        {"a cancelled pick", 0, 0, ImageSource::Gallery, {}, true, true, {}, 0, {}, 10},
    };
    for (const AddCase &c : cases) {
        SCOPED_TRACE(c.name);
        openEditor();
        editor->setPosts(postsOf(c.saved, c.unsaved));
        source = c.source;
        keepReviewed = c.keep;
        sourceAsks = 0;
        reviewed.clear();
        // All cases share one navigator and one set of recorders, so leftovers from the previous
        // case are cleared before anything is counted.
        navigator->snackBars()->clear();
        notices.clear();
        picker->requests.clear();
        picker->files.clear();
        for (int i = 0; i < c.pickedSizes.size(); ++i)
            picker->files << picked(QStringLiteral("p%1.jpg").arg(i), c.pickedSizes.at(i));

        Pending<void> adding(editor->addPhotos());
        ASSERT_TRUE(adding.waitDone());
        QCoreApplication::processEvents();
        // A full spotlight is refused before the source is asked for, whereas ten unsaved photos
        // are refused after that question but before the picker opens.
        EXPECT_EQ(sourceAsks, c.sourceAsked ? 1 : 0);
        // As standard vectors: Qt's comparison of two empty lists of ints hands memcmp a null pointer.
        EXPECT_EQ(std::vector<int>(reviewed.begin(), reviewed.end()), std::vector<int>(c.reviewed.begin(), c.reviewed.end()));
        EXPECT_EQ(editor->posts().size(), c.saved + c.unsaved + c.added);
        EXPECT_EQ(notices, c.notices);
        EXPECT_FALSE(editor->addingPhotos());
        if (c.pickerLimit == 0) {
            EXPECT_TRUE(picker->requests.isEmpty());
        } else {
            ASSERT_EQ(picker->requests.size(), 1);
            const FakeImagePicker::Request &request = picker->requests.first();
            // The gallery may return several files, but the camera is asked for a single one; that
            // is why the camera case adds one photo although the fake has two ready.
            EXPECT_EQ(request.multiple, c.source == ImageSource::Gallery);
            EXPECT_EQ(request.options.imageQuality, 85);
            EXPECT_EQ(request.options.maxWidth, 1600);
            EXPECT_EQ(request.options.maxHeight, 1600);
        }
        // The posts already there are never touched; new ones follow with fresh ids and no text.
        for (int i = 0; i < c.saved + c.unsaved; ++i)
            EXPECT_EQ(editor->posts().at(i).id, postsOf(c.saved, c.unsaved).at(i).id);
        for (int i = c.saved + c.unsaved; i < editor->posts().size(); ++i) {
            EXPECT_TRUE(editor->posts().at(i).bytes.has_value());
            EXPECT_EQ(editor->posts().at(i).text, "");
        }
        // Closes this case's editor and lets the pending events run, so the next case starts from
        // the first screen again.
        navigator->popToFirst();
        QCoreApplication::processEvents();
    }
}

TEST_F(SpotlightEditorTest, APickerFailureGivesTheAccessNotice)
{
    openEditor();
    // Makes the fake picker fail with an error code. The user is shown a general sentence about
    // access, and the code itself does not appear in it.
    picker->failWith = "camera_access_denied";
    source = ImageSource::Camera;
    Pending<void> adding(editor->addPhotos());
    ASSERT_TRUE(adding.waitDone());
    QCoreApplication::processEvents();
    EXPECT_EQ(notices, QStringList{"Could not open photos. Check camera or photo access and try again."});
    EXPECT_TRUE(editor->posts().isEmpty());
    // The flag has to be cleared on failure as well, otherwise the editor would go on reporting
    // that photos are being added.
    EXPECT_FALSE(editor->addingPhotos());
}

TEST_F(SpotlightEditorTest, Screenshots)
{
    for (const char *themeId : {"light", "dark"}) {
        const QString theme = QString::fromLatin1(themeId);
        useCatalogueTheme(theme);
        for (const int width : {1280, 800}) {
            // Resized before the editor is pushed, so the screen is laid out at the tested width
            // from the start.
            navigator->resize(width, 800);
            openEditor();
            editor->nameField()->setText("Freshers week");
            // Here the picture is shown, so the post needs a JPEG that can be decoded, unlike the
            // filler bytes used elsewhere. It is encoded in memory, with QBuffer writing straight
            // into the byte array.
            QImage photo(900, 600, QImage::Format_RGB32);
            photo.fill(QColor("#3d7bd9"));
            QByteArray jpeg;
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            photo.save(&buffer, "JPEG");
            EditablePost first = newPost("p1", jpeg);
            first.music = music("t1");
            editor->setPosts({first, savedPost("w", false, "Our first week on campus, in words.")});
            letRealTimePass(std::chrono::milliseconds(30));
            // Fails when no screenshot is produced; the image is not compared with a reference.
            // Width and theme are part of the name, so the four pictures do not overwrite one
            // another.
            EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("spotlight_editor_%1_%2").arg(width).arg(theme),
                                        QSize(width, 800)).isEmpty());
            navigator->popToFirst();
            QCoreApplication::processEvents();
        }
    }
}

} // namespace
} // namespace nestova::test
