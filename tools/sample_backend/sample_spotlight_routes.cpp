// Spotlights: named sets of photo slides with text and music on a user's profile. Photos come in
// as base64 inside the save request and go out as addresses; only the owner changes or deletes a
// spotlight; everyone signed in likes it.

#include <QImage>

#include "tools/sample_backend/sample_context.h"
#include "tools/sample_backend/sample_paging.h"

namespace nestova::sample {

namespace {

// Serves saving, listing, reading, liking and deleting spotlights from the sample state held in
// memory. installSpotlightRoutes seeds three people-facing records' worth of data into that state
// and registers the handlers, which share its spotlight list, its likes kept apart by spotlight
// id, and its photo store. Create and change both go through applySave, which checks the whole
// body before it stores a photo or touches the record. Replies that carry a full spotlight are
// built by spotlightView, so the cover address and like count are worked out at reply time and not
// stored.
constexpr int kMaxSpotlightPosts = 20;
// Counted in decoded bytes: 5 × 1024 × 1024, and a photo of exactly this size passes. As base64
// such a photo takes 6,990,508 characters, so a request body can be about a third larger than its
// photos. The refusal texts in applySave spell out 5 MB and 20 posts by hand, so change them
// together with these limits.
constexpr qsizetype kMaxSpotlightPhoto = 5'242'880;

// The pointer leads into state.spotlights itself, so writing through it changes the stored record.
// It holds only until the list is next appended to or has something removed. An unknown id gives
// nullptr, which callers turn into a not-found reply.
QJsonObject *findSpotlight(SampleState &state, const QString &id)
{
    for (QJsonObject &spotlight : state.spotlights)
        if (spotlight.value(QStringLiteral("id")).toString() == id)
            return &spotlight;
    return nullptr;
}

// The cover is stored as a post id and resolved to that post's address here, so a replaced photo
// shows up without the cover being updated. The result is null when there is no cover or when the
// cover post is a text slide without a url.
QJsonValue coverUrl(const QJsonObject &spotlight)
{
    const QString cover = spotlight.value(QStringLiteral("coverPostId")).toString();
    for (const QJsonValue &post : spotlight.value(QStringLiteral("posts")).toArray())
        if (post.toObject().value(QStringLiteral("id")).toString() == cover && post.toObject().contains(QStringLiteral("url")))
            return post.toObject().value(QStringLiteral("url"));
    return QJsonValue::Null;
}

// The view depends on the viewer: `liked` tells whether viewerId is among the likers. coverPostId
// and clientId stay behind in the stored record, and clients get the resolved coverUrl instead.
QJsonObject spotlightView(const SampleState &state, const QJsonObject &spotlight, const QString &viewerId)
{
    const QString id = spotlight.value(QStringLiteral("id")).toString();
    // A spotlight nobody has liked may have no entry at all; value() then gives an empty set, so
    // the count is 0, and the const state gains no entry.
    const QSet<QString> likes = state.spotlightLikes.value(id);
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), spotlight.value(QStringLiteral("name"))},
                       {QStringLiteral("userId"), spotlight.value(QStringLiteral("userId"))},
                       {QStringLiteral("coverUrl"), coverUrl(spotlight)},
                       {QStringLiteral("posts"), spotlight.value(QStringLiteral("posts"))},
                       {QStringLiteral("liked"), likes.contains(viewerId)},
                       {QStringLiteral("likeCount"), likes.size()},
                       {QStringLiteral("commentCount"), 0}};
}

