// The Lost & Found board (posts of the kinds lost, found and request, with photos, owner-only
// changes and paging) and campus events with attendance and reminders.

#include <QImage>
#include <QJsonArray>
#include <QUrlQuery>
#include <QUuid>
#include <memory>

#include "tools/sample_backend/sample_context.h"
#include "tools/sample_backend/sample_paging.h"

namespace nestova::sample {

namespace {

// Keeps a board of posts and a list of campus events in the context's BoardState and answers the
// HTTP routes that read and change them. Seeding fills that state first, and the route handlers
// then share it through one pointer. A handler finds the stored object, checks ownership where a
// change needs it, validates the body through FieldCheck, and writes only once the check is clean.
// Answers carry a copy of the stored object with the user's public details added. The finders
// return pointers into the lists, so a pointer must not be used after that list grows or shrinks.
QJsonObject *findBoardPost(BoardState &board, const QString &id)
{
    for (QJsonObject &post : board.posts)
        if (post.value(QStringLiteral("id")).toString() == id)
            return &post;
    return nullptr;
}

// Walks the list for the first matching id and returns null when there is none. The pointer aims
// at the stored element, so writing through it changes the event itself, and appending to the list
// can leave it dangling.
QJsonObject *findEvent(BoardState &board, const QString &id)
{
    for (QJsonObject &event : board.events)
        if (event.value(QStringLiteral("id")).toString() == id)
            return &event;
    return nullptr;
}

// Takes the post by value, so the poster's name and picture go into the answer and not into the
// stored post. They are looked up again for each answer, which keeps a stored copy from going
// stale.
QJsonObject shownPost(const SampleContext &context, QJsonObject post)
{
    const QJsonObject poster = context.publicUser(post.value(QStringLiteral("userId")).toString());
    post.insert(QStringLiteral("username"), poster.value(QStringLiteral("username")));
    post.insert(QStringLiteral("photoUrl"), poster.value(QStringLiteral("photoUrl")));
    return post;
}

// Adds what depends on the reader: `attending` is about `userId`, while the count covers everyone.
// The event comes in by value, so neither is stored with it.
QJsonObject shownEvent(const SampleContext &context, const BoardState &board, QJsonObject event, const QString &userId)
{
    const QString id = event.value(QStringLiteral("id")).toString();
    const QJsonObject owner = context.publicUser(event.value(QStringLiteral("ownerId")).toString());
    event.insert(QStringLiteral("username"), owner.value(QStringLiteral("username")));
    // value() yields an empty set for an event without an entry, so a newly created event shows
    // false and a count of 0, and reading adds no entry to the map.
    event.insert(QStringLiteral("attending"), board.attendees.value(id).contains(userId));
    event.insert(QStringLiteral("attendingCount"), int(board.attendees.value(id).size()));
    return event;
}

// The photos of a save: the new ones stored and their addresses, after the kept ones. A photo
// that does not decode is refused.
QJsonArray boardImages(SampleContext &context, FieldCheck &check, const QJsonObject &body, const QString &postId,
                       const QStringList &kept)
{
    QJsonArray images;
    for (const QString &url : kept)
        images.append(url);
    // A missing or non-array `images` becomes an empty array, so an edit may send only the photos
    // it keeps.
    const QJsonArray encoded = body.value(QStringLiteral("images")).toArray();
    for (int i = 0; i < encoded.size(); ++i) {
        const QByteArray bytes = QByteArray::fromBase64(encoded.at(i).toString().toLatin1());
        // Decoding is the real test of a photo. An element that is not a string turns into empty
        // bytes and fails here too. The index in the refusal counts the new photos only, so the
        // second new one is "images.1" even when two kept photos precede it.
        if (QImage::fromData(bytes).isNull()) {
            check.refuse(QStringLiteral("images.%1").arg(i), QStringLiteral("This photo could not be read. Choose another photo."));
            continue;
        }
        const QString name = QStringLiteral("board-%1-%2.jpg").arg(postId, newId());
        context.state.photos.insert(name, Photo{bytes, "image/jpeg"});
        images.append(context.mediaUrl(name));
    }
    // The limit counts kept and new photos together: 2 kept and 2 new pass, 2 kept and 3 new are
    // refused. It is skipped after an earlier refusal, or a single unreadable photo would also be
    // reported as a missing one.
    if (check.ok() && (images.isEmpty() || images.size() > 4))
        check.refuse(QStringLiteral("images"), QStringLiteral("Add 1 to 4 photos."));
    return images;
}

// The fields both saves share, checked and copied into `post`.
void boardFields(SampleContext &context, FieldCheck &check, const QJsonObject &body, QJsonObject &post)
{
    // Every field is checked before the result is looked at, so one reply can report several bad
    // fields at once. An edit goes through the same checks as a create and must therefore send the
    // title, description and campus again.
    const auto title = check.text(QStringLiteral("title"), 3, 120);
    const auto description = check.text(QStringLiteral("description"), 5, 2000);
    const auto institution = check.text(QStringLiteral("institutionId"), 1, 80);
    if (institution && !context.institutionIds.contains(*institution))
        check.refuse(QStringLiteral("institutionId"), QStringLiteral("Choose a campus from the list."));
    const auto category = check.text(QStringLiteral("category"), 1, 40, false);
    const QJsonValue budget = body.value(QStringLiteral("budget"));
    // Missing and null both mean no budget. A number of 0 or more passes, while -1 or the string
    // "15" is refused.
    if (!budget.isUndefined() && !budget.isNull() && (!budget.isDouble() || budget.toDouble() < 0))
        check.malformed(QStringLiteral("budget"), QStringLiteral("Expected a number of at least 0"));
    const auto phone = check.text(QStringLiteral("contactPhone"), 0, 30, false);
    // Nothing has been written to `post` up to here, so a refused save leaves it as it was. The
    // dereferences below also rely on this return, because a refused field may hold no value.
    if (!check.ok())
        return;
    post.insert(QStringLiteral("title"), *title);
    post.insert(QStringLiteral("description"), *description);
    post.insert(QStringLiteral("institutionId"), *institution);
    // An edit that leaves out the category sets it back to "other" and does not keep the old one.
    // Budget and phone likewise become null when left out.
    post.insert(QStringLiteral("category"), category.value_or(QStringLiteral("other")));
    // The explicit null matters: a missing budget is an undefined value, and inserting undefined
    // into a QJsonObject removes the key.
    post.insert(QStringLiteral("budget"), budget.isDouble() ? budget : QJsonValue());
    post.insert(QStringLiteral("contactPhone"), phone && !phone->isEmpty() ? QJsonValue(*phone) : QJsonValue());
}

// Appends the starting posts and events. Ids come from stableId over fixed keys, so running it
// twice on the same state would add a second set with the same ids.
void seedBoard(SampleContext &context, BoardState &board)
{
    // Turns a short key such as "rudo" into the user id by hashing nothing here itself: it passes
    // "user/rudo" to stableId, the form that posts, events and attendees below all share.
    const auto user = [](const char *key) { return stableId(QStringLiteral("user/") + QLatin1String(key)); };
    struct Seed {
        const char *key;
        const char *kind;
        const char *title;
        const char *description;
        const char *campus;
        const char *phone;
        const char *poster;
        const char *status;
        int photos;
        double budget;
    };
    const QList<Seed> seeds{
        {"keys", "lost", "Keys on a blue lanyard", "Three keys and a bottle opener, lost between the library and the canteen.",
         "uz", "+263 77 123 4502", "rudo", "open", 2, -1},
        {"calculator", "found", "Scientific calculator", "Found in lecture hall B after the maths test. Name scratched on the back.",
         "uz", nullptr, "kudzai", "open", 1, -1},
        {"umbrella", "lost", "Black umbrella", "Left on the campus shuttle on Monday morning.", "", nullptr, "tendai", "open", 0, -1},
        {"student-card", "found", "Student card", "Found near the sports hall. Handed in at the security desk.", "hit",
         "+263 77 123 4506", "nyasha", "resolved", 0, -1},
        {"earbuds", "lost", "Wireless earbuds in a white case", "Probably in the computer lab on the second floor.", "hit",
         nullptr, "farai", "open", 1, -1},
        {"desk-lamp", "request", "Desk lamp for exam weeks", "Looking for a desk lamp to borrow or buy for the exam weeks.",
         "uz", "+263 77 123 4501", "rudo", "open", 0, 15},
    };
    // A running hue gives the sample photos different colours. Starting at 20 and adding 47 per
    // photo, the board photos get 67, 114, 161 and 208. The events carry on from there in steps of
    // 61, giving 269 and 330.
    int hue = 20;
    for (const Seed &seed : seeds) {
        const QString id = stableId(QStringLiteral("board/") + QLatin1String(seed.key));
        QJsonArray images;
        for (int k = 0; k < seed.photos; ++k)
            images.append(context.samplePhoto(QStringLiteral("board-%1-%2.jpg").arg(QLatin1String(seed.key)).arg(k),
                                              QString::fromUtf8(seed.title), (hue += 47) % 360));
        // The seed table uses plain C values for "none", which become JSON null here: an empty
        // campus, a null phone pointer and a negative budget. Only the desk lamp has a budget, 15.
        board.posts.append(QJsonObject{
            {QStringLiteral("id"), id},
            {QStringLiteral("kind"), QLatin1String(seed.kind)},
            {QStringLiteral("title"), QString::fromUtf8(seed.title)},
            {QStringLiteral("description"), QString::fromUtf8(seed.description)},
            {QStringLiteral("institutionId"), QLatin1String(seed.campus).isEmpty() ? QJsonValue() : QJsonValue(QLatin1String(seed.campus))},
            {QStringLiteral("category"), QStringLiteral("other")},
            {QStringLiteral("budget"), seed.budget >= 0 ? QJsonValue(seed.budget) : QJsonValue()},
            {QStringLiteral("contactPhone"), seed.phone ? QJsonValue(QLatin1String(seed.phone)) : QJsonValue()},
            {QStringLiteral("images"), images},
            {QStringLiteral("status"), QLatin1String(seed.status)},
            {QStringLiteral("userId"), user(seed.poster)},
        });
    }

    const qint64 day = 86400000LL;
    // Event times are offsets from the context's clock at seeding. The list therefore starts with
    // two events to come, in 3 and 6 days, and one that began 10 days ago and lasted 6 hours.
    const qint64 now = context.nowMs();
    struct EventSeed {
        const char *key;
        const char *title;
        const char *owner;
        qint64 startsIn;
        qint64 lasts;
        const char *venue;
        const char *university;
        bool cover;
    };
    const QList<EventSeed> events{
        {"robot-final", "Robot football final", "rudo", 3 * day, 3 * 3600000LL, "Sports hall B", "University of Zimbabwe", true},
        {"open-mic", "Open mic night", "tendai", 6 * day, 2 * 3600000LL, "Student union bar", nullptr, false},
        {"career-fair", "Career fair", "kudzai", -10 * day, 6 * 3600000LL, "Great hall", "Harare Institute of Technology", true},
    };
    for (const EventSeed &seed : events) {
        const QString id = stableId(QStringLiteral("event/") + QLatin1String(seed.key));
        // The cover photo is made inside the conditional, so an event without a cover neither
        // creates a photo nor moves the hue on.
        QJsonObject event{{QStringLiteral("id"), id},
                          {QStringLiteral("ownerId"), user(seed.owner)},
                          {QStringLiteral("title"), QLatin1String(seed.title)},
                          {QStringLiteral("description"),
                           QStringLiteral("Everyone is welcome. Bring a friend and come early for a good seat.")},
                          {QStringLiteral("coverUrl"), seed.cover ? QJsonValue(context.samplePhoto(QStringLiteral("event-%1.jpg").arg(QLatin1String(seed.key)),
                                                                                                   QLatin1String(seed.title), (hue += 61) % 360))
                                                                  : QJsonValue()},
                          {QStringLiteral("startsAt"), context.isoAt(now + seed.startsIn)},
                          {QStringLiteral("endsAt"), context.isoAt(now + seed.startsIn + seed.lasts)},
                          {QStringLiteral("venue"), QLatin1String(seed.venue)},
                          {QStringLiteral("institutionId"), QStringLiteral("uz")},
                          {QStringLiteral("city"), QStringLiteral("Harare")}};
        // The key is left out altogether when the seed names no university, unlike the cover,
        // which is then an explicit null.
        if (seed.university)
            event.insert(QStringLiteral("universityName"), QLatin1String(seed.university));
        board.events.append(event);
        // The same two users attend each seeded event, and neither of them owns one, so the counts
        // start at 2.
        board.attendees[id] = {user("farai"), user("nyasha")};
    }
}

} // namespace

// Seeds the state and registers the routes. The handlers keep a reference to `context` and a
// pointer into its state, so the context must outlive them and must not be moved. Call it once per
// context, because seeding appends.
void installBoardRoutes(SampleContext &context)
{
    BoardState *board = &context.state.board;
    seedBoard(context, *board);

    context.on("GET", QStringLiteral("/social/boards"), [&context, board](const RecordedRequest &request, const QString &userId) {
        const QString kind = request.queryValue(QStringLiteral("kind"));
        const QString search = request.queryValue(QStringLiteral("search")).trimmed();
        const bool mine = request.queryValue(QStringLiteral("mine")) == QLatin1String("true");
        const QString campus = request.queryValue(QStringLiteral("institutionId"));
        const int pageAsked = request.queryValue(QStringLiteral("page")).toInt();
        // A missing or unreadable limit parses as 0 and is raised to 1, so a caller that wants a
        // full page has to ask for it; 200 is cut to 50.
        const int limit = std::clamp(request.queryValue(QStringLiteral("limit")).toInt(), 1, 50);
        // The kind is required here. "lost_found" exists only as a filter that covers two kinds;
        // creating a post does not accept it.
        if (kind != QLatin1String("lost") && kind != QLatin1String("found") && kind != QLatin1String("lost_found")
            && kind != QLatin1String("request")) {
            // This check is built over an empty object because there is no body to examine. It
            // only serves to give the refusal the same shape as other field errors.
            FieldCheck check{QJsonObject{}};
            check.malformed(QStringLiteral("kind"), QStringLiteral("Invalid option: expected one of \"lost\"|\"found\"|\"lost_found\"|\"request\""));
            return check.failure();
        }
        // Matches are gathered in full before paging, since the page span is worked out from their
        // total. They keep the stored order, where created posts stand first because they are
        // prepended.
        QList<QJsonObject> matching;
        for (const QJsonObject &post : std::as_const(board->posts)) {
            const QString postKind = post.value(QStringLiteral("kind")).toString();
            const bool kindMatches = kind == QLatin1String("lost_found") ? (postKind == QLatin1String("lost") || postKind == QLatin1String("found"))
                                                                         : postKind == kind;
            if (!kindMatches)
                continue;
            if (mine && post.value(QStringLiteral("userId")).toString() != userId)
                continue;
            // A post without a campus reads as an empty string and so drops out as soon as a
            // campus is asked for.
            if (!campus.isEmpty() && post.value(QStringLiteral("institutionId")).toString() != campus)
                continue;
            // Either the title or the description may contain the text, in upper or lower case.
            // The search was trimmed above, so one made of spaces filters nothing.
            if (!search.isEmpty() && !post.value(QStringLiteral("title")).toString().contains(search, Qt::CaseInsensitive)
                && !post.value(QStringLiteral("description")).toString().contains(search, Qt::CaseInsensitive))
                continue;
            matching << post;
        }
        // A walk waits for this line before it looks at the posts that its search or chip asked for.
        qInfo().noquote() << "sample backend: board list of"
                          << context.state.users.value(userId).account.value(QStringLiteral("username")).toString()
                          << QStringLiteral("searching \"%1\",").arg(search) << (mine ? "mine" : "all");
        QJsonArray items;
        const PageSpan span = pageNumber(matching.size(), pageAsked, limit);
        // Poster details are added only for the posts on this page, not for every match.
        for (qsizetype k = span.begin; k < span.end; ++k)
            items.append(shownPost(context, matching.at(k)));
        return ok(QJsonObject{{QStringLiteral("items"), items}, {QStringLiteral("hasMore"), span.hasMore}});
    });

    context.on("GET", QStringLiteral("/social/boards/*"), [&context, board](const RecordedRequest &request, const QString &) {
        // segment counts path parts from the end: 0 is the last one, here the id. Routes with a
        // word after the id, such as "/status", pass 1.
        QJsonObject *post = findBoardPost(*board, segment(request, 0));
        if (!post)
            return notFound(QStringLiteral("Post"));
        return ok(QJsonObject{{QStringLiteral("item"), shownPost(context, *post)}});
    });

    context.on("POST", QStringLiteral("/social/boards"), [&context, board](const RecordedRequest &request, const QString &userId) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        const auto clientId = check.text(QStringLiteral("clientId"), 1, 80);
        const QString kind = body->value(QStringLiteral("kind")).toString();
        if (kind != QLatin1String("lost") && kind != QLatin1String("found") && kind != QLatin1String("request"))
            check.malformed(QStringLiteral("kind"), QStringLiteral("Invalid option: expected one of \"lost\"|\"found\"|\"request\""));
        // A repeated create of the same post answers with the post made the first time.
        if (clientId && board->createdByClient.contains(userId + *clientId)) {
            // Deleting a post leaves its key in the map. The lookup then finds nothing and the
            // request goes on to create a new post, whose id replaces the old one under that key.
            if (QJsonObject *made = findBoardPost(*board, board->createdByClient.value(userId + *clientId)))
                return ok(QJsonObject{{QStringLiteral("item"), shownPost(context, *made)}}, 201);
        }
        const QString id = newId();
        QJsonObject post{{QStringLiteral("id"), id}, {QStringLiteral("kind"), kind}};
        boardFields(context, check, *body, post);
        // Photos are handled only once the other fields have passed, because boardImages stores
        // files as it goes. Photo errors therefore show up only after the field errors are gone.
        const QJsonArray images = check.ok() ? boardImages(context, check, *body, id, {}) : QJsonArray();
        if (!check.ok())
            return check.failure();
        post.insert(QStringLiteral("images"), images);
        post.insert(QStringLiteral("status"), QStringLiteral("open"));
        post.insert(QStringLiteral("userId"), userId);
        // Prepending puts the new post at the top of the list. It also shifts the stored posts,
        // which is why the reply is built from the local `post`.
        board->posts.prepend(post);
        board->createdByClient.insert(userId + *clientId, id);
        qInfo("board post created: %s", qPrintable(post.value(QStringLiteral("title")).toString()));
        return ok(QJsonObject{{QStringLiteral("item"), shownPost(context, post)}}, 201);
    });

