/*
 * Drives an admin's channel screen through choosing, recording, sending, retrying and removing
 * attachments, and checks both the screen's state and the requests that reach a fake backend. The
 * fixture swaps the image picker, file dialogs and recorder for fakes, then answers the upload and
 * publish routes from queues of prepared replies, falling back to success. A chosen file becomes a
 * draft; publishing uploads a draft, publishes an update with the returned id and drops the draft
 * before going on to the next. Tests queue replies or hold publications before they start a send,
 * because the handlers read that state when a request arrives. Time on the app's clock moves when
 * a test advances it, while waitUntil covers work that finishes later.
 */
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolButton>

#include "app/screens/chat/create_poll_screen.h"
#include "app/screens/chat/dm_composer.h"
#include "app/screens/chat/share_location_screen.h"
#include "app/utils/chat_location.h"
#include "app/screens/shared/image_preview_screen.h"
#include "app/services/media/voice_recording_service.h"
#include "engine/plugin_registry.h"
#include "engine/snack_bar_host.h"
#include "tests/screens/connect/channel_fixture.h"
#include "tests/support/fake_audio_recorder.h"
#include "tests/support/fake_file_dialogs.h"
#include "tests/support/fake_image_picker.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

// 50 × 1024 × 1024 bytes. This size itself is still accepted and one byte more is refused, for
// videos and documents alike.
constexpr qint64 kLimit = 52'428'800;

// An admin's channel screen with the pickers, the recorder and the channel's file and update
// routes: uploads get "f1", "f2", … in order; each route can fail or be held.
class ChannelComposerTest : public ChannelTest {
protected:
    // Everything here has to be in place before a test calls open(): the fakes in the registry,
    // the admin flag in the details and the first page of updates. Tests call open() themselves,
    // so they can still replace a page beforehand.
    void SetUp() override
    {
        ChannelTest::SetUp();
        ASSERT_TRUE(tmp.isValid());
        picker = std::make_shared<FakeImagePicker>();
        dialogs = std::make_shared<FakeFileDialogs>();
        recorder = std::make_shared<FakeAudioRecorder>();
        PluginRegistry::instance().provide<ImagePicker>(picker);
        PluginRegistry::instance().provide<FileDialogs>(dialogs);
        PluginRegistry::instance().provide<AudioRecorder>(recorder);
        details.insert("isAdmin", true);
        pages.insert("", page(channelUpdates(0, 2)));
        backend->onPattern("POST", QRegularExpression("^/social/channels/[^/]+/files$"), [this](const RecordedRequest &) {
            // Queued replies go out first, one per request, and despite the name they may be
            // successes that let a later upload fail. A queued reply does not touch the counter,
            // so a test that queues a success has to count it itself to keep the ids in order.
            if (!uploadFailures.isEmpty())
                return uploadFailures.takeFirst();
            return FakeReply::json(QJsonObject{{"id", QStringLiteral("f%1").arg(++uploads)}}, 201);
        });
        backend->onPattern("POST", QRegularExpression("^/social/channels/[^/]+/updates$"), [this](const RecordedRequest &) {
            // The reply is taken from the queue before holding is decided, so a held request has
            // already used up its entry. holdPublish is read once per request: setting it back to
            // false does not let go of a reply that is already held; releaseAll() does that.
            FakeReply reply = !publishFailures.isEmpty() ? publishFailures.takeFirst() : FakeReply::json(QJsonObject{{"update", QJsonObject()}}, 201);
            return holdPublish ? reply.held() : reply;
        });
    }
    void TearDown() override
    {
        // Reset before the base class tears down, so that a publication arriving during teardown
        // is answered at once instead of being held.
        holdPublish = false;
        ChannelTest::TearDown();
    }