// Reads and checks a save body against the spotlight it changes (none when creating); on success
// `spotlight` holds the new name, posts and cover. New photos are kept under /media/.
std::optional<FakeReply> applySave(SampleContext &context, const QJsonObject &body, const QJsonObject *existing,
                                   QJsonObject &spotlight)
{
    FieldCheck check(body);
    const std::optional<QString> name = check.text(QStringLiteral("name"), 1, 40);
    const QJsonValue postsValue = body.value(QStringLiteral("posts"));
    if (!postsValue.isArray())
        check.malformed(QStringLiteral("posts"), QStringLiteral("Invalid input: expected array"));
    const QJsonArray posts = postsValue.toArray();
    // The array test comes first because toArray() turns a non-array into an empty array, which
    // would otherwise earn a second, misleading complaint about the number of posts.
    if (postsValue.isArray() && (posts.isEmpty() || posts.size() > kMaxSpotlightPosts))
        check.malformed(QStringLiteral("posts"), QStringLiteral("Add 1 to 20 posts."));
    // The key must be present even for a spotlight without a cover, which is asked for with an
    // explicit null.
    if (!body.contains(QStringLiteral("coverPostId")))
        check.malformed(QStringLiteral("coverPostId"), QStringLiteral("Required"));
    // Errors in the overall shape end the save here, before any photo is decoded. It also
    // guarantees that `name` holds a value when it is dereferenced at the end.
    if (!check.ok())
        return check.failure();

    // Posts already in the spotlight, by id, so that a body may name one without sending its photo
    // again. When creating, this stays empty and every post has to bring `data`.
    QHash<QString, QJsonObject> saved;
    if (existing)
        for (const QJsonValue &post : existing->value(QStringLiteral("posts")).toArray())
            saved.insert(post.toObject().value(QStringLiteral("id")).toString(), post.toObject());

    // Posts are collected in the order of the body, which becomes the new order. A saved post the
    // body leaves out is dropped from the spotlight.
    QJsonArray kept;
    QSet<QString> ids;
    // Decoded photos wait here by post id until the whole body has passed, so a refused save adds
    // nothing to the photo store.
    QHash<QString, QByteArray> photos;
    // A bad post is noted and skipped, not returned on at once, so one failure reply can cover
    // several posts.
    for (int i = 0; i < posts.size(); ++i) {
        const QJsonObject post = posts.at(i).toObject();
        const QString field = QStringLiteral("posts.%1").arg(i);
        const QString id = post.value(QStringLiteral("id")).toString();
        // An entry that is not an object reads as an empty one and lands here too. With the ids a,
        // b, a, the third post is reported as posts.2.id.
        if (id.isEmpty() || ids.contains(id)) {
            check.malformed(field + QStringLiteral(".id"), QStringLiteral("Each post needs its own id."));
            continue;
        }
        ids.insert(id);
        // As with the cover, silence has to be stated: a post without music sends null, and a
        // missing key is an error.
        if (!post.contains(QStringLiteral("music"))) {
            check.malformed(field + QStringLiteral(".music"), QStringLiteral("Required"));
            continue;
        }
        QJsonObject stored{{QStringLiteral("id"), id}, {QStringLiteral("text"), post.value(QStringLiteral("text")).toString()}};
        const QJsonValue music = post.value(QStringLiteral("music"));
        if (music.isObject()) {
            const QJsonObject selection = music.toObject();
            const QString trackId = selection.value(QStringLiteral("trackId")).toString();
            if (context.sampleTrack(trackId).isEmpty()) {
                check.refuse(field + QStringLiteral(".music.trackId"), QStringLiteral("This track is not available."));
                continue;
            }
            // A missing start becomes 0 and a missing volume 1, that is, full volume. toInt() also
            // yields 0 for a duration that is not a whole number, such as 7.5.
            stored.insert(QStringLiteral("music"),
                          context.musicMap(trackId, selection.value(QStringLiteral("startSeconds")).toDouble(),
                                           selection.value(QStringLiteral("durationSeconds")).toInt(),
                                           selection.value(QStringLiteral("volume")).toDouble(1)));
        } else {
            stored.insert(QStringLiteral("music"), QJsonValue::Null);
        }
        // Sent data wins over a saved photo, so a known id with `data` gets a new picture and
        // takes its text from the body. Empty data still counts as sent and is refused below as
        // unreadable.
        if (post.value(QStringLiteral("data")).isString()) {
            const QByteArray bytes = QByteArray::fromBase64(post.value(QStringLiteral("data")).toString().toLatin1());
            if (bytes.size() > kMaxSpotlightPhoto) {
                check.refuse(field + QStringLiteral(".data"), QStringLiteral("Each photo must be 5 MB or smaller."));
                continue;
            }
            // Decoding is only a test that the bytes are an image Qt can read. The result is
            // thrown away and the bytes are kept as they came.
            if (QImage::fromData(bytes).isNull()) {
                check.refuse(field + QStringLiteral(".data"), QStringLiteral("This photo could not be read. Choose another photo."));
                continue;
            }
            photos.insert(id, bytes);
        } else if (saved.contains(id)) {
            // A saved post keeps its photo (and has no text of its own to change here).
            if (saved.value(id).contains(QStringLiteral("url")))
                stored.insert(QStringLiteral("url"), saved.value(id).value(QStringLiteral("url")));
            // Overwrites the text taken from the body a few lines up, so text sent for a saved
            // post without new data has no effect. Its music does follow the body.
            stored.insert(QStringLiteral("text"), saved.value(id).value(QStringLiteral("text")));
        } else {
            check.refuse(field + QStringLiteral(".id"), QStringLiteral("This post is not part of the spotlight."));
            continue;
        }
        kept.append(stored);
    }
    const QJsonValue cover = body.value(QStringLiteral("coverPostId"));
    // The cover is looked up among the ids of this body, not the saved posts, so dropping the
    // cover post means choosing another cover or null in the same save.
    if (!cover.isNull() && !(cover.isString() && ids.contains(cover.toString())))
        check.refuse(QStringLiteral("coverPostId"), QStringLiteral("The cover must be one of the posts."));
    // The last point at which a save can fail. Past it nothing is refused, every post of the body
    // is in `kept`, and it is fine to change the state.
    if (!check.ok())
        return check.failure();

    // A fresh key for each save gives new photos new addresses. With a fixed name, a new photo in
    // slot 0 could overwrite the one a saved post, since moved to another slot, still points to.
    const QString key = newId();
    for (int i = 0; i < kept.size(); ++i) {
        // QJsonArray hands out copies, so the post is changed apart and put back with replace().
        // Posts without new data are passed over and keep the url copied from the saved post.
        QJsonObject post = kept.at(i).toObject();
        const QString id = post.value(QStringLiteral("id")).toString();
        if (!photos.contains(id))
            continue;
        const QString file = QStringLiteral("spotlight-%1-%2.jpg").arg(key).arg(i);
        context.state.photos.insert(file, Photo{photos.value(id), "image/jpeg"});
        post.insert(QStringLiteral("url"), context.mediaUrl(file));
        kept.replace(i, post);
    }
    // Only these three keys are written, so the id, userId and clientId that the caller put in
    // `spotlight` survive a change.
    spotlight.insert(QStringLiteral("name"), *name);
    spotlight.insert(QStringLiteral("posts"), kept);
    spotlight.insert(QStringLiteral("coverPostId"), cover);
    return std::nullopt;
}

} // namespace