    context.on("PATCH", QStringLiteral("/social/boards/*"), [&context, board](const RecordedRequest &request, const QString &userId) {
        QJsonObject *post = findBoardPost(*board, segment(request, 0));
        if (!post)
            return notFound(QStringLiteral("Post"));
        // Ownership is checked before the body is parsed, so another user gets "forbidden" even
        // with a broken body.
        if (post->value(QStringLiteral("userId")).toString() != userId)
            return forbidden(QStringLiteral("Only the poster can change this post."));
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        // Edits are made on a copy that replaces the stored post at the end, so a refusal halfway
        // changes nothing in it. The id, kind, status and poster carry over, since boardFields
        // does not touch them.
        QJsonObject changed = *post;
        boardFields(context, check, *body, changed);
        QStringList kept;
        QSet<QString> had;
        for (const QJsonValue &url : post->value(QStringLiteral("images")).toArray())
            had.insert(url.toString());
        // Kept photos are matched by their exact address, and their order in the request becomes
        // their order in the post. Photos not named here drop out of the post. Without this list
        // and without new photos the edit is refused for having none.
        for (const QJsonValue &url : body->value(QStringLiteral("retainedImages")).toArray()) {
            if (!had.contains(url.toString()))
                check.refuse(QStringLiteral("retainedImages"), QStringLiteral("Keep only photos of this post."));
            kept << url.toString();
        }
        const QJsonArray images = check.ok() ? boardImages(context, check, *body, post->value(QStringLiteral("id")).toString(), kept)
                                             : QJsonArray();
        if (!check.ok())
            return check.failure();
        changed.insert(QStringLiteral("images"), images);
        *post = changed;
        qInfo("board post edited: %s", qPrintable(post->value(QStringLiteral("title")).toString()));
        return ok(QJsonObject{{QStringLiteral("item"), shownPost(context, *post)}});
    });

