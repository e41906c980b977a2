/*
 * Checks what the conversation page puts into the offline outbox for texts, listing markers,
 * photos, files, edits and voice notes. The fixture holds the sync passes back, so queued tasks
 * stay readable, and sent() reduces the message tasks to body, file name and reply id. Attachments
 * take two steps: a pick or a recording first fills the screen's pending state, and send() then
 * turns that into tasks. For refusals the tests look at what was not queued and, in the length
 * tests, at the draft that must survive.
 */
#include <QDir>
#include <QFile>

#include "app/screens/shared/image_preview_screen.h"
#include "app/services/data/offline_queue_service.h"
#include "app/utils/chat_file_kinds.h"
#include "app/utils/listing_marker.h"
#include "engine/app_lifecycle.h"
#include <QPlainTextEdit>
#include <QTest>
#include "app/widgets/failure_view.h"
#include <QToolButton>
#include "app/screens/chat/conversation_view.h"
#include "app/screens/chat/dm_composer.h"
#include "tests/screens/chat/conversation_fixture.h"

namespace nestova::test {
namespace {

const QString kSentListingId = QStringLiteral("0b7c6a1e-2f3d-4e5a-9b8c-7d6e5f4a3b2c");

// Adds a default page with one message, a held outbox and helpers for files and queued messages. A
// test that needs other messages replaces the page under the empty cursor before open(), as the
// edit and block tests do.
class ConversationSendingTest : public ConversationTest {
protected:
    void SetUp() override
    {
        // Runs first, because the pages and the sync hold used below belong to the base fixture.
        ConversationTest::SetUp();
        pages.insert("", messagesPage({chatMessage("m1", 1)}));
        // Sync passes wait at their account check, so queued tasks stay in the outbox to be read.
        holdSync(true);
    }

    // A file of `size` bytes in the test's folder (sparse: no time spent writing it).
    QString fileOf(const QString &name, qint64 size)
    {
        const QString path = tmp.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // With size 0 the file is created but stays empty, which the empty-file case relies on.
        // Otherwise one real byte is written and resize() extends the file to the wanted length.
        if (size > 0) {
            file.write("x", 1);
            file.resize(size);
        }
        return path;
    }

    // The bodies of the queued messages, oldest first, with their file names and replies.
    struct Sent {
        QString body;
        QString fileName;
        QString replyToId;
        // Lets whole lists of Sent be compared in one expectation, order included.
        bool operator==(const Sent &) const = default;
    };
    // Only text messages and file uploads are listed, so a queued edit does not count as a sent
    // message. A value the task does not have becomes an empty string, which is why the expected
    // lists write "" for no file or no reply.
    QList<Sent> sent() const
    {
        QList<Sent> out;
        for (const QueuedTask &task : queued()) {
            if (task.type() != TaskType::dmTextMessage && task.type() != TaskType::dmFileUpload)
                continue;
            out.append({task.value("body").toString(), task.value("fileName").toString(),
                        task.value("replyToId").toString()});
        }
        return out;
    }

    // Keeps every photo in the review page that the gallery pick opens.
    void keepReviewedPhotos()
    {
        // The review page opens while pickAttachment is still waiting for it. Callers therefore
        // start the pick as a Pending, call this helper and only then get() the result; waiting
        // for the pick first would block on a page that nothing finishes.
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<ImagePreviewScreen *>(navigator->topRoute()) != nullptr; }));
        qobject_cast<ImagePreviewScreen *>(navigator->topRoute())->finish();
    }
};