    // A file of `size` bytes in the test's folder (sparse: nothing is written).
    QString fileOf(const QString &name, qint64 size)
    {
        const QString path = tmp.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // A single byte is written and the file is then stretched to its size, which makes the 50
        // MB cases cheap. Size 0 skips both and leaves an existing but empty file. The file is
        // closed when the function returns, before the screen reads it.
        if (size > 0) {
            file.write("x", 1);
            file.resize(size);
        }
        return path;
    }
    void setText(const QString &text) { screen->composerController()->setPlainText(text); }
    QString text() const { return screen->composerController()->toPlainText(); }
    QStringList draftNames() const
    {
        QStringList names;
        for (const ChannelDraft &draft : screen->drafts())
            names << draft.name;
        return names;
    }
    // The published updates: body, attachment, client id and reply.
    QList<QJsonObject> published() const
    {
        // Counts attempts, not successes: a request that was answered with an error is listed too,
        // in order of arrival. The retry tests rely on this to see the same text or client id sent
        // twice.
        QList<QJsonObject> bodies;
        for (const RecordedRequest &request : requestsTo("POST", "/updates"))
            bodies << request.json().toObject();
        return bodies;
    }
    QStringList uploadedNames() const
    {
        QStringList names;
        for (const RecordedRequest &request : requestsTo("POST", "/files"))
            names << request.json().toObject().value("name").toString();
        return names;
    }
    // Leaves `count` drafts named p0.jpg, p1.jpg and so on, with the bytes "jpeg-0", "jpeg-1" and
    // so on, so a test can tell from the content which photo it is looking at. The pick stays
    // pending while the preview is open, so it is started without blocking, the preview is
    // finished, and then its result is collected.
    void addPhotos(int count)
    {
        picker->files.clear();
        for (int k = 0; k < count; ++k)
            picker->files.append(PickedFile{QStringLiteral("/home/u/Pictures/p%1.jpg").arg(k), {}, QByteArray("jpeg-") + QByteArray::number(k)});
        Pending<void> picking(screen->pick(false));
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<ImagePreviewScreen *>(navigator->topRoute()) != nullptr; }));
        qobject_cast<ImagePreviewScreen *>(navigator->topRoute())->finish();
        picking.get();
    }
    // The recorder lets its device go a moment after a recording ends (on the app's Clock).
    bool recorderSettles(const std::function<bool()> &done)
    {
        // At most five seconds of the app's time; its device is let go on the recorder's own thread.
        int turns = 0;
        // The clock moves 50 ms per poll while `done` is false, at most 100 times, which makes the
        // five seconds. After that the polling goes on without moving the clock, so a slow
        // recorder thread still gets real time but the app's time stays bounded.
        return waitUntil([&] {
            if (!done() && turns < 100) {
                ++turns;
                clock->advance(50ms);
            }
            return done();
        });
    }
    QString snack() const { return navigator->snackBars()->isShowing() ? navigator->snackBars()->currentText() : QString(); }
    bool closeErrorDialog()
    {
        // Any route above the channel screen counts as the dialog; false means that none appeared.
        // Tests call this between starting a send and collecting its result, so the send must be
        // held as Pending rather than run with runSync.
        if (!waitUntil([this] { return navigator->topRoute() != screen; }))
            return false;
        navigator->pop();
        letRealTimePass(5ms);
        return true;
    }

    QTemporaryDir tmp;
    std::shared_ptr<FakeImagePicker> picker;
    std::shared_ptr<FakeFileDialogs> dialogs;
    std::shared_ptr<FakeAudioRecorder> recorder;
    QList<FakeReply> uploadFailures;
    QList<FakeReply> publishFailures;
    bool holdPublish = false;
    int uploads = 0;
};