    context.on("PATCH", QStringLiteral("/social/boards/*/status"), [&context, board](const RecordedRequest &request, const QString &userId) {
        QJsonObject *post = findBoardPost(*board, segment(request, 1));
        if (!post)
            return notFound(QStringLiteral("Post"));
        if (post->value(QStringLiteral("userId")).toString() != userId)
            return forbidden(QStringLiteral("Only the poster can change this post."));
        const std::optional<QJsonObject> body = objectBody(request);
        // A missing or malformed body gives an empty status, which the test below refuses like any
        // other unknown value. The change works in both directions, so a resolved post can be
        // opened again.
        const QString status = body ? body->value(QStringLiteral("status")).toString() : QString();
        if (status != QLatin1String("open") && status != QLatin1String("resolved")) {
            FieldCheck check{QJsonObject{}};
            check.malformed(QStringLiteral("status"), QStringLiteral("Invalid option: expected one of \"open\"|\"resolved\""));
            return check.failure();
        }
        post->insert(QStringLiteral("status"), status);
        qInfo("board post %s: %s", qPrintable(status), qPrintable(post->value(QStringLiteral("title")).toString()));
        return ok(QJsonObject{{QStringLiteral("item"), shownPost(context, *post)}});
    });

    context.on("DELETE", QStringLiteral("/social/boards/*"), [board](const RecordedRequest &request, const QString &userId) {
        // The id is copied from the request, not taken through `post`, since the removal below
        // compares it while the list is being rearranged.
        const QString id = segment(request, 0);
        QJsonObject *post = findBoardPost(*board, id);
        if (!post)
            return notFound(QStringLiteral("Post"));
        if (post->value(QStringLiteral("userId")).toString() != userId)
            return forbidden(QStringLiteral("Only the poster can delete this post."));
        board->posts.removeIf([&id](const QJsonObject &p) { return p.value(QStringLiteral("id")).toString() == id; });
        return ok(QJsonObject{{QStringLiteral("ok"), true}});
    });

