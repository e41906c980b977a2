// A chat that shares listings of every kind: a store, a product, a service, a stay, a campus
// event, a board request and an order, one stay that is gone (its listing answers 404), and a
// stay whose first photo is larger than a share may carry.

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QPainter>

#include "tools/sample_backend/sample_context.h"

namespace nestova::sample {

namespace {

QString sharedMarker(const QString &kind, const QString &id, const QString &caption = {})
{
    QString body = QStringLiteral("[[nestova:") + kind + QLatin1Char(':') + id + QStringLiteral("]]");
    if (!caption.isEmpty())
        body += QLatin1Char('\n') + caption;
    return body;
}

// A JPEG padded past 5 MiB: decoders stop at its end marker, a share refuses it by size.
QByteArray oversizedPhoto()
{
    QImage image(800, 520, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(200, 90, 220));
    QPainter painter(&image);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(40);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Large photo"));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    bytes.append(QByteArray(5'400'000 - bytes.size(), '\0'));
    return bytes;
}

} // namespace

void installSharedListingSeed(SampleContext &context)
{
    SampleState &state = context.state;
    const auto user = [](const char *key) { return stableId(QStringLiteral("user/") + QLatin1String(key)); };
    const QString tendai = user("tendai");
    const QString tariro = user("tariro");

    state.photos.insert(QStringLiteral("share-oversized.jpg"), Photo{oversizedPhoto(), "image/jpeg"});
    if (state.listings.size() > 1) {
        QJsonObject &last = state.listings.last();
        QJsonArray images = last.value(QStringLiteral("images")).toArray();
        images.prepend(context.mediaUrl(QStringLiteral("share-oversized.jpg")));
        last.insert(QStringLiteral("images"), images);
    }

    Conversation chat;
    chat.id = stableId(QStringLiteral("conversation/tendai-tariro-shares"));
    chat.members = {tendai, tariro};
    // Weeks old, so that the chat sits at the foot of the inbox below the others.
    qint64 at = context.nowMs() - 30 * 86'400'000LL;
    const auto say = [&](const QString &sender, const QString &body) {
        at += 4 * 60'000LL;
        QJsonObject message = test::sampleMessage(stableId(chat.id + QString::number(chat.nextSequence)), body);
        message.insert(QStringLiteral("senderId"), sender);
        message.insert(QStringLiteral("senderUsername"), state.users.value(sender).account.value(QStringLiteral("username")));
        message.insert(QStringLiteral("createdAt"), context.isoAt(at));
        message.insert(QStringLiteral("message_sequence"), chat.nextSequence++);
        message.insert(QStringLiteral("reactions"), QJsonArray());
        chat.messages.append(message);
        chat.updatedAtMs = at;
    };
    say(tariro, sharedMarker(QStringLiteral("order"), stableId(QStringLiteral("order/tendai-braids")),
                             QString::fromUtf8("Service booking request \u00B7 pending. Open to review the items, price and "
                                               "arrangements.")));
    say(tariro, sharedMarker(QStringLiteral("market"), stableId(QStringLiteral("market/braids")),
                             QStringLiteral("This is the style I do")));
    say(tendai, sharedMarker(QStringLiteral("store"), stableId(QStringLiteral("store/campus-mart")),
                             QStringLiteral("Have you been to this shop?")));
    say(tendai, sharedMarker(QStringLiteral("market"), stableId(QStringLiteral("market/hoodie"))));
    if (!state.listings.isEmpty())
        say(tariro, sharedMarker(QStringLiteral("stay"), state.listings.first().value(QStringLiteral("id")).toString()));
    say(tendai, sharedMarker(QStringLiteral("event"), stableId(QStringLiteral("event/open-mic")), QStringLiteral("Coming?")));
    say(tariro, sharedMarker(QStringLiteral("board"), stableId(QStringLiteral("board/desk-lamp"))));
    // A stay that was taken down: its listing answers 404.
    say(tendai, sharedMarker(QStringLiteral("stay"), stableId(QStringLiteral("stay/taken-down")),
                             QStringLiteral("This one was gone by the evening")));
    const QString site = qEnvironmentVariable("NESTOVA_SITE_ADDRESS", QStringLiteral("https://nestova.app"));
    say(tariro, QStringLiteral("Its public page: ") + site + QStringLiteral("/listing/store/") +
                    stableId(QStringLiteral("store/campus-mart")));
    say(tariro, QStringLiteral("Thanks, see you on Saturday!"));
    const qint64 total = chat.messages.size();
    chat.readSequence.insert(tendai, total);
    chat.readSequence.insert(tariro, total);
    chat.deliveredSequence.insert(tendai, total);
    chat.deliveredSequence.insert(tariro, total);
    state.conversations.append(chat);
}

} // namespace nestova::sample