TEST_F(ChannelComposerTest, ChosenFilesAreCheckedAtTheirBoundsBeforeTheyBecomeDrafts)
{
    open();
    struct Case {
        const char *name;
        bool video;
        QString file;
        qint64 size;
        QString refusal; // empty: accepted
    };
    // Each limit is tried on both sides. The two notes.txt rows fix the order of the checks: over
    // the limit the size text wins, at 10 bytes the type text appears. "clip.MP4" shows that the
    // case of the extension does not matter.
    const std::vector<Case> cases{
        {"a video of exactly 50 MB", true, "clip.MP4", kLimit, ""},
        {"a video one byte larger", true, "clip.mp4", kLimit + 1, CampusChannelScreen::kVideoTooLargeText},
        {"a large non-video is refused for its size first", true, "notes.txt", kLimit + 1, CampusChannelScreen::kVideoTooLargeText},
        {"a small non-video", true, "notes.txt", 10, CampusChannelScreen::kNotAVideoText},
        {"a document of exactly 50 MB", false, "report.pdf", kLimit, ""},
        {"a document one byte larger", false, "report.pdf", kLimit + 1, CampusChannelScreen::kFileTooLargeText},
        {"an empty document", false, "empty.pdf", 0, CampusChannelScreen::kUnsupportedText},
        {"a document without an extension", false, "README", 20, CampusChannelScreen::kUnsupportedText},
        {"an unsupported extension", false, "tool.exe", 20, CampusChannelScreen::kUnsupportedText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        navigator->snackBars()->clear();
        // A waiting draft blocks the next choice, so the accepted file of one case must go before
        // the next. The snack bar is cleared for a similar reason: a refusal left showing would be
        // read as this case's result.
        screen->drafts().clear();
        dialogs->chosenPath = fileOf(c.file, c.size);
        // The first argument asks for a document and the second for a video; with both false the
        // screen offers photos.
        runSync(screen->pick(!c.video, c.video));
        EXPECT_FALSE(screen->picking());
        if (c.refusal.isEmpty()) {
            ASSERT_EQ(draftNames(), QStringList{c.file});
            // The draft holds the whole content in memory, not a path, which is why the file can
            // be removed at the end of the case.
            EXPECT_EQ(screen->drafts().first().bytes.size(), c.size);
            EXPECT_FALSE(screen->drafts().first().clientId.isEmpty());
            EXPECT_EQ(snack(), "");
        } else {
            EXPECT_TRUE(screen->drafts().isEmpty());
            EXPECT_EQ(snack(), c.refusal);
        }
        QFile::remove(dialogs->chosenPath.value());
    }
    // The first case is a video and the last a document, so the first and last requests show the
    // two different extension filters.
    EXPECT_EQ(dialogs->openRequests.first().extensions, (QStringList{"mp4", "mov", "webm", "m4v"}));
    EXPECT_EQ(dialogs->openRequests.last().extensions.size(), 20);
    // The snack bar lasts four seconds.
    navigator->snackBars()->clear();
    dialogs->chosenPath = fileOf("tool.exe", 20);
    runSync(screen->pick(true));
    // 3990 ms is just short of the four seconds and the text must still be there; 20 ms more make
    // 4010 and it must go. The disappearance is waited for because it need not be complete when
    // advance() returns.
    clock->advance(3990ms);
    EXPECT_EQ(snack(), CampusChannelScreen::kUnsupportedText);
    clock->advance(20ms);
    ASSERT_TRUE(waitUntil([&] { return snack().isEmpty(); }));
}

TEST_F(ChannelComposerTest, PhotosTakeTheFirstTenByTheirOwnNamesAndAWaitingDraftBlocksNewChoices)
{
    open();
    picker->files.clear();
    // Twelve photos are offered against a limit of ten, so p10 and p11 must be dropped even though
    // the fake picker returns them. The backslash paths check that the file name is cut out of a
    // Windows path as well, with the case of its extension kept.
    for (int k = 0; k < 12; ++k)
        picker->files.append(PickedFile{QStringLiteral("C:\\Users\\amara\\Pictures\\p%1.PNG").arg(k), {}, QByteArray("png")});
    Pending<void> picking(screen->pick(false));
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ImagePreviewScreen *>(navigator->topRoute()) != nullptr; }));
    qobject_cast<ImagePreviewScreen *>(navigator->topRoute())->finish();
    picking.get();
    const ImagePickOptions options = picker->requests.at(0).options;
    EXPECT_EQ((std::tuple{options.maxWidth, options.imageQuality, options.limit}), (std::tuple{1920, 85, 10}));
    ASSERT_EQ(screen->drafts().size(), 10);
    EXPECT_EQ(screen->drafts().first().name, "p0.PNG") << "no folder of the device leaves it";
    EXPECT_EQ(screen->drafts().last().name, "p9.PNG");
    QSet<QString> clientIds;
    for (const ChannelDraft &draft : screen->drafts())
        clientIds.insert(draft.clientId);
    EXPECT_EQ(clientIds.size(), 10);

    // The preview names the count; the composer offers sending, not the microphone.
    auto *subtitle = screen->findChild<QLabel *>("channelDraftSubtitle");
    ASSERT_NE(subtitle, nullptr);
    EXPECT_EQ(subtitle->text(), "10 photos selected");
    EXPECT_TRUE(screen->composer()->params().hasAttachment);

    // Nothing new is chosen or recorded while drafts wait.
    runSync(screen->pick(true));
    runSync(screen->startRecording());
    EXPECT_TRUE(dialogs->openRequests.isEmpty());
    EXPECT_FALSE(screen->recording());
    // Still the one request from the first pick: the refused attempts opened neither the picker
    // nor the file dialog.
    EXPECT_EQ(picker->requests.size(), 1);

    // A poll still goes out meanwhile, with its editor's client id and the reply.
    screen->setReplyTarget(screen->updates()[0].toObject());
    runSync(screen->publishPoll(QJsonObject{{"question", "Venue?"}, {"options", QJsonArray{"Hall", "Field"}}, {"multipleAnswers", false}},
                                "poll-client-1"));
    ASSERT_EQ(published().size(), 1);
    // The whole object is compared, so the poll must carry no attachment or text from the waiting
    // drafts. The page lists the newest update first, which makes updates()[0] "u001" and
    // updates()[1] "u000".
    EXPECT_EQ(published().first(), (QJsonObject{{"poll", QJsonObject{{"question", "Venue?"}, {"options", QJsonArray{"Hall", "Field"}}, {"multipleAnswers", false}}},
                                                 {"clientId", "poll-client-1"},
                                                 {"replyToId", "u001"}}));
    EXPECT_EQ(screen->drafts().size(), 10);

    // So does a location, answering the same update; the drafts and the text stay.
    setText("Meet here");
    // Set afresh so that the location's reply does not depend on what publishing the poll did to
    // the earlier target.
    screen->setReplyTarget(screen->updates()[0].toObject());
    Pending<void> sharing(screen->shareLocation());
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ShareLocationScreen *>(navigator->topRoute()) != nullptr; }));
    // From here on `picker` is the location screen and hides the fixture's image picker of the
    // same name.
    auto *picker = qobject_cast<ShareLocationScreen *>(navigator->topRoute());
    picker->choose(LatLng{-17.7838, 31.0531});
    picker->confirm();
    sharing.get();
    ASSERT_EQ(published().size(), 2);
    EXPECT_EQ(published().last().value("body"), chatLocationMessage(LatLng{-17.7838, 31.0531}));
    EXPECT_EQ(published().last().value("replyToId"), "u001");
    EXPECT_FALSE(screen->replyTarget().has_value());
    EXPECT_EQ(screen->drafts().size(), 10);
    // The location travels as a message body of its own, so the text typed in the composer is
    // neither sent with it nor cleared by it.
    EXPECT_EQ(text(), "Meet here");

    // "Remove attachment" removes them all.
    screen->findChild<QToolButton *>("channelDraftRemove")->click();
    ASSERT_TRUE(waitUntil([&] { return screen->drafts().isEmpty(); }));
}

