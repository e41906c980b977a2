/*
 * Checks pickVerificationEvidence, whose first argument chooses between the photo gallery and the
 * file dialog and whose second limits the choice to images. Both sources are fakes placed in the
 * plugin registry, so a test sets what the user picks, runs the call and then reads the recorded
 * request. The results are the file's name and bytes, nothing after a cancel, or an
 * AccommodationException carrying a message for the user.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/services/business/accommodation_exception.h"
#include "app/services/business/verification_evidence.h"
#include "engine/plugin_registry.h"
#include "tests/support/app_test.h"
#include "tests/support/fake_file_dialogs.h"
#include "tests/support/fake_image_picker.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"

using namespace nestova;
using namespace nestova::test;

namespace {

// The fixture and the registry share the same fake objects. That is how a test can set an answer
// before the call and look at the requests after it.
class VerificationEvidenceTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        picker = std::make_shared<FakeImagePicker>();
        dialogs = std::make_shared<FakeFileDialogs>();
        PluginRegistry::instance().provide<ImagePicker>(picker);
        PluginRegistry::instance().provide<FileDialogs>(dialogs);
        // A fatal failure in SetUp() keeps the test body from running, so no test works without
        // its directory.
        ASSERT_TRUE(dir.isValid());
    }

    // A file of `size` bytes (sparse, so large sizes cost nothing).
    QString fileOf(const QString &name, qint64 size)
    {
        // Opening for writing empties a file of the same name, so a name can be used again. The
        // file is closed when this method returns, before the code under test reads it.
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(size));
        return path;
    }

    // Returns the message of the expected failure. A pick that succeeds is reported as a test
    // failure, and an exception of another type is not caught here, so it also fails the test.
    QString messageOf(bool gallery, bool imagesOnly)
    {
        try {
            runSync(pickVerificationEvidence(gallery, imagesOnly));
        } catch (const AccommodationException &failure) {
            return failure.message();
        }
        ADD_FAILURE() << "the pick did not fail";
        return {};
    }

    std::shared_ptr<FakeImagePicker> picker;
    std::shared_ptr<FakeFileDialogs> dialogs;
    QTemporaryDir dir;
};

} // namespace

TEST_F(VerificationEvidenceTest, TheGalleryAsksForOnePhotoAtQuality90Within2400Pixels)
{
    // The path and the name differ in their extension, which shows that the reported name comes
    // from the picker's name field and not from the path.
    picker->files = {PickedFile{"/home/ama/Pictures/front.png", "front.jpg", QByteArray(2048, 'j')}};
    const std::optional<PickedEvidence> picked = runSync(pickVerificationEvidence(true, true));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->fileName, "front.jpg");
    EXPECT_EQ(picked->bytes.size(), 2048);
    ASSERT_EQ(picker->requests.size(), 1);
    const FakeImagePicker::Request &request = picker->requests.first();
    EXPECT_FALSE(request.multiple);
    EXPECT_EQ(request.source, ImageSource::Gallery);
    EXPECT_EQ(request.options.imageQuality, 90);
    EXPECT_EQ(request.options.maxWidth, 2400);
    EXPECT_EQ(request.options.maxHeight, 2400);
    EXPECT_FALSE(request.options.requestFullMetadata);
    EXPECT_TRUE(dialogs->openRequests.isEmpty());

    // The size check applies to what the picker hands back, after scaling.
    picker->files = {PickedFile{"/p/huge.jpg", "huge.jpg", QByteArray(5'242'881, 'j')}};
    // 5'242'881 bytes is one more than 5 * 1024 * 1024.
    EXPECT_EQ(messageOf(true, true), "Choose a document or photo up to 5 MB.");
}

TEST_F(VerificationEvidenceTest, TheFileDialogOffersImagesOrAlsoPdfAndSendsOnlyTheFileName)
{
    dialogs->chosenPath = fileOf("lease.pdf", 300);
    const std::optional<PickedEvidence> picked = runSync(pickVerificationEvidence(false, false));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->fileName, "lease.pdf");
    EXPECT_EQ(picked->bytes.size(), 300);
    ASSERT_EQ(dialogs->openRequests.size(), 1);
    // PDF is offered only when the choice is not limited to images; the second pick below must
    // leave it out.
    EXPECT_EQ(dialogs->openRequests[0].extensions, (QStringList{"pdf", "jpg", "jpeg", "png"}));

    dialogs->chosenPath = fileOf("back.png", 10);
    runSync(pickVerificationEvidence(false, true));
    EXPECT_EQ(dialogs->openRequests[1].extensions, (QStringList{"jpg", "jpeg", "png"}));
    EXPECT_TRUE(picker->requests.isEmpty());
}

TEST_F(VerificationEvidenceTest, SizesAreCheckedAtTheFiveMebibyteBoundary)
{
    struct Case {
        qint64 size;
        bool accepted;
    };
    // The limit itself, 5 * 1024 * 1024 = 5'242'880 bytes, is still accepted. An empty file is
    // refused with the same message as one that is too large, while a single byte is enough.
    for (const Case c : {Case{5'242'880, true}, Case{5'242'881, false}, Case{0, false}, Case{1, true}}) {
        dialogs->chosenPath = fileOf(QStringLiteral("doc-%1.pdf").arg(c.size), c.size);
        if (c.accepted) {
            const std::optional<PickedEvidence> picked = runSync(pickVerificationEvidence(false, false));
            ASSERT_TRUE(picked) << c.size;
            EXPECT_EQ(picked->bytes.size(), c.size);
        } else {
            EXPECT_EQ(messageOf(false, false), "Choose a document or photo up to 5 MB.") << c.size;
        }
    }
}

TEST_F(VerificationEvidenceTest, CancellingGivesNothingAndPlatformFailuresBecomeMessages)
{
    // With nothing set, the fakes act like a user who cancels. That gives an empty optional and
    // not an exception, so callers have to tell the two apart.
    EXPECT_FALSE(runSync(pickVerificationEvidence(true, true)));
    EXPECT_FALSE(runSync(pickVerificationEvidence(false, false)));

    // All three access codes lead to one message that suggests a way out. Other codes, such as
    // "invalid_image" below, must not be presented as a permission problem.
    for (const char *code : {"photo_access_denied", "PERMISSION_DENIED", "camera_access_denied"}) {
        picker->failWith = QString::fromLatin1(code);
        EXPECT_EQ(messageOf(true, true),
                  "Photo or camera access is unavailable. Allow access in settings, or choose a file instead.")
            << code;
    }
    picker->failWith = "invalid_image";
    EXPECT_EQ(messageOf(true, true), "The picker could not be shown.");
    dialogs->failWith = "no-ui";
    EXPECT_EQ(messageOf(false, true), "The dialog could not be shown.");
}