// The limit covers the whole body, marker and line break included. With a marker of 60 units, for
// instance, the caption could take 4000 - 60 - 1 = 3939 units, and one more would make 4001 and be
// refused. An accepted send empties the composer and the pending listing; a refused one keeps both
// for another try.
TEST_F(ConversationSendingTest, TheBodyLimitCountsTheMarkerAndRefusesWithItsSentence)
{
    const QString marker = listingMessage("stay", kSentListingId);
    struct Case {
        const char *name;
        qsizetype textLength;
        bool withListing;
        bool queued;
    };
    const Case cases[] = {
        {"4000 units of text", 4000, false, true},
        {"4001 units of text", 4001, false, false},
        {"marker, line break and caption at 4000", 4000 - marker.size() - 1, true, true},
        {"one more with the marker", 4001 - marker.size() - 1, true, false},
    };
    for (const Case &c : cases) {
        ConversationScreen::Options options;
        if (c.withListing)
            options.listingReference = marker;
        open(directChat(), options);
        const QString text(c.textLength, QLatin1Char('a'));
        screen->setComposerText(text);
        // Tasks of earlier rounds stay in the held outbox, so each round compares with the count
        // from before its own send.
        const int before = int(sent().size());
        runSync(screen->send());
        EXPECT_EQ(sent().size() - before, c.queued ? 1 : 0) << c.name;
        if (c.queued) {
            EXPECT_EQ(sent().last().body.size(), 4000) << c.name;
            EXPECT_EQ(screen->composerText(), "") << c.name;
            EXPECT_FALSE(screen->pendingListing().has_value()) << c.name;
        } else {
            EXPECT_EQ(error(), "Message is too long. Shorten it and try again.") << c.name << error().toStdString();
            EXPECT_EQ(screen->composerText(), text) << c.name;
            EXPECT_EQ(screen->pendingListing().has_value(), c.withListing) << c.name;
        }
        EXPECT_FALSE(screen->sending());
        navigator->pop();
        ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
    }
}

// The field must take all 5000 characters, because a paste cut to the limit would go out as if it
// were complete. The refusal comes only at sending, and then the field, the screen's text and the
// banner must agree.
TEST_F(ConversationSendingTest, APastedTextOverTheLimitStaysWholeAndIsRefusedInTheBanner)
{
    // The window is shown so that the field can take the focus and the key press.
    navigator->show();
    open();
    DmComposer *composer = screen->view()->composer();
    const QString pasted(5000, QLatin1Char('x'));
    composer->field()->setFocus();
    composer->field()->insertPlainText(pasted);
    EXPECT_EQ(screen->composerText(), pasted);
    QTest::keyClick(composer->field(), Qt::Key_Return);
    // The key press only starts the send, so the test waits for its end and for the error to
    // appear.
    ASSERT_TRUE(waitUntil([&] { return !screen->sending() && screen->loadError().has_value(); }));
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_EQ(error(), "Message is too long. Shorten it and try again.");
    EXPECT_FALSE(screen->view()->failure()->isHidden());
    EXPECT_EQ(screen->view()->failure()->message(), error());
    EXPECT_EQ(screen->composerText(), pasted);
    EXPECT_EQ(composer->field()->toPlainText(), pasted);
}

// Blank text alone is no message, but a pending listing is one without any text. The reference
// comes with an old caption, which must not be sent: the composer opens with the enquiry text
// instead, and once that is replaced by spaces the queued body is the bare marker.
TEST_F(ConversationSendingTest, NothingToSendOrABareListingMarker)
{
    // The braces fill Options by position, so moving or adding a member there changes which one
    // receives the listing text.
    open(directChat(), ConversationScreen::Options{{}, {}, listingMessage("market", kSentListingId) + "\nOld caption", {}});
    EXPECT_EQ(screen->composerText(), listingEnquiryText("market"));
    screen->setComposerText("   ");
    runSync(screen->send());
    EXPECT_EQ(sent(), (QList<Sent>{{listingMessage("market", kSentListingId), "", ""}})) << "the caption line is replaced";
    runSync(screen->send());
    EXPECT_EQ(sent().size(), 1) << "nothing left to send";
}