TEST_F(ChannelComposerTest, ATextWithThreePhotosPublishesThreeUpdatesTheTextOnTheFirstAllAnsweringTheReply)
{
    open();
    addPhotos(3);
    screen->setReplyTarget(screen->updates()[1].toObject());
    // The spaces around the text check that it is trimmed before it is sent; the body expected
    // below is "Match photos".
    setText("  Match photos  ");
    runSync(screen->publish());
    EXPECT_EQ(uploadedNames(), (QStringList{"p0.jpg", "p1.jpg", "p2.jpg"}));
    const QList<QJsonObject> sent = published();
    ASSERT_EQ(sent.size(), 3);
    QStringList bodies, attachments, replies, clientIds;
    for (const QJsonObject &body : sent) {
        bodies << body.value("body").toString();
        attachments << body.value("attachmentId").toString();
        replies << body.value("replyToId").toString();
        clientIds << body.value("clientId").toString();
    }
    EXPECT_EQ(bodies, (QStringList{"Match photos", "", ""}));
    EXPECT_EQ(attachments, (QStringList{"f1", "f2", "f3"}));
    EXPECT_EQ(replies, (QStringList{"u000", "u000", "u000"}));
    // Three different client ids: each file is an update of its own and must be recognisable
    // separately when it is retried.
    EXPECT_EQ(QSet<QString>(clientIds.begin(), clientIds.end()).size(), 3);
    EXPECT_EQ(text(), "");
    EXPECT_TRUE(screen->drafts().isEmpty());
    EXPECT_FALSE(screen->replyTarget().has_value());
    EXPECT_FALSE(screen->busy());
    // The bytes wait in the attachment cache for the published update's bubble.
    const QByteArray cached = runSync(cache->attachment(kChannelViewer, kChannelId, "f2", []() -> QCoro::Task<QByteArray> {
        throw std::runtime_error("fetched");
        co_return QByteArray();
    }));
    EXPECT_EQ(cached, "jpeg-1");
    // The upload body is the name and the bytes in base64.
    EXPECT_EQ(requestsTo("POST", "/files").first().json().toObject(),
              (QJsonObject{{"name", "p0.jpg"}, {"data", QString::fromLatin1(QByteArray("jpeg-0").toBase64())}}));
}

