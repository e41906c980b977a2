// Notices of every kind the Activity page routes, each naming a record that exists: a like on a
// spotlight, a moment and a post of the sample student, a comment on a post and on a moment, a
// market alert, a campus poll, a channel update, an event and a booking reminder; the sample
// seller gets an availability reminder for the marketplace.

#include "tools/sample_backend/sample_context.h"

namespace nestova::sample {

namespace {

// Uses the same "user/" prefix and seed keys as seedSampleData, so the result equals the id of the
// seeded account. A misspelled key still yields an id, but one that belongs to no account.
QString routeNoticeUser(const char *key)
{
    return stableId(QStringLiteral("user/") + QLatin1String(key));
}

} // namespace

// Looks up Tendai's spotlight, post and moment in the state, then writes comments and notices that
// point at them. The records must be seeded first: where one is not found its id stays empty, and
// its notices are left out. Meant for one run per state, since a second run would add the same
// comments and notices again and raise the post's comment count once more.
void installRouteNotices(SampleContext &context)
{
    SampleState &state = context.state;
    const QString tendai = routeNoticeUser("tendai");
    const QString tatenda = routeNoticeUser("tatenda");

    QString spotlightId, postId, momentId;
    // The isEmpty test keeps the first match in list order for spotlights and posts. In the order
    // seedSampleData appends posts, Tendai's first one is library-sunset.
    for (const QJsonObject &spotlight : state.spotlights)
        if (spotlightId.isEmpty() && spotlight.value(QStringLiteral("userId")).toString() == tendai)
            spotlightId = spotlight.value(QStringLiteral("id")).toString();
    for (const QJsonObject &post : state.posts)
        if (postId.isEmpty() && post.value(QStringLiteral("userId")).toString() == tendai)
            postId = post.value(QStringLiteral("id")).toString();
    // There is no isEmpty test here, so the last matching moment wins. A moment's id is a JSON
    // number, on which toString() would give an empty string; going through qint64 writes it as
    // plain digits, without an exponent.
    for (const QJsonObject &moment : state.moments)
        if (moment.value(QStringLiteral("user_id")).toString() == tendai)
            momentId = QString::number(qint64(moment.value(QStringLiteral("id")).toDouble()));

    // Newest first: each notice goes in front of the older ones.
    int minutesAgo = 9;
    // Captures minutesAgo by reference and lowers it after each notice, so call order sets both
    // age and position. With all the records present, Tendai's ten notices run from 9 minutes ago
    // down to 0, newer than the 10 minutes of his newest notice in seedSampleData.
    const auto notice = [&](const QString &userId, const char *type, const QString &title, const QString &body,
                            const QJsonObject &data) {
        QJsonObject notification{{QStringLiteral("type"), QLatin1String(type)},
                                 {QStringLiteral("title"), title},
                                 {QStringLiteral("body"), body},
                                 {QStringLiteral("data"), data}};
        // The id depends on user and title alone, so two notices for one user need different
        // titles.
        notification.insert(QStringLiteral("id"), stableId(QStringLiteral("notification/route/") + userId + title));
        notification.insert(QStringLiteral("read"), false);
        notification.insert(QStringLiteral("readAt"), QJsonValue::Null);
        notification.insert(QStringLiteral("createdAt"), context.isoAt(context.nowMs() - qint64(minutesAgo) * 60 * 1000));
        state.notifications[userId].prepend(notification);
        --minutesAgo;
    };
    const auto social = [](const char *type, const char *resource, const QString &targetId) {
        return QJsonObject{{QStringLiteral("type"), QLatin1String(type)},
                           {QStringLiteral("resource"), QLatin1String(resource)},
                           {QStringLiteral("targetId"), targetId}};
    };

    // Ids such as this order's are worked out from a name and not looked up, so a renamed record
    // needs the same new name here.
    notice(tendai, "booking_reminder", QStringLiteral("Booking on Saturday"), QStringLiteral("Box braids with Tariro at 09:00"),
           QJsonObject{{QStringLiteral("orderId"), stableId(QStringLiteral("order/tendai-braids"))}});
    notice(tendai, "event_reminder", QStringLiteral("Open mic night is coming up"), QStringLiteral("Student union hall"),
           QJsonObject{{QStringLiteral("eventId"), stableId(QStringLiteral("event/open-mic"))}});
    notice(tendai, "channel_update", QStringLiteral("Campus News posted an update"), QStringLiteral("See what's new this week."),
           QJsonObject{{QStringLiteral("channelId"), stableId(QStringLiteral("channel/campus-news"))}});
    notice(tendai, "campus_activity", QStringLiteral("New poll on library hours"),
           QStringLiteral("Should the main library stay open until midnight during exams?"),
           QJsonObject{{QStringLiteral("kind"), QStringLiteral("poll")},
                       {QStringLiteral("activityId"), stableId(QStringLiteral("activity/library-hours"))}});
    notice(tendai, "market_alert", QStringLiteral("A charger matches your alert"), QStringLiteral("Fast USB-C charger, 25 W"),
           QJsonObject{{QStringLiteral("listingId"), stableId(QStringLiteral("market/usb-c-charger"))}});
    // A comment notice names a comment that is there to read: the author's words are the notice's
    // body, under the item it names.
    const auto comment = [&](const char *author, const char *kind, const QString &targetId, const QString &body) {
        // Comments are filed under kind and target id, as in "posts/<id>"; operator[] starts an
        // empty list for a target without comments.
        QList<QJsonObject> &all = state.comments[QLatin1String(kind) + QLatin1Char('/') + targetId];
        all.append(QJsonObject{{QStringLiteral("id"), stableId(QStringLiteral("comment/route/") + targetId + body)},
                               {QStringLiteral("userId"), routeNoticeUser(author)},
                               {QStringLiteral("body"), body},
                               {QStringLiteral("parentId"), QJsonValue::Null},
                               {QStringLiteral("replyToId"), QJsonValue::Null},
                               {QStringLiteral("imageUrl"), QJsonValue::Null},
                               {QStringLiteral("createdAt"), context.isoAt(context.nowMs() - qint64(minutesAgo) * 60 * 1000)}});
        // Only posts have their stored commentCount raised here. The loop takes posts by reference
        // to change them in place, and a missing count reads as 0 and becomes 1.
        if (QLatin1String(kind) != QLatin1String("posts"))
            return;
        for (QJsonObject &post : state.posts)
            if (post.value(QStringLiteral("id")).toString() == targetId)
                post.insert(QStringLiteral("commentCount"), post.value(QStringLiteral("commentCount")).toInt() + 1);
    };
    if (!postId.isEmpty()) {
        // Runs before its notice because notice() lowers minutesAgo: this way the comment and the
        // notice about it carry the same age, 4 minutes.
        comment("rudo", "posts", postId, QStringLiteral("Love this view!"));
        notice(tendai, "social_comment", QStringLiteral("Rudo Chikore commented on your post"), QStringLiteral("Love this view!"),
               social("social_comment", "posts", postId));
    }
    if (!momentId.isEmpty()) {
        comment("farai", "moments", momentId, QStringLiteral("Where is this?"));
        notice(tendai, "social_comment", QStringLiteral("Farai Ndlovu replied to your Moment"), QStringLiteral("Where is this?"),
               social("social_comment", "moments", momentId));
        notice(tendai, "social_like", QStringLiteral("Nyasha liked your Moment"), QString(),
               social("social_like", "moments", momentId));
    }
    if (!spotlightId.isEmpty())
        notice(tendai, "social_like", QStringLiteral("Rudo Chikore liked your Spotlight"), QString(),
               social("social_like", "spotlights", spotlightId));
    if (!postId.isEmpty())
        notice(tendai, "social_like", QStringLiteral("Kudzai liked your post"), QString(), social("social_like", "posts", postId));

    // The countdown above has run past Tendai's notices, so the seller's reminder sets an age of
    // its own.
    minutesAgo = 30;
    notice(tatenda, "availability_reminder", QStringLiteral("Confirm your items are in stock"),
           QStringLiteral("Buyers see items confirmed this week first."),
           QJsonObject{{QStringLiteral("listingType"), QStringLiteral("market")}});
}

} // namespace nestova::sample
