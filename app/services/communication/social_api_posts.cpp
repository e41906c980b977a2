// SocialApi: posts, views, likes and reshares, the music catalogue and spotlights.

#include "app/services/communication/social_api.h"

#include <QJsonDocument>

#include "app/utils/json_text.h"
#include "app/utils/url_path.h"

namespace nestova {

namespace {

// Serves both as the collection address for listing and publishing and as the prefix for the
// routes of a single post.
const QString kPosts = QStringLiteral("/social/posts");
const QString kSpotlights = QStringLiteral("/social/spotlights");

// Leaves the key out when there is no value. A value that is present but empty is still appended,
// so callers decide between "not given" and "given as empty".
void appendWhenGiven(QueryParams &query, const QString &key, const std::optional<QString> &value)
{
    if (value)
        query.append({key, *value});
}

} // namespace

QCoro::Task<QJsonObject> SocialApi::posts(std::optional<QString> before, bool mine)
{
    QueryParams query;
    // Only true is ever sent; for false the key is missing, which asks for the general feed with
    // the same address.
    if (mine)
        query.append({QStringLiteral("mine"), QStringLiteral("true")});
    appendWhenGiven(query, QStringLiteral("before"), before);
    query.append({QStringLiteral("limit"), QStringLiteral("3")});
    co_return co_await call("GET", kPosts, RequestOptions().withQuery(query));
}

QCoro::Task<QJsonObject> SocialApi::explorePosts(std::optional<QString> before, QString query,
                                                 std::optional<QString> seed)
{
    // "q" goes out even when the text is empty, unlike the cursor and the seed, which appear only
    // when the caller has them. The same address as posts() is used, so the parameters alone tell
    // the two requests apart.
    QueryParams params{{QStringLiteral("q"), query}};
    appendWhenGiven(params, QStringLiteral("before"), before);
    appendWhenGiven(params, QStringLiteral("seed"), seed);
    params.append({QStringLiteral("limit"), QStringLiteral("18")});
    co_return co_await call("GET", kPosts, RequestOptions().withQuery(params));
}

QCoro::Task<QJsonObject> SocialApi::userPosts(QString ownerId, std::optional<QString> before)
{
    // No limit is sent here, so the page size is left to the server, while posts() asks for 3 and
    // explorePosts() for 18.
    QueryParams query{{QStringLiteral("owner"), ownerId}};
    appendWhenGiven(query, QStringLiteral("before"), before);
    co_return co_await call("GET", kPosts, RequestOptions().withQuery(query));
}

QCoro::Task<QJsonObject> SocialApi::reshares(std::optional<QString> before, std::optional<QString> owner)
{
    const QString path = QStringLiteral("/social/posts/reshared");
    QueryParams query;
    appendWhenGiven(query, QStringLiteral("owner"), owner);
    appendWhenGiven(query, QStringLiteral("before"), before);
    co_return co_await call("GET", path, RequestOptions().withQuery(query));
}

QCoro::Task<std::optional<QJsonObject>> SocialApi::post(QString postId)
{
    const QString path = idPath(kPosts, postId);
    const QJsonObject reply = co_await call("GET", path);
    const QJsonValue post = reply.value(QStringLiteral("post"));
    // An absent or null "post" means there is no such post to show and becomes nullopt, not an
    // exception. Any other value goes on to objectField, which reads it as an object.
    if (post.isUndefined() || post.isNull())
        co_return std::nullopt;
    co_return objectField(reply, QStringLiteral("post"));
}

QCoro::Task<> SocialApi::viewPost(QString postId)
{
    const QString path = idPath(kPosts, postId, QStringLiteral("/view"));
    co_await call("PUT", path);
}

QCoro::Task<> SocialApi::likePost(QString postId, bool liked)
{
    const QString path = idPath(kPosts, postId, QStringLiteral("/like"));
    // Carries the wanted state, so the same call likes with true and takes the like back with
    // false.
    const QJsonObject body{{QStringLiteral("liked"), liked}};
    co_await call("PUT", path, RequestOptions().withBody(body));
}

QCoro::Task<> SocialApi::resharePost(QString postId, bool reshared)
{
    const QString path = idPath(kPosts, postId, QStringLiteral("/reshare"));
    const QJsonObject body{{QStringLiteral("reshared"), reshared}};
    co_await call("PUT", path, RequestOptions().withBody(body));
}

QCoro::Task<> SocialApi::deletePost(QString postId)
{
    const QString path = idPath(kPosts, postId);
    co_await call("DELETE", path);
}

QCoro::Task<> SocialApi::publishPost(QString caption, QByteArray image)
{
    // The short form for one picture: the image sits in the "data" field as a string of the JSON
    // tree, which is acceptable for a single photo but not for the larger sets publishPhotoPost
    // handles.
    const QJsonObject body{{QStringLiteral("caption"), caption}, {QStringLiteral("data"), toBase64(image)}};
    co_await call("POST", kPosts, RequestOptions().withBody(body));
}

QCoro::Task<> SocialApi::publishPhotoPost(QString caption, QList<QByteArray> images, bool allowReshare,
                                          bool allowShare, std::optional<QJsonObject> music)
{
    // The short form has no fields for the two permissions or for music, so it is used only when
    // both are allowed and no music is set. One photo with allowShare false, for example, takes
    // the long way below and is sent as a one-element "images" array.
    if (images.size() == 1 && allowShare && allowReshare && !music) {
        co_await publishPost(caption, images.first());
        co_return;
    }
    // Up to 20 photos of 5 MB: the images go into the JSON text as base64 bytes directly, so the
    // body is held once, as bytes, and never as a tree of UTF-16 strings.
    QJsonObject rest{{QStringLiteral("caption"), caption},
                     {QStringLiteral("allowShare"), allowShare},
                     {QStringLiteral("allowReshare"), allowReshare}};
    if (music)
        rest.insert(QStringLiteral("music"), *music);
    // Compact output matters: it ends right at the closing brace with no line break after it, and
    // the cut below removes exactly one byte.
    const QByteArray head = QJsonDocument(rest).toJson(QJsonDocument::Compact);
    // The fixed text around the images adds 12 bytes: 11 for the opening of the array and 2 for
    // its end, less the brace that is cut off. The 16 covers that with a little to spare.
    qsizetype size = head.size() + 16;
    // Base64 turns each started group of 3 bytes into 4 characters. A 10-byte image gives (10 + 2)
    // / 3 = 4 groups, so 16 characters, and the 3 more are its two quotes and a comma. Reserving
    // the full size up front avoids regrowing, and so copying, a very large buffer.
    for (const QByteArray &image : std::as_const(images))
        size += (image.size() + 2) / 3 * 4 + 3;
    QByteArray body;
    body.reserve(size);
    // The caption and both permissions are always in the object, so the comma appended next always
    // follows a field.
    body.append(head.left(head.size() - 1)); // without the closing brace
    body.append(",\"images\":[");
    for (qsizetype i = 0; i < images.size(); ++i) {
        // The separator is written before every image but the first, which leaves no trailing
        // comma; an empty list yields a valid empty array.
        body.append(i ? ",\"" : "\"");
        body.append(images.at(i).toBase64());
        body.append('"');
    }
    body.append("]}");
    co_await call("POST", kPosts, RequestOptions().withJsonText(std::move(body)));
}

QCoro::Task<QJsonObject> SocialApi::musicTracks(QString genre, int offset, QString query)
{
    const QString path = QStringLiteral("/social/music");
    QueryParams params{{QStringLiteral("q"), query}, {QStringLiteral("offset"), QString::number(offset)}};
    // An empty genre means no filter and is not sent, while an empty "q" is.
    if (!genre.isEmpty())
        params.append({QStringLiteral("genre"), genre});
    co_return co_await call("GET", path, RequestOptions().withQuery(params));
}

QCoro::Task<QList<QJsonObject>> SocialApi::spotlights(QString userId)
{
    // Spotlights are listed under their owner's address, whereas a single one is read, changed and
    // deleted under kSpotlights by its own id.
    const QString path = idPath(QStringLiteral("/social/users"), userId, QStringLiteral("/spotlights"));
    const QString key = QStringLiteral("spotlights");
    co_return co_await list(path, key);
}

QCoro::Task<QJsonObject> SocialApi::spotlight(QString spotlightId)
{
    const QString path = idPath(kSpotlights, spotlightId);
    const QJsonObject reply = co_await call("GET", path);
    co_return objectField(reply, QStringLiteral("spotlight"));
}

// Saves a spotlight whose slides are already JSON. An id makes it a change to that spotlight, no
// id creates a new one; saveSpotlightPosts makes the same choice for slides that may carry photo
// bytes.
QCoro::Task<> SocialApi::saveSpotlight(QString name, QJsonArray slides, std::optional<QString> clientId,
                                       std::optional<QString> coverPostId, std::optional<QString> spotlightId)
{
    // The cover is always in the body, as null when there is none, but clientId is left out when
    // not given. A receiver can thus tell an explicit "no cover" from a field that was not
    // mentioned.
    QJsonObject body{{QStringLiteral("name"), name},
                     {QStringLiteral("posts"), slides},
                     {QStringLiteral("coverPostId"), coverPostId ? QJsonValue(*coverPostId) : QJsonValue(QJsonValue::Null)}};
    if (clientId)
        body.insert(QStringLiteral("clientId"), *clientId);
    if (spotlightId) {
        const QString path = idPath(kSpotlights, *spotlightId);
        co_await call("PATCH", path, RequestOptions().withBody(body));
    } else {
        co_await call("POST", kSpotlights, RequestOptions().withBody(body));
    }
}

// Builds the request text in two passes: the first serialises each post's small fields and adds up
// the size, the second joins those texts and encodes each photo straight into the reserved buffer.
// The text is never parsed here, so a change to the brackets or commas must keep it valid JSON by
// hand.
QByteArray SocialApi::spotlightBody(const QString &name, const QList<SpotlightPostBody> &posts,
                                     const std::optional<QString> &clientId, const std::optional<QString> &coverPostId)
{
    QJsonObject head{{QStringLiteral("name"), name},
                     {QStringLiteral("coverPostId"), coverPostId ? QJsonValue(*coverPostId) : QJsonValue(QJsonValue::Null)}};
    if (clientId)
        head.insert(QStringLiteral("clientId"), *clientId);
    const QByteArray headText = QJsonDocument(head).toJson(QJsonDocument::Compact);

    // The small fields of each post go through the JSON writer; the photo's base64 is appended
    // as it is (its alphabet needs no escaping).
    QList<QByteArray> postTexts;
    postTexts.reserve(posts.size());
    qsizetype size = headText.size() + 16;
    for (const SpotlightPostBody &post : posts) {
        // Music that is anything but an object is written as null, so the key is present in every
        // post.
        const QJsonObject fields{{QStringLiteral("id"), post.id},
                                 {QStringLiteral("text"), post.text},
                                 {QStringLiteral("music"), post.music.isObject() ? post.music : QJsonValue(QJsonValue::Null)}};
        postTexts.append(QJsonDocument(fields).toJson(QJsonDocument::Compact));
        // A photo adds 10 bytes besides its base64: 9 to open the "data" field and 2 to close it,
        // less the brace that is cut. With the comma between posts that makes 11, so 12 is enough.
        size += postTexts.last().size() + 12;
        if (post.data)
            size += (post.data->size() + 2) / 3 * 4;
    }
    QByteArray body;
    body.reserve(size);
    body.append(headText.left(headText.size() - 1)); // without the closing brace
    body.append(",\"posts\":[");
    for (qsizetype i = 0; i < posts.size(); ++i) {
        if (i)
            body.append(',');
        const QByteArray &text = postTexts.at(i);
        // A post without photo bytes is written unchanged, with no "data" key at all. Bytes that
        // are present but empty still produce an empty "data" string.
        if (!posts.at(i).data) {
            body.append(text);
            continue;
        }
        // Reopens the finished object by dropping its brace; the three fields are always there, so
        // a further field may follow after a comma.
        body.append(text.left(text.size() - 1));
        body.append(",\"data\":\"");
        body.append(posts.at(i).data->toBase64());
        body.append("\"}");
    }
    body.append("]}");
    return body;
}

QCoro::Task<> SocialApi::saveSpotlightPosts(QString name, QList<SpotlightPostBody> posts, std::optional<QString> clientId,
                                       std::optional<QString> coverPostId, std::optional<QString> spotlightId)
{
    // Built once, before the choice of route, and then moved into the request so that the photos
    // are not copied again.
    QByteArray body = spotlightBody(name, posts, clientId, coverPostId);
    if (spotlightId) {
        const QString path = idPath(kSpotlights, *spotlightId);
        co_await call("PATCH", path, RequestOptions().withJsonText(std::move(body)));
    } else {
        co_await call("POST", kSpotlights, RequestOptions().withJsonText(std::move(body)));
    }
}

QCoro::Task<> SocialApi::deleteSpotlight(QString spotlightId)
{
    const QString path = idPath(kSpotlights, spotlightId);
    co_await call("DELETE", path);
}

} // namespace nestova