// The handlers capture `context` and its state by reference, so both must outlive the registered
// routes. The seeds are appended before any route is added and follow the list's oldest-first
// order.
void installSpotlightRoutes(SampleContext &context)
{
    SampleState &state = context.state;

    // Seeds: Tendai's first week (a photo with a soundtrack, a text slide, another photo) and one
    // of Rudo's.
    const auto seed = [&context, &state](const QString &owner, const QString &key, const QString &name,
                                         const QList<QJsonObject> &posts) {
        QJsonArray list;
        // The first post with a url becomes the cover, here the quad photo for Tendai. A seed made
        // of text slides alone would keep a null cover.
        QJsonValue cover = QJsonValue::Null;
        for (const QJsonObject &post : posts) {
            list.append(post);
            if (cover.isNull() && post.contains(QStringLiteral("url")))
                cover = post.value(QStringLiteral("id"));
        }
        state.spotlights.append(QJsonObject{{QStringLiteral("id"), stableId(QStringLiteral("spotlight/") + key)},
                                            {QStringLiteral("userId"), stableId(QStringLiteral("user/") + owner)},
                                            {QStringLiteral("name"), name},
                                            {QStringLiteral("coverPostId"), cover},
                                            {QStringLiteral("posts"), list}});
        Q_UNUSED(context);
    };
    const auto photoPost = [&context](const QString &key, const QString &text, int hue, const QJsonValue &music) {
        return QJsonObject{{QStringLiteral("id"), stableId(QStringLiteral("spotlight-post/") + key)},
                           {QStringLiteral("text"), text},
                           {QStringLiteral("url"), context.samplePhoto(QStringLiteral("spotlight-") + key + QStringLiteral(".jpg"),
                                                                       QStringLiteral("Spotlight"), hue)},
                           {QStringLiteral("music"), music}};
    };
    // The music arguments are the start in seconds, the duration in seconds and the volume: 15
    // seconds from second 4 at 0.8.
    seed(QStringLiteral("tendai"), QStringLiteral("tendai-first-week"), QStringLiteral("First week"),
         {photoPost(QStringLiteral("quad"), QStringLiteral("The quad on day one."), 200,
                    context.musicMap(QStringLiteral("track-campus-morning"), 4, 15, 0.8)),
          QJsonObject{{QStringLiteral("id"), stableId(QStringLiteral("spotlight-post/words"))},
                      {QStringLiteral("text"), QStringLiteral("New friends, new timetable, new city.")},
                      {QStringLiteral("music"), QJsonValue::Null}},
          photoPost(QStringLiteral("library"), QString(), 30, QJsonValue::Null)});
    seed(QStringLiteral("rudo"), QStringLiteral("rudo-open-mic"), QStringLiteral("Open mic"),
         {photoPost(QStringLiteral("stage"), QStringLiteral("Friday night at the student union."), 320, QJsonValue::Null)});

    context.on("GET", QStringLiteral("/social/users/*/spotlights"), [&state](const RecordedRequest &request, const QString &) {
        // Segments are counted from the end of the path: 0 is the last one, so the id before a
        // closing /spotlights, /like or /likes is segment 1.
        const QString owner = segment(request, 1);
        QJsonArray list;
        for (const QJsonObject &spotlight : std::as_const(state.spotlights))
            if (spotlight.value(QStringLiteral("userId")).toString() == owner)
                list.append(QJsonObject{{QStringLiteral("id"), spotlight.value(QStringLiteral("id"))},
                                        {QStringLiteral("name"), spotlight.value(QStringLiteral("name"))},
                                        {QStringLiteral("coverUrl"), coverUrl(spotlight)}});
        // A user without spotlights, or an unknown one, gets an empty list and not a not-found
        // reply.
        return ok(QJsonObject{{QStringLiteral("spotlights"), list}});
    });

    context.on("GET", QStringLiteral("/social/spotlights/*"), [&state](const RecordedRequest &request, const QString &userId) {
        const QJsonObject *spotlight = findSpotlight(state, segment(request, 0));
        if (!spotlight)
            return notFound(QStringLiteral("This spotlight"));
        return ok(QJsonObject{{QStringLiteral("spotlight"), spotlightView(state, *spotlight, userId)}});
    });

    context.on("POST", QStringLiteral("/social/spotlights"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        // Checked here and not in applySave because a change needs no clientId. It has to be known
        // before the search for an earlier create, which matches it together with the user, so two
        // users may send the same one.
        const std::optional<QString> clientId = check.text(QStringLiteral("clientId"), 1, 80);
        if (!check.ok())
            return check.failure();
        // A retried create gets the spotlight it already made.
        for (const QJsonObject &spotlight : std::as_const(state.spotlights))
            if (spotlight.value(QStringLiteral("clientId")) == *clientId && spotlight.value(QStringLiteral("userId")) == userId)
                return ok(QJsonObject{{QStringLiteral("spotlight"), spotlightView(state, spotlight, userId)}});
        QJsonObject spotlight{{QStringLiteral("id"), newId()}, {QStringLiteral("userId"), userId}, {QStringLiteral("clientId"), *clientId}};
        // On failure the half-built spotlight is simply dropped; it joins the list only after
        // applySave succeeds, so a refused create can be retried with the same clientId.
        if (std::optional<FakeReply> failure = applySave(context, *body, nullptr, spotlight))
            return *failure;
        state.spotlights.append(spotlight);
        return ok(QJsonObject{{QStringLiteral("spotlight"), spotlightView(state, spotlight, userId)}}, 201);
    });

    context.on("PATCH", QStringLiteral("/social/spotlights/*"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        QJsonObject *spotlight = findSpotlight(state, segment(request, 0));
        if (!spotlight)
            return notFound(QStringLiteral("This spotlight"));
        // Ownership is settled before the body is read, so others get the same refusal whatever
        // they send.
        if (spotlight->value(QStringLiteral("userId")).toString() != userId)
            return forbidden(QStringLiteral("Only the owner can change this spotlight."));
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        // The save works on a copy while applySave still reads the old posts through `spotlight`.
        // The record is replaced in one go afterwards, and a failed save leaves it as it was.
        QJsonObject changed = *spotlight;
        if (std::optional<FakeReply> failure = applySave(context, *body, spotlight, changed))
            return *failure;
        *spotlight = changed;
        return ok(QJsonObject{{QStringLiteral("spotlight"), spotlightView(state, changed, userId)}});
    });

    context.on("DELETE", QStringLiteral("/social/spotlights/*"), [&state](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 0);
        QJsonObject *spotlight = findSpotlight(state, id);
        if (!spotlight)
            return notFound(QStringLiteral("This spotlight"));
        if (spotlight->value(QStringLiteral("userId")).toString() != userId)
            return forbidden(QStringLiteral("Only the owner can delete this spotlight."));
        // The lambda compares with the copied id and not through `spotlight`, which points into
        // the list being changed and must not be used after this line.
        state.spotlights.removeIf([&id](const QJsonObject &s) { return s.value(QStringLiteral("id")).toString() == id; });
        // Likes live outside the record, so they have to be removed separately or they would
        // linger under an id that no longer exists.
        state.spotlightLikes.remove(id);
        return ok();
    });

    context.on("PUT", QStringLiteral("/social/spotlights/*/like"), [&state](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 1);
        if (!findSpotlight(state, id))
            return notFound(QStringLiteral("This spotlight"));
        // A body that is missing or not an object is checked as an empty object, so the problem is
        // reported through the `liked` field.
        FieldCheck check(objectBody(request).value_or(QJsonObject()));
        const std::optional<bool> liked = check.boolean(QStringLiteral("liked"));
        if (!check.ok())
            return check.failure();
        // The request states the wanted result and does not toggle. The likers form a set, so
        // repeating a like leaves the count unchanged, and removing one that was never given does
        // nothing.
        if (*liked)
            state.spotlightLikes[id].insert(userId);
        else
            state.spotlightLikes[id].remove(userId);
        return ok(QJsonObject{{QStringLiteral("liked"), *liked}, {QStringLiteral("likeCount"), state.spotlightLikes.value(id).size()}});
    });

    // Who liked a spotlight, 20 at a time from `offset`.
    context.on("GET", QStringLiteral("/social/spotlights/*/likes"), [&context, &state](const RecordedRequest &request, const QString &) {
        const QString id = segment(request, 1);
        if (!findSpotlight(state, id))
            return notFound(QStringLiteral("This spotlight"));
        // A negative offset counts as 0.
        const int offset = std::max(0, request.queryValue(QStringLiteral("offset")).toInt());
        QStringList likers = state.spotlightLikes.value(id).values();
        // A QSet has no dependable order. Sorting by user id keeps the order the same between
        // requests, without which pages could repeat or miss people.
        likers.sort();
        constexpr int kLikesPage = 20;
        const PageSpan span = pageFrom(likers.size(), offset, kLikesPage);
        QJsonArray items;
        for (qsizetype i = span.begin; i < span.end; ++i) {
            const QJsonObject user = context.publicUser(likers[i]);
            QJsonObject item{{QStringLiteral("userId"), likers[i]}, {QStringLiteral("username"), user.value(QStringLiteral("username"))}};
            // The key is left out altogether when the user has no photo address, so clients must
            // not expect a null here.
            if (user.value(QStringLiteral("photoUrl")).isString())
                item.insert(QStringLiteral("photoUrl"), user.value(QStringLiteral("photoUrl")));
            items.append(item);
        }
        return ok(QJsonObject{{QStringLiteral("items"), items}, {QStringLiteral("hasMore"), span.hasMore}});
    });
}

} // namespace nestova::sample
