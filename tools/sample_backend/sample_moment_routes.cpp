// Moments: 24-hour posts of text, photos or both, with an optional soundtrack. The list pages by
// the id of the last moment shown; each viewer's views and hearts are kept per moment.

#include <QImage>
#include <algorithm>

#include "tools/sample_backend/sample_context.h"
#include "tools/sample_backend/sample_paging.h"

namespace nestova::sample {

namespace {

// 86,400,000 ms, added to the creation time to give expiresAtMs.
constexpr qint64 kMomentLifetimeMs = 24LL * 60 * 60 * 1000;
constexpr int kMomentPage = 20;

// Finds expired moments as well. The pointer leads into state.moments, so it must not be used
// after a moment is added or removed.
QJsonObject *findMoment(SampleState &state, qint64 id)
{
    for (QJsonObject &moment : state.moments)
        if (moment.value(QStringLiteral("id")).toInteger() == id)
            return &moment;
    return nullptr;
}

// A moment is already expired at the very millisecond of expiresAtMs.
bool momentExpired(const SampleContext &context, const QJsonObject &moment)
{
    return moment.value(QStringLiteral("expiresAtMs")).toInteger() <= context.nowMs();
}

// One block in either direction hides the two users from each other. value() reads without
// creating entries for users who block nobody.
bool eitherBlocked(const SampleState &state, const QString &a, const QString &b)
{
    return state.blocks.value(a).contains(b) || state.blocks.value(b).contains(a);
}

// The moment as `viewerId` receives it: the poster's names and photo, the viewer's own flags,
// and the count of viewers for the poster only.
QJsonObject momentView(const SampleContext &context, const QJsonObject &moment, const QString &viewerId)
{
    const qint64 id = moment.value(QStringLiteral("id")).toInteger();
    const QString posterId = moment.value(QStringLiteral("user_id")).toString();
    // Looked up on each call instead of being stored in the moment, so a changed name or photo
    // also shows on older moments.
    const QJsonObject poster = context.publicUser(posterId);
    QJsonObject view{{QStringLiteral("id"), id},
                     {QStringLiteral("user_id"), posterId},
                     {QStringLiteral("username"), poster.value(QStringLiteral("username"))},
                     {QStringLiteral("profile_picture_url"), poster.value(QStringLiteral("photoUrl"))},
                     {QStringLiteral("isVerified"), poster.value(QStringLiteral("isVerified"))},
                     {QStringLiteral("accountVerificationStatus"), poster.value(QStringLiteral("accountVerificationStatus"))},
                     {QStringLiteral("text"), moment.value(QStringLiteral("text"))},
                     {QStringLiteral("created_at"), context.isoAt(moment.value(QStringLiteral("createdAtMs")).toInteger())},
                     {QStringLiteral("expires_at"), context.isoAt(moment.value(QStringLiteral("expiresAtMs")).toInteger())},
                     {QStringLiteral("image_count"), context.state.momentImages.value(id).size()},
                     {QStringLiteral("is_viewed"), context.state.momentViews.value(id).contains(viewerId)},
                     {QStringLiteral("user_reaction"), context.state.momentHearts.value(id).contains(viewerId)},
                     {QStringLiteral("reactions_count"), context.state.momentHearts.value(id).size()},
                     {QStringLiteral("comments_count"),
                      context.state.comments.value(QStringLiteral("moments/") + QString::number(id)).size()}};
    // Optional parts are left out of the reply when the moment has none.
    if (moment.value(QStringLiteral("music")).isObject())
        view.insert(QStringLiteral("music"), moment.value(QStringLiteral("music")));
    if (moment.value(QStringLiteral("subject_title")).isString())
        view.insert(QStringLiteral("subject_title"), moment.value(QStringLiteral("subject_title")));
    // For other viewers the key is absent, so they cannot tell the count from the reply.
    if (posterId == viewerId)
        view.insert(QStringLiteral("views_count"), context.state.momentViews.value(id).size());
    return view;
}

// The id of a moment in the path, or none when it is not a positive whole number.
std::optional<qint64> pathMomentId(const RecordedRequest &request, int fromEnd)
{
    // `fromEnd` counts path segments from the end: 0 for "/social/moments/7", 1 for
    // "/social/moments/7/images", 2 for "/social/moments/7/images/701".
    bool ok = false;
    const qint64 id = segment(request, fromEnd).toLongLong(&ok);
    if (!ok || id <= 0)
        return std::nullopt;
    return id;
}

// A moment the viewer may see: there, not expired, not between blocked users.
const QJsonObject *visibleMoment(SampleContext &context, std::optional<qint64> id, const QString &viewerId)
{
    // The reasons for null are not told apart, so a caller that answers "not found" does not
    // reveal a block. A non-null result also means that `id` holds a value.
    if (!id)
        return nullptr;
    const QJsonObject *moment = findMoment(context.state, *id);
    if (!moment || momentExpired(context, *moment) ||
        eitherBlocked(context.state, viewerId, moment->value(QStringLiteral("user_id")).toString()))
        return nullptr;
    return moment;
}

// One row of the seed table in installMomentRoutes, which turns it into an addMoment call.
struct SampleSeedMoment {
    const char *poster;
    const char *text;
    int photos;     // generated photos
    // Sets the creation time, and is also part of the photo names, which keeps one poster's seeds
    // apart.
    int minutesAgo;
    const char *trackId; // none: no soundtrack
    const char *subject;
    // The hue of the first photo; each further one is 50 degrees on.
    int hue;
};

// One page of the people behind a moment (its viewers or hearts), in the order they came, for its
// poster only: `limit` 1 to 100 (20 when absent), `offset` from 0.
FakeReply peoplePage(SampleContext &context, const QStringList &people, const RecordedRequest &request, const QString &key)
{
    // These start as true because an absent parameter takes its default without being parsed.
    bool limitOk = true;
    bool offsetOk = true;
    const QString limitText = request.queryValue(QStringLiteral("limit"));
    const QString offsetText = request.queryValue(QStringLiteral("offset"));
    const int limit = limitText.isEmpty() ? 20 : limitText.toInt(&limitOk);
    const int offset = offsetText.isEmpty() ? 0 : offsetText.toInt(&offsetOk);
    // Out-of-range values are refused, not clamped: limit=0 and limit=101 both give 400.
    if (!limitOk || !offsetOk || limit < 1 || limit > 100 || offset < 0)
        return FakeReply::error(400, QStringLiteral("VALIDATION_ERROR"), QStringLiteral("Invalid limit or offset."));
    QJsonArray page;
    const PageSpan span = pageFrom(people.size(), offset, limit);
    for (qsizetype i = span.begin; i < span.end; ++i) {
        const QJsonObject user = context.publicUser(people[i]);
        page.append(QJsonObject{{QStringLiteral("user_id"), people[i]},
                                {QStringLiteral("username"), user.value(QStringLiteral("username"))},
                                {QStringLiteral("full_name"), user.value(QStringLiteral("displayName"))},
                                {QStringLiteral("profile_picture_url"), user.value(QStringLiteral("photoUrl"))}});
    }
    // `key` names the list in the reply. The total counts all the people, not just those on this
    // page.
    return ok(QJsonObject{{key, page},
                          {QStringLiteral("total"), people.size()},
                          {QStringLiteral("has_more"), span.hasMore}});
}

} // namespace

// Stores what it is given without checking it; the POST route validates first. Because ids rise
// and moments are appended, state.moments stays sorted by id, which the list route depends on for
// its order and paging.
qint64 addMoment(SampleContext &context, const QString &posterId, const QString &text, const QList<QString> &imageUrls,
                 qint64 createdAtMs, const QJsonObject &music, const QString &clientId, const QString &subject)
{
    SampleState &state = context.state;
    // The counter never goes back, so the id of a deleted moment is not given out again and old
    // cursors keep their meaning.
    const qint64 id = ++state.lastMomentId;
    QJsonObject moment{{QStringLiteral("id"), id},
                       {QStringLiteral("user_id"), posterId},
                       {QStringLiteral("text"), text},
                       {QStringLiteral("createdAtMs"), createdAtMs},
                       {QStringLiteral("expiresAtMs"), createdAtMs + kMomentLifetimeMs}};
    if (!clientId.isEmpty())
        moment.insert(QStringLiteral("clientId"), clientId);
    if (!music.isEmpty())
        moment.insert(QStringLiteral("music"), music);
    if (!subject.isEmpty())
        moment.insert(QStringLiteral("subject_title"), subject);
    state.moments.append(moment);
    QJsonArray images;
    // Photo ids derive from the moment's id: moment 7 has 701, 702 and so on. They stay distinct
    // across moments up to 99 photos, well above the 10 that the POST route allows.
    for (int i = 0; i < imageUrls.size(); ++i)
        images.append(QJsonObject{{QStringLiteral("id"), id * 100 + i + 1}, {QStringLiteral("image_url"), imageUrls[i]}});
    // Photos are kept apart from the moment, and a text moment gets an empty list.
    state.momentImages.insert(id, images);
    return id;
}

// Adds the seeds, then registers the handlers. Those hold references to the context and its state,
// so both must outlive the routes. A second call would seed everything again.
void installMomentRoutes(SampleContext &context)
{
    SampleState &state = context.state;

    // Seeds: a photo moment with a soundtrack, a text moment, a channel invite, a place to see,
    // and one of Tendai's own.
    const QString site = qEnvironmentVariable("NESTOVA_SITE_ADDRESS", QStringLiteral("https://nestova.app"));
    // The links are put together at run time, from a site address that the environment may
    // override and a computed id. That is why the table below leaves these two texts empty.
    const QString inviteText = QStringLiteral("Follow this channel on Nestova.\n") + site + QStringLiteral("/channel/") +
                               stableId(QStringLiteral("channel/campus-news"));
    const QString placeText = QStringLiteral("Viewing on Saturday! ") + site + QStringLiteral("/listing/stay/") +
                              stableId(QStringLiteral("stay/mt-pleasant-garden"));
    // The order of the rows sets the ids, and so the order in the list: the last row is shown
    // first, whatever minutesAgo says.
    const SampleSeedMoment seeds[] = {
        {"rudo", "Sunset from the library steps. Exams are nearly over!", 2, 180, "track-campus-morning", "Main library", 210},
        {"rudo", "Who else is going to the open mic night on Friday? Bring a friend and a song.", 0, 60, nullptr, nullptr, 0},
        {"nyasha", "", 0, 120, nullptr, nullptr, 0},
        {"farai", "", 1, 90, nullptr, "Mount Pleasant", 30},
        {"tendai", "Study group at the quad, 4 pm.", 1, 30, nullptr, nullptr, 280},
    };
    for (const SampleSeedMoment &seed : seeds) {
        const QString key = QLatin1String(seed.poster);
        QString text = QString::fromUtf8(seed.text);
        if (key == QLatin1String("nyasha"))
            text = inviteText;
        else if (key == QLatin1String("farai"))
            text = placeText;
        QList<QString> urls;
        // For the first row this registers "moment-rudo-180-1" and "moment-rudo-180-2" with hues
        // 210 and 260. The pictures are not drawn until they are fetched.
        for (int i = 0; i < seed.photos; ++i)
            urls << context.samplePhoto(QStringLiteral("moment-%1-%2-%3").arg(key).arg(seed.minutesAgo).arg(i + 1),
                                        QStringLiteral("Moment %1").arg(i + 1), (seed.hue + 50 * i) % 360);
        // The clip starts 4 seconds into the track, lasts 15 seconds and plays at volume 0.8.
        const QJsonObject music = seed.trackId ? context.musicMap(QLatin1String(seed.trackId), 4, 15, 0.8) : QJsonObject();
        // The creation time is set back, so a seed made "180 minutes ago" has 21 hours left. Once
        // a backend has run for a day, its seeds have expired.
        const qint64 id = addMoment(context, stableId(QStringLiteral("user/") + key), text, urls,
                                    context.nowMs() - qint64(seed.minutesAgo) * 60 * 1000, music, QString(),
                                    seed.subject ? QString::fromUtf8(seed.subject) : QString());
        // Tendai's moment was seen by a few hundred of the crowd, and one in nine gave it a heart.
        if (key == QLatin1String("tendai")) {
            // With a crowd of at least 340, hearts fall on n = 0, 9, 18 up to 333, which makes 38.
            // A smaller crowd simply gives fewer views.
            for (qsizetype n = 0; n < state.followerCrowd.size() && n < 340; ++n) {
                const QString viewer = state.followerCrowd[n];
                // Views are kept twice: the set answers whether a user has seen the moment, the
                // list keeps the order for peoplePage. Both must change together; hearts work the
                // same way.
                state.momentViews[id].insert(viewer);
                state.momentViewOrder[id].append(viewer);
                if (n % 9 == 0) {
                    state.momentHearts[id].insert(viewer);
                    state.momentHeartOrder[id].append(viewer);
                }
            }
        }
    }

    context.on("GET", QStringLiteral("/social/moments"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        // A missing or unreadable "before" leaves hasBefore false, and the list starts from the
        // newest moment.
        bool hasBefore = false;
        const qint64 before = request.queryValue(QStringLiteral("before")).toLongLong(&hasBefore);
        // Holds pointers instead of copies, which works because the handler does not change
        // state.moments while it uses them.
        QList<const QJsonObject *> listed;
        for (const QJsonObject &moment : std::as_const(state.moments)) {
            const qint64 id = moment.value(QStringLiteral("id")).toInteger();
            // The cursor is the last id already shown, so that id itself is skipped too.
            if ((hasBefore && id >= before) || momentExpired(context, moment) ||
                eitherBlocked(state, userId, moment.value(QStringLiteral("user_id")).toString()))
                continue;
            listed << &moment;
        }
        // Newest first.
        std::reverse(listed.begin(), listed.end());
        QJsonArray page;
        // The offset is always 0, because the cursor has already removed the earlier pages.
        const PageSpan span = pageFrom(listed.size(), 0, kMomentPage);
        for (qsizetype i = span.begin; i < span.end; ++i)
            page.append(momentView(context, *listed[i], userId));
        // With ids 1 to 45 all visible, the first page holds 45 to 26 and the cursor is 26; the
        // next holds 25 to 6; the last holds 5 to 1 with a null cursor. Paging by id keeps pages
        // from shifting when new moments arrive in between.
        return ok(QJsonObject{{QStringLiteral("moments"), page},
                              {QStringLiteral("nextCursor"),
                               span.hasMore ? QJsonValue(listed[span.end - 1]->value(QStringLiteral("id"))) : QJsonValue::Null}});
    });

    context.on("GET", QStringLiteral("/social/moments/*"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        const std::optional<qint64> id = pathMomentId(request, 0);
        // Expiry is not tested here, so that an id that does not exist gives "not found" while an
        // expired one gets past this check.
        const QJsonObject *known = id ? findMoment(state, *id) : nullptr;
        if (!known)
            return notFound(QStringLiteral("This Moment"));
        // This is also null when one of the two users has blocked the other, which then looks the
        // same as an expired moment.
        const QJsonObject *moment = visibleMoment(context, id, userId);
        // An expired moment answers with none rather than a failure.
        return ok(QJsonObject{{QStringLiteral("moment"), moment ? QJsonValue(momentView(context, *moment, userId)) : QJsonValue::Null}});
    });

    context.on("GET", QStringLiteral("/social/moments/*/images"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        const std::optional<qint64> id = pathMomentId(request, 1);
        if (!visibleMoment(context, id, userId))
            return notFound(QStringLiteral("This Moment"));
        // `id` has a value here, since visibleMoment gives null without one.
        return ok(QJsonObject{{QStringLiteral("images"), state.momentImages.value(*id)}});
    });

    context.on("PUT", QStringLiteral("/social/moments/*/view"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        const std::optional<qint64> id = pathMomentId(request, 1);
        const QJsonObject *moment = visibleMoment(context, id, userId);
        if (!moment)
            return notFound(QStringLiteral("This Moment"));
        // The poster's own look is no view.
        if (moment->value(QStringLiteral("user_id")).toString() != userId && !state.momentViews[*id].contains(userId)) {
            // Reached on a user's first look only, so repeating the request neither changes the
            // count nor adds a second entry to the list.
            state.momentViews[*id].insert(userId);
            state.momentViewOrder[*id].append(userId);
        }
        return ok(QJsonObject{{QStringLiteral("viewed"), true}});
    });

    // The heart of the signed-in user: on when it was off, off when it was on.
    context.on("POST", QStringLiteral("/social/moments/*/reaction"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        const std::optional<qint64> id = pathMomentId(request, 1);
        if (!visibleMoment(context, id, userId))
            return notFound(QStringLiteral("This Moment"));
        // The state after this request, not before it; the reply sends it so that the client can
        // show the new heart.
        const bool reacted = !state.momentHearts[*id].contains(userId);
        if (reacted) {
            state.momentHearts[*id].insert(userId);
            state.momentHeartOrder[*id].append(userId);
        } else {
            state.momentHearts[*id].remove(userId);
            // The place in the order is given up, so a heart given again later goes to the end.
            state.momentHeartOrder[*id].removeAll(userId);
        }
        qInfo().noquote() << "sample backend: heart of" << context.publicUser(userId).value(QStringLiteral("username")).toString()
                          << "on moment" << *id << (reacted ? "given" : "taken back");
        return ok(QJsonObject{{QStringLiteral("reacted"), reacted}});
    });

    // Who saw a moment and who gave it a heart: its poster only.
    for (const bool likes : {false, true}) {
        const QString suffix = likes ? QStringLiteral("/likes") : QStringLiteral("/viewers");
        context.on("GET", QStringLiteral("/social/moments/*") + suffix,
                   [&context, &state, likes](const RecordedRequest &request, const QString &userId) {
                       const std::optional<qint64> id = pathMomentId(request, 1);
                       const QJsonObject *moment = visibleMoment(context, id, userId);
                       if (!moment)
                           return notFound(QStringLiteral("This Moment"));
                       // Tested after visibility, so "forbidden" is said only of a moment that the
                       // user can see. The poster too gets "not found" once the moment has
                       // expired.
                       if (moment->value(QStringLiteral("user_id")).toString() != userId)
                           return forbidden(QStringLiteral("Only the poster can see who viewed or liked this Moment."));
                       // value() gives an empty list for a moment that nobody has viewed or liked,
                       // and the page is then empty.
                       return likes ? peoplePage(context, state.momentHeartOrder.value(*id), request, QStringLiteral("likes"))
                                    : peoplePage(context, state.momentViewOrder.value(*id), request, QStringLiteral("viewers"));
                   });
    }

    // The poster removes a whole moment, or one of its photos.
    context.on("DELETE", QStringLiteral("/social/moments/*"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        const std::optional<qint64> id = pathMomentId(request, 0);
        // Uses findMoment and not visibleMoment, so posters can still delete a moment that has
        // expired.
        const QJsonObject *moment = id ? findMoment(state, *id) : nullptr;
        if (!moment)
            return notFound(QStringLiteral("This Moment"));
        if (moment->value(QStringLiteral("user_id")).toString() != userId)
            return forbidden(QStringLiteral("You can only delete your own Moments."));
        // From here on `moment` no longer points to a valid entry, so the owner check comes first
        // and the lines below work with the id alone.
        state.moments.removeIf([&](const QJsonObject &m) { return m.value(QStringLiteral("id")).toInteger() == *id; });
        // These maps are keyed by moment id and do not follow the list by themselves; a new
        // per-moment map needs a line here as well.
        state.momentImages.remove(*id);
        state.momentViews.remove(*id);
        state.momentHearts.remove(*id);
        state.momentViewOrder.remove(*id);
        state.momentHeartOrder.remove(*id);
        qInfo().noquote() << "sample backend: moment" << *id << "deleted by"
                          << context.publicUser(userId).value(QStringLiteral("username")).toString();
        return ok(QJsonObject{{QStringLiteral("deleted"), true}});
    });

    context.on("DELETE", QStringLiteral("/social/moments/*/images/*"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        const std::optional<qint64> id = pathMomentId(request, 2);
        const QJsonObject *moment = id ? findMoment(state, *id) : nullptr;
        if (!moment)
            return notFound(QStringLiteral("This Moment"));
        if (moment->value(QStringLiteral("user_id")).toString() != userId)
            return forbidden(QStringLiteral("You can only delete your own Moments."));
        // An image id that is not a number leaves this false. The loop then does not run, `at`
        // stays -1 and the answer is "not found".
        bool imageOk = false;
        const qint64 imageId = segment(request, 0).toLongLong(&imageOk);
        // A copy: the removal below takes effect when the array is stored again.
        QJsonArray images = state.momentImages.value(*id);
        qsizetype at = -1;
        for (qsizetype i = 0; imageOk && i < images.size(); ++i)
            if (images[i].toObject().value(QStringLiteral("id")).toInteger() == imageId)
                at = i;
        if (at < 0)
            return notFound(QStringLiteral("This image"));
        images.removeAt(at);
        state.momentImages.insert(*id, images);
        qInfo().noquote() << "sample backend: photo deleted from moment" << *id << "by"
                          << context.publicUser(userId).value(QStringLiteral("username")).toString();
        // Deleting 701 leaves 702 with its id, since ids are stored and not worked out from
        // positions. The moment stays even when the count reaches 0.
        return ok(QJsonObject{{QStringLiteral("remainingCount"), images.size()}});
    });

    // The steps run from cheap to lasting: check the fields, look for a resend, decode the photos,
    // check the track, then add the moment. A refusal on the way returns before addMoment, so no
    // moment is made.
    context.on("POST", QStringLiteral("/social/moments"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        // Dereferenced further down without another test, which relies on the check.ok() return in
        // between.
        const std::optional<QString> clientId = check.text(QStringLiteral("clientId"), 1, 80);
        // Trimmed before the test for emptiness, so a text of spaces without a photo is refused
        // like no text at all.
        const QString text = check.text(QStringLiteral("text"), 0, 5000, false).value_or(QString()).trimmed();
        const QStringList images = check.textList(QStringLiteral("images"), {}, false).value_or(QStringList());
        if (images.size() > 10)
            check.malformed(QStringLiteral("images"), QStringLiteral("Add at most 10 photos."));
        // Asked only when the fields are sound so far, so that a malformed photo list does not
        // also draw a complaint about missing text.
        if (check.ok() && images.isEmpty() && text.isEmpty())
            check.refuse(QStringLiteral("text"), QStringLiteral("Add a photo or some text."));
        if (!check.ok())
            return check.failure();
        // A resend of the same outbox task gets the moment it already made.
        for (const QJsonObject &moment : std::as_const(state.moments))
            if (moment.value(QStringLiteral("clientId")) == *clientId && moment.value(QStringLiteral("user_id")) == userId)
                return ok(QJsonObject{{QStringLiteral("moment"), momentView(context, moment, userId)}});
        QList<QString> urls;
        // A fresh key for each request keeps the photo names of different moments apart.
        const QString key = newId();
        for (int i = 0; i < images.size(); ++i) {
            const QByteArray bytes = QByteArray::fromBase64(images[i].toLatin1());
            // The loop goes on after an unreadable photo, so one reply names all the bad ones by
            // position, for example "images.2".
            if (QImage::fromData(bytes).isNull()) {
                check.refuse(QStringLiteral("images.%1").arg(i), QStringLiteral("This photo could not be read. Choose another photo."));
                continue;
            }
            const QString name = QStringLiteral("moment-%1-%2.jpg").arg(key).arg(i);
            state.photos.insert(name, Photo{bytes, "image/jpeg"});
            urls << context.mediaUrl(name);
        }
        if (!check.ok())
            return check.failure();
        // toObject gives an empty object when "music" is missing or is not an object, and both
        // count as no soundtrack.
        const QJsonObject music = body->value(QStringLiteral("music")).toObject();
        // Done before musicMap, which would otherwise store an empty "track" for an unknown id.
        if (!music.isEmpty() && context.sampleTrack(music.value(QStringLiteral("trackId")).toString()).isEmpty()) {
            check.refuse(QStringLiteral("music.trackId"), QStringLiteral("This track is not available."));
            return check.failure();
        }
        // The map is built afresh from four fields, so the title, artist and URL come from the
        // catalogue and not from the client. Without a volume it is 1; a missing start or duration
        // becomes 0.
        const QJsonObject musicMap = music.isEmpty() ? QJsonObject()
                                                     : context.musicMap(music.value(QStringLiteral("trackId")).toString(),
                                                                        music.value(QStringLiteral("startSeconds")).toDouble(),
                                                                        music.value(QStringLiteral("durationSeconds")).toInt(),
                                                                        music.value(QStringLiteral("volume")).toDouble(1));
        const qint64 id = addMoment(context, userId, text, urls, context.nowMs(), musicMap, *clientId, QString());
        // Looked up again by id because addMoment returns no pointer. The moment was just
        // appended, so it is found. Status 201 marks a new moment; the answer to a resend above
        // does not carry it.
        return ok(QJsonObject{{QStringLiteral("moment"), momentView(context, *findMoment(state, id), userId)}}, 201);
    });
}

} // namespace nestova::sample