    // ---- Campus events ----

    context.on("GET", QStringLiteral("/social/events"), [&context, board](const RecordedRequest &request, const QString &userId) {
        const bool mine = request.queryValue(QStringLiteral("mine")) == QLatin1String("true");
        const QString campus = request.queryValue(QStringLiteral("institutionId"));
        const QString city = request.queryValue(QStringLiteral("city"));
        QJsonArray items;
        // The three filters combine, and an absent one lets everything through. The city ignores
        // case, while the campus id must match exactly.
        for (const QJsonObject &event : std::as_const(board->events))
            if ((!mine || event.value(QStringLiteral("ownerId")).toString() == userId)
                && (campus.isEmpty() || event.value(QStringLiteral("institutionId")).toString() == campus)
                && (city.isEmpty() || event.value(QStringLiteral("city")).toString().compare(city, Qt::CaseInsensitive) == 0))
                items.append(shownEvent(context, *board, event, userId));
        // All matching events go out in one answer, so the cursor for a next page is always null.
        return ok(QJsonObject{{QStringLiteral("items"), items}, {QStringLiteral("nextCursor"), QJsonValue()}});
    });

    context.on("GET", QStringLiteral("/social/events/*"), [&context, board](const RecordedRequest &request, const QString &userId) {
        QJsonObject *event = findEvent(*board, segment(request, 0));
        if (!event)
            return notFound(QStringLiteral("Event"));
        return ok(QJsonObject{{QStringLiteral("event"), shownEvent(context, *board, *event, userId)}});
    });

