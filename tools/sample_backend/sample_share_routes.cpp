// What sharing and publishing need: the music catalogue with search, genres and paging, and the
// user's groups (the channels the user may post to are the channel routes' own).

#include <QJsonArray>

#include "tools/sample_backend/sample_context.h"
#include "tools/sample_backend/sample_paging.h"

namespace nestova::sample {

namespace {

// Answers two reads from the sample state: a searchable, paged music catalogue and the list of
// groups a user belongs to. The music route walks the catalogue once, gathers the genres, filters
// the tracks and then cuts one page out of the matches. The groups route joins conversations with
// the group records kept under the same id, so a conversation without such a record is left out.
constexpr int kMusicPage = 12;

} // namespace

void installShareRoutes(SampleContext &context)
{
    SampleState &state = context.state;

    context.on("GET", QStringLiteral("/social/music"), [&context](const RecordedRequest &request, const QString &) {
        const QString query = request.queryValue(QStringLiteral("q")).trimmed().toLower();
        const QString genre = request.queryValue(QStringLiteral("genre"));
        // Starts true because an empty offset skips toInt and means 0. Text such as "abc", or a
        // number too large for int, clears it and is then refused like a negative offset.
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
            // Genres are gathered before the filters, so the list stays complete whatever genre or
            // search is active; below the two continue statements it would shrink to the genres of
            // the matches.
            if (!genres.contains(trackGenre))
                genres << trackGenre;
            if (!genre.isEmpty() && trackGenre != genre)
                continue;
            // Title and artist are joined with a space, so a search may run across both: "Blue
            // Sky" by "Mara" is found with "sky mara".
            const QString haystack = (track.value(QStringLiteral("title")).toString() + QLatin1Char(' ')
                                      + track.value(QStringLiteral("artist")).toString())
                                         .toLower();
            if (!query.isEmpty() && !haystack.contains(query))
                continue;
            matches.append(track);
        }
        QJsonArray page;
        const PageSpan span = pageFrom(matches.size(), offset, kMusicPage);
        for (qsizetype i = span.begin; i < span.end; ++i)
            page.append(matches.at(i));
        QJsonObject reply{{QStringLiteral("tracks"), page}, {QStringLiteral("genres"), QJsonArray::fromStringList(genres)}};
        // span.end is the index just past this page, which the client sends back as offset: when
        // 30 tracks match, the first page holds rows 0 to 11 and names 12. The key is left out on
        // the last page.
        if (span.hasMore)
            reply.insert(QStringLiteral("nextOffset"), span.end);
        return ok(reply);
    });

    context.on("GET", QStringLiteral("/social/groups"), [&state](const RecordedRequest &, const QString &userId) {
        QJsonArray groups;
        for (const Conversation &conversation : state.conversations) {
            const auto record = state.groups.constFind(conversation.id);
            // Membership is read from the conversation, while the name, the admin and the posting
            // rule come from the group record.
            if (record == state.groups.constEnd() || !conversation.members.contains(userId))
                continue;
            groups.append(QJsonObject{{QStringLiteral("id"), conversation.id},
                                      {QStringLiteral("kind"), QStringLiteral("group")},
                                      {QStringLiteral("name"), record->name},
                                      {QStringLiteral("adminsOnlyMessages"), record->adminsOnlyMessages},
                                      {QStringLiteral("role"), record->adminId == userId
                                                                   ? QStringLiteral("admin")
                                                                   : QStringLiteral("member")},
                                      {QStringLiteral("memberCount"), conversation.members.size()},
                                      // What the Connect hub's group rows show.
                                      {QStringLiteral("otherUser"), QJsonObject{{QStringLiteral("id"), conversation.id},
                                                                                {QStringLiteral("username"), record->name},
                                                                                {QStringLiteral("photoUrl"), QJsonValue::Null}}},
                                      {QStringLiteral("lastMessage"), inboxLastMessage(conversation)},
                                      {QStringLiteral("unreadCount"), unreadMessagesFor(conversation, userId)}});
        }
        return ok(QJsonObject{{QStringLiteral("groups"), groups}});
    });
}

} // namespace nestova::sample
