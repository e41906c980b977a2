#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QToolButton>
#include <ctime>

#include "app/config/deployment_settings.h"
#include "app/screens/chat/chat_attachment.h"
#include "app/screens/chat/chat_body_kind.h"
#include "app/screens/chat/conversation_view.h"
#include "app/screens/chat/dm_composer.h"
#include "app/utils/chat_location.h"
#include "app/utils/listing_marker.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/timeline_view.h"
#include "tests/screens/chat/conversation_fixture.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

const QString kViewPollId = QStringLiteral("5e1a2b3c-4d5e-4f60-8a7b-9c0d1e2f3a4b");
const QString kViewListingId = QStringLiteral("0b7c6a1e-2f3d-4e5a-9b8c-7d6e5f4a3b2c");

// Runs with the device's time zone set to `zone`, and puts the old one back.
class ViewTimeZone {
public:
    explicit ViewTimeZone(const char *zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ViewTimeZone()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

QJsonObject at(QJsonObject message, const QString &createdAt)
{
    message.insert("createdAt", createdAt);
    return message;
}

QJsonObject withFile(QJsonObject message, const QString &attachmentId, const QString &fileName, double size)
{
    message.insert("attachmentId", attachmentId);
    message.insert("fileName", fileName);
    message.insert("fileSize", size);
    return message;
}

class ConversationViewTest : public ConversationTest {
protected:
    void SetUp() override
    {
        ConversationTest::SetUp();
        useCatalogueTheme("light");
        // Noon on Sunday 11 January 2026, two hours east of UTC.
        clock->setNowMs(QDateTime::fromString("2026-01-11T10:00:00Z", Qt::ISODate).toMSecsSinceEpoch());
        backend->onPattern("GET", QRegularExpression("^/social/conversations/c1/files/[^/]+$"),
                           [this](const RecordedRequest &request) {
                               const QString id = request.path.section('/', -1);
                               if (failFiles)
                                   return FakeReply::drop();
                               return FakeReply::json(QJsonObject{{"data", QString::fromLatin1(files.value(id).toBase64())}});
                           });
    }

    ConversationView *view() const { return screen->view(); }
    int fileRequests(const QString &id) const { return backend->count("GET", "/social/conversations/c1/files/" + id); }
    // The built row of a message, if any.
    MessageRowWidget *liveRow(const QString &id) const
    {
        return static_cast<MessageRowWidget *>(view()->timeline()->liveRow(id));
    }
    QStringList dividers() const
    {
        QStringList out;
        for (int i = 0; i < view()->source()->count(); ++i)
            if (view()->source()->row(i).divider)
                out << view()->source()->row(i).id;
        return out;
    }

    ViewTimeZone zone{"XST-2"};
    QHash<QString, QByteArray> files;
    bool failFiles = false;
};

TEST_F(ConversationViewTest, ScreenshotsOfEveryKindOfRow)
{
    files.insert("a-photo", encodedImage(QColor(0x3A, 0x7B, 0xD5), QSize(640, 480), "JPEG"));
    const QString location = chatLocationMessage(LatLng{-17.8252, 31.0335});
    const QString listing = QStringLiteral("[[nestova:stay:") + kViewListingId + QStringLiteral("]]");
    QJsonObject reply = chatMessage("m11", 11, kOtherUser, "Sure, see you at 5");
    reply.insert("replyTo", QJsonObject{{"id", "m10"}, {"senderId", kUser}, {"body", "Can I view it today?"}});
    reply.insert("replyToId", "m10");
    QJsonObject reacted = chatMessage("m10", 10, kUser, "Can I view it today?");
    reacted.insert("reactions", QJsonArray{QJsonObject{{"userId", kOtherUser}, {"emoji", "👍"}}});
    pages.insert("", messagesPage(
                         {
                             at(chatMessage("m1", 1, kOtherUser, "Hi! Is the room on Fife Avenue still free?"),
                                "2025-12-30T09:15:00Z"),
                             at(chatMessage("m2", 2, kUser, "Yes, from February. Rent is $180 a month."),
                                "2025-12-30T09:20:00Z"),
                             at(withFile(chatMessage("m3", 3, kOtherUser, ""), "a-photo", "room.jpg", 48000),
                                "2026-01-10T08:00:00Z"),
                             at(withFile(chatMessage("m4", 4, kUser, "Here is the lease"), "a-lease",
                                         "Lease agreement 2026 (draft).pdf", 1536),
                                "2026-01-10T08:05:00Z"),
                             at(withFile(chatMessage("m5", 5, kOtherUser, ""), "a-tour", "tour.mp4", 3'500'000),
                                "2026-01-10T08:06:00Z"),
                             at(chatMessage("m6", 6, kUser, location), "2026-01-10T08:07:00Z"),
                             at(chatMessage("m7", 7, kOtherUser, listing), "2026-01-11T07:00:00Z"),
                             at(chatMessage("m8", 8, kUser, "[[nestova:poll:" + kViewPollId + "]]"), "2026-01-11T07:01:00Z"),
                             at(chatMessage("m9", 9, kOtherUser,
                                            "Directions: https://maps.example.org/a/very/long/link/without/any/breaks/"
                                            "to/check/that/it/wraps/anywhere 🎉"),
                                "2026-01-11T07:02:00Z"),
                             at(reacted, "2026-01-11T07:03:00Z"),
                             at(reply, "2026-01-11T07:04:00Z"),
                         },
                         {{"receipts", QJsonObject{{"last_read_sequence", 9}, {"last_delivered_sequence", 10}}},
                          {"hasMore", true},
                          {"nextCursor", "p2"}}));
    for (const QSize size : {QSize(1280, 900), QSize(800, 900)}) {
        navigator->resize(size);
        navigator->show();
        open();
        view()->timeline()->scrollToStart();
        ASSERT_TRUE(waitUntil([&] { return liveRow("m3") && fileRequests("a-photo") == 1; }));
        ASSERT_TRUE(waitUntil([&] {
            return liveRow("m3")->attachment()->state()->preview() == ChatAttachmentState::Preview::ready;
        }));
        for (const char *theme : {"light", "dark"}) {
            useCatalogueTheme(theme);
            QCoreApplication::processEvents();
            EXPECT_FALSE(saveScreenshot(navigator.get(),
                                        QStringLiteral("conversation-%1-%2").arg(size.width()).arg(theme), size)
                             .isEmpty());
        }
        useCatalogueTheme("light");
        view()->timeline()->scrollToEnd();
        QCoreApplication::processEvents();
        EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("conversation-%1-end").arg(size.width()), size).isEmpty());
        navigator->pop();
        ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
    }
}

} // namespace
} // namespace nestova::test