// Three photos become three messages: "look" goes with a.jpg alone, the other two have empty
// bodies, and all answer m1. File names are the last part of the path for both kinds of slash,
// with their case kept, so the path ending in \b.PNG gives b.PNG.
TEST_F(ConversationSendingTest, GalleryPhotosGoOnePerMessageTheTextWithTheFirstAllAnsweringOneReply)
{
    open();
    picker->files = {PickedFile{"/home/u/Pictures/a.jpg", {}, QByteArray("jpeg-a")},
                     PickedFile{"C:\\Users\\u\\b.PNG", {}, QByteArray("png-b")},
                     PickedFile{"/tmp/c.webp", {}, QByteArray("webp-c")}};
    // Started but not awaited, because the pick cannot end before the review page is finished.
    Pending<void> picking(screen->pickAttachment("photo"));
    keepReviewedPhotos();
    picking.get();
    ASSERT_EQ(picker->requests.size(), 1);
    const ImagePickOptions options = picker->requests.at(0).options;
    EXPECT_EQ((std::tuple{options.maxWidth, options.maxHeight, options.imageQuality, options.requestFullMetadata, options.limit}),
              (std::tuple{1920, 1920, 85, false, 10}));
    EXPECT_EQ(screen->pendingName(), std::optional<QString>("a.jpg"));
    // The first photo is the pending attachment and the other two wait in morePhotos, which makes
    // three messages at sending.
    EXPECT_EQ(screen->morePhotos().size(), 2);

    screen->setReplyTarget(screen->messages().at(0));
    screen->setComposerText("look");
    runSync(screen->send());
    EXPECT_EQ(sent(), (QList<Sent>{{"look", "a.jpg", "m1"}, {"", "b.PNG", "m1"}, {"", "c.webp", "m1"}}));
    EXPECT_FALSE(screen->pendingBytes().has_value());
    EXPECT_FALSE(screen->replyTarget());
    // The pending state is empty by now, yet the bytes of the second photo can still be read under
    // its task id while it waits in the outbox.
    EXPECT_EQ(screen->localBytes(queued().at(1).id()), std::optional<QByteArray>("png-b"));
}

// The remove button has to clear the photos waiting in morePhotos along with the pending one; any
// left behind could go out with the next text, which is why a plain message is sent at the end.
TEST_F(ConversationSendingTest, RemoveAttachmentDropsEveryPickedPhotoAndGivesTheFieldTheFocus)
{
    navigator->show();
    open();
    picker->files = {PickedFile{"/tmp/a.jpg", {}, QByteArray("jpeg-a")}, PickedFile{"/tmp/b.png", {}, QByteArray("png-b")},
                     PickedFile{"/tmp/c.webp", {}, QByteArray("webp-c")}};
    Pending<void> picking(screen->pickAttachment("photo"));
    keepReviewedPhotos();
    picking.get();
    ASSERT_EQ(screen->morePhotos().size(), 2);
    // The view may build the row some time after the pick has ended, so it is waited for before
    // its button is looked up.
    ASSERT_TRUE(waitUntil([&] { return screen->view()->attachmentRow() != nullptr; }));
    auto *remove = screen->view()->attachmentRow()->findChild<QToolButton *>("removeAttachment");
    ASSERT_NE(remove, nullptr);
    remove->click();
    EXPECT_FALSE(screen->pendingBytes().has_value());
    EXPECT_TRUE(screen->morePhotos().isEmpty());
    // Asked of the window and not of the application, so the check does not depend on the window
    // being the active one.
    EXPECT_EQ(navigator->window()->focusWidget(), screen->view()->composer()->field());

    // The next text goes alone.
    screen->setComposerText("just words");
    runSync(screen->send());
    EXPECT_EQ(sent(), (QList<Sent>{{"just words", "", ""}}));
}

