// What sharing and publishing need: the music catalogue with search, genres and paging, the
// channels the user may post to (paged by cursor) with their updates, and the user's groups.

#include <QJsonArray>

#include "tools/sample_backend/sample_context.h"

namespace nestova::sample {

namespace {

constexpr int kMusicPage = 12;
constexpr int kChannelPage = 2;

struct SampleChannel {
    QString id;
    QString name;
    QString ownerId;
    QStringList adminIds;
    QList<QJsonObject> updates; // newest last
};

QJsonObject channelView(const SampleChannel &channel, const QString &viewer)
{
    return QJsonObject{{QStringLiteral("id"), channel.id},
                       {QStringLiteral("name"), channel.name},
                       {QStringLiteral("ownerId"), channel.ownerId},
                       {QStringLiteral("isAdmin"), channel.adminIds.contains(viewer)},
                       {QStringLiteral("updateCount"), channel.updates.size()}};
}

} // namespace

void installShareRoutes(SampleContext &context)
{
    SampleState &state = context.state;

    context.on("GET", QStringLiteral("/social/music"), [&context](const RecordedRequest &request, const QString &) {
        const QString query = request.queryValue(QStringLiteral("q")).trimmed().toLower();
        const QString genre = request.queryValue(QStringLiteral("genre"));
        bool numeric = true;
        const QString offsetText = request.queryValue(QStringLiteral("offset"));
        const int offset = offsetText.isEmpty() ? 0 : offsetText.toInt(&numeric);
        if (!numeric || offset < 0) {
            FieldCheck check{QJsonObject()};
            check.malformed(QStringLiteral("offset"), QStringLiteral("Invalid input: expected a whole number from 0"));
            return check.failure();
        }
        QJsonArray matches;
        QStringList genres;
        for (const auto &[track, trackGenre] : context.musicCatalogue()) {
            if (!genres.contains(trackGenre))
                genres << trackGenre;
            if (!genre.isEmpty() && trackGenre != genre)
                continue;
            const QString haystack = (track.value(QStringLiteral("title")).toString() + QLatin1Char(' ')
                                      + track.value(QStringLiteral("artist")).toString())
                                         .toLower();
            if (!query.isEmpty() && !haystack.contains(query))
                continue;
            matches.append(track);
        }
        QJsonArray page;
        for (int i = offset; i < matches.size() && i < offset + kMusicPage; ++i)
            page.append(matches.at(i));
        QJsonObject reply{{QStringLiteral("tracks"), page}, {QStringLiteral("genres"), QJsonArray::fromStringList(genres)}};
        if (offset + kMusicPage < matches.size())
            reply.insert(QStringLiteral("nextOffset"), offset + kMusicPage);
        return ok(reply);
    });

    // Channels: Tendai runs three, Rudo one; a channel's admins may post updates to it.
    auto channels = std::make_shared<QList<SampleChannel>>();
    const QString tendai = stableId(QStringLiteral("user/tendai"));
    const QString rudo = stableId(QStringLiteral("user/rudo"));
    const auto addChannel = [&](const char *key, const char *name, const QString &owner) {
        channels->append(SampleChannel{stableId(QStringLiteral("channel/") + QLatin1String(key)), QString::fromUtf8(name), owner,
                                       {owner}, {}});
    };
    addChannel("campus-news", "Campus News", tendai);
    addChannel("res-life", "Residence Life", tendai);
    addChannel("study-tips", "Study Tips", tendai);
    addChannel("sports-desk", "Sports Desk", rudo);

    context.on("GET", QStringLiteral("/social/channels"), [channels](const RecordedRequest &request, const QString &userId) {
        const bool mine = request.queryValue(QStringLiteral("mine")) == QLatin1String("true");
        const QString before = request.queryValue(QStringLiteral("before"));
        QList<const SampleChannel *> listed;
        for (const SampleChannel &channel : *channels)
            if (!mine || channel.adminIds.contains(userId))
                listed << &channel;
        qsizetype start = 0;
        if (!before.isEmpty()) {
            start = -1;
            for (qsizetype i = 0; i < listed.size(); ++i)
                if (listed[i]->id == before)
                    start = i + 1;
            if (start < 0)
                return ok(QJsonObject{{QStringLiteral("items"), QJsonArray()}, {QStringLiteral("nextCursor"), QJsonValue::Null}});
        }
        QJsonArray items;
        for (qsizetype i = start; i < listed.size() && i < start + kChannelPage; ++i)
            items.append(channelView(*listed[i], userId));
        const qsizetype end = start + kChannelPage;
        return ok(QJsonObject{{QStringLiteral("items"), items},
                              {QStringLiteral("nextCursor"), end < listed.size() ? QJsonValue(listed[end - 1]->id) : QJsonValue::Null}});
    });

    // One channel, as a link to it shows it (an invite moment's cover takes its name).
    context.on("GET", QStringLiteral("/social/channels/*"), [channels](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 0);
        for (const SampleChannel &channel : *channels)
            if (channel.id == id)
                return ok(QJsonObject{{QStringLiteral("channel"), channelView(channel, userId)}});
        return notFound(QStringLiteral("This channel"));
    });

    context.on("POST", QStringLiteral("/social/channels/*/updates"), [&context, channels](const RecordedRequest &request,
                                                                                          const QString &userId) {
        const QString id = segment(request, 1);
        for (SampleChannel &channel : *channels) {
            if (channel.id != id)
                continue;
            if (!channel.adminIds.contains(userId))
                return forbidden(QStringLiteral("Only channel admins can post updates."));
            const std::optional<QJsonObject> body = objectBody(request);
            if (!body)
                return badBody();
            FieldCheck check(*body);
            const std::optional<QString> text = check.text(QStringLiteral("body"), 1, 4000);
            if (!check.ok())
                return check.failure();
            QJsonObject update{{QStringLiteral("id"), stableId(channel.id + QStringLiteral("/update/") + QString::number(channel.updates.size()))},
                               {QStringLiteral("channelId"), channel.id},
                               {QStringLiteral("senderId"), userId},
                               {QStringLiteral("body"), *text},
                               {QStringLiteral("createdAt"), context.isoNow()}};
            channel.updates.append(update);
            return ok(QJsonObject{{QStringLiteral("update"), update}}, 201);
        }
        return notFound(QStringLiteral("This channel"));
    });

    context.on("GET", QStringLiteral("/social/groups"), [&state](const RecordedRequest &, const QString &userId) {
        QJsonArray groups;
        for (const Conversation &conversation : state.conversations) {
            const auto record = state.groups.constFind(conversation.id);
            if (record == state.groups.constEnd() || !conversation.members.contains(userId))
                continue;
            groups.append(QJsonObject{{QStringLiteral("id"), conversation.id},
                                      {QStringLiteral("kind"), QStringLiteral("group")},
                                      {QStringLiteral("name"), record->value(QStringLiteral("name"))},
                                      {QStringLiteral("adminsOnlyMessages"), record->value(QStringLiteral("adminsOnlyMessages"))},
                                      {QStringLiteral("role"), record->value(QStringLiteral("adminId")).toString() == userId
                                                                   ? QStringLiteral("admin")
                                                                   : QStringLiteral("member")},
                                      {QStringLiteral("memberCount"), conversation.members.size()}});
        }
        return ok(QJsonObject{{QStringLiteral("groups"), groups}});
    });
}

} // namespace nestova::sample
