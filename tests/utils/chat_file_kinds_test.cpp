/*
 * Checks how a chat attachment's file name alone decides its kind, its label, its document type
 * and whether it may be attached. The tests are tables of names run through the helpers, without
 * opening a file, so the extension is the sole evidence of content.
 */
#include <gtest/gtest.h>

#include "app/utils/chat_file_kinds.h"
#include "tests/support/qt_printers.h"

namespace nestova::test {
namespace {

enum class Kind { photo, video, audio, other };

struct KindCase {
    const char *name;
    Kind kind;
};

TEST(ChatFileKindsTest, KindsFollowTheLastExtensionInAnyCase)
{
    // Only the text after the last dot counts, so "photo.jpg.exe" is no photo, and "jpg." has an
    // empty extension and no kind.
    const KindCase cases[] = {
        {"Photo.JPG", Kind::photo},   {"a.jpeg", Kind::photo},      {"a.b.png", Kind::photo},
        {"x.WebP", Kind::photo},      {"png", Kind::photo}, // no dot: the whole name is the extension
        {"clip.mp4", Kind::video},    {"clip.MOV", Kind::video},    {"c.webm", Kind::video},
        {"c.m4v", Kind::video},       {"song.mp3", Kind::audio},    {"v.M4A", Kind::audio},
        {"v.wav", Kind::audio},       {"audio_1.ogg", Kind::audio}, {"archive.tar.gz", Kind::other},
        {"png.pdf", Kind::other},     {"photo.jpg.exe", Kind::other}, {"", Kind::other},
        {"trailing.", Kind::other},   {"jpg.", Kind::other},
    };
    for (const KindCase &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        // Every name is put to all three predicates, so a name claimed by two kinds fails as well
        // as one claimed by none.
        EXPECT_EQ(isChatPhoto(name), c.kind == Kind::photo) << c.name;
        EXPECT_EQ(isChatVideo(name), c.kind == Kind::video) << c.name;
        EXPECT_EQ(isChatAudio(name), c.kind == Kind::audio) << c.name;
    }
}

TEST(ChatFileKindsTest, LabelsAndDocumentTypes)
{
    // No name at all gives "Message", whereas an empty or blank name, in the table below, gives
    // "Document".
    EXPECT_EQ(chatAttachmentLabel(std::nullopt), "Message");
    const std::pair<const char *, const char *> labels[] = {
        {"Photo.JPG", "Image"},  {"voice.ogg", "Audio message"}, {"clip.webm", "Video"},
        {"report.pdf", "report.pdf"}, {"archive.tar.gz", "archive.tar.gz"}, {"", "Document"}, {"   ", "Document"},
    };
    for (const auto &[name, label] : labels)
        EXPECT_EQ(chatAttachmentLabel(QString::fromUtf8(name)), QString::fromUtf8(label)) << name;

    // A name without a dot has no type here: "README" gives "Document", unlike the kind check
    // above, which takes a bare "png" as an extension.
    const std::pair<const char *, const char *> types[] = {
        {"a.pdf", "PDF"}, {"notes.Docx", "DOCX"}, {"archive.tar.gz", "GZ"},
        {"README", "Document"}, {"trailing.", "Document"}, {"", "Document"},
    };
    for (const auto &[name, type] : types)
        EXPECT_EQ(chatDocumentType(QString::fromUtf8(name)), QString::fromUtf8(type)) << name;
}

TEST(ChatFileKindsTest, TheTwentyAcceptedExtensionsInDialogOrder)
{
    // List equality includes the order, so moving an entry fails the test just as adding or
    // dropping one does.
    EXPECT_EQ(chatAttachmentExtensions(),
              (QStringList{"jpg", "jpeg", "png", "webp", "pdf", "doc", "docx", "txt", "ppt", "pptx", "xls", "xlsx",
                           "mp3", "m4a", "wav", "ogg", "mp4", "mov", "webm", "m4v"}));
    for (const QString &extension : chatAttachmentExtensions()) {
        EXPECT_TRUE(isChatAttachment("file." + extension)) << extension.toStdString();
        EXPECT_TRUE(isChatAttachment("FILE." + extension.toUpper())) << extension.toStdString();
    }
    // Being an image is not enough: gif and heic are refused because they are not in the list.
    for (const char *name : {"a.zip", "a.exe", "a.pdf.zip", "a", "a.", "a.gif", "a.heic"})
        EXPECT_FALSE(isChatAttachment(QString::fromUtf8(name))) << name;
}

} // namespace
} // namespace nestova::test