TEST_F(ChannelComposerTest, AFailedSendResumesWithoutASecondUploadTheSameClientIdAndTheTextSentOnce)
{
    struct Case {
        const char *name;
        int failUploadAt;  // -1: none
        int failPublishAt; // -1: none
        QStringList uploadsAfterRetry;
        QStringList bodiesAfterRetry;
    };
    // The lists cover both attempts. When the second upload fails, p0 is already published, so the
    // retry sends p1 again and then p2, and "Scores" is not repeated. When the first publication
    // fails, p0 is not uploaded again but its text is, since no update has carried it yet.
    const std::vector<Case> cases{
        {"the second upload fails", 1, -1, {"p0.jpg", "p1.jpg", "p1.jpg", "p2.jpg"}, {"Scores", "", ""}},
        {"the first publication fails", -1, 0, {"p0.jpg", "p1.jpg", "p2.jpg"}, {"Scores", "Scores", "", ""}},
        {"the third publication fails", -1, 2, {"p0.jpg", "p1.jpg", "p2.jpg"}, {"Scores", "", "", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        backend->clearRequests();
        // All cases share one fixture, so the request log and the id counter are reset for each of
        // them; otherwise the expected lists would include the requests of earlier cases.
        uploads = 0;
        open();
        addPhotos(3);
        setText("Scores");
        // The failures come at their step.
        for (int k = 0; k < c.failUploadAt; ++k)
            uploadFailures.append(FakeReply::json(QJsonObject{{"id", QStringLiteral("f%1").arg(++uploads)}}, 201));
        if (c.failUploadAt >= 0)
            uploadFailures.append(FakeReply::error(500, "SERVER", "Try later"));
        for (int k = 0; k < c.failPublishAt; ++k)
            publishFailures.append(FakeReply::json(QJsonObject{{"update", QJsonObject()}}, 201));
        if (c.failPublishAt >= 0)
            publishFailures.append(FakeReply::error(500, "SERVER", "Try later"));
        Pending<void> sending(screen->publish());
        EXPECT_TRUE(closeErrorDialog());
        sending.get();
        EXPECT_FALSE(screen->busy());
        // The step that failed equals the number of files fully published before it, because files
        // are sent one after another. A failure at index 2 therefore leaves 3 - 2 = 1 draft.
        const int done = c.failUploadAt >= 0 ? c.failUploadAt : c.failPublishAt;
        EXPECT_EQ(screen->drafts().size(), 3 - done);
        EXPECT_EQ(text(), done > 0 ? "" : "Scores") << "cleared only after the first published file";
        // Read before the retry, which empties the drafts. A draft that failed at publication
        // already has its server id and can skip the upload; one that failed at upload has none.
        const QString pendingClientId = screen->drafts().first().clientId;
        EXPECT_EQ(screen->drafts().first().id.has_value(), c.failPublishAt >= 0);

        runSync(screen->publish());
        EXPECT_TRUE(screen->drafts().isEmpty());
        EXPECT_EQ(uploadedNames(), c.uploadsAfterRetry);
        QStringList bodies;
        for (const QJsonObject &body : published())
            bodies << body.value("body").toString();
        EXPECT_EQ(bodies, c.bodiesAfterRetry);
        // A failed publication is in the log as well, so its retry comes one place later: for the
        // third publication the attempt is at index 2 and the retry at 3. A failed upload never
        // reached the publish route, so the retry is at `done` itself.
        EXPECT_EQ(published().at(done + (c.failPublishAt >= 0 ? 1 : 0)).value("clientId"), pendingClientId)
            << "the retried file keeps its client id";
        navigator->pop();
        // The screen must really be gone before the next round opens a new one, so that no draft
        // or text carries over.
        ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
    }
}

TEST_F(ChannelComposerTest, APastedTextOverTheLimitStaysWholeAndIsRefused)
{
    open();
    const QString pasted(5000, QLatin1Char('x'));
    QPlainTextEdit *field = screen->composer()->field();
    field->setFocus();
    // Inserting through the field itself takes the path of an edit, where a length limit on the
    // input would cut the text. The refusal is expected later, when the send button is clicked.
    field->insertPlainText(pasted);
    EXPECT_EQ(text(), pasted) << "nothing is cut";
    screen->composer()->actionButton()->click();
    EXPECT_EQ(snack(), "Message is too long. Shorten it and try again.");
    EXPECT_FALSE(screen->composer()->params().busy) << "no publication started";
    EXPECT_TRUE(published().isEmpty());
    EXPECT_EQ(text(), pasted);
}

TEST_F(ChannelComposerTest, TextEditedWhileTheFirstFileIsSentStaysInTheComposer)
{
    open();
    addPhotos(1);
    setText("Draft one");
    holdPublish = true;
    Pending<void> sending(screen->publish());
    // One held reply means the upload is over and the publication has reached the server with its
    // text. Editing before this point could change the text that is sent.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_TRUE(screen->composer()->params().busy);
    setText("Draft two");
    holdPublish = false;
    backend->releaseAll();
    sending.get();
    // A successful send clears the composer when its text is unchanged, but must not discard what
    // was typed in the meantime.
    EXPECT_EQ(text(), "Draft two");
    EXPECT_EQ(published().first().value("body"), "Draft one");
}

TEST_F(ChannelComposerTest, AFileWhosePublicationGotNoAnswerIsKeptOnTheServerARefusedOneIsDeleted)
{
    // Qt sends a request again once when a kept-alive connection closes under it: a dropped
    // publication is two drops.
    struct Case {
        const char *name;
        QList<FakeReply> failures;
        bool deleted;
    };
    // After a dropped connection the server may have published the update, so deleting its file
    // could break a visible post. A 422 is a definite answer: nothing was published and the
    // uploaded file can go.
    const std::vector<Case> cases{
        {"the connection dropped", {FakeReply::drop(), FakeReply::drop()}, false},
        {"the server refused it", {FakeReply::error(422, "VALIDATION_FAILED", "Too many updates today.")}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        backend->clearRequests();
        open();
        dialogs->chosenPath = fileOf("plan.pdf", 64);
        runSync(screen->pick(true));
        publishFailures.append(c.failures);
        Pending<void> sending(screen->publish());
        EXPECT_TRUE(closeErrorDialog());
        sending.get();
        ASSERT_EQ(screen->drafts().size(), 1);
        EXPECT_EQ(screen->drafts().first().outcomeUnknown, !c.deleted);
        // Removing the draft is what triggers the deletion on the server, and then only if the
        // outcome is known.
        runSync(screen->removeDraft());
        EXPECT_TRUE(screen->drafts().isEmpty());
        EXPECT_EQ(requestsTo("DELETE", "/files/f1").size(), c.deleted ? 1 : 0);
        // Leaving the screen deletes nothing more.
        navigator->pop();
        ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
        // A request that must not happen can be checked only after giving it time to arrive. The
        // count has to stay at 1 or 0, so closing the screen neither repeats the deletion nor
        // makes up for the one that was skipped.
        letRealTimePass(10ms);
        EXPECT_EQ(requestsTo("DELETE", "/files/f1").size(), c.deleted ? 1 : 0);
        // The next upload must be "f1" again, because the checks ask for that id by name.
        uploads = 0;
    }
    // Released with such a draft, the screen keeps the file too.
    backend->clearRequests();
    open();
    dialogs->chosenPath = fileOf("plan.pdf", 64);
    runSync(screen->pick(true));
    publishFailures.append({FakeReply::drop(), FakeReply::drop()});
    Pending<void> sending(screen->publish());
    EXPECT_TRUE(closeErrorDialog());
    sending.get();
    // Here the draft is not removed first, so the screen closes with it still waiting and its own
    // cleanup has to respect the unknown outcome.
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
    letRealTimePass(10ms);
    EXPECT_TRUE(requestsTo("DELETE", "/files/").isEmpty());
}

TEST_F(ChannelComposerTest, ARecordingStopsItselfAtFiveMinutesAndWaitsAsADraft)
{
    open();
    runSync(screen->startRecording());
    ASSERT_TRUE(screen->recording());
    clock->advance(std::chrono::seconds(65));
    EXPECT_EQ(screen->recordingSeconds(), 65);
    EXPECT_EQ(screen->composer()->recordingLabel()->text(), "Recording 01:05");
    // 65 + 234 = 299 seconds, the last second at which the recording must still run; one more
    // reaches the 300 of five minutes.
    clock->advance(std::chrono::seconds(234));
    EXPECT_TRUE(screen->recording());
    clock->advance(std::chrono::seconds(1));
    const qint64 stoppedAt = clock->nowMs();
    // Waiting for picking() as well as recording() matters: the draft is made after the recording
    // has ended, once the device is let go.
    ASSERT_TRUE(recorderSettles([&] { return !screen->recording() && !screen->picking(); }));
    // Named after the time the draft is made: the recorder let its device go meanwhile.
    ASSERT_EQ(screen->drafts().size(), 1);
    const QRegularExpressionMatch name = QRegularExpression("^audio_(\\d+)\\.ogg$").match(screen->drafts().first().name);
    ASSERT_TRUE(name.hasMatch()) << screen->drafts().first().name.toStdString();
    EXPECT_GE(name.captured(1).toLongLong(), stoppedAt);
    EXPECT_LE(name.captured(1).toLongLong(), clock->nowMs());
    EXPECT_EQ(screen->drafts().first().bytes, recorder->content);
    EXPECT_TRUE(published().isEmpty()) << "stopping sends nothing";
    clock->advance(std::chrono::seconds(5));
    EXPECT_EQ(screen->drafts().size(), 1);

    // A recording that left nothing says so.
    screen->drafts().clear();
    recorder->writeFile = false;
    runSync(screen->startRecording());
    // Kept pending so that recorderSettles can move the clock while the recorder lets its device
    // go.
    Pending<void> stopping(screen->stopRecording());
    ASSERT_TRUE(recorderSettles([&] { return stopping.isDone(); }));
    EXPECT_TRUE(screen->drafts().isEmpty());
    EXPECT_EQ(snack(), CampusChannelScreen::kRecordingSaveText);
    // The back action cancels a running recording and keeps the page.
    navigator->snackBars()->clear();
    recorder->writeFile = true;
    runSync(screen->startRecording());
    // False means that the back action was used up by the recording and the page did not close.
    EXPECT_FALSE(runSync(navigator->maybePop()));
    // The service is shared by the whole process, so the wait includes it: a recording still
    // active there could reach into the next test.
    ASSERT_TRUE(recorderSettles([&] { return !screen->recording() && !VoiceRecordingService::instance().isActive(); }));
    EXPECT_TRUE(screen->drafts().isEmpty());
}

TEST_F(ChannelComposerTest, ScreenshotsOfTheComposerTheOptionsAndTheSearchLightAndDark)
{
    QJsonArray items = channelUpdates(0, 4);
    QJsonObject answered = items[0].toObject();
    answered.insert("body", "Exam rooms are on the notice board; bring your student card.");
    answered.insert("reactionCounts", QJsonArray{QJsonObject{{"emoji", "\U0001F44D"}, {"count", 4}}});
    answered.insert("myReaction", "\U0001F44D");
    items[0] = answered;
    // Both this update and the first contain "exam", in different case and inside a longer word,
    // so the search below has more than one match to show.
    items[2] = QJsonObject{{"id", "u001"}, {"createdAt", "2026-03-05T08:01:00Z"}, {"body", "Mock exams start on Friday."}};
    // Replaces the two-update page from SetUp, and must come before open(), which loads it.
    pages.insert("", page(items));
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        // Two themes at two widths with three pictures each give twelve files; the suffix, such as
        // "dark_700", keeps them apart.
        for (int width : {1280, 700}) {
            const QString suffix = QStringLiteral("%1_%2").arg(QLatin1String(theme)).arg(width);
            open();
            navigator->resize(width, 860);
            addPhotos(3);
            screen->replyToUpdate(screen->updates()[0].toObject());
            setText("Photos from the relay");
            letRealTimePass(40ms);
            EXPECT_FALSE(saveScreenshot(navigator.get(), "channel_composer_" + suffix, navigator->size()).isEmpty());

            Pending<void> options(screen->updateOptions(screen->updates()[0].toObject()));
            // The options stay open until popped, so the call is left pending while the picture is
            // taken and collected afterwards.
            ASSERT_TRUE(waitUntil([&] { return navigator->topRoute() != screen; }));
            letRealTimePass(40ms);
            EXPECT_FALSE(saveScreenshot(navigator.get(), "channel_options_" + suffix, navigator->size()).isEmpty());
            navigator->pop();
            options.get();

            screen->openSearch();
            screen->searchField()->setText("exam");
            clock->advance(200ms);
            // Waits for a selected match and a finished search, so that the picture shows results
            // rather than a search under way.
            ASSERT_TRUE(waitUntil([&] { return screen->selectedMatchId().has_value() && !screen->searchBusy(); }));
            letRealTimePass(40ms);
            EXPECT_FALSE(saveScreenshot(navigator.get(), "channel_search_" + suffix, navigator->size()).isEmpty());
            screen->closeSearch();
            screen->drafts().clear();
            navigator->pop();
            ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
        }
    }
}

} // namespace
} // namespace nestova::test