    // Creating and changing events. A `pictureData` of base64 becomes the served cover, null
    // removes it; times are ISO instants, the end after the start.
    const auto applyEvent = [&context](QJsonObject &event, const QJsonObject &body, bool creating) -> std::optional<FakeReply> {
        // Returns nothing when the event was updated and the refusal otherwise. `creating` makes
        // title, description, venue and both times required; on a change, fields that are left out
        // keep their stored values.
        FieldCheck check(body);
        const std::optional<QString> title = check.text(QStringLiteral("title"), 2, 120, creating);
        const std::optional<QString> description = check.text(QStringLiteral("description"), 1, 2000, creating);
        const std::optional<QString> venue = check.text(QStringLiteral("venue"), 2, 255, creating);
        const std::optional<QString> institution = check.text(QStringLiteral("institutionId"), 1, 100, false);
        const std::optional<QString> city = check.text(QStringLiteral("city"), 1, 100, false);
        if (institution && !context.institutionIds.contains(*institution))
            check.malformed(QStringLiteral("institutionId"), QStringLiteral("Unknown institution"));
        std::optional<QDateTime> starts;
        std::optional<QDateTime> ends;
        for (const char *key : {"startsAt", "endsAt"}) {
            const QJsonValue value = body.value(QLatin1String(key));
            // On a change a missing time is skipped. A time sent as null is not missing: it fails
            // the string test below, so a time cannot be cleared.
            if (value.isUndefined() && !creating)
                continue;
            const QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
            if (!value.isString() || !time.isValid())
                check.malformed(QLatin1String(key), QStringLiteral("Invalid ISO date-time"));
            else
                (QLatin1String(key) == QLatin1String("startsAt") ? starts : ends) = time;
        }
        // A time that was not sent is taken from the stored event, so moving one end is still
        // checked against the other. For an event from 18:00 to 20:00, sending only a start of
        // 21:00 is refused, and the error is put on endsAt. When creating without a valid time,
        // the comparison is skipped because that time is already refused.
        const QDateTime start = starts.value_or(QDateTime::fromString(event.value(QStringLiteral("startsAt")).toString(), Qt::ISODateWithMs));
        const QDateTime end = ends.value_or(QDateTime::fromString(event.value(QStringLiteral("endsAt")).toString(), Qt::ISODateWithMs));
        if ((starts || ends) && start.isValid() && end.isValid() && end <= start)
            check.malformed(QStringLiteral("endsAt"), QStringLiteral("The end must be after the start."));
        QByteArray picture;
        const QJsonValue pictureData = body.value(QStringLiteral("pictureData"));
        if (pictureData.isString()) {
            // Bad base64 gives an empty array with this option, so it meets the same refusal as an
            // empty picture. The limit is 5 × 1024 × 1024 = 5,242,880 bytes after decoding, with
            // exactly that size still accepted.
            picture = QByteArray::fromBase64(pictureData.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (picture.isEmpty() || picture.size() > 5'242'880)
                check.malformed(QStringLiteral("pictureData"), QStringLiteral("Choose a JPEG, PNG or WebP up to 5 MB."));
        }
        // Everything above only reads. From here on nothing can be refused, so the event is never
        // left half changed and no picture is stored for a refused request.
        if (!check.ok())
            return check.failure();
        if (title)
            event.insert(QStringLiteral("title"), *title);
        if (description)
            event.insert(QStringLiteral("description"), *description);
        if (venue)
            event.insert(QStringLiteral("venue"), *venue);
        // contains() tells a key sent without a usable value, which clears the campus, from a key
        // left out, which keeps it. The city works the same way.
        if (body.contains(QStringLiteral("institutionId")))
            event.insert(QStringLiteral("institutionId"), institution ? QJsonValue(*institution) : QJsonValue());
        if (body.contains(QStringLiteral("city")))
            event.insert(QStringLiteral("city"), city ? QJsonValue(*city) : QJsonValue());
        // Times go through milliseconds since the epoch, so the client's offset is not kept as
        // sent: 12:00+02:00 and 10:00Z are the same instant and are stored alike.
        if (starts)
            event.insert(QStringLiteral("startsAt"), context.isoAt(starts->toMSecsSinceEpoch()));
        if (ends)
            event.insert(QStringLiteral("endsAt"), context.isoAt(ends->toMSecsSinceEpoch()));
        // A missing key is undefined, not null, so leaving out pictureData keeps the current cover
        // and only an explicit null removes it.
        if (pictureData.isNull() && body.contains(QStringLiteral("pictureData"))) {
            event.insert(QStringLiteral("coverUrl"), QJsonValue());
        } else if (!picture.isEmpty()) {
            const QString name = QStringLiteral("event-cover-%1.img").arg(newId());
            context.state.photos.insert(name, Photo{picture, picture.startsWith("\x89PNG") ? QByteArrayLiteral("image/png")
                                                                                            : QByteArrayLiteral("image/jpeg")});
            event.insert(QStringLiteral("coverUrl"), context.mediaUrl(name));
        }
        return std::nullopt;
    };

    context.on("POST", QStringLiteral("/social/events"), [&context, board, applyEvent](const RecordedRequest &request, const QString &userId) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        // The owner is the signed-in user, not a body field, and coverUrl starts as null so that
        // the key is there even when no picture is sent.
        QJsonObject event{{QStringLiteral("id"), newId()}, {QStringLiteral("ownerId"), userId}, {QStringLiteral("coverUrl"), QJsonValue()}};
        if (std::optional<FakeReply> refused = applyEvent(event, *body, true))
            return *refused;
        board->events.append(event);
        return ok(QJsonObject{{QStringLiteral("event"), shownEvent(context, *board, event, userId)}}, 201);
    });

