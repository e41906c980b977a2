// Group records and the larger sample chats: an admins-only study group, a conversation with a
// blocked contact, and a long conversation of a few thousand messages to page through.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QLinearGradient>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>

#include "tools/sample_backend/sample_context.h"

namespace nestova::sample {

namespace {

// Bounds the loop that writes the history and also sets how far back it starts, so the two stay in
// step: at ten minutes a message, 3000 reach back 500 hours, nearly 21 days. The special texts sit
// at indexes up to 2970, so a value below 2971 would silently drop some of them.
constexpr int kLongConversationMessages = 3000;

// The id has to equal the key under which the user stands in state.users, because messageOf looks
// the sender's username up there. A key with no user behind it still gives an id, and its messages
// then carry no senderUsername.
QString userId(const char *key)
{
    return stableId(QStringLiteral("user/") + QLatin1String(key));
}

// Appends one plain message and moves the conversation forward: its sequence counter and its
// update time. conversation.id must be set before the first call, since message ids derive from
// it. The returned object is a copy of the one already in the list, so a caller that adds fields
// has to write it back, as fileMessage does.
QJsonObject messageOf(SampleContext &context, Conversation &conversation, const QString &senderId, const QString &body,
                      qint64 atMs)
{
    QJsonObject message = test::sampleMessage(stableId(conversation.id + QString::number(conversation.nextSequence)), body);
    message.insert(QStringLiteral("senderId"), senderId);
    message.insert(QStringLiteral("senderUsername"),
                   context.state.users.value(senderId).account.value(QStringLiteral("username")));
    message.insert(QStringLiteral("createdAt"), context.isoAt(atMs));
    message.insert(QStringLiteral("message_sequence"), conversation.nextSequence++);
    message.insert(QStringLiteral("reactions"), QJsonArray());
    conversation.messages.append(message);
    // Taken from the latest call, not the highest time, so messages have to be added oldest first.
    conversation.updatedAtMs = atMs;
    return message;
}

// ---- Files of the sample chats, made in memory ----

QByteArray jpegPhoto(const QString &label, int hue)
{
    QImage image(1024, 768, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient light(0, 0, 1024, 768);
    light.setColorAt(0, QColor::fromHsv(hue, 70, 250));
    // Derived hues wrap at 360 because fromHsv takes 0 to 359: a hue of 280 gives 310 here and 100
    // for the bed. The caller's own hue is used as it is and must already lie in that range.
    light.setColorAt(1, QColor::fromHsv((hue + 30) % 360, 150, 160));
    painter.fillRect(image.rect(), light);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 150));
    painter.drawRect(QRect(140, 260, 300, 260)); // a window
    painter.setBrush(QColor::fromHsv((hue + 180) % 360, 90, 120));
    painter.drawRect(QRect(560, 420, 320, 160)); // a bed
    painter.setBrush(QColor(255, 255, 255, 210));
    painter.drawRoundedRect(QRect(40, 660, 944, 76), 14, 14);
    QFont font = painter.font();
    font.setPixelSize(34);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(32, 40, 64));
    painter.drawText(QRect(40, 660, 944, 76), Qt::AlignCenter, label);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 82);
    return bytes;
}

// Lays a title and then one text block per entry onto a single page. Blocks start at y = 150 and
// move down 44 each, so the four lines of the lease land at 150, 194, 238 and 282. Nothing
// measures the wrapped height or starts a new page, so the list has to stay short.
QByteArray pdfDocument(const QString &title, const QStringList &lines)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setTitle(title);
    writer.setResolution(96);
    QPainter painter(&writer);
    QFont font = painter.font();
    font.setPixelSize(26);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QPoint(60, 90), title);
    font.setPixelSize(15);
    font.setBold(false);
    painter.setFont(font);
    int y = 150;
    for (const QString &line : lines) {
        painter.drawText(QRect(60, y, 680, 60), Qt::TextWordWrap, line);
        y += 44;
    }
    // Ending the painter writes the closing part of the PDF; bytes returned before that would be
    // an incomplete document.
    painter.end();
    return bytes;
}

