// Campus polls: the list with its filters and pages, one poll with the viewer's vote and whether
// the viewer may vote, creating (once per client id), votes, the owner's status changes and
// deletion, and per-campus subscriptions. Every vote pushes a live event to the signed-in users.

#include <QDateTime>
#include <QJsonArray>
#include <QUuid>
#include <memory>

#include "tools/sample_backend/sample_context.h"
#include "tools/sample_backend/sample_paging.h"

namespace nestova::sample {

namespace {

// Serves polls from an in-memory state that is seeded once and then changed in place by the route
// handlers. A request passes from its handler to a lookup by id, then through the visibility test,
// and where something is written also through body and rule checks before the state is touched.
// Polls are stored without tallies: votes sit in a separate table keyed by poll id, and counts and
// viewer-specific fields are worked out afresh for each reply. Whether a poll is open is likewise
// computed from its status and the clock. Routes must be installed after the context exists, since
// the handlers keep pointing into it.
constexpr int kActivityPage = 10;

// Hands back a pointer into the stored list, so an insert through it changes the poll itself.
// Don't keep the pointer across a prepend or a removal, which can move or destroy the element. An
// unknown id gives null, which callers test before use.
QJsonObject *findActivity(ActivityState &state, const QString &id)
{
    for (QJsonObject &poll : state.polls)
        if (poll.value(QStringLiteral("id")).toString() == id)
            return &poll;
    return nullptr;
}

// An unknown user yields an empty campus instead of a failure, so callers can compare the result
// directly.
QString viewerCampus(SampleContext &context, const QString &userId)
{
    SampleUser *user = context.user(userId);
    return user ? user->account.value(QStringLiteral("institutionId")).toString() : QString();
}

// The stored status alone does not decide this. Nothing rewrites the status when a deadline
// passes, so the seeded "canteen" poll, stored as "open" with an end two hours ago, counts as not
// open here. An unreadable end date also counts as not open, and so does an end exactly equal to
// the present moment.
bool activityIsOpen(const SampleContext &context, const QJsonObject &poll)
{
    const QDateTime ends = QDateTime::fromString(poll.value(QStringLiteral("endsAt")).toString(), Qt::ISODateWithMs);
    return poll.value(QStringLiteral("status")).toString() == QLatin1String("open") && ends.isValid()
        && ends.toMSecsSinceEpoch() > context.nowMs();
}

// Restricted polls are seen only by people of their campus, and by their owner.
bool activityVisible(SampleContext &context, const QJsonObject &poll, const QString &userId)
{
    if (!poll.value(QStringLiteral("restrictToCampus")).toBool() || poll.value(QStringLiteral("userId")).toString() == userId)
        return true;
    return poll.value(QStringLiteral("institutionId")).toString() == viewerCampus(context, userId);
}

// Differs from visibility in one way that matters: owners get no exception. Someone who restricts
// a poll to a campus other than their own can see it but cannot vote in it. A poll for "all" is
// votable by everyone, whatever its restriction flag says.
bool activityVotable(SampleContext &context, const QJsonObject &poll, const QString &userId)
{
    const QString campus = poll.value(QStringLiteral("institutionId")).toString();
    if (!poll.value(QStringLiteral("restrictToCampus")).toBool() || campus == QLatin1String("all"))
        return true;
    return campus == viewerCampus(context, userId);
}

// Takes the poll by value on purpose: the viewer-specific fields added here go into the copy, so
// one viewer's choice never ends up in the stored poll or in another viewer's reply.
QJsonObject shownActivity(SampleContext &context, const ActivityState &state, QJsonObject poll, const QString &userId)
{
    const QString id = poll.value(QStringLiteral("id")).toString();
    const QHash<QString, int> votes = state.votes.value(id);
    // Tallies votes by choice index. For the seeded "shuttle" poll the votes 2, 2, 1, 2 give index
    // 1 one vote and index 2 three, with a total of 4.
    QHash<int, int> counts;
    for (int choice : votes)
        counts[choice] += 1;
    QJsonArray choices;
    for (const QJsonValue &value : poll.value(QStringLiteral("choices")).toArray()) {
        QJsonObject choice = value.toObject();
        // An index nobody chose is absent from the tally, and value() then gives 0, so "7:30" in
        // the shuttle poll still shows a count.
        choice.insert(QStringLiteral("votes"), counts.value(choice.value(QStringLiteral("index")).toInt()));
        choices.append(choice);
    }
    poll.insert(QStringLiteral("choices"), choices);
    poll.insert(QStringLiteral("totalVotes"), int(votes.size()));
    // The key is present even without a vote, holding JSON null, so a client can tell "not voted"
    // from a real index.
    poll.insert(QStringLiteral("myChoice"), votes.contains(userId) ? QJsonValue(votes.value(userId)) : QJsonValue());
    // Reflects the campus rule only, not the deadline or status, which the client reads from their
    // own fields.
    poll.insert(QStringLiteral("canVote"), activityVotable(context, poll, userId));
    // Looked up at reply time instead of being stored with the poll, so the poll holds just the
    // owner's id.
    poll.insert(QStringLiteral("username"), context.publicUser(poll.value(QStringLiteral("userId")).toString()).value(QStringLiteral("username")));
    return poll;
}

// Appends to the list without looking for earlier seeds, so a second run would duplicate every
// sample poll.
void seedActivities(SampleContext &context, ActivityState &state)
{
    // Owners, voters and the subscriber all go through this one key-to-id step, so the same key in
    // several seeds means the same person.
    const auto user = [](const char *key) { return stableId(QStringLiteral("user/") + QLatin1String(key)); };
    const qint64 hour = 3600000LL;
    const qint64 now = context.nowMs();
    struct Seed {
        const char *key;
        const char *title;
        const char *description;
        const char *campus;
        bool restricted;
        const char *status;
        // Milliseconds relative to the moment of seeding; a negative value puts the deadline in
        // the past.
        qint64 endsIn;
        const char *owner;
        QStringList options;
        QList<QPair<const char *, int>> votes; // voter, choice index
    };
    // Between them the seeds cover the cases the filters and rules distinguish: running,
    // restricted to a campus, past the deadline while still marked open, closed early, cancelled
    // and completed. Keep that spread when editing them.
    const QList<Seed> seeds{
        {"library-hours", "Should the main library stay open until midnight during exams?",
         "The student council will take the result to the library committee next week.", "uz", false, "open", 5 * 24 * hour,
         "tendai", {QStringLiteral("Yes, every night"), QStringLiteral("Only on weekdays"), QStringLiteral("No, 10 pm is fine")},
         {{"rudo", 1}, {"farai", 1}, {"nyasha", 2}}},
        {"shuttle", "Which shuttle time works best for the early lectures?", "Pick the departure from the city stop.", "all",
         false, "open", 30 * hour, "rudo", {QStringLiteral("6:30"), QStringLiteral("7:00"), QStringLiteral("7:30")},
         {{"tendai", 2}, {"kudzai", 2}, {"farai", 1}, {"nyasha", 2}}},
        {"hackathon", "Theme for the spring hackathon", "Only students of this campus can vote on the theme.", "hit", true,
         "open", 3 * 24 * hour, "rudo", {QStringLiteral("Health"), QStringLiteral("Transport"), QStringLiteral("Farming")},
         {{"farai", 1}}},
        {"canteen", "Bring back the Friday braai at the canteen?", "The canteen asked what students think.", "uz", false,
         "open", -2 * hour, "kudzai", {QStringLiteral("Yes"), QStringLiteral("No")},
         {{"tendai", 1}, {"rudo", 1}, {"farai", 2}}},
        {"sports-day", "Best day for the inter-faculty sports day", "The sports union closed this vote early.", "uz", false,
         "closed", 4 * 24 * hour, "nyasha", {QStringLiteral("Saturday"), QStringLiteral("Sunday")},
         {{"tendai", 1}, {"rudo", 1}, {"kudzai", 1}, {"farai", 2}, {"nyasha", 1}, {"kudzai-2", 2}, {"crowd", 1}, {"x", 1}}},
        {"music-night", "Music night line-up", "Cancelled: the hall is being repainted.", "all", false, "cancelled",
         2 * 24 * hour, "tendai", {QStringLiteral("Jazz"), QStringLiteral("Afro pop"), QStringLiteral("Gospel")}, {}},
        {"study-rooms", "Were the new study rooms worth it?", "The final results of last term's vote.", "hit", false,
         "completed", -10 * 24 * hour, "farai", {QStringLiteral("Yes"), QStringLiteral("Somewhat"), QStringLiteral("No")},
         {{"rudo", 1}, {"nyasha", 3}}},
    };
    // Creation times step back an hour per seed, from 12 hours ago for the first to 18 for the
    // seventh. The list is therefore newest first, the order createActivity keeps up by
    // prepending.
    qint64 created = now - 12 * hour;
    for (const Seed &seed : seeds) {
        const QString id = stableId(QStringLiteral("activity/") + QLatin1String(seed.key));
        QJsonArray choices;
        // Indexes start at 1, so that a position is never mistaken for an index.
        for (int k = 0; k < seed.options.size(); ++k)
            choices.append(QJsonObject{{QStringLiteral("index"), k + 1}, {QStringLiteral("label"), seed.options.at(k)}});
        // The vote numbers in the seeds refer to the indexes built just above, so reordering a
        // seed's options changes what its votes mean.
        state.polls.append(QJsonObject{{QStringLiteral("id"), id},
                                       {QStringLiteral("kind"), QStringLiteral("poll")},
                                       {QStringLiteral("title"), QString::fromUtf8(seed.title)},
                                       {QStringLiteral("description"), QString::fromUtf8(seed.description)},
                                       {QStringLiteral("status"), QLatin1String(seed.status)},
                                       {QStringLiteral("endsAt"), context.isoAt(now + seed.endsIn)},
                                       {QStringLiteral("institutionId"), QLatin1String(seed.campus)},
                                       {QStringLiteral("restrictToCampus"), seed.restricted},
                                       {QStringLiteral("choices"), choices},
                                       {QStringLiteral("userId"), user(seed.owner)},
                                       {QStringLiteral("createdAt"), context.isoAt(created)}});
        created -= hour;
        for (const auto &[voter, choice] : seed.votes)
            state.votes[id].insert(user(voter), choice);
    }
    state.subscriptions[user("tendai")].insert(QStringLiteral("uz"));
}

FakeReply activityPage(SampleContext &context, ActivityState &state, const RecordedRequest &request, const QString &userId)
{
    // The kind must be given exactly; leaving it out is refused too. The check object starts from
    // an empty body because it serves here just to build the usual field error reply.
    if (request.queryValue(QStringLiteral("kind")) != QLatin1String("poll")) {
        FieldCheck check{QJsonObject{}};
        check.malformed(QStringLiteral("kind"), QStringLiteral("Invalid option: expected \"poll\""));
        return check.failure();
    }
    const QString status = request.queryValue(QStringLiteral("status"));
    if (status != QLatin1String("all") && status != QLatin1String("open") && status != QLatin1String("closed")) {
        FieldCheck check{QJsonObject{}};
        check.malformed(QStringLiteral("status"), QStringLiteral("Invalid option: expected one of \"all\"|\"open\"|\"closed\""));
        return check.failure();
    }
    const QString search = request.queryValue(QStringLiteral("search")).trimmed();
    // Only the exact text "true" switches this on; other values leave the list unfiltered by
    // owner.
    const bool mine = request.queryValue(QStringLiteral("mine")) == QLatin1String("true");
    const QString campus = request.queryValue(QStringLiteral("institutionId"));
    // Text that is not a number becomes 0, and pageNumber is handed that value as it is.
    const int pageAsked = request.queryValue(QStringLiteral("page")).toInt();
    QList<QJsonObject> matching;
    for (const QJsonObject &poll : std::as_const(state.polls)) {
        // Filtering comes before paging, so hidden polls neither leave gaps in a page nor affect
        // hasMore.
        if (!activityVisible(context, poll, userId))
            continue;
        if (mine && poll.value(QStringLiteral("userId")).toString() != userId)
            continue;
        const QString pollCampus = poll.value(QStringLiteral("institutionId")).toString();
        // An empty campus means no campus filter. Polls meant for "all" pass whichever campus is
        // asked for.
        if (!campus.isEmpty() && pollCampus != campus && pollCampus != QLatin1String("all"))
            continue;
        const bool open = activityIsOpen(context, poll);
        // Here "closed" means anything not open: closed early, cancelled, completed or simply past
        // its deadline. Asking for "all" skips both tests.
        if ((status == QLatin1String("open") && !open) || (status == QLatin1String("closed") && open))
            continue;
        if (!search.isEmpty() && !poll.value(QStringLiteral("title")).toString().contains(search, Qt::CaseInsensitive)
            && !poll.value(QStringLiteral("description")).toString().contains(search, Qt::CaseInsensitive))
            continue;
        matching << poll;
    }
    QJsonArray items;
    // The span is a half-open range into the matches, and votes are tallied just for the polls
    // inside it. Order is that of storage; nothing is sorted.
    const PageSpan span = pageNumber(matching.size(), pageAsked, kActivityPage);
    for (qsizetype k = span.begin; k < span.end; ++k)
        items.append(shownActivity(context, state, matching.at(k), userId));
    return ok(QJsonObject{{QStringLiteral("items"), items}, {QStringLiteral("hasMore"), span.hasMore}});
}

// Collects the field errors first and reports them together, but answers a repeated client id
// before reporting any. The state is written only after both of those exits.
FakeReply createActivity(SampleContext &context, ActivityState &state, const RecordedRequest &request, const QString &userId)
{
    const std::optional<QJsonObject> body = objectBody(request);
    if (!body)
        return badBody();
    FieldCheck check(*body);
    const auto clientId = check.text(QStringLiteral("clientId"), 1, 80);
    if (body->value(QStringLiteral("kind")).toString() != QLatin1String("poll"))
        check.malformed(QStringLiteral("kind"), QStringLiteral("Invalid option: expected \"poll\""));
    const auto title = check.text(QStringLiteral("title"), 3, 120);
    const auto description = check.text(QStringLiteral("description"), 5, 2000);
    const auto campus = check.text(QStringLiteral("institutionId"), 1, 80);
    // "all" is not an entry to look up in the campus list, so it is let through by name.
    if (campus && *campus != QLatin1String("all") && !context.institutionIds.contains(*campus))
        check.refuse(QStringLiteral("institutionId"), QStringLiteral("Choose a campus from the list."));
    const auto restricted = check.boolean(QStringLiteral("restrictToCampus"), false);
    const auto endsAt = check.text(QStringLiteral("endsAt"), 1, 40);
    // Stays invalid when the field is missing. The tests below therefore ask for endsAt first, so
    // a missing deadline isn't reported a second time as a malformed one.
    const QDateTime ends = endsAt ? QDateTime::fromString(*endsAt, Qt::ISODateWithMs) : QDateTime();
    if (endsAt && !ends.isValid())
        check.malformed(QStringLiteral("endsAt"), QStringLiteral("Invalid datetime"));
    else if (endsAt && (ends.toMSecsSinceEpoch() <= context.nowMs() || ends.toMSecsSinceEpoch() > context.nowMs() + 90LL * 86400000LL))
        check.refuse(QStringLiteral("endsAt"), QStringLiteral("Choose a deadline within the next 90 days."));
    const auto options = check.textList(QStringLiteral("options"));
    if (options) {
        // Compares options trimmed and in lower case: "Yes" and " yes " collapse to one entry, so
        // the set has 1 element against 2 options and the poll is refused. A blank option shows up
        // as an empty entry and is refused as well.
        QSet<QString> seen;
        for (const QString &option : *options)
            seen.insert(option.trimmed().toLower());
        if (options->size() < 2 || options->size() > 8)
            check.refuse(QStringLiteral("options"), QStringLiteral("Add 2 to 8 options."));
        else if (seen.size() != options->size() || seen.contains(QString()))
            check.refuse(QStringLiteral("options"), QStringLiteral("Poll options must be different."));
    }
    // Must come before the error return. A client that resends after losing the reply gets the
    // first poll's id even if the deadline in the body has passed by then, and no second poll is
    // made. The user id is part of the key, so two users may pick the same client id.
    if (clientId && state.createdByClient.contains(userId + *clientId))
        return ok(QJsonObject{{QStringLiteral("id"), state.createdByClient.value(userId + *clientId)}}, 201);
    // The optional values are dereferenced freely below, which relies on this return for missing
    // or unusable fields.
    if (!check.ok())
        return check.failure();
    const QString id = newId();
    QJsonArray choices;
    // Numbers from 1 like the seeds, since votes are stored and counted by this index.
    for (int k = 0; k < options->size(); ++k)
        choices.append(QJsonObject{{QStringLiteral("index"), k + 1}, {QStringLiteral("label"), options->at(k).trimmed()}});
    // Prepending puts the new poll at the top of the first page. The campus restriction is dropped
    // when the campus is "all", as there is no single campus to restrict to.
    state.polls.prepend(QJsonObject{{QStringLiteral("id"), id},
                                    {QStringLiteral("kind"), QStringLiteral("poll")},
                                    {QStringLiteral("title"), title->trimmed()},
                                    {QStringLiteral("description"), description->trimmed()},
                                    {QStringLiteral("status"), QStringLiteral("open")},
                                    {QStringLiteral("endsAt"), context.isoAt(ends.toMSecsSinceEpoch())},
                                    {QStringLiteral("institutionId"), *campus},
                                    {QStringLiteral("restrictToCampus"), *campus != QLatin1String("all") && restricted.value_or(false)},
                                    {QStringLiteral("choices"), choices},
                                    {QStringLiteral("userId"), userId},
                                    {QStringLiteral("createdAt"), context.isoNow()}});
    // Recorded only once the poll is stored, so a refused attempt can be corrected and sent again
    // under the same client id.
    state.createdByClient.insert(userId + *clientId, id);
    qInfo("poll created: %s (%s)", qPrintable(title->trimmed()), qPrintable(*campus));
    return ok(QJsonObject{{QStringLiteral("id"), id}}, 201);
}

} // namespace

// The handlers hold the context by reference and the state by plain pointer, so the context must
// outlive them and stay at the same address. Call this once per context, because it also seeds.
void installActivityRoutes(SampleContext &context)
{
    ActivityState *state = &context.state.activities;
    seedActivities(context, *state);

    context.on("GET", QStringLiteral("/campus-activities"), [&context, state](const RecordedRequest &request, const QString &userId) {
        return activityPage(context, *state, request, userId);
    });

    context.on("GET", QStringLiteral("/campus-activities/*"), [&context, state](const RecordedRequest &request, const QString &userId) {
        // segment counts from the end of the path: 0 is the id here, while the routes ending in
        // "/vote" and "/status" need 1.
        const QString id = segment(request, 0);
        // The wildcard also matches the word "subscriptions", so it is handled before the poll
        // lookup, which would otherwise answer that no such poll exists.
        if (id == QLatin1String("subscriptions")) {
            QJsonArray items;
            for (const QString &campus : state->subscriptions.value(userId))
                items.append(QJsonObject{{QStringLiteral("institutionId"), campus}, {QStringLiteral("kind"), QStringLiteral("poll")}});
            return ok(QJsonObject{{QStringLiteral("items"), items}});
        }
        QJsonObject *poll = findActivity(*state, id);
        // A poll the viewer may not see gets the same answer as a missing one, so the reply
        // doesn't reveal that it exists.
        if (!poll || !activityVisible(context, *poll, userId))
            return notFound(QStringLiteral("Poll"));
        return ok(QJsonObject{{QStringLiteral("activity"), shownActivity(context, *state, *poll, userId)}});
    });

    context.on("POST", QStringLiteral("/campus-activities"), [&context, state](const RecordedRequest &request, const QString &userId) {
        return createActivity(context, *state, request, userId);
    });

    // The order of checks decides which error is sent: a choice that doesn't exist is reported
    // before a closed poll, and a closed poll before the campus rule.
    context.on("PUT", QStringLiteral("/campus-activities/*/vote"), [&context, state](const RecordedRequest &request, const QString &userId) {
        QJsonObject *poll = findActivity(*state, segment(request, 1));
        if (!poll || !activityVisible(context, *poll, userId))
            return notFound(QStringLiteral("Poll"));
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        // A coarse range only; the loop below compares with the poll's real indexes. Choice 4 on a
        // poll with three options passes here, matches none of 1, 2 and 3, and is refused.
        const auto choice = check.wholeNumber(QStringLiteral("choice"), 1, 1000);
        if (!check.ok())
            return check.failure();
        bool known = false;
        for (const QJsonValue &value : poll->value(QStringLiteral("choices")).toArray())
            known = known || value.toObject().value(QStringLiteral("index")).toInt() == *choice;
        if (!known) {
            check.refuse(QStringLiteral("choice"), QStringLiteral("Choose one of the poll's options."));
            return check.failure();
        }
        if (!activityIsOpen(context, *poll))
            return conflict(QStringLiteral("Voting has closed for this poll."));
        if (!activityVotable(context, *poll, userId))
            return forbidden(QStringLiteral("Only users at this campus can vote."));
        const QString id = poll->value(QStringLiteral("id")).toString();
        // Keyed by user, so voting again replaces the earlier choice. If farai moves from 1 to 2
        // in the seeded "library-hours" poll, its counts go from 2 and 1 to 1 and 2, and the total
        // stays 3.
        state->votes[id].insert(userId, int(*choice));
        qInfo("poll vote %lld: %s", qlonglong(*choice), qPrintable(poll->value(QStringLiteral("title")).toString()));
        // Carries no counts or choices, because the full poll differs per viewer; a client has to
        // fetch it again to see the change.
        const QJsonObject data{{QStringLiteral("activityId"), id}, {QStringLiteral("kind"), QStringLiteral("poll")}};
        const QList<QString> live = context.liveUsers.values();
        // The set removes repeats, so a user who appears several times among the live entries is
        // pushed to once per vote.
        for (const QString &user : QSet<QString>(live.cbegin(), live.cend()))
            context.push(user, QStringLiteral("campus_activity.updated"), data);
        return ok(QJsonObject{{QStringLiteral("ok"), true}});
    });

    context.on("PATCH", QStringLiteral("/campus-activities/*/status"), [&context, state](const RecordedRequest &request, const QString &userId) {
        QJsonObject *poll = findActivity(*state, segment(request, 1));
        if (!poll || !activityVisible(context, *poll, userId))
            return notFound(QStringLiteral("Poll"));
        if (poll->value(QStringLiteral("userId")).toString() != userId)
            return forbidden(QStringLiteral("Only the poll's creator can change it."));
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        const QString status = body->value(QStringLiteral("status")).toString();
        // "open" and "completed" cannot be requested, so an owner can't reopen a poll through this
        // route.
        if (status != QLatin1String("closed") && status != QLatin1String("cancelled")) {
            FieldCheck check(*body);
            check.malformed(QStringLiteral("status"), QStringLiteral("Invalid option: expected one of \"closed\"|\"cancelled\""));
            return check.failure();
        }
        const QString current = poll->value(QStringLiteral("status")).toString();
        // Allowed moves are open to closed, open to cancelled and closed to cancelled; cancelled
        // and completed are final. The stored status is tested, not the clock, so a poll past its
        // deadline but still marked "open" can be closed.
        if (current == QLatin1String("cancelled") || current == QLatin1String("completed")
            || (status == QLatin1String("closed") && current != QLatin1String("open")))
            return conflict(QStringLiteral("This poll can no longer be changed."));
        // Writes through the pointer into the stored list, so no separate save is needed.
        poll->insert(QStringLiteral("status"), status);
        qInfo("poll %s: %s", qPrintable(status), qPrintable(poll->value(QStringLiteral("title")).toString()));
        return ok(QJsonObject{{QStringLiteral("ok"), true}});
    });

    context.on("DELETE", QStringLiteral("/campus-activities/*"), [&context, state](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 0);
        QJsonObject *poll = findActivity(*state, id);
        if (!poll || !activityVisible(context, *poll, userId))
            return notFound(QStringLiteral("Poll"));
        if (poll->value(QStringLiteral("userId")).toString() != userId)
            return forbidden(QStringLiteral("Only the poll's creator can delete it."));
        // Matches on the id taken from the request, because the poll pointer must not be used once
        // removal starts shifting the list.
        state->polls.removeIf([&id](const QJsonObject &item) { return item.value(QStringLiteral("id")).toString() == id; });
        // Votes live outside the poll object and would otherwise stay behind under an id that no
        // longer has a poll.
        state->votes.remove(id);
        qInfo("poll deleted: %s", qPrintable(id));
        return ok(QJsonObject{{QStringLiteral("ok"), true}});
    });

    context.on("PUT", QStringLiteral("/campus-activities/subscriptions"), [&context, state](const RecordedRequest &request, const QString &userId) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        const auto campus = check.text(QStringLiteral("institutionId"), 1, 80);
        // Unlike creating a poll, "all" gets no exception here: a subscription has to name a
        // campus from the list.
        if (campus && !context.institutionIds.contains(*campus))
            check.refuse(QStringLiteral("institutionId"), QStringLiteral("Choose a campus from the list."));
        if (body->value(QStringLiteral("kind")).toString() != QLatin1String("poll"))
            check.malformed(QStringLiteral("kind"), QStringLiteral("Invalid option: expected \"poll\""));
        const auto enabled = check.boolean(QStringLiteral("enabled"));
        if (!check.ok())
            return check.failure();
        // Each user has a set of campuses, so repeating the same request changes nothing further.
        // Vote events don't consult these sets; they go to the live users regardless.
        if (*enabled)
            state->subscriptions[userId].insert(*campus);
        else
            state->subscriptions[userId].remove(*campus);
        qInfo("poll subscription %s %s", qPrintable(*campus), *enabled ? "on" : "off");
        return ok(QJsonObject{{QStringLiteral("ok"), true}});
    });
}

} // namespace nestova::sample
