// Comments and replies of posts, moments and spotlights, with their likes, and a long sample
// discussion under the newest post of the feed.

#include <QDateTime>
#include <algorithm>

#include "tools/sample_backend/sample_context.h"
#include "tools/sample_backend/sample_paging.h"

namespace nestova::sample {

namespace {

// Counted in UTF-16 units after trimming. The refusal text in readBody spells out 2000 itself, so
// the two must change together.
constexpr int kMaxBody = 2000;
constexpr int kMaxPage = 50;
constexpr qsizetype kMaxPictureBytes = 8 * 1024 * 1024;

// One set of routes is registered for each entry. ownerOf gives a kind it does not name an empty
// owner, so a new entry here is treated like spotlights until it gets a branch there.
const QStringList kKinds{QStringLiteral("posts"), QStringLiteral("moments"), QStringLiteral("spotlights")};

QString idOf(const QJsonObject &record)
{
    return record.value(QStringLiteral("id")).toString();
}

// The owner of the commented item; empty when the item is not known here.
std::optional<QString> ownerOf(const SampleState &state, const QString &kind, const QString &target)
{
    // Three outcomes: an owner id, nullopt for an unknown item, which the listing and posting
    // routes turn into a not-found reply, and an empty string for an item that is accepted without
    // an owner.
    if (kind == QLatin1String("posts")) {
        for (const QJsonObject &post : state.posts)
            if (idOf(post) == target)
                return post.value(QStringLiteral("userId")).toString();
        return std::nullopt;
    }
    if (kind == QLatin1String("moments")) {
        // Going through QVariant turns a numeric id into text as well; toString() on a JSON number
        // would give an empty string.
        for (const QJsonObject &moment : state.moments)
            if (moment.value(QStringLiteral("id")).toVariant().toString() == target)
                return moment.value(QStringLiteral("user_id")).toVariant().toString();
        return std::nullopt;
    }
    return QString(); // spotlights are not kept here: any id is taken, owned by nobody
}

// Builds the reply form of one stored comment. The comment comes in by value, so author details,
// like count and the other computed fields are worked out afresh for each request and do not enter
// the stored record. The full list is needed beside it because replies live in the same list and
// are counted from there.
QJsonObject commentView(const SampleContext &context, const QList<QJsonObject> &all, QJsonObject comment,
                        const QString &viewerId, const QString &ownerId)
{
    const QString id = idOf(comment);
    const QJsonObject author = context.publicUser(comment.value(QStringLiteral("userId")).toString());
    for (const char *key : {"username", "displayName", "photoUrl", "isVerified", "accountVerificationStatus"})
        comment.insert(QLatin1String(key), author.value(QLatin1String(key)));
    const QSet<QString> likes = context.state.commentLikes.value(id);
    comment.insert(QStringLiteral("likeCount"), likes.size());
    comment.insert(QStringLiteral("liked"), likes.contains(viewerId));
    // isNull() is true for a stored null but not for a missing key, so a record must carry
    // parentId even when it has no parent; without the key it would not be taken as top-level.
    if (comment.value(QStringLiteral("parentId")).isNull()) {
        int replies = 0;
        for (const QJsonObject &other : all)
            replies += other.value(QStringLiteral("parentId")).toString() == id;
        comment.insert(QStringLiteral("replyCount"), replies);
    }
    comment.insert(QStringLiteral("contentOwnerId"), ownerId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(ownerId));
    return comment;
}

FakeReply page(const SampleContext &context, const QList<QJsonObject> &all, QList<QJsonObject> chosen,
               const RecordedRequest &request, const QString &viewerId, const QString &ownerId)
{
    bool hasLimit = false;
    // A missing or unreadable limit parses as 0 and clamps to 1, so hasLimit decides whether the
    // value counts at all: no limit or abc gives 15, 0 gives 1, 200 gives 50. A bad or negative
    // offset becomes 0.
    const int limit = std::clamp(request.queryValue(QStringLiteral("limit")).toInt(&hasLimit), 1, kMaxPage);
    const int offset = std::max(0, request.queryValue(QStringLiteral("offset")).toInt());
    QJsonArray items;
    const PageSpan span = pageFrom(chosen.size(), offset, hasLimit ? limit : 15);
    for (qsizetype i = span.begin; i < span.end; ++i)
        items.append(commentView(context, all, chosen[i], viewerId, ownerId));
    return ok(QJsonObject{{QStringLiteral("items"), items}});
}

// The picture of a new comment: base64 of an image, stored as a sample photo; an error reply
// when it is not one.
std::optional<FakeReply> storePicture(SampleContext &context, const QJsonObject &body, const QString &kind,
                                      QJsonObject &comment)
{
    // No picture is a normal case and leaves imageUrl null. nullopt means carry on, and the caller
    // then tells from imageUrl whether a picture was taken.
    const QJsonValue data = body.value(QStringLiteral("data"));
    if (data.isUndefined() || data.isNull())
        return std::nullopt;
    if (kind != QLatin1String("posts"))
        return conflict(QStringLiteral("Pictures can only be added to post comments."),
                        {{QStringLiteral("data"), QStringLiteral("Pictures can only be added to post comments.")}});
    // With this option a bad character makes the whole result empty instead of being skipped, so
    // the emptiness test below catches broken base64 too.
    const QByteArray bytes = QByteArray::fromBase64(data.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!data.isString() || bytes.isEmpty() || bytes.size() > kMaxPictureBytes)
        return FakeReply::error(400, QStringLiteral("VALIDATION_ERROR"), QStringLiteral("The picture could not be read."));
    const QString name = QStringLiteral("comment-") + newId() + QStringLiteral(".img");
    context.state.photos.insert(name, Photo{bytes, QByteArrayLiteral("image/jpeg")});
    comment.insert(QStringLiteral("imageUrl"), context.mediaUrl(name));
    return std::nullopt;
}

// The text of a new or changed comment; an error reply when it breaks the rules.
std::optional<FakeReply> readBody(const QJsonObject &body, bool pictureGiven, QString &text)
{
    // The key must hold a string even when a picture is sent; a picture without text comes with an
    // empty body string.
    const QJsonValue value = body.value(QStringLiteral("body"));
    if (!value.isString())
        return FakeReply::error(400, QStringLiteral("VALIDATION_ERROR"), QStringLiteral("Write a comment first."));
    // Trimmed before the checks, so a body of blanks counts as empty and outer spaces do not use
    // up the limit.
    text = value.toString().trimmed();
    if (text.isEmpty() && !pictureGiven)
        return FakeReply::error(400, QStringLiteral("VALIDATION_ERROR"), QStringLiteral("Write a comment first."));
    if (text.size() > kMaxBody)
        return FakeReply::error(400, QStringLiteral("VALIDATION_ERROR"), QStringLiteral("Comments are limited to 2000 characters."));
    return std::nullopt;
}

struct SeedComment {
    const char *author;
    const char *body;
};

const SeedComment kSeedComments[] = {
    {"farai.homes", "That light is unreal. Which floor were you on?"},
    {"rudo.c", "Good luck with exams everyone!"},
    {"campusmart", "Library steps at golden hour never miss."},
    {"tawanda.p", "Who is in for a study group on Sunday?"},
    {"rudo.c", "Saving this for my wallpaper."},
    {"nyasha.books", "Exams week already? Where did the semester go"},
};

// Fills one post with 240 top-level comments and a 22-reply thread, in the same list and under the
// same kind/target key that the routes use. Posts and users must be in the state first; without
// the matching post or without users it adds nothing.
void seedDiscussion(SampleContext &context)
{
    SampleState &state = context.state;
    // Points into state.posts, so it is only good until that list changes; the id is copied out
    // before the posts are written to. If several captions match, the last one wins.
    const QJsonObject *target = nullptr;
    for (const QJsonObject &post : state.posts)
        if (post.value(QStringLiteral("caption")).toString().startsWith(QLatin1String("Sunset from the library")))
            target = &post;
    if (!target || state.userOrder.isEmpty())
        return;
    const QString postId = idOf(*target);
    const QString key = QStringLiteral("posts/") + postId;
    QHash<QString, QString> byName;
    for (const QString &userId : state.userOrder)
        byName.insert(state.users.value(userId).account.value(QStringLiteral("username")).toString(), userId);
    // A seed author with no such user falls back to the first user, which the check above has made
    // sure exists.
    const auto userNamed = [&](const char *name) {
        return byName.value(QLatin1String(name), state.userOrder.value(0));
    };
    QList<QJsonObject> &all = state.comments[key];
    const qint64 now = context.nowMs();
    const int total = 240;
    // Oldest first, seven minutes apart: index 0 is 28 hours old and index 239 seven minutes. The
    // routes rely on this stored order and do not sort by createdAt.
    for (int i = 0; i < total; ++i) {
        // The six seeds repeat; from index 6 on the number is added to the text, so the second
        // round opens with the first seed and (#7).
        const SeedComment &seed = kSeedComments[i % std::size(kSeedComments)];
        const QString id = stableId(QStringLiteral("comment/%1/%2").arg(postId).arg(i));
        QJsonObject comment{{QStringLiteral("id"), id},
                            {QStringLiteral("userId"), userNamed(seed.author)},
                            {QStringLiteral("body"), i < int(std::size(kSeedComments)) ? QString::fromUtf8(seed.body)
                                                                                      : QStringLiteral("%1 (#%2)").arg(QString::fromUtf8(seed.body)).arg(i + 1)},
                            {QStringLiteral("parentId"), QJsonValue::Null},
                            {QStringLiteral("replyToId"), QJsonValue::Null},
                            {QStringLiteral("imageUrl"), QJsonValue::Null},
                            {QStringLiteral("createdAt"), context.isoAt(now - qint64(total - i) * 7 * 60 * 1000)}};
        if (i == total - 2)
            comment.insert(QStringLiteral("userId"), userNamed("tendai"));
        if (i % 37 == 5)
            comment.insert(QStringLiteral("imageUrl"),
                           context.samplePhoto(QStringLiteral("comment-%1").arg(i), QStringLiteral("Steps #%1").arg(i + 1), (i * 23) % 360));
        all.append(comment);
        // Likes cycle through 0, 2, 4, 1, 3. With fewer than four users the modulo repeats some,
        // and the set keeps each once.
        for (int l = 0; l < (i * 7) % 5; ++l)
            state.commentLikes[id].insert(state.userOrder.value(l % state.userOrder.size()));
    }
    // A thread longer than a page, answering itself now and then.
    const QString threadId = idOf(all[total - 3]);
    QString previous;
    for (int r = 0; r < 22; ++r) {
        const QString id = stableId(QStringLiteral("reply/%1/%2").arg(threadId).arg(r));
        const SeedComment &seed = kSeedComments[(r + 2) % std::size(kSeedComments)];
        all.append(QJsonObject{{QStringLiteral("id"), id},
                               {QStringLiteral("userId"), userNamed(seed.author)},
                               {QStringLiteral("body"), QStringLiteral("Reply %1: %2").arg(r + 1).arg(QString::fromUtf8(seed.body))},
                               {QStringLiteral("parentId"), threadId},
                               {QStringLiteral("replyToId"), r % 4 == 3 ? QJsonValue(previous) : QJsonValue(QJsonValue::Null)},
                               {QStringLiteral("imageUrl"), QJsonValue::Null},
                               {QStringLiteral("createdAt"), context.isoAt(now - qint64(22 - r) * 60 * 1000)}});
        // Kept for the next round: replies 4, 8, 12, 16 and 20 answer the one just before them.
        previous = id;
    }
    // Only top-level comments count, so this is 240 and not 262, the same rule as in
    // countComments.
    for (QJsonObject &post : state.posts)
        if (idOf(post) == postId)
            post.insert(QStringLiteral("commentCount"), total);
}

// Recounts from the stored list instead of adding or subtracting one, so it has to run after the
// list has changed. For the other kinds no count is stored.
void countComments(SampleState &state, const QString &kind, const QString &target)
{
    if (kind != QLatin1String("posts"))
        return;
    int top = 0;
    for (const QJsonObject &comment : state.comments.value(kind + QLatin1Char('/') + target))
        top += comment.value(QStringLiteral("parentId")).isNull();
    for (QJsonObject &post : state.posts)
        if (idOf(post) == target)
            post.insert(QStringLiteral("commentCount"), top);
}

} // namespace

// Seeds the discussion, then registers seven handlers for each kind. They share state.comments,
// one flat list per kind/target key holding comments and replies in the order they were added;
// parentId tells them apart and nesting stops at one level. The handlers hold context and state by
// reference, so the context must outlive them, while kind is copied into each.
void installCommentRoutes(SampleContext &context)
{
    SampleState &state = context.state;
    seedDiscussion(context);

    for (const QString &kind : kKinds) {
        const QString base = QStringLiteral("/social/") + kind + QStringLiteral("/*/comments");

        context.on("GET", base, [&context, &state, kind](const RecordedRequest &request, const QString &userId) {
            // Segments count from the end of the path: in /social/posts/P/comments, 0 is comments
            // and 1 is P.
            const QString target = segment(request, 1);
            const std::optional<QString> owner = ownerOf(state, kind, target);
            if (!owner)
                return notFound(QStringLiteral("This item"));
            const QList<QJsonObject> all = state.comments.value(kind + QLatin1Char('/') + target);
            // The mine view shows the threads the user takes part in: own comments plus those of
            // others under which the user replied.
            const bool mine = request.queryValue(QStringLiteral("view")) == QLatin1String("mine");
            QSet<QString> withMyReplies;
            if (mine)
                for (const QJsonObject &comment : all)
                    if (comment.value(QStringLiteral("userId")).toString() == userId && !comment.value(QStringLiteral("parentId")).isNull())
                        withMyReplies.insert(comment.value(QStringLiteral("parentId")).toString());
            QList<QJsonObject> chosen;
            for (const QJsonObject &comment : all)
                if (comment.value(QStringLiteral("parentId")).isNull()
                    && (!mine || comment.value(QStringLiteral("userId")).toString() == userId || withMyReplies.contains(idOf(comment))))
                    chosen.append(comment);
            if (request.queryValue(QStringLiteral("sort")) != QLatin1String("oldest"))
                std::reverse(chosen.begin(), chosen.end()); // newest first, also the default order
            return page(context, all, chosen, request, userId, *owner);
        });

        context.on("GET", base + QStringLiteral("/*/replies"), [&context, &state, kind](const RecordedRequest &request, const QString &userId) {
            // Two segments more than above: replies is 0, the comment 1, comments 2 and the item
            // 3.
            const QString target = segment(request, 3);
            const QString parent = segment(request, 1);
            const std::optional<QString> owner = ownerOf(state, kind, target);
            if (!owner)
                return notFound(QStringLiteral("This item"));
            const QList<QJsonObject> all = state.comments.value(kind + QLatin1Char('/') + target);
            const bool mine = request.queryValue(QStringLiteral("view")) == QLatin1String("mine");
            // Replies keep the stored order, oldest first, and a comment that does not exist gives
            // an empty page rather than an error.
            QList<QJsonObject> chosen;
            for (const QJsonObject &comment : all)
                if (comment.value(QStringLiteral("parentId")).toString() == parent
                    && (!mine || comment.value(QStringLiteral("userId")).toString() == userId))
                    chosen.append(comment);
            return page(context, all, chosen, request, userId, *owner);
        });

        context.on("POST", base, [&context, &state, kind](const RecordedRequest &request, const QString &userId) {
            const QString target = segment(request, 1);
            if (!ownerOf(state, kind, target))
                return notFound(QStringLiteral("This item"));
            const std::optional<QJsonObject> body = objectBody(request);
            if (!body)
                return badBody();
            QJsonObject comment{{QStringLiteral("id"), newId()},
                                {QStringLiteral("userId"), userId},
                                {QStringLiteral("parentId"), QJsonValue::Null},
                                {QStringLiteral("replyToId"), QJsonValue::Null},
                                {QStringLiteral("imageUrl"), QJsonValue::Null},
                                {QStringLiteral("createdAt"), context.isoNow()}};
            // Before the text, because readBody accepts an empty one only once imageUrl shows a
            // picture.
            if (const std::optional<FakeReply> refused = storePicture(context, *body, kind, comment))
                return *refused;
            QString text;
            if (const std::optional<FakeReply> refused = readBody(*body, !comment.value(QStringLiteral("imageUrl")).isNull(), text))
                return *refused;
            comment.insert(QStringLiteral("body"), text);
            state.comments[kind + QLatin1Char('/') + target].append(comment);
            countComments(state, kind, target);
            return ok(QJsonObject{{QStringLiteral("id"), idOf(comment)}}, 201);
        });

        context.on("POST", base + QStringLiteral("/*/replies"), [&context, &state, kind](const RecordedRequest &request, const QString &userId) {
            const QString target = segment(request, 3);
            const QString parent = segment(request, 1);
            if (!ownerOf(state, kind, target))
                return notFound(QStringLiteral("This item"));
            QList<QJsonObject> &all = state.comments[kind + QLatin1Char('/') + target];
            // The parent must itself be top-level: naming a reply here gives not found. Answering
            // a reply is done with the thread's comment in the path and the reply in replyToId.
            const auto found = std::find_if(all.cbegin(), all.cend(), [&](const QJsonObject &c) {
                return idOf(c) == parent && c.value(QStringLiteral("parentId")).isNull();
            });
            if (found == all.cend())
                return notFound(QStringLiteral("This comment"));
            const std::optional<QJsonObject> body = objectBody(request);
            if (!body)
                return badBody();
            QJsonObject reply{{QStringLiteral("id"), newId()},
                              {QStringLiteral("userId"), userId},
                              {QStringLiteral("parentId"), parent},
                              {QStringLiteral("replyToId"), QJsonValue::Null},
                              {QStringLiteral("imageUrl"), QJsonValue::Null},
                              {QStringLiteral("createdAt"), context.isoNow()}};
            const QJsonValue replyTo = body->value(QStringLiteral("replyToId"));
            if (!replyTo.isUndefined() && !replyTo.isNull()) {
                // The answered reply has to be in the same thread. The thread's own comment fails
                // this test, as its parentId is null.
                const bool known = std::any_of(all.cbegin(), all.cend(), [&](const QJsonObject &c) {
                    return idOf(c) == replyTo.toString() && c.value(QStringLiteral("parentId")).toString() == parent;
                });
                if (!known)
                    return notFound(QStringLiteral("The reply you answered"));
                reply.insert(QStringLiteral("replyToId"), replyTo.toString());
            }
            if (const std::optional<FakeReply> refused = storePicture(context, *body, kind, reply))
                return *refused;
            QString text;
            if (const std::optional<FakeReply> refused = readBody(*body, !reply.value(QStringLiteral("imageUrl")).isNull(), text))
                return *refused;
            reply.insert(QStringLiteral("body"), text);
            // No recount follows, since replies are not part of commentCount.
            all.append(reply);
            return ok(QJsonObject{{QStringLiteral("id"), idOf(reply)}}, 201);
        });

        context.on("PATCH", base + QStringLiteral("/*"), [&state, kind](const RecordedRequest &request, const QString &userId) {
            const QString target = segment(request, 2);
            QList<QJsonObject> &all = state.comments[kind + QLatin1Char('/') + target];
            // Edits in place through the reference, for comments and replies alike. Only the text
            // changes; the picture stays, and so a comment with one may have its text emptied.
            for (QJsonObject &comment : all) {
                if (idOf(comment) != segment(request, 0))
                    continue;
                if (comment.value(QStringLiteral("userId")).toString() != userId)
                    return forbidden(QStringLiteral("Only the author can edit this comment."));
                const std::optional<QJsonObject> body = objectBody(request);
                if (!body)
                    return badBody();
                QString text;
                if (const std::optional<FakeReply> refused =
                        readBody(*body, !comment.value(QStringLiteral("imageUrl")).isNull(), text))
                    return *refused;
                comment.insert(QStringLiteral("body"), text);
                return ok();
            }
            return notFound(QStringLiteral("This comment"));
        });

        context.on("DELETE", base + QStringLiteral("/*"), [&state, kind](const RecordedRequest &request, const QString &userId) {
            const QString target = segment(request, 2);
            const QString id = segment(request, 0);
            // Spotlights and unknown items both end up with an empty owner, leaving the author as
            // the only one who may delete.
            const QString owner = ownerOf(state, kind, target).value_or(QString());
            QList<QJsonObject> &all = state.comments[kind + QLatin1Char('/') + target];
            const auto found = std::find_if(all.cbegin(), all.cend(), [&](const QJsonObject &c) { return idOf(c) == id; });
            if (found == all.cend())
                return notFound(QStringLiteral("This comment"));
            // The author may delete, and so may the owner of the item. The isEmpty test keeps an
            // empty user id from matching an absent owner.
            if (found->value(QStringLiteral("userId")).toString() != userId && (owner.isEmpty() || owner != userId))
                return forbidden(QStringLiteral("You cannot delete this comment."));
            // Removing a comment takes its replies with it: the seeded thread loses 23 records at
            // once. Nesting is one level deep, so a single pass is enough. The iterator found must
            // not be used after this.
            all.removeIf([&](const QJsonObject &c) {
                return idOf(c) == id || c.value(QStringLiteral("parentId")).toString() == id;
            });
            state.commentLikes.remove(id);
            countComments(state, kind, target);
            return ok();
        });

        context.on("PUT", base + QStringLiteral("/*/like"), [&state, kind](const RecordedRequest &request, const QString &userId) {
            const QString target = segment(request, 3);
            const QString id = segment(request, 1);
            const QList<QJsonObject> all = state.comments.value(kind + QLatin1Char('/') + target);
            if (std::none_of(all.cbegin(), all.cend(), [&](const QJsonObject &c) { return idOf(c) == id; }))
                return notFound(QStringLiteral("This comment"));
            const std::optional<QJsonObject> body = objectBody(request);
            if (!body || !body->value(QStringLiteral("liked")).isBool())
                return badBody();
            // The request names the wanted state rather than a toggle, and the likes are a set, so
            // repeating it changes nothing.
            if (body->value(QStringLiteral("liked")).toBool())
                state.commentLikes[id].insert(userId);
            else
                state.commentLikes[id].remove(userId);
            return ok(QJsonObject{{QStringLiteral("likeCount"), state.commentLikes.value(id).size()}});
        });
    }
}

} // namespace nestova::sample