// Each case picks a real file of the given size through the fake dialog. The limit is inclusive:
// exactly kMaxAttachmentBytes passes and one byte more is refused. Oversized picks get a sentence
// for files or for videos, an empty or unsupported file gets the general one, and the case of the
// extension does not matter.
TEST_F(ConversationSendingTest, PickedFilesAreCheckedAtTheLimitsWithTheirOwnSentences)
{
    open();
    struct Case {
        const char *name;
        const char *source;
        QString file;
        qint64 size;
        const char *error; // "" : accepted
    };
    const qint64 limit = ConversationScreen::kMaxAttachmentBytes;
    const Case cases[] = {
        {"a file at the limit", "file", "report.pdf", limit, ""},
        {"a file one byte over", "file", "big.pdf", limit + 1, "Files must be 50 MB or smaller."},
        {"a video at the limit", "video", "clip.mp4", limit, ""},
        {"a video one byte over", "video", "long.mov", limit + 1, "Videos must be 50 MB or smaller."},
        {"an extension in capitals", "file", "SCAN.PDF", 10, ""},
        {"an archive", "file", "photos.zip", 10, "Choose a supported file up to 50 MB."},
        {"an empty file", "file", "empty.txt", 0, "Choose a supported file up to 50 MB."},
        {"a document from the video source", "video", "notes.docx", 10, "Choose an MP4, MOV, WEBM or M4V video."},
    };
    for (const Case &c : cases) {
        dialogs->chosenPath = fileOf(c.file, c.size);
        // Run before each pick, so that a file accepted in the round before is not still pending
        // when a refusal is checked.
        screen->discardVoice();
        runSync(screen->pickAttachment(QString::fromLatin1(c.source)));
        const QString error = QString::fromUtf8(c.error);
        if (error.isEmpty()) {
            EXPECT_EQ(screen->pendingName(), std::optional<QString>(c.file)) << c.name;
            EXPECT_EQ(screen->pendingBytes()->size(), c.size) << c.name;
        } else {
            EXPECT_EQ(this->error(), error) << c.name;
            EXPECT_FALSE(screen->pendingBytes().has_value()) << c.name;
        }
        EXPECT_FALSE(screen->preparing()) << c.name;
        QFile::remove(tmp.filePath(c.file));
    }
    // Refused picks open a dialog too, so there is one request for each case: index 0 is the first
    // file pick and index 2 the first video pick.
    ASSERT_EQ(dialogs->openRequests.size(), std::size(cases));
    EXPECT_EQ(dialogs->openRequests.at(0).extensions, chatAttachmentExtensions());
    EXPECT_EQ(dialogs->openRequests.at(2).extensions, (QStringList{"mp4", "mov", "webm", "m4v"}));

    // A cancelled dialog picks nothing and changes nothing.
    dialogs->chosenPath.reset();
    runSync(screen->pickAttachment("file"));
    EXPECT_FALSE(screen->preparing());
}

// Editing a listing message changes only its caption; the marker is put back in front in both the
// queued task and the row, and the row changes while the task is still held in the outbox. The
// second half types during a running send, which may not clear text newer than what it sent.
TEST_F(ConversationSendingTest, AnEditKeepsAListingMarkerAndLeavesTextTypedMeanwhile)
{
    QJsonObject listing = chatMessage("m2", 2, kUser, listingMessage("store", kSentListingId, "Old caption"));
    pages.insert("", messagesPage({chatMessage("m1", 1, kUser), listing}));
    open();
    // The row is a shared object, so this handle shows the new body after the edit without being
    // fetched again.
    const MessageRow target = screen->messages().at(1);
    screen->setEditTarget(target);
    screen->setComposerText("New caption");
    runSync(screen->send());
    const QList<QueuedTask> edits = queued();
    ASSERT_EQ(edits.size(), 1);
    EXPECT_EQ(edits.at(0).type(), TaskType::dmMessageEdit);
    EXPECT_EQ(edits.at(0).value("body"), listingMessage("store", kSentListingId, "New caption"));
    EXPECT_EQ(edits.at(0).value("messageId"), "m2");
    EXPECT_EQ(target->value("body"), listingMessage("store", kSentListingId, "New caption"));
    EXPECT_FALSE(screen->editTarget());
    EXPECT_EQ(screen->composerText(), "");

    // An empty edit does nothing; text typed while a send runs stays.
    screen->setEditTarget(screen->messages().at(0));
    // The composer is empty, so nothing is queued and the count stays at 1. The edit target
    // remains set, and the later send still edits m1 without choosing it again.
    runSync(screen->send());
    EXPECT_EQ(queued().size(), 1);
    screen->setComposerText("plain edit");
    // The send has already taken "plain edit" when the composer changes on the next line, so the
    // row gets the first text and the composer keeps the second.
    Pending<void> editing(screen->send());
    screen->setComposerText("typed meanwhile");
    editing.get();
    EXPECT_EQ(screen->messages().at(0)->value("body"), "plain edit");
    EXPECT_EQ(screen->composerText(), "typed meanwhile");
}

