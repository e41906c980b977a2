// The community: posts of the home feed, people and follows, provider ratings, notifications,
// reports and blocks.

#include <QCryptographicHash>
#include <QImage>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <limits>

#include "tools/sample_backend/sample_context.h"
#include "tools/sample_backend/sample_paging.h"

namespace nestova::sample {

namespace {

// Hands back a pointer into `state.posts`, so a caller can edit the stored post in place. The
// pointer holds only until that list gains or loses a post. An unknown id gives null, which the
// callers answer with notFound.
QJsonObject *findPost(SampleState &state, const QString &id)
{
    for (QJsonObject &post : state.posts)
        if (post.value(QStringLiteral("id")) == id)
            return &post;
    return nullptr;
}

// Takes the post by value: the fields added here depend on who is looking and must not end up in
// the stored post. The routes that send out whole posts go through it, so the same post can read
// as liked for one viewer and not for another.
QJsonObject postView(SampleContext &context, QJsonObject post, const QString &viewerId)
{
    const QString id = post.value(QStringLiteral("id")).toString();
    const QString ownerId = post.value(QStringLiteral("userId")).toString();
    const QJsonObject owner = context.publicUser(ownerId);
    // The author's details are looked up for each reply, so a changed name or photo also shows on
    // older posts. A detail the owner lacks comes back undefined, and inserting an undefined value
    // takes the key out of a QJsonObject.
    for (const char *key : {"username", "displayName", "photoUrl", "isVerified", "accountVerificationStatus"})
        post.insert(QLatin1String(key), owner.value(QLatin1String(key)));
    // Likes and reshares are sets of user ids kept beside the posts, keyed by post id. `value`
    // gives an empty set for a post nobody has touched, and the counts below are the set sizes, so
    // they cannot drift from the members.
    const QSet<QString> likes = context.state.postLikes.value(id);
    const QSet<QString> reshares = context.state.postReshares.value(id);
    post.insert(QStringLiteral("isOwn"), ownerId == viewerId);
    post.insert(QStringLiteral("liked"), likes.contains(viewerId));
    post.insert(QStringLiteral("likeCount"), likes.size());
    post.insert(QStringLiteral("reshared"), reshares.contains(viewerId));
    post.insert(QStringLiteral("reshareCount"), reshares.size());
    return post;
}

// A page of `posts` (newest first) after the `before` post id.
FakeReply postPage(SampleContext &context, const QList<QJsonObject> &posts, const RecordedRequest &request,
                   const QString &viewerId)
{
    bool hasLimit = false;
    // Text that is no number converts to 0 and would be clamped to 1, so `hasLimit` records
    // whether the conversion worked. A limit of 100 becomes 30 and 0 becomes 1, while "abc" falls
    // back to the 10 used below.
    const int limit = std::clamp(request.queryValue(QStringLiteral("limit")).toInt(&hasLimit), 1, 30);
    // The page after the `before` post; from the newest when no post has that id.
    const std::optional<qsizetype> before = cursorRow(posts, request.queryValue(QStringLiteral("before")), rowId);
    // The cursor post was the last one of the previous page, so this page starts one row after it:
    // a cursor found at row 9 starts at row 10.
    const PageSpan span = pageFrom(posts.size(), before ? *before + 1 : 0, hasLimit ? limit : 10);
    QJsonArray page;
    for (qsizetype i = span.begin; i < span.end; ++i)
        page.append(postView(context, posts[i], viewerId));
    // The cursor is the id of the last post sent, not a row number, so posts added at the front
    // between two requests do not make the next page repeat rows. It is null on the last page,
    // where `page` may be empty and has no last element to read.
    return ok(QJsonObject{{QStringLiteral("posts"), page},
                          {QStringLiteral("hasMore"), span.hasMore},
                          {QStringLiteral("nextCursor"), span.hasMore ? QJsonValue(page.last().toObject().value(QStringLiteral("id")))
                                                                      : QJsonValue(QJsonValue::Null)}});
}

// A block is stored under the person who made it, yet it works both ways here: either side having
// blocked the other is enough. Callers may pass the two ids in either order.
bool blockedBetween(const SampleState &state, const QString &a, const QString &b)
{
    return state.blocks.value(a).contains(b) || state.blocks.value(b).contains(a);
}

// `follows` maps each person to the set of people they follow, so followers have no list of their
// own. Counting them means looking through each set, where a hit adds 1 and a miss adds 0.
int followerCount(const SampleState &state, const QString &userId)
{
    int count = 0;
    for (const QSet<QString> &followed : state.follows)
        count += followed.contains(userId);
    return count;
}

// The average (one decimal), count and star distribution of a provider's ratings.
QJsonObject ratingSummary(const SampleState &state, const QString &providerId)
{
    // Ratings are keyed by provider and then by the person who rated, so one person counts once
    // for a provider however often the rating is edited.
    const QHash<QString, QJsonObject> ratings = state.ratings.value(providerId);
    double sum = 0;
    QJsonObject distribution;
    // All five keys are filled in first, so a star value nobody gave still appears with a count of
    // 0.
    for (int stars = 1; stars <= 5; ++stars)
        distribution.insert(QString::number(stars), 0);
    for (const QJsonObject &rating : ratings) {
        const int stars = rating.value(QStringLiteral("stars")).toInt();
        sum += stars;
        const QString key = QString::number(stars);
        distribution.insert(key, distribution.value(key).toInt() + 1);
    }
    // Multiplying by 10 before rounding keeps one decimal: ratings of 5, 4 and 4 sum to 13, 13 / 3
    // is 4.333, and 43.33 rounds to 43, giving 4.3. Without ratings the average is 0, which avoids
    // a division by zero.
    return QJsonObject{{QStringLiteral("average"), ratings.isEmpty() ? 0.0 : std::round(sum / ratings.size() * 10) / 10},
                       {QStringLiteral("count"), ratings.size()},
                       {QStringLiteral("distribution"), distribution}};
}

// One page of a provider's public reviews, newest first, after the `before` rating id. Hidden
// reviews count in the summary but are left out of the list.
QJsonObject providerRatingsPage(SampleContext &context, const QString &providerId, const QString &viewerId,
                                const QString &before)
{
    constexpr int kRatingsPage = 4;
    QList<QJsonObject> all;
    // Hidden reviews are dropped before sorting and paging, so they take no place on a page and
    // cannot serve as a cursor. A cursor whose review has since been hidden is not found, and the
    // list starts again from the newest.
    for (const QJsonObject &rating : context.state.ratings.value(providerId))
        if (!rating.value(QStringLiteral("hidden")).toBool())
            all.append(rating);
    // The hash gives its entries in no fixed order, so each request has to sort them the same way
    // for a cursor to keep its meaning. The times are compared as text, latest first, and equal
    // times fall back to the id so that no two reviews tie.
    std::sort(all.begin(), all.end(), [](const QJsonObject &a, const QJsonObject &b) {
        const QString left = a.value(QStringLiteral("updatedAt")).toString();
        const QString right = b.value(QStringLiteral("updatedAt")).toString();
        return left != right ? left > right : a.value(QStringLiteral("id")).toString() < b.value(QStringLiteral("id")).toString();
    });
    const std::optional<qsizetype> cursor = cursorRow(all, before, rowId);
    const PageSpan span = pageFrom(all.size(), cursor ? *cursor + 1 : 0, kRatingsPage);
    QJsonArray page;
    for (qsizetype i = span.begin; i < span.end; ++i) {
        const QJsonObject &rating = all[i];
        const QJsonObject user = context.publicUser(rating.value(QStringLiteral("userId")).toString());
        // A rating may come without words. An empty review is sent as null here, while `myRating`
        // below passes on the text as it is stored, even when empty.
        page.append(QJsonObject{{QStringLiteral("id"), rating.value(QStringLiteral("id"))},
                                {QStringLiteral("stars"), rating.value(QStringLiteral("stars"))},
                                {QStringLiteral("review"), rating.value(QStringLiteral("review")).toString().isEmpty()
                                                               ? QJsonValue(QJsonValue::Null)
                                                               : rating.value(QStringLiteral("review"))},
                                {QStringLiteral("username"), user.value(QStringLiteral("username"))},
                                {QStringLiteral("photoUrl"), user.value(QStringLiteral("photoUrl"))},
                                {QStringLiteral("updatedAt"), rating.value(QStringLiteral("updatedAt"))}});
    }
    const bool more = span.hasMore;
    // The viewer's own rating is read from the stored ratings and not from the page. It is
    // therefore found when it is hidden or belongs to another page, and its `hidden` flag tells
    // the author about the moderators' decision.
    const QJsonObject mine = context.state.ratings.value(providerId).value(viewerId);
    QJsonObject reply = ratingSummary(context.state, providerId);
    reply.insert(QStringLiteral("ratings"), page);
    reply.insert(QStringLiteral("myRating"), mine.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                            : QJsonValue(QJsonObject{{QStringLiteral("stars"), mine.value(QStringLiteral("stars"))},
                                                                                     {QStringLiteral("review"), mine.value(QStringLiteral("review"))},
                                                                                     {QStringLiteral("hidden"), mine.value(QStringLiteral("hidden")).toBool()}}));
    // The same condition as in the PUT route for ratings, which refuses a provider who rates
    // herself.
    reply.insert(QStringLiteral("canRate"), viewerId != providerId);
    reply.insert(QStringLiteral("nextCursor"), more ? page.last().toObject().value(QStringLiteral("id")) : QJsonValue(QJsonValue::Null));
    return reply;
}

} // namespace

void installCommunityRoutes(SampleContext &context)
{
    SampleState &state = context.state;

    // ---- Posts ----

    context.on("GET", QStringLiteral("/social/posts"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        // `mine=true` wins over an `owner` in the same request. With neither, `owner` stays empty
        // and the posts of all accounts are considered.
        const bool mine = request.queryValue(QStringLiteral("mine")) == QLatin1String("true");
        const QString owner = mine ? userId : request.queryValue(QStringLiteral("owner"));
        const QString query = request.queryValue(QStringLiteral("q")).trimmed();
        // The explorer (a shuffle seed given): reels of the accounts whose username or name
        // matches, in the seed's own order, so that pages of one seed follow on.
        const QString seed = request.queryValue(QStringLiteral("seed"));
        // The seed counts only when no owner is asked for. A single account's posts keep their
        // stored order, and a query there searches captions.
        const bool explore = !seed.isEmpty() && owner.isEmpty();
        QList<QJsonObject> posts;
        // Filtering comes before paging, so a page is filled from posts the viewer may see instead
        // of shrinking when some are dropped. Posts by someone blocked in either direction are
        // left out, even when that person is asked for as the owner.
        for (const QJsonObject &post : state.posts) {
            const QString ownerId = post.value(QStringLiteral("userId")).toString();
            if ((!owner.isEmpty() && ownerId != owner) || blockedBetween(state, userId, ownerId))
                continue;
            // The query has two meanings. In the explorer it is matched against the author's
            // username and display name, elsewhere against the caption. Both ignore case, and an
            // empty query lets each post through.
            if (explore && !query.isEmpty()) {
                const QJsonObject account = state.users.value(ownerId).account;
                if (!account.value(QStringLiteral("username")).toString().contains(query, Qt::CaseInsensitive) &&
                    !account.value(QStringLiteral("displayName")).toString().contains(query, Qt::CaseInsensitive))
                    continue;
            } else if (!query.isEmpty() && !post.value(QStringLiteral("caption")).toString().contains(query, Qt::CaseInsensitive)) {
                continue;
            }
            posts.append(post);
        }
        if (explore) {
            // The place of a post follows from the hash of seed and post id alone, so nothing has
            // to be remembered between requests. A new post slots in somewhere without changing
            // the order of the others, and another seed gives another order.
            const auto rank = [&seed](const QJsonObject &post) {
                return QCryptographicHash::hash((seed + post.value(QStringLiteral("id")).toString()).toUtf8(), QCryptographicHash::Sha1);
            };
            std::stable_sort(posts.begin(), posts.end(), [&rank](const QJsonObject &a, const QJsonObject &b) { return rank(a) < rank(b); });
        }
        // A walk waits for this line before it looks at the page it wheeled into or refreshed.
        if (owner.isEmpty() && query.isEmpty() && seed.isEmpty()) {
            // This message is left out for the explorer, a search or one account's posts, so it
            // marks requests for the plain home feed, first page or later.
            const QString before = request.queryValue(QStringLiteral("before"));
            qInfo().noquote() << "sample backend: home feed page of"
                              << state.users.value(userId).account.value(QStringLiteral("username")).toString()
                              << (before.isEmpty() ? QStringLiteral("from the newest") : QStringLiteral("after ") + before);
        }
        return postPage(context, posts, request, userId);
    });

    // Reads one post by the id at the end of the path and answers with the same viewer-dependent
    // form as the feed.
    context.on("GET", QStringLiteral("/social/posts/*"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        const QJsonObject *post = findPost(state, segment(request, 0));
        if (!post)
            return notFound(QStringLiteral("This post"));
        return ok(QJsonObject{{QStringLiteral("post"), postView(context, *post, userId)}});
    });

    context.on("GET", QStringLiteral("/social/posts/reshared"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        // Without an owner the caller's own reshares are listed.
        const QString owner = request.queryValue(QStringLiteral("owner")).isEmpty() ? userId : request.queryValue(QStringLiteral("owner"));
        QList<QJsonObject> posts;
        // The result keeps the order of `state.posts`, so it follows the age of the posts and not
        // the moment they were reshared. The reshare sets hold no times to sort by.
        for (const QJsonObject &post : state.posts)
            if (state.postReshares.value(post.value(QStringLiteral("id")).toString()).contains(owner))
                posts.append(post);
        return postPage(context, posts, request, userId);
    });

    context.on("PUT", QStringLiteral("/social/posts/*/view"), [&state](const RecordedRequest &request, const QString &) {
        QJsonObject *post = findPost(state, segment(request, 1));
        if (!post)
            return notFound(QStringLiteral("This post"));
        // The stored post itself is changed through the pointer. A missing count reads as 0, so
        // the first view makes it 1, and each request adds one more without regard to who sent it.
        post->insert(QStringLiteral("viewCount"), post->value(QStringLiteral("viewCount")).toInt() + 1);
        return ok(QJsonObject{{QStringLiteral("viewCount"), post->value(QStringLiteral("viewCount"))}});
    });

    // Liking and resharing share one handler, registered once for each value of `like`. `like` and
    // `key` are captured by copy, since both end with their turn of the loop.
    for (const bool like : {true, false}) {
        const QString key = like ? QStringLiteral("liked") : QStringLiteral("reshared");
        context.on("PUT", like ? QStringLiteral("/social/posts/*/like") : QStringLiteral("/social/posts/*/reshare"),
                   [&context, &state, like, key](const RecordedRequest &request, const QString &userId) {
                       const QJsonObject *post = findPost(state, segment(request, 1));
                       if (!post)
                           return notFound(QStringLiteral("This post"));
                       // A missing or unreadable body becomes an empty object, so it is reported
                       // as a missing field through the same check as an incomplete one. `on` must
                       // not be read before `check.ok()` has passed.
                       FieldCheck check(objectBody(request).value_or(QJsonObject()));
                       const std::optional<bool> on = check.boolean(key);
                       if (!check.ok())
                           return check.failure();
                       const QString id = post->value(QStringLiteral("id")).toString();
                       const QString ownerId = post->value(QStringLiteral("userId")).toString();
                       // Only a new reshare is refused, so someone can still take one back after
                       // the author has switched resharing off. The value must be exactly false: a
                       // post without the field can be reshared.
                       if (!like && *on && post->value(QStringLiteral("allowReshare")) == false)
                           return forbidden(QStringLiteral("This post cannot be reshared."));
                       // A reference, so the edit below reaches the stored set, and `[]` creates
                       // that set for a post's first like or reshare. `changed` has to be worked
                       // out before the edit, because afterwards the set always matches the
                       // request.
                       QSet<QString> &set = like ? state.postLikes[id] : state.postReshares[id];
                       const bool changed = *on ? !set.contains(userId) : set.contains(userId);
                       if (*on)
                           set.insert(userId);
                       else
                           set.remove(userId);
                       // A walk waits for this line before it looks at the like it gave or took back.
                       qInfo().noquote() << "sample backend:" << (like ? "like" : "reshare") << "of"
                                         << state.users.value(userId).account.value(QStringLiteral("username")).toString()
                                         << "on post" << id + QLatin1Char(':') << (*on ? "on" : "off");
                       // The author is told only when the state really moved from off to on.
                       // Sending the same request twice, taking a like back or liking one's own
                       // post notifies nobody.
                       if (changed && *on && ownerId != userId) {
                           const QString name = state.users[userId].account.value(QStringLiteral("displayName")).toString();
                           context.notify(ownerId, QJsonObject{{QStringLiteral("type"), like ? QStringLiteral("social_like") : QStringLiteral("social_reshare")},
                                                               {QStringLiteral("title"), name + (like ? QStringLiteral(" liked your post") : QStringLiteral(" reshared your post"))},
                                                               {QStringLiteral("body"), post->value(QStringLiteral("caption"))},
                                                               {QStringLiteral("resource"), QStringLiteral("posts")},
                                                               {QStringLiteral("targetId"), id},
                                                               {QStringLiteral("data"), QJsonObject{{QStringLiteral("type"), QStringLiteral("social_like")},
                                                                                                    {QStringLiteral("resource"), QStringLiteral("posts")},
                                                                                                    {QStringLiteral("targetId"), id}}}});
                       }
                       // The count is read after the edit, so it already includes or leaves out
                       // the caller.
                       return ok(QJsonObject{{key, *on}, {like ? QStringLiteral("likeCount") : QStringLiteral("reshareCount"), set.size()}});
                   });
    }

    // Who liked a post, oldest like first, 20 at a time from `offset`.
    context.on("GET", QStringLiteral("/social/posts/*/likes"), [&context, &state](const RecordedRequest &request, const QString &) {
        const QJsonObject *post = findPost(state, segment(request, 1));
        if (!post)
            return notFound(QStringLiteral("This post"));
        // `valid` starts as true because an absent offset skips the conversion and stands for 0.
        // Text such as "abc" fails the conversion and "-1" passes it but fails the range, so both
        // get the 400 reply.
        bool valid = true;
        const QString offsetText = request.queryValue(QStringLiteral("offset"));
        const int offset = offsetText.isEmpty() ? 0 : offsetText.toInt(&valid);
        if (!valid || offset < 0)
            return FakeReply::error(400, QStringLiteral("invalid_offset"), QStringLiteral("offset must be a whole number of at least 0."));
        // The set has no order of its own, so the ids are sorted to make offsets mean the same in
        // each request. The order is that of the user ids, since the set keeps no time for a like.
        QStringList likers = state.postLikes.value(post->value(QStringLiteral("id")).toString()).values();
        likers.sort();
        constexpr int kLikesPage = 20;
        const PageSpan span = pageFrom(likers.size(), offset, kLikesPage);
        QJsonArray items;
        for (qsizetype i = span.begin; i < span.end; ++i) {
            const QJsonObject user = context.publicUser(likers[i]);
            QJsonObject item{{QStringLiteral("userId"), likers[i]}, {QStringLiteral("username"), user.value(QStringLiteral("username"))}};
            // `photoUrl` is left out of the item, not sent as null, when the account has no photo
            // address in text form.
            if (user.value(QStringLiteral("photoUrl")).isString())
                item.insert(QStringLiteral("photoUrl"), user.value(QStringLiteral("photoUrl")));
            items.append(item);
        }
        return ok(QJsonObject{{QStringLiteral("items"), items}, {QStringLiteral("hasMore"), span.hasMore}});
    });

    // The owner's sharing permissions of a post.
    context.on("PATCH", QStringLiteral("/social/posts/*/sharing"), [&state](const RecordedRequest &request, const QString &userId) {
        QJsonObject *post = findPost(state, segment(request, 1));
        if (!post)
            return notFound(QStringLiteral("This post"));
        // Ownership is checked before the body is read, so someone else's request is refused as
        // forbidden whatever it contains.
        if (post->value(QStringLiteral("userId")) != userId)
            return forbidden(QStringLiteral("Only the author can change who may share this post."));
        FieldCheck check(objectBody(request).value_or(QJsonObject()));
        // Both permissions have to be sent together, even when one stays as it was, because both
        // are written below.
        const std::optional<bool> allowShare = check.boolean(QStringLiteral("allowShare"));
        const std::optional<bool> allowReshare = check.boolean(QStringLiteral("allowReshare"));
        if (!check.ok())
            return check.failure();
        // Written straight into the stored post. The reshare route reads `allowReshare` from there
        // on its next request, while reshares already made stay in their set.
        post->insert(QStringLiteral("allowShare"), *allowShare);
        post->insert(QStringLiteral("allowReshare"), *allowReshare);
        qInfo().noquote() << "sample backend: sharing of" << state.users.value(userId).account.value(QStringLiteral("username")).toString()
                          << "on post" << segment(request, 1) + QLatin1Char(':') << "share" << (*allowShare ? "on," : "off,")
                          << "reshare" << (*allowReshare ? "on" : "off");
        return ok(QJsonObject{{QStringLiteral("allowShare"), *allowShare}, {QStringLiteral("allowReshare"), *allowReshare}});
    });

    context.on("DELETE", QStringLiteral("/social/posts/*"), [&state](const RecordedRequest &request, const QString &userId) {
        // The id is copied from the request and not taken from the post, because the removal below
        // still needs it while the post is being taken out of the list.
        const QString id = segment(request, 0);
        const QJsonObject *post = findPost(state, id);
        if (!post)
            return notFound(QStringLiteral("This post"));
        if (post->value(QStringLiteral("userId")) != userId)
            return forbidden(QStringLiteral("You can only delete your own posts."));
        // `post` points into this very list, so it must not be used once the removal has begun.
        // The test therefore compares with the copied id.
        state.posts.removeIf([&id](const QJsonObject &p) { return p.value(QStringLiteral("id")) == id; });
        return ok();
    });

    context.on("POST", QStringLiteral("/social/posts"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        const std::optional<QJsonObject> body = objectBody(request);
        // A body that is no object is refused at once here, since the code below reads it directly
        // as well as through the field check.
        if (!body)
            return badBody();
        FieldCheck check(*body);
        const QString caption = check.text(QStringLiteral("caption"), 0, 2200, false).value_or(QString());
        QStringList encoded;
        // Photos arrive either as one text under `data` or as a list under `images`. When both are
        // present `data` is used and `images` is not looked at. Either way `encoded` holds the
        // photos for the checks below.
        if (body->contains(QStringLiteral("data")))
            encoded << check.text(QStringLiteral("data"), 1, std::numeric_limits<int>::max()).value_or(QString());
        else
            encoded = check.textList(QStringLiteral("images")).value_or(QStringList());
        // The two size checks run only while nothing else is wrong, so a malformed field is not
        // also reported as an empty list. From 1 to 20 photos are accepted.
        if (check.ok() && encoded.isEmpty())
            check.malformed(QStringLiteral("images"), QStringLiteral("Too small: expected array to have >=1 items"));
        if (check.ok() && encoded.size() > 20)
            check.malformed(QStringLiteral("images"), QStringLiteral("Too big: expected array to have <=20 items"));
        QJsonArray imageUrls;
        // The id is made before the photos are stored, because their names contain it together
        // with their position: the first photo of a post is named post-, then the id, then -0.jpg.
        const QString id = newId();
        // The loop condition includes the check, so work stops at the first photo that cannot be
        // read, and the refusal names its position, such as `images.2` for the third.
        for (int i = 0; check.ok() && i < encoded.size(); ++i) {
            const QByteArray bytes = QByteArray::fromBase64(encoded[i].toLatin1());
            // Decoding only tests whether the bytes form an image. The decoded picture is thrown
            // away and the bytes are stored as they arrived, neither scaled nor converted.
            if (QImage::fromData(bytes).isNull()) {
                check.refuse(QStringLiteral("images.%1").arg(i), QStringLiteral("This photo could not be read. Choose another photo."));
                continue;
            }
            const QString name = QStringLiteral("post-%1-%2.jpg").arg(id).arg(i);
            state.photos.insert(name, Photo{bytes, "image/jpeg"});
            imageUrls.append(context.mediaUrl(name));
        }
        // Both permissions are optional when publishing and count as granted when left out, unlike
        // in the sharing route, which requires them.
        const bool allowShare = check.boolean(QStringLiteral("allowShare"), false).value_or(true);
        const bool allowReshare = check.boolean(QStringLiteral("allowReshare"), false).value_or(true);
        // A soundtrack arrives as its selection; the post carries it as a music map, with the track.
        QJsonObject music;
        const QJsonValue musicValue = body->value(QStringLiteral("music"));
        // An absent `music` and a null one both mean no soundtrack. `music` then stays empty,
        // which is what the later steps test for.
        if (!musicValue.isUndefined() && !musicValue.isNull()) {
            const QJsonObject selection = musicValue.toObject();
            if (!musicValue.isObject())
                check.malformed(QStringLiteral("music"), QStringLiteral("Invalid input: expected object"));
            // Reads one number of the selection and reports it when missing, of another type or
            // outside the range, whose ends are allowed. When `music` is no object that is already
            // reported, so its fields are not reported too. A wrong value may come back as 0,
            // which goes no further because the check has failed by then.
            const auto number = [&](const char *key, double min, double max) -> double {
                const QJsonValue value = selection.value(QLatin1String(key));
                if (musicValue.isObject() && (!value.isDouble() || value.toDouble() < min || value.toDouble() > max))
                    check.malformed(QStringLiteral("music.") + QLatin1String(key),
                                    QStringLiteral("Invalid input: expected a number from %1 to %2").arg(min).arg(max));
                return value.toDouble();
            };
            // A missing id and one that is not text both read as an empty string, so a single test
            // covers them.
            const QString trackId = selection.value(QStringLiteral("trackId")).toString();
            if (musicValue.isObject() && trackId.isEmpty())
                check.malformed(QStringLiteral("music.trackId"), QStringLiteral("Invalid input: expected string"));
            const double start = number("startSeconds", 0, 3600);
            const double length = number("durationSeconds", 1, 60);
            const double volume = number("volume", 0, 1);
            // The track is looked up only once the selection is well formed. An empty result means
            // there is no such track.
            if (check.ok() && context.sampleTrack(trackId).isEmpty())
                check.refuse(QStringLiteral("music.trackId"), QStringLiteral("This track is not available."));
            // The length loses its fraction here, so 12.7 seconds become 12, while the start and
            // the volume are passed on as they came.
            if (check.ok())
                music = context.musicMap(trackId, start, int(length), volume);
        }
        // Last exit before the post exists. Up to here no entry has been added to `state.posts`,
        // so a refused request never shows up in a feed.
        if (!check.ok())
            return check.failure();
        // Starts from the sample post, which supplies the fields not set here. The inserts below
        // replace the values that belong to this post, including its author, its counters and its
        // time.
        QJsonObject post = test::samplePost(id);
        post.insert(QStringLiteral("userId"), userId);
        post.insert(QStringLiteral("ownerId"), userId);
        post.insert(QStringLiteral("caption"), caption);
        post.insert(QStringLiteral("images"), imageUrls);
        post.insert(QStringLiteral("imageUrls"), imageUrls);
        // `first` needs a list that is not empty. That holds here because at least one photo was
        // required and an unreadable one would have ended in the failure above.
        post.insert(QStringLiteral("imageUrl"), imageUrls.first());
        post.insert(QStringLiteral("allowShare"), allowShare);
        post.insert(QStringLiteral("allowReshare"), allowReshare);
        post.insert(QStringLiteral("commentCount"), 0);
        post.insert(QStringLiteral("viewCount"), 0);
        post.insert(QStringLiteral("createdAt"), context.isoNow());
        if (!music.isEmpty())
            post.insert(QStringLiteral("music"), music);
        // Adding at the front keeps the list newest first, the order that `postPage` and the
        // reshared list take over without sorting.
        state.posts.prepend(post);
        qInfo().noquote() << "sample backend: post of" << state.users.value(userId).account.value(QStringLiteral("username")).toString()
                          << "published with" << imageUrls.size() << "photos" << (music.isEmpty() ? "" : "and a soundtrack");
        return ok(QJsonObject{{QStringLiteral("post"), postView(context, post, userId)}}, 201);
    });

    // ---- People ----

    context.on("GET", QStringLiteral("/social/users"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        const QString query = request.queryValue(QStringLiteral("q")).trimmed();
        QJsonArray users;
        // Walks `userOrder` to give the list a steady order. The accounts of `followerCrowd` are
        // kept apart and turn up among connections, not in this search.
        for (const QString &id : state.userOrder) {
            const QJsonObject account = state.users[id].account;
            // The caller never finds herself, nor anyone on either side of a block with her. An
            // empty query lists everyone else.
            if (id == userId || blockedBetween(state, userId, id))
                continue;
            if (!query.isEmpty() && !account.value(QStringLiteral("username")).toString().contains(query, Qt::CaseInsensitive) &&
                !account.value(QStringLiteral("displayName")).toString().contains(query, Qt::CaseInsensitive))
                continue;
            users.append(context.publicUser(id));
        }
        return ok(QJsonObject{{QStringLiteral("users"), users}});
    });

    context.on("GET", QStringLiteral("/social/users/*/profile"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 1);
        if (!state.users.contains(id))
            return notFound(QStringLiteral("This person"));
        const QJsonObject account = state.users[id].account;
        QJsonObject profile = context.publicUser(id);
        const QJsonArray activities = account.value(QStringLiteral("activities")).toArray();
        // Only keys the account has are copied on top of the public fields, so a profile without a
        // bio lacks the key instead of carrying an empty value.
        for (const char *key : {"institutionId", "campusIds", "activities", "bio"})
            if (account.contains(QLatin1String(key)))
                profile.insert(QLatin1String(key), account.value(QLatin1String(key)));
        // Both flags come from the account's activities: any activity gives a catalogue, but only
        // `accommodation` makes the person a provider.
        profile.insert(QStringLiteral("isProvider"), activities.contains(QStringLiteral("accommodation")));
        profile.insert(QStringLiteral("hasCatalogue"), !activities.isEmpty());
        // Both answers are from the viewer's side. `isBlocked` says that the viewer blocked this
        // person and does not reveal a block in the other direction.
        profile.insert(QStringLiteral("isFollowing"), state.follows.value(userId).contains(id));
        profile.insert(QStringLiteral("isBlocked"), state.blocks.value(userId).contains(id));
        addProfileFacts(state, id, profile);
        return ok(QJsonObject{{QStringLiteral("profile"), profile}});
    });