// A spoken-length tone, 16-bit mono PCM in a WAV file.
QByteArray wavVoiceNote(double seconds, double hertz)
{
    const int rate = 16000;
    const int samples = int(seconds * rate);
    QByteArray pcm(samples * 2, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i) {
        const double t = double(i) / rate;
        // Loudness: the first factor rises over the first eighth of a second and falls over the
        // last, so the tone begins and ends without a click; at t = 0.0625 it is 0.5. The second
        // swings between 0.2 and 1.0. The product never exceeds 1, so a sample stays within 9000
        // either way and fits 16 bits.
        const double envelope = std::min(1.0, std::min(t, seconds - t) * 8) * (0.6 + 0.4 * std::sin(t * 6.0));
        const qint16 value = qint16(9000 * envelope * std::sin(2 * M_PI * hertz * t));
        qToLittleEndian(value, pcm.data() + 2 * i);
    }
    QByteArray wav;
    const auto put32 = [&wav](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, 4);
    };
    const auto put16 = [&wav](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        wav.append(b, 2);
    };
    wav.append("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36, so the 128000 PCM bytes of a 4-second note give 128036.
    put32(quint32(36 + pcm.size()));
    wav.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    wav.append("data");
    put32(quint32(pcm.size()));
    wav.append(pcm);
    return wav;
}

// A short test-pattern clip, made by ffmpeg when the machine has it (none otherwise).
QByteArray makeMp4Clip()
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        return {};
    QTemporaryDir dir;
    if (!dir.isValid())
        return {};
    const QString out = dir.filePath(QStringLiteral("tour.mp4"));
    QProcess ffmpeg;
    // Three seconds of test picture and a 330 Hz tone, both generated by ffmpeg, so no input file
    // is needed. The faststart flag moves the index to the front of the finished file, which takes
    // a seekable output such as this temporary file.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                  QStringLiteral("-i"), QStringLiteral("testsrc=duration=3:size=480x320:rate=25"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=330:duration=3"),
                  QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                  QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest"), QStringLiteral("-movflags"),
                  QStringLiteral("+faststart"), out});
    // False when the program did not start or ran past 30 seconds. Failures end in an empty array,
    // which fileMessage takes as no message.
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0)
        return {};
    QFile file(out);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The clip, made once per process: encoding it costs about a second, and a test program starts a
// fresh backend for each of its cases.
QByteArray mp4Clip()
{
    static const QByteArray clip = makeMp4Clip();
    return clip;
}

// A message with a file of the conversation (as if uploaded first).
void fileMessage(SampleContext &context, Conversation &conversation, const QString &senderId, const QString &name,
                 const QByteArray &bytes, const QString &caption, qint64 atMs)
{
    // A clip that could not be made leaves no trace: no attachment, no message and no sequence
    // number used.
    if (bytes.isEmpty())
        return;
    // Derived from the conversation and the file name, so names must differ within one
    // conversation; the numbered receipt names keep to this.
    const QString id = stableId(conversation.id + QStringLiteral("/file/") + name);
    conversation.attachments.insert(
        id, QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("size"), bytes.size()}});
    conversation.files.insert(id, bytes);
    QJsonObject message = messageOf(context, conversation, senderId, caption, atMs);
    message.insert(QStringLiteral("attachmentId"), id);
    message.insert(QStringLiteral("fileName"), name);
    message.insert(QStringLiteral("fileSize"), bytes.size());
    // messageOf has already appended its own copy without the file fields, so the completed one
    // replaces it.
    conversation.messages.last() = message;
}

} // namespace