// Follows a voice note from its file into memory and on to the outbox. Stopping loads the bytes
// and removes the file; send(true) then queues the note with an empty body and leaves the typed
// draft alone.
TEST_F(ConversationSendingTest, AVoiceNoteIsKeptInMemorySentAloneAndItsFileDeleted)
{
    open();
    screen->setComposerText("draft stays");
    settle(screen->startRecording());
    ASSERT_TRUE(screen->recording());
    // Read while the recording runs, because the path is needed after stopping to check that the
    // file is gone.
    const QString partial = VoiceRecordingService::instance().currentPath();
    // Only whole seconds count, so 3.5 seconds on the fake clock read as 3.
    clock->advance(3500ms);
    EXPECT_EQ(screen->recordingSeconds(), 3);

    const qint64 stoppedAt = clock->nowMs();
    settle(screen->stopRecording());
    EXPECT_FALSE(screen->recording());
    EXPECT_TRUE(screen->voicePending());
    EXPECT_EQ(screen->pendingBytes(), std::optional<QByteArray>(recorder->content));
    const QString name = *screen->pendingName();
    EXPECT_TRUE(name.startsWith("audio_") && name.endsWith(".ogg")) << name.toStdString();
    // The digits between prefix and suffix are a time in milliseconds, no earlier than the stop.
    // The 10 is the 6 characters of "audio_" plus the 4 of ".ogg": audio_123.ogg has 13
    // characters, so mid(6, 3) gives 123.
    EXPECT_GE(name.mid(6, name.size() - 10).toLongLong(), stoppedAt);
    EXPECT_FALSE(QFile::exists(partial)) << "the recording lives in memory only";

    runSync(screen->send(true));
    EXPECT_EQ(sent(), (QList<Sent>{{"", name, ""}}));
    EXPECT_EQ(screen->composerText(), "draft stays");
    EXPECT_FALSE(screen->voicePending());
}

// Pausing has to throw the recording away and not finish it: no bytes become pending and no file
// stays on disk. The file is first checked to exist, as its absence at the end would prove nothing
// otherwise.
TEST_F(ConversationSendingTest, PausingTheAppDuringARecordingCancelsItAndDeletesThePartialFile)
{
    open();
    settle(screen->startRecording());
    ASSERT_TRUE(screen->recording());
    const QString partial = VoiceRecordingService::instance().currentPath();
    ASSERT_TRUE(QFile::exists(partial));
    AppLifecycle::shared().setState(AppLifecycle::State::Paused);
    // Moves the fake clock and the event loop together, as the cancelling may wait on either. At
    // most 40 steps of 250 ms make 10 seconds of fake time, so a recording that never ends fails
    // the check below and does not hang the test.
    for (int i = 0; i < 40 && screen->recording(); ++i) {
        clock->advance(250ms);
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(screen->recording());
    EXPECT_FALSE(QFile::exists(partial));
    EXPECT_FALSE(screen->pendingBytes().has_value());
    // The lifecycle object is shared by the whole process, so it is put back for the tests that
    // run after this one.
    AppLifecycle::shared().setState(AppLifecycle::State::Resumed);
}

// Covers two stages: a recorder that refuses to start, and one that starts but leaves no file.
// Each has its own sentence, and after the second the page must be neither recording nor
// preparing, with nothing pending to send.
TEST_F(ConversationSendingTest, RecordingFailuresReadTheirSentences)
{
    open();
    recorder->failAt = "startRecording";
    settle(screen->startRecording());
    EXPECT_FALSE(screen->recording());
    EXPECT_EQ(error(), "Could not start recording. Allow microphone access and check "
                                                          "that a microphone is available.") << error().toStdString();

    recorder->failAt.clear();
    // With both flags off nothing is written to disk, so the recording seems normal until stopping
    // finds no file to read.
    recorder->writeFile = false;
    recorder->writeOnStart = false;
    settle(screen->startRecording());
    ASSERT_TRUE(screen->recording());
    settle(screen->stopRecording());
    EXPECT_EQ(error(), "Could not save this recording. Please try again.") << error().toStdString();
    EXPECT_FALSE(screen->voicePending());
    EXPECT_FALSE(screen->recording());
    EXPECT_FALSE(screen->preparing());
}

// The block arrives with the server's page, and then each way of making a message is tried. The
// file dialog must not even open, so the refusal comes before the user has chosen anything.
TEST_F(ConversationSendingTest, ABlockedContactRefusesSendsPicksAndRecordings)
{
    pages.insert("", messagesPage({chatMessage("m1", 1)}, {{"isBlocked", true}}));
    open();
    screen->setComposerText("hello");
    runSync(screen->send());
    runSync(screen->pickAttachment("file"));
    settle(screen->startRecording());
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_TRUE(dialogs->openRequests.isEmpty());
    EXPECT_FALSE(screen->recording());
}

} // namespace
} // namespace nestova::test