    context.on("PATCH", QStringLiteral("/social/events/*"), [&context, board, applyEvent](const RecordedRequest &request, const QString &userId) {
        QJsonObject *event = findEvent(*board, segment(request, 0));
        if (!event)
            return notFound(QStringLiteral("Event"));
        if (event->value(QStringLiteral("ownerId")).toString() != userId)
            return forbidden(QStringLiteral("Only the organiser can change the event."));
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        // The update is applied to a copy and then written back over the stored event, which keeps
        // its place in the list.
        QJsonObject changed = *event;
        if (std::optional<FakeReply> refused = applyEvent(changed, *body, false))
            return *refused;
        *event = changed;
        return ok(QJsonObject{{QStringLiteral("event"), shownEvent(context, *board, *event, userId)}});
    });

    context.on("PUT", QStringLiteral("/social/events/*/attend"), [board](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 1);
        if (!findEvent(*board, id))
            return notFound(QStringLiteral("Event"));
        const std::optional<QJsonObject> body = objectBody(request);
        // Only a JSON boolean is accepted, so the string "true" is refused and not read as false,
        // which would take the user off the event.
        if (!body || !body->value(QStringLiteral("attending")).isBool())
            return badBody();
        // Attendees form a set, so repeating a request has no further effect: joining twice counts
        // once, and leaving without having joined changes nothing.
        if (body->value(QStringLiteral("attending")).toBool())
            board->attendees[id].insert(userId);
        else
            board->attendees[id].remove(userId);
        qInfo("event %s attending %s", qPrintable(id), body->value(QStringLiteral("attending")).toBool() ? "yes" : "no");
        return ok(QJsonObject{{QStringLiteral("ok"), true}});
    });

    context.on("GET", QStringLiteral("/provider/events/*/reminder"), [board](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 1);
        if (!findEvent(*board, id))
            return notFound(QStringLiteral("Event"));
        // Reminders are held per event and then per user, so this shows only the caller's own;
        // null means none is set.
        const auto minutes = board->reminders.value(id);
        return ok(QJsonObject{{QStringLiteral("minutes"), minutes.contains(userId) ? QJsonValue(minutes.value(userId)) : QJsonValue()}});
    });

    context.on("PUT", QStringLiteral("/provider/events/*/reminder"), [board](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 1);
        if (!findEvent(*board, id))
            return notFound(QStringLiteral("Event"));
        const std::optional<QJsonObject> body = objectBody(request);
        // A missing or broken body must not look like null, because null removes the reminder.
        // Undefined is a different value from null, so it falls through to the refusal below.
        const QJsonValue minutes = body ? body->value(QStringLiteral("minutes")) : QJsonValue(QJsonValue::Undefined);
        if (minutes.isNull()) {
            board->reminders[id].remove(userId);
            return ok(QJsonObject{{QStringLiteral("minutes"), QJsonValue()}});
        }
        // Anything that is not a whole number becomes -1 and is refused, such as "30" as a string
        // or 30.5. The longest choice, 1440 minutes, is 24 hours.
        const int value = minutes.toInt(-1);
        if (value != 30 && value != 60 && value != 1440) {
            FieldCheck check{QJsonObject{}};
            check.malformed(QStringLiteral("minutes"), QStringLiteral("Invalid option: expected one of 30|60|1440|null"));
            return check.failure();
        }
        // Each user has one reminder per event, so a new value replaces the earlier one.
        board->reminders[id].insert(userId, value);
        qInfo("event %s reminder %d minutes", qPrintable(id), value);
        return ok(QJsonObject{{QStringLiteral("minutes"), value}});
    });
}

} // namespace nestova::sample