// Fills the state with four conversations and, for the two groups, their GroupRecord under the
// same id. Each conversation is built as a local and appended once its messages and sequences are
// set, because later changes to the local would not reach the list. Users must be in the state
// already for the sender names, and listings for the message that asks about one.
void installChatRoutes(SampleContext &context)
{
    SampleState &state = context.state;
    const qint64 now = context.nowMs();
    const QString tendai = userId("tendai");
    const QString rudo = userId("rudo");
    const QString kudzai = userId("kudzai");
    const QString tatenda = userId("tatenda");

    // An admins-only group: Rudo runs it, the others read it.
    Conversation group;
    group.id = stableId(QStringLiteral("group/study-announcements"));
    group.members = {rudo, tendai, kudzai};
    for (int i = 0; i < 3; ++i) {
        static const char *const lines[] = {"Welcome to Study Announcements. Only admins post here.",
                                            "The library's second floor is booked for us on Thursday.",
                                            "Bring your past papers for the revision session."};
        messageOf(context, group, rudo, QString::fromUtf8(lines[i]), now - qint64(90 - i * 20) * 60'000);
    }
    // Everyone has received all three messages but read only up to sequence 1. Using the message
    // count as the last sequence, here and below, holds while numbering starts at 1 and has no
    // gaps.
    for (const QString &member : group.members) {
        group.readSequence.insert(member, 1);
        group.deliveredSequence.insert(member, group.messages.size());
    }
    state.conversations.append(group);
    GroupRecord study;
    study.name = QStringLiteral("Study Announcements");
    study.adminId = rudo;
    study.adminsOnlyMessages = true;
    state.groups.insert(group.id, study);

    // A house group where everyone posts, holding a poll that allows several answers (its
    // positions count from 1). Its messages are minutes old, so no day divider falls among them
    // whatever the hour.
    Conversation house;
    house.id = stableId(QStringLiteral("group/fife-avenue-house"));
    house.members = {tatenda, tendai, rudo, kudzai};
    messageOf(context, house, tatenda, QStringLiteral("Welcome to the Fife Avenue house group 🏠"), now - 3 * 60'000LL);
    // One id ties together the marker in the message, the poll record and its votes, so all three
    // uses must stay the same.
    const QString dinnerPoll = stableId(QStringLiteral("poll/house-dinner"));
    messageOf(context, house, tatenda, QStringLiteral("[[nestova:poll:%1]]").arg(dinnerPoll), now - 2 * 60'000LL);
    messageOf(context, house, rudo, QStringLiteral("Friday works best for me."), now - 1 * 60'000LL);
    state.polls.insert(dinnerPoll, QJsonObject{{QStringLiteral("question"), QStringLiteral("Which night for the house dinner?")},
                                               {QStringLiteral("options"), QJsonArray{QStringLiteral("Thursday"), QStringLiteral("Friday"),
                                                                                      QStringLiteral("Saturday")}},
                                               {QStringLiteral("multipleAnswers"), true},
                                               {QStringLiteral("creatorId"), tatenda},
                                               {QStringLiteral("conversationId"), house.id},
                                               {QStringLiteral("createdAt"), context.isoAt(now - 2 * 60'000LL)}});
    // Votes are option positions written as strings: Tatenda picks Friday and Saturday, Rudo
    // Friday, Kudzai Thursday. That makes Friday 2, Thursday 1 and Saturday 1, with Tendai yet to
    // vote.
    state.pollVotes[dinnerPoll].insert(tatenda, {QStringLiteral("2"), QStringLiteral("3")});
    state.pollVotes[dinnerPoll].insert(rudo, {QStringLiteral("2")});
    state.pollVotes[dinnerPoll].insert(kudzai, {QStringLiteral("1")});
    for (const QString &member : house.members) {
        house.readSequence.insert(member, house.messages.size());
        house.deliveredSequence.insert(member, house.messages.size());
    }
    state.conversations.append(house);
    GroupRecord houseRecord;
    houseRecord.name = QStringLiteral("Fife Avenue House");
    houseRecord.adminId = tatenda;
    state.groups.insert(house.id, houseRecord);

    // Tendai blocked Kudzai: the page says so and the composer gives way to the blocked panel.
    Conversation blocked;
    blocked.id = stableId(QStringLiteral("conversation/tendai-kudzai"));
    blocked.members = {tendai, kudzai};
    messageOf(context, blocked, kudzai, QStringLiteral("Hi, do you still need a laptop repair?"), now - 3 * 86'400'000LL);
    blocked.deliveredSequence.insert(tendai, 1);
    state.conversations.append(blocked);
    // The outer key is the one who blocks, the set holds those blocked; no entry is made the other
    // way round.
    state.blocks[tendai].insert(kudzai);

    // A long conversation, for paging: Tendai and Tatenda's order history.
    Conversation history;
    history.id = stableId(QStringLiteral("conversation/tendai-tatenda-history"));
    history.members = {tendai, tatenda};
    // The texts end two hours ago; the files, a location and a listing follow them.
    const qint64 start = now - 7'200'000 - qint64(kLongConversationMessages) * 600'000;
    // Among the notes: receipts sent as files (so that the shared files page), a few words to
    // search for far back, and links of the site and outside (for the shared links).
    const QString site = qEnvironmentVariable("NESTOVA_SITE_ADDRESS", QStringLiteral("https://nestova.app"));
    for (int i = 0; i < kLongConversationMessages; ++i) {
        const QString &sender = i % 3 == 0 ? tendai : tatenda;
        const qint64 when = start + qint64(i) * 600'000;
        // Indexes 7, 47, 87 and so on to 2967 become files, 75 in all, named after i + 1:
        // receipt-8.txt is the first. None of the special indexes below leaves 7 when divided by
        // 40; one that did would be lost to the continue.
        if (i % 40 == 7) {
            fileMessage(context, history, sender, QStringLiteral("receipt-%1.txt").arg(i + 1),
                        QStringLiteral("Receipt for order %1\nPaid in full.\n").arg(i + 1).toUtf8(), QString(), when);
            continue;
        }
        QString text = QStringLiteral("Order note %1").arg(i + 1);
        if (i == 120)
            text = QStringLiteral("The garage key is under the blue flower pot");
        else if (i == 2400)
            text = QStringLiteral("Remember the garage is locked after 22:00");
        else if (i == 2950)
            text = QStringLiteral("Join the house group: ") + site + QStringLiteral("/group-invite/") +
                   QStringLiteral("4f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0");
        else if (i == 2960)
            text = QStringLiteral("Campus radio is on ") + site +
                   QStringLiteral("/channel/8d3c2b1a-0f9e-4d8c-b7a6-958473625140 and the bus times are at "
                                  "https://transit.example.org/routes/12?stop=fife");
        else if (i == 2970)
            text = QStringLiteral("The plumber's page: https://plumbing.example.org/harare. Mail them at mailto:help@example.org");
        messageOf(context, history, sender, text, when);
    }
    qint64 at = now - 6'600'000;
    // Moves the clock 4 minutes on and returns the new time, so the first message is 106 minutes
    // old. Twelve calls at most end 62 minutes before now; more than 27 would run into the future.
    const auto next = [&at] { return at += 240'000; };
    messageOf(context, history, tatenda, QStringLiteral("Here are the photos of the room 📷"), next());
    fileMessage(context, history, tatenda, QStringLiteral("room-window.jpg"), jpegPhoto(QStringLiteral("Room 4 · window side"), 30),
                QString(), next());
    fileMessage(context, history, tatenda, QStringLiteral("room-desk.jpg"), jpegPhoto(QStringLiteral("Room 4 · desk and shelves"), 200),
                QString(), next());
    fileMessage(context, history, tatenda, QStringLiteral("kitchen.jpg"), jpegPhoto(QStringLiteral("Shared kitchen"), 110),
                QStringLiteral("The kitchen is shared by three rooms"), next());
    fileMessage(context, history, tendai, QStringLiteral("Lease agreement 2026.pdf"),
                pdfDocument(QStringLiteral("Lease agreement 2026"),
                            {QStringLiteral("Room 4, 12 Fife Avenue, Harare."),
                             QStringLiteral("Rent: $180 a month, due on the first day of each month."),
                             QStringLiteral("Deposit: one month's rent, returned within 14 days of moving out."),
                             QStringLiteral("Quiet hours: 22:00 to 06:00 on weekdays.")}),
                QStringLiteral("Please read and sign the lease"), next());
    fileMessage(context, history, tatenda, QStringLiteral("house-rules.txt"),
                QStringLiteral("House rules\n\n1. Clean the kitchen after use.\n2. Visitors leave by 21:00.\n3. Recycling goes out "
                               "on Tuesdays.\n").toUtf8(),
                QString(), next());
    fileMessage(context, history, tatenda, QStringLiteral("voice-note.wav"), wavVoiceNote(4.0, 220), QString(), next());
    // Arguments are evaluated before the call, so without a clip the 4-minute step is still taken
    // and the later times do not move.
    fileMessage(context, history, tatenda, QStringLiteral("room-tour.mp4"), mp4Clip(), QStringLiteral("A short tour"), next());
    // A shared location as the client writes it (the web map host the client is configured with).
    const QString mapHost = qEnvironmentVariable("NESTOVA_WEB_MAP_HOST", QStringLiteral("www.google.com"));
    // Joined with + rather than arg(), which would read the %2 of the encoded comma as a
    // placeholder.
    messageOf(context, history, tatenda,
              QStringLiteral("Shared location\nhttps://") + mapHost +
                  QStringLiteral("/maps/search/?api=1&query=-17.825200%2C31.033500"),
              next());
    // first() needs a non-empty list; with no listings the message and its time step are both left
    // out.
    if (!state.listings.isEmpty())
        messageOf(context, history, tendai,
                  QStringLiteral("[[nestova:stay:") + state.listings.first().value(QStringLiteral("id")).toString() +
                      QStringLiteral("]]\nIs this one still free?"),
                  next());
    fileMessage(context, history, tendai, QStringLiteral("deposit-receipt.jpg"), jpegPhoto(QStringLiteral("Deposit receipt"), 280),
                QStringLiteral("Deposit paid ✅"), next());
    messageOf(context, history, tatenda, QStringLiteral("Thanks! See you on the 1st."), next());
    const int total = int(history.messages.size());
    history.readSequence.insert(tendai, total);
    // Tatenda has not read the last two, the deposit receipt and the closing thanks, the second
    // being Tatenda's own. Tendai's receipt therefore stays delivered but unread.
    history.readSequence.insert(tatenda, total - 2);
    history.deliveredSequence.insert(tendai, total);
    history.deliveredSequence.insert(tatenda, total);
    state.conversations.append(history);
}

} // namespace nestova::sample