    context.on("GET", QStringLiteral("/social/users/*/stats"), [&state](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 1);
        if (!state.users.contains(id))
            return notFound(QStringLiteral("This person"));
        int posts = 0;
        // The comparison gives 0 or 1, so the sum is the number of posts by this person.
        for (const QJsonObject &post : state.posts)
            posts += post.value(QStringLiteral("userId")) == id;
        return ok(QJsonObject{{QStringLiteral("postCount"), posts},
                              {QStringLiteral("followerCount"), followerCount(state, id)},
                              {QStringLiteral("followingCount"), state.follows.value(id).size()},
                              {QStringLiteral("canFollow"), id != userId},
                              {QStringLiteral("isFollowing"), state.follows.value(userId).contains(id)}});
    });

    // The signed-in user's private insights over the last 7, 30 or 90 days: totals from her posts
    // and followers, a day-by-day timeline that rises and falls with the week, and her posts
    // ranked by views.
    context.on("GET", QStringLiteral("/social/insights"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        bool valid = false;
        // The period must be given: a missing or unreadable number leaves `valid` false and is
        // refused like a number other than 7, 30 or 90.
        const int days = request.queryValue(QStringLiteral("days")).toInt(&valid);
        if (!valid || (days != 7 && days != 30 && days != 90))
            return FakeReply::error(400, QStringLiteral("invalid_days"), QStringLiteral("days must be 7, 30 or 90."));
        QList<QJsonObject> own;
        qint64 likes = 0;
        for (const QJsonObject &post : state.posts)
            if (post.value(QStringLiteral("userId")) == userId) {
                own.append(post);
                // Likes are added up over all her posts, whatever their age, so this total does
                // not change with the chosen period.
                likes += state.postLikes.value(post.value(QStringLiteral("id")).toString()).size();
            }
        // The date is taken in UTC, so the days do not depend on the time zone of the machine.
        const QDate today = QDateTime::fromMSecsSinceEpoch(context.nowMs(), QTimeZone::utc()).date();
        // Today is the last day of the period, hence the 1: with 7 days and today the 10th, the
        // timeline runs from the 4th to the 10th.
        const QDate from = today.addDays(1 - days);
        QJsonArray timeline;
        qint64 periodViews = 0;
        for (int i = 0; i < days; ++i) {
            // The views are worked out from the date alone, so the same day shows the same number
            // in each reply. Wednesday the 12th gives 3 + 4 * 3 + 12 % 5 = 17 and Saturday the
            // 15th gives 3 + 1 + 0 = 4. The 9th, 18th and 27th give 0, as does each day for
            // someone without posts.
            const QDate day = from.addDays(i);
            // Quiet weekends, a busier middle of the week, nothing on some days.
            const int value = own.isEmpty() || day.day() % 9 == 0 ? 0 : 3 + (day.dayOfWeek() <= 5 ? 4 * day.dayOfWeek() : 1) + day.day() % 5;
            periodViews += value;
            timeline.append(QJsonObject{{QStringLiteral("day"), day.toString(Qt::ISODate)}, {QStringLiteral("views"), value}});
        }
        // The stable sort leaves posts with equal views in their stored order, newest first. A
        // missing count is compared as 0.
        std::stable_sort(own.begin(), own.end(), [](const QJsonObject &a, const QJsonObject &b) {
            return a.value(QStringLiteral("viewCount")).toVariant().toLongLong() > b.value(QStringLiteral("viewCount")).toVariant().toLongLong();
        });
        QJsonArray content;
        // At most the ten most viewed posts are listed, and fewer when she has fewer. They are
        // chosen from all her posts and not just those of the period.
        for (const QJsonObject &post : std::as_const(own).mid(0, 10)) {
            QJsonObject entry{{QStringLiteral("id"), post.value(QStringLiteral("id"))},
                              {QStringLiteral("caption"), post.value(QStringLiteral("caption"))},
                              {QStringLiteral("views"), post.value(QStringLiteral("viewCount"))},
                              {QStringLiteral("likes"), state.postLikes.value(post.value(QStringLiteral("id")).toString()).size()}};
            if (post.value(QStringLiteral("imageUrl")).isString())
                entry.insert(QStringLiteral("imageUrl"), post.value(QStringLiteral("imageUrl")));
            content.append(entry);
        }
        // The followers also cap the new ones below: 30 / 7 gives 4 new followers, but someone
        // with 3 followers in all gets 3. Reach is two thirds of the period's views in whole
        // numbers, so 100 views give 66.
        const int followers = followerCount(state, userId);
        return ok(QJsonObject{
            {QStringLiteral("totals"), QJsonObject{{QStringLiteral("views"), periodViews},
                                                   {QStringLiteral("reach"), periodViews * 2 / 3},
                                                   {QStringLiteral("interactions"), likes},
                                                   {QStringLiteral("followers"), followers},
                                                   {QStringLiteral("newFollowers"), std::min(followers, days / 7)},
                                                   {QStringLiteral("published"), own.size()},
                                                   {QStringLiteral("likes"), likes},
                                                   {QStringLiteral("comments"), 0},
                                                   {QStringLiteral("saves"), 0},
                                                   {QStringLiteral("shares"), 0}}},
            {QStringLiteral("period"), QJsonObject{{QStringLiteral("from"), from.toString(Qt::ISODate)}, {QStringLiteral("days"), days}}},
            {QStringLiteral("timeline"), timeline},
            {QStringLiteral("content"), content}});
    });

    context.on("GET", QStringLiteral("/social/users/*/connections"), [&context, &state](const RecordedRequest &request, const QString &) {
        const QString id = segment(request, 1);
        if (!state.users.contains(id))
            return notFound(QStringLiteral("This person"));
        // Any `kind` other than `followers`, including none, lists the people this person follows.
        const bool followers = request.queryValue(QStringLiteral("kind")) == QLatin1String("followers");
        QStringList matching;
        // The crowd comes after the regular accounts, and both lists are walked in their own
        // order. The cursor is a row number in the result, so this order must stay the same from
        // page to page.
        for (const QStringList *people : {&state.userOrder, &state.followerCrowd})
            for (const QString &other : *people)
                if (followers ? state.follows.value(other).contains(id) : state.follows.value(id).contains(other))
                    matching.append(other);
        // Pages of 30; the cursor is where the next page starts.
        constexpr int kConnectionsPage = 30;
        int from = 0;
        const QString before = request.queryValue(QStringLiteral("before"));
        // An empty cursor starts at row 0. Text that is no number or a negative one gets an error,
        // unlike the post pages, which start again from the newest when the cursor is unknown.
        if (!before.isEmpty()) {
            bool number = false;
            from = before.toInt(&number);
            if (!number || from < 0)
                return FakeReply::error(400, QStringLiteral("BAD_REQUEST"), QStringLiteral("The cursor is not valid."));
        }
        QJsonArray users;
        const PageSpan span = pageFrom(matching.size(), from, kConnectionsPage);
        // A walk waits for this line before it scrolls into the page.
        qInfo().noquote() << "sample backend: connections page of" << id << "from" << from;
        for (qsizetype i = span.begin; i < span.end; ++i)
            users.append(context.publicUser(matching[i]));
        // The cursor is sent as text because it comes back as a query value. With 65 people the
        // replies carry "30", then "60", then null.
        return ok(QJsonObject{{QStringLiteral("users"), users}, {QStringLiteral("hasMore"), span.hasMore},
                              {QStringLiteral("nextCursor"), span.hasMore ? QJsonValue(QString::number(span.end)) : QJsonValue(QJsonValue::Null)}});
    });

    context.on("PUT", QStringLiteral("/social/users/*/follow"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 1);
        if (!state.users.contains(id))
            return notFound(QStringLiteral("This person"));
        if (id == userId)
            return forbidden(QStringLiteral("You cannot follow yourself."));
        FieldCheck check(objectBody(request).value_or(QJsonObject()));
        const std::optional<bool> following = check.boolean(QStringLiteral("following"));
        if (!check.ok())
            return check.failure();
        // Read before the set is changed, to tell a new follow from a repeated one. The
        // notification below depends on it: following again or unfollowing tells the other person
        // nothing.
        const bool was = state.follows.value(userId).contains(id);
        if (*following)
            state.follows[userId].insert(id);
        else
            state.follows[userId].remove(id);
        qInfo().noquote() << "sample backend: follow of" << state.users.value(userId).account.value(QStringLiteral("username")).toString()
                          << "for" << state.users.value(id).account.value(QStringLiteral("username")).toString() + QLatin1Char(':')
                          << (*following ? "on" : "off");
        if (*following && !was) {
            const QString name = state.users[userId].account.value(QStringLiteral("displayName")).toString();
            context.notify(id, QJsonObject{{QStringLiteral("type"), QStringLiteral("user_follow")},
                                           {QStringLiteral("title"), name + QStringLiteral(" started following you")},
                                           {QStringLiteral("userId"), userId},
                                           {QStringLiteral("data"), QJsonObject{{QStringLiteral("type"), QStringLiteral("user_follow")},
                                                                                {QStringLiteral("userId"), userId}}}});
        }
        return ok(QJsonObject{{QStringLiteral("following"), *following}});
    });

    // ---- Provider ratings ----

    context.on("GET", QStringLiteral("/social/users/*/ratings"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        // The id is that of the provider, and `userId` is the viewer, for whom the page adds
        // `myRating` and `canRate`.
        const QString id = segment(request, 1);
        if (!state.users.contains(id))
            return notFound(QStringLiteral("This provider"));
        return ok(providerRatingsPage(context, id, userId, request.queryValue(QStringLiteral("before"))));
    });

    context.on("PUT", QStringLiteral("/social/users/*/rating"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 1);
        if (!state.users.contains(id))
            return notFound(QStringLiteral("This provider"));
        if (id == userId)
            return forbidden(QStringLiteral("You cannot rate yourself."));
        FieldCheck check(objectBody(request).value_or(QJsonObject()));
        // The range check lets fractions through, so 4.5 needs the second test, where its whole
        // part 4 differs from it. A number out of range leaves `stars` empty and skips that test.
        const std::optional<double> stars = check.number(QStringLiteral("stars"), 1, 5);
        if (stars && *stars != std::trunc(*stars))
            check.malformed(QStringLiteral("stars"), QStringLiteral("Invalid input: expected int, received number"));
        // The words are optional. Left out, they are stored as empty text, so an edit that sends
        // only stars clears the earlier review.
        const QString review = check.text(QStringLiteral("review"), 0, 500, false).value_or(QString());
        if (!check.ok())
            return check.failure();
        // An edited review keeps the moderators' decision on the earlier one.
        const bool hidden = state.ratings.value(id).value(userId).value(QStringLiteral("hidden")).toBool();
        // The entry is keyed by the person rating, so a second rating replaces the first instead
        // of adding one. Its id is derived from the two user ids, and `updatedAt` is set anew,
        // which moves an edited review to the front of the list.
        state.ratings[id].insert(userId, QJsonObject{{QStringLiteral("id"), stableId(id + userId)},
                                                     {QStringLiteral("userId"), userId},
                                                     {QStringLiteral("stars"), int(*stars)},
                                                     {QStringLiteral("review"), review},
                                                     {QStringLiteral("hidden"), hidden},
                                                     {QStringLiteral("updatedAt"), context.isoNow()}});
        // The event goes to the provider and carries just her id. The person who rated gets the
        // new summary as the reply, where hidden ratings still count.
        context.push(id, QStringLiteral("provider.rating.updated"), QJsonObject{{QStringLiteral("providerId"), id}});
        return ok(ratingSummary(state, id));
    });

    context.on("DELETE", QStringLiteral("/social/users/*/rating"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 1);
        if (!state.users.contains(id))
            return notFound(QStringLiteral("This provider"));
        // Removing a rating that is not there changes nothing and is no error, so the request can
        // be repeated. The provider is told either way.
        state.ratings[id].remove(userId);
        context.push(id, QStringLiteral("provider.rating.updated"), QJsonObject{{QStringLiteral("providerId"), id}});
        return ok();
    });

    // ---- Notifications ----

    const auto isVerification = [](const QJsonObject &notification) {
        // Goes by the start of the type, so each type beginning with `verification` belongs to
        // this group. The routes below use it to keep the general list and the verification list
        // apart, with no notification in both.
        return notification.value(QStringLiteral("type")).toString().startsWith(QLatin1String("verification"));
    };

    context.on("GET", QStringLiteral("/social/notifications"), [&state, isVerification](const RecordedRequest &, const QString &userId) {
        QJsonArray list;
        for (const QJsonObject &notification : state.notifications.value(userId))
            if (!isVerification(notification))
                list.append(notification);
        return ok(QJsonObject{{QStringLiteral("notifications"), list}});
    });

    // Counts by the same rule as the general list, so the number fits what that list shows. A
    // notification without a `read` field counts as unread.
    context.on("GET", QStringLiteral("/social/notifications/unread"), [&state, isVerification](const RecordedRequest &, const QString &userId) {
        int unread = 0;
        for (const QJsonObject &notification : state.notifications.value(userId))
            unread += !isVerification(notification) && !notification.value(QStringLiteral("read")).toBool();
        return ok(QJsonObject{{QStringLiteral("count"), unread}});
    });

    // Marks the user's notifications that `pick` chooses as read.
    const auto markRead = [&context, &state](const QString &userId, const std::function<bool(const QJsonObject &)> &pick) {
        // Taken by reference with `[]`, because the stored notifications themselves are changed. A
        // user who has none gets an empty list here, and the loop does nothing.
        for (QJsonObject &notification : state.notifications[userId])
            if (pick(notification) && !notification.value(QStringLiteral("read")).toBool()) {
                // Those already read are skipped, so `readAt` keeps the time of the first reading
                // when a request is repeated.
                notification.insert(QStringLiteral("read"), true);
                notification.insert(QStringLiteral("readAt"), context.isoNow());
            }
        // Sent to the user herself, even when nothing was changed. The reply is a success as well,
        // so a caller that cares whether anything matched has to find out first.
        context.push(userId, QStringLiteral("notification.read"));
        return ok();
    };

    context.on("PUT", QStringLiteral("/social/notifications/*/read"), [&state, markRead](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 1);
        bool found = false;
        // `markRead` does not report whether it found anything, so the id is looked for beforehand
        // to be able to answer with notFound.
        for (const QJsonObject &notification : state.notifications.value(userId))
            found = found || notification.value(QStringLiteral("id")) == id;
        if (!found)
            return notFound(QStringLiteral("This notification"));
        // The id is captured by reference, which holds because `markRead` calls the function
        // before it returns and does not keep it.
        return markRead(userId, [&id](const QJsonObject &n) { return n.value(QStringLiteral("id")) == id; });
    });

    context.on("PUT", QStringLiteral("/social/notifications/applications/*/read"), [markRead](const RecordedRequest &request, const QString &userId) {
        // Marks all application notifications of one listing at once. The listing id sits inside
        // `data`, and a listing without any gives a success, not an error.
        const QString listingId = segment(request, 1);
        return markRead(userId, [&listingId](const QJsonObject &n) {
            return n.value(QStringLiteral("type")) == QLatin1String("application") &&
                   n.value(QStringLiteral("data")).toObject().value(QStringLiteral("listingId")) == listingId;
        });
    });

    context.on("GET", QStringLiteral("/social/notifications/verification"), [&state, isVerification](const RecordedRequest &, const QString &userId) {
        QJsonArray list;
        // Unlike the general list this one leaves out what has been read, so a notification
        // disappears from it once the route below has marked it.
        for (const QJsonObject &notification : state.notifications.value(userId))
            if (isVerification(notification) && !notification.value(QStringLiteral("read")).toBool())
                list.append(notification);
        return ok(QJsonObject{{QStringLiteral("notifications"), list}});
    });

    context.on("PUT", QStringLiteral("/social/notifications/verification/read"), [markRead](const RecordedRequest &request, const QString &userId) {
        FieldCheck check(objectBody(request).value_or(QJsonObject()));
        // The ids are matched against the user's own notifications only, and unknown ones are
        // passed over. The type is not tested, so an id from the general list is marked too.
        const QStringList ids = check.textList(QStringLiteral("ids")).value_or(QStringList());
        if (!check.ok())
            return check.failure();
        return markRead(userId, [&ids](const QJsonObject &n) { return ids.contains(n.value(QStringLiteral("id")).toString()); });
    });

    // ---- Safety ----

    context.on("POST", QStringLiteral("/safety/reports"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        FieldCheck check(objectBody(request).value_or(QJsonObject()));
        // These three are required and are read with `*` below, which is allowed only after
        // `check.ok()`. `details` may be left out and is then stored as empty text.
        const std::optional<QString> type = check.text(QStringLiteral("type"), 1, 40);
        const std::optional<QString> id = check.text(QStringLiteral("id"), 1, 80);
        const std::optional<QString> reason = check.text(QStringLiteral("reason"), 1, 80);
        const QString details = check.text(QStringLiteral("details"), 0, 2000, false).value_or(QString());
        if (!check.ok())
            return check.failure();
        // The report is stored as it was sent, with the reporter and the time added. Whether `id`
        // names something that exists is not looked up.
        state.reports.append(QJsonObject{{QStringLiteral("reporterId"), userId}, {QStringLiteral("type"), *type},
                                         {QStringLiteral("id"), *id}, {QStringLiteral("reason"), *reason},
                                         {QStringLiteral("details"), details}, {QStringLiteral("createdAt"), context.isoNow()}});
        return ok({}, 201);
    });

    context.on("PUT", QStringLiteral("/safety/blocks/*"), [&state](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 0);
        if (!state.users.contains(id))
            return notFound(QStringLiteral("This person"));
        if (id == userId)
            return forbidden(QStringLiteral("You cannot block yourself."));
        // The body says whether the block is on or off, so one route both blocks and unblocks.
        // Repeating a request leaves the set as it is.
        FieldCheck check(objectBody(request).value_or(QJsonObject()));
        const std::optional<bool> blocked = check.boolean(QStringLiteral("blocked"));
        if (!check.ok())
            return check.failure();
        // Stored only under the person who blocks. `blockedBetween` looks in both directions, so
        // this one entry hides each from the other in the feed and in the search for people.
        if (*blocked)
            state.blocks[userId].insert(id);
        else
            state.blocks[userId].remove(id);
        return ok(QJsonObject{{QStringLiteral("blocked"), *blocked}});
    });

    context.on("GET", QStringLiteral("/safety/blocks"), [&context, &state](const RecordedRequest &, const QString &userId) {
        QJsonArray users;
        // Lists the people the caller has blocked. Those who blocked her are not shown, as their
        // blocks are kept under their own ids.
        for (const QString &id : state.blocks.value(userId))
            users.append(context.publicUser(id));
        return ok(QJsonObject{{QStringLiteral("users"), users}});
    });
}

} // namespace nestova::sample
