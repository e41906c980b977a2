// Campus channels and their question boxes: the followed-channel directory, a channel's details
// (one private channel lives as a group conversation), its timeline of updates of every kind in
// cursor pages with the read marker, follows, posts (admins only), files, deletions of updates
// and channels (logged for the deletion feed), prompt updates and published answers, the admins' inbox of answers by prompt, mode and status (with cursors and
// counts), new prompts (which seeded members answer a moment later), answers, the accepting
// switch and reviews. Admins' notices about answers carry their id on the answer as "noticeId";
// every change sends "channel.updated" to the channel's people.

#include <QFileInfo>
#include <QJsonArray>
#include <limits>
#include <QTimer>

#include "tools/sample_backend/sample_context.h"
#include "tools/sample_backend/sample_paging.h"

namespace nestova::sample {

namespace {

// Serves channels, their timelines and their SpillBox prompts out of one shared SpillBoxState. The
// install function first seeds channels, notices, prompts and answers, then registers the routes;
// all but the directory and channel creation go through onChannel, which finds the channel and
// checks the caller's rights before the handler runs. Handlers change the records in place, while
// the JSON is built per viewer, with counts and reactions worked out at read time. announce tells
// a channel's people of a change, and followGroup carries new membership to a private channel's
// group. Timelines are read by list position, so updates must be appended in time order.
constexpr int kSpillPromptPage = 10;
constexpr int kSpillPage = 10;
// Waited before the seeded members answer a new prompt. That leaves time to close the prompt or
// delete its channel first, so the deferred step looks both up again.
constexpr int kSeededAnswerDelayMs = 1500;
constexpr int kUpdatePage = 20;
constexpr int kFreshUpdateDelayMs = 4000;
// With NESTOVA_SAMPLE_FRESH_UPDATE_FILE set, the fresh update waits for that file instead (a walk
// creates it once it has seen the timeline settle), looked for this often.
constexpr int kFreshUpdateFilePollMs = 50;
constexpr int kMemberPage = 20;
// 5 x 1024 x 1024 bytes, compared with the picture after base64 decoding. The encoded text is
// about a third longer, so measuring the text instead would refuse pictures that fit.
constexpr qsizetype kSamplePictureBytes = 5'242'880;
// Categories a channel may be given, compared with exact spelling and case. A channel with no
// category is not an error: it is shown and filtered as "General".
const QStringList kSampleChannelCategories{QStringLiteral("General"),  QStringLiteral("Campus life"),   QStringLiteral("Education"),
                                           QStringLiteral("News"),     QStringLiteral("Sports"),        QStringLiteral("Entertainment"),
                                           QStringLiteral("Business"), QStringLiteral("Technology"),    QStringLiteral("Lifestyle")};

// Returns a pointer into box.channels, or null when no channel has the id. Adding or removing a
// channel can move the list's elements, so the pointer is good for the current request at most;
// work that runs later keeps the id and searches again.
SpillChannel *findChannel(SpillBoxState &box, const QString &id)
{
    for (SpillChannel &channel : box.channels)
        if (channel.id == id)
            return &channel;
    return nullptr;
}

// Both ids have to match, so a prompt cannot be reached through the path of another channel: the
// right prompt id under the wrong channel yields null and the routes answer 404. The pointer may
// go stale once a prompt is appended.
SpillPromptRecord *findPrompt(SpillBoxState &box, const QString &channelId, const QString &id)
{
    for (SpillPromptRecord &prompt : box.prompts)
        if (prompt.id == id && prompt.channelId == channelId)
            return &prompt;
    return nullptr;
}

// The owner counts as an admin even if adminIds does not name them. Use this instead of looking in
// adminIds when deciding what someone may do.
bool administers(const SpillChannel &channel, const QString &userId)
{
    return channel.ownerId == userId || channel.adminIds.contains(userId);
}

// A private channel is read as its group conversation; only its people see it at all.
bool channelVisible(const SpillChannel &channel, const QString &userId)
{
    // An empty conversationId marks a public channel, which everyone may see. A private one needs
    // membership, an admin role or ownership; admins are tested apart because they need not be in
    // memberIds, as with Kudzai in the seeded Residence Council.
    return channel.conversationId.isEmpty() || channel.memberIds.contains(userId) || administers(channel, userId);
}

// Updates after the newest one the user has read.
int channelUnreadIn(const SpillChannel &channel, const QString &userId)
{
    // The marker is the id of an update, not a count or a time. Someone who has read nothing has
    // no marker, so no update matches and the walk below runs to the oldest one.
    const QString read = channel.readUpTo.value(userId);
    int unread = 0;
    for (qsizetype k = channel.updates.size() - 1; k >= 0; --k) {
        if (channel.updates[k].value(QStringLiteral("id")).toString() == read)
            break;
        // Adds 1 for an update by someone else and 0 for the reader's own. With updates a, b, c,
        // d, the marker on b and d written by the reader, the walk counts d as 0 and c as 1, then
        // stops at b: one unread.
        unread += channel.updates[k].value(QStringLiteral("senderId")).toString() != userId;
    }
    return unread;
}

const SpillChannel *findChannel(const SpillBoxState &box, const QString &id)
{
    for (const SpillChannel &channel : box.channels)
        if (channel.id == id)
            return &channel;
    return nullptr;
}

// Where the page after the `cursor` row of `rows` (records with an `id`) starts: the first row
// without a cursor, past the end when no row has that id.
template<class Row>
qsizetype afterCursor(const QList<const Row *> &rows, const QString &cursor)
{
    if (cursor.isEmpty())
        return 0;
    const std::optional<qsizetype> row = cursorRow(rows, cursor, [](const Row *r) { return r->id; });
    // The cursor is the id of the last row already sent, so the next page starts one row further.
    // An id that is not found, for example of a channel deleted between two pages, gives the end
    // of the list and thus an empty page, where starting over would repeat rows.
    return row ? *row + 1 : rows.size();
}

// What a channel route checks first, in this order: the channel named in the path (404 when
// there is none, or when the user may not see it), the user's right to act on it (403), and the
// request's JSON object body (400).
struct ChannelRule {
    int segment = 0;            // the channel id's place in the path, counted back from the last segment
    bool readersOnly = false;   // 404 also for a private channel the user is not in
    // Admins includes the owner, as administers() does; Owner leaves the other admins out.
    enum class Right { Anyone, Admins, Owner } right = Right::Anyone;
    QString refusal{};          // the 403 text for anyone without the right
    bool body = false;          // the route reads a JSON object body
    QString missing = QStringLiteral("This channel");
};

// A channel route's own work, once its channel passed the checks; `body` is null unless the rule reads one.
using ChannelHandler =
    std::function<FakeReply(const RecordedRequest &request, const QString &userId, SpillChannel *channel, const QJsonObject *body)>;

// The checks of `rule` on `request`; the failure reply, or none when the route may go on.
std::optional<FakeReply> checkChannelCall(SpillBoxState &box, const RecordedRequest &request, const QString &userId,
                                          const ChannelRule &rule, SpillChannel *&channel, std::optional<QJsonObject> &body)
{
    // channel and body are handed back to the caller through the reference parameters. The pointer
    // is set before the checks, so it may be non-null even when a failure is returned; rely on it
    // only after an empty result.
    channel = findChannel(box, segment(request, rule.segment));
    if (!channel || (rule.readersOnly && !channelVisible(*channel, userId)))
        return notFound(rule.missing);
    const bool allowed = rule.right == ChannelRule::Right::Anyone
                         || (rule.right == ChannelRule::Right::Admins && administers(*channel, userId))
                         || (rule.right == ChannelRule::Right::Owner && channel->ownerId == userId);
    if (!allowed)
        return forbidden(rule.refusal);
    if (rule.body) {
        // The body is parsed last, so someone without the right gets 403 even when the JSON is
        // broken as well, and a wrong channel id gets 404.
        body = objectBody(request);
        if (!body)
            return badBody();
    }
    return std::nullopt;
}

// Wraps a handler so that it runs only after checkChannelCall has passed, which is why handlers
// use channel without a null test. The default value of where is evaluated at the call, so
// context.on receives the place where the route is written and not this helper.
void onChannel(SampleContext &context, const QByteArray &method, const QString &path, ChannelRule rule, ChannelHandler handler,
               const std::source_location &where = std::source_location::current())
{
    // Plain pointer to the state inside context. The stored routes use it on each request, so
    // context has to outlive them.
    SpillBoxState *box = &context.state.channels;
    context.on(
        method, path,
        [box, rule = std::move(rule), handler = std::move(handler)](const RecordedRequest &request, const QString &userId) {
            // channel points into the channel list and body lives on this call's stack, so a
            // handler must not keep either for work that runs later; it copies the ids it needs.
            SpillChannel *channel = nullptr;
            std::optional<QJsonObject> body;
            if (std::optional<FakeReply> refused = checkChannelCall(*box, request, userId, rule, channel, body))
                return *refused;
            return handler(request, userId, channel, body ? &*body : nullptr);
        },
        where);
}

// The channel as one viewer sees it: isAdmin, following and pendingSpillCount depend on who asks.
// An admin counts as following without being in memberIds, whereas followerCount is the plain size
// of memberIds, so a channel can be followed by its admin and still report 0 followers.
QJsonObject channelRecord(const SpillBoxState &box, const SpillChannel &channel, const QString &viewer)
{
    // A spill knows its prompt and not its channel, so the prompt links the two. In the seeded
    // Campus News two answers to the first prompt and one to the second are pending, which gives 3
    // for the owner; a viewer who is no admin is sent 0.
    int pending = 0;
    for (const SpillRecord &spill : box.spills)
        for (const SpillPromptRecord &prompt : box.prompts)
            if (prompt.id == spill.promptId && prompt.channelId == channel.id && spill.status == QLatin1String("pending"))
                ++pending;
    return QJsonObject{{QStringLiteral("id"), channel.id},
                       {QStringLiteral("name"), channel.name},
                       {QStringLiteral("ownerId"), channel.ownerId},
                       {QStringLiteral("description"), channel.description},
                       {QStringLiteral("pictureUrl"), channel.pictureUrl.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(channel.pictureUrl)},
                       {QStringLiteral("category"), channel.category.isEmpty() ? QStringLiteral("General") : channel.category},
                       {QStringLiteral("isAdmin"), channel.adminIds.contains(viewer)},
                       {QStringLiteral("isPrivate"), !channel.conversationId.isEmpty()},
                       {QStringLiteral("conversationId"), channel.conversationId.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                                                            : QJsonValue(channel.conversationId)},
                       {QStringLiteral("following"), channel.memberIds.contains(viewer) || administers(channel, viewer)},
                       {QStringLiteral("followerCount"), channel.memberIds.size()},
                       {QStringLiteral("pendingSpillCount"), administers(channel, viewer) ? pending : 0}};
}

// Counted by a scan each time instead of being stored, so adding or reviewing an answer needs no
// counter to be kept in step.
int countOf(const SpillBoxState &box, const QString &promptId, const QString &status)
{
    int count = 0;
    for (const SpillRecord &spill : box.spills)
        if (spill.promptId == promptId && spill.status == status)
            ++count;
    return count;
}

// Shows the pending count openly, so send it from admin routes; the timeline uses promptUpdate,
// which hides that count from others. The seeded coffee question gives 1 pending, 1 published and
// 1 dismissed.
QJsonObject promptRecord(const SpillBoxState &box, const SpillPromptRecord &prompt)
{
    return QJsonObject{{QStringLiteral("id"), prompt.id},
                       {QStringLiteral("question"), prompt.question},
                       {QStringLiteral("mode"), prompt.mode},
                       {QStringLiteral("accepting"), prompt.accepting},
                       {QStringLiteral("createdAt"), prompt.createdAt},
                       {QStringLiteral("pendingCount"), countOf(box, prompt.id, QStringLiteral("pending"))},
                       {QStringLiteral("publishedCount"), countOf(box, prompt.id, QStringLiteral("published"))},
                       {QStringLiteral("dismissedCount"), countOf(box, prompt.id, QStringLiteral("dismissed"))}};
}

// An update as `viewer` sees it: the reactions counted by emoji (in the order each emoji was
// first given) and the viewer's own.
QJsonObject updateView(const SpillChannel &channel, QJsonObject update, const QString &viewer)
{
    // Reactions are kept beside the updates, keyed by update id. The update goes out as stored
    // when nobody has reacted or the last reaction was taken back.
    const QList<QPair<QString, QString>> given = channel.reactions.value(update.value(QStringLiteral("id")).toString());
    if (given.isEmpty())
        return update;
    QStringList order;
    QHash<QString, int> counts;
    QString mine;
    for (const auto &[user, emoji] : given) {
        // The hash has no order of its own, so order notes an emoji when it is first met and
        // drives the output. Seven thumbs followed by two party poppers give two entries with
        // counts 7 and 2.
        if (!counts.contains(emoji))
            order << emoji;
        ++counts[emoji];
        if (user == viewer)
            mine = emoji;
    }
    QJsonArray summary;
    for (const QString &emoji : std::as_const(order))
        summary.append(QJsonObject{{QStringLiteral("emoji"), emoji}, {QStringLiteral("count"), counts.value(emoji)}});
    update.insert(QStringLiteral("reactionCounts"), summary);
    if (mine.isEmpty())
        update.remove(QStringLiteral("myReaction"));
    else
        update.insert(QStringLiteral("myReaction"), mine);
    return update;
}

// The timeline update that carries a prompt, with the counts as the viewer may see them.
QJsonObject promptUpdate(const SpillBoxState &box, const SpillPromptRecord &prompt, const QJsonObject &stored, bool admin)
{
    // Works on a copy: the stored update keeps the question and the prompt id, while the accepting
    // switch and the count are read from the prompt at each request and so follow later changes.
    // Anyone who is no admin gets a pending count of 0.
    QJsonObject update = stored;
    update.insert(QStringLiteral("spillboxAccepting"), prompt.accepting);
    update.insert(QStringLiteral("spillboxPendingCount"), admin ? countOf(box, prompt.id, QStringLiteral("pending")) : 0);
    return update;
}

} // namespace

bool channelReadable(const SampleState &state, const QString &channelId, const QString &userId)
{
    // The result is false for an unknown channel as well as for a private one the user is not in,
    // so callers cannot tell the two apart.
    const SpillChannel *channel = findChannel(state.channels, channelId);
    return channel && channelVisible(*channel, userId);
}

// In the channels they follow; a private channel's updates count with its group.
int channelUnread(const SampleState &state, const QString &userId)
{
    // Goes by memberIds alone: an admin who is not in it adds nothing here, though channelRecord
    // reports them as following.
    int unread = 0;
    for (const SpillChannel &channel : state.channels.channels)
        if (channel.conversationId.isEmpty() && channel.memberIds.contains(userId))
            unread += channelUnreadIn(channel, userId);
    return unread;
}

void installSpillBoxRoutes(SampleContext &context)
{
    // Seeding comes before the routes and needs the order used here: channels first, then the
    // timelines and prompts that belong to them. References such as news point into box->channels,
    // so a channel appended while one is in use could leave it dangling.
    SpillBoxState *box = &context.state.channels;
    const QString tendai = stableId(QStringLiteral("user/tendai"));
    const QString rudo = stableId(QStringLiteral("user/rudo"));
    QStringList members;
    for (const char *name : {"rudo", "kudzai", "farai", "tatenda"})
        members << stableId(QStringLiteral("user/") + QLatin1String(name));
    // The braces fill id, name, owner, admins and followers in that order. The owner is repeated
    // among the admins because isAdmin in channelRecord looks at that list alone.
    box->channels.append(SpillChannel{stableId(QStringLiteral("channel/campus-news")), QStringLiteral("Campus News"), tendai,
                                      {tendai}, members, {}, {}});
    box->channels.append(SpillChannel{stableId(QStringLiteral("channel/sports-desk")), QStringLiteral("Sports Desk"), rudo,
                                      {rudo}, {tendai}, {}, {}});
    // The channels admins share into (their timelines are their own), and a private channel
    // that lives as the admins-only group of study announcements.
    box->channels.append(SpillChannel{stableId(QStringLiteral("channel/res-life")), QStringLiteral("Residence Life"), tendai,
                                      {tendai}, {}, {}, {}});
    box->channels.append(SpillChannel{stableId(QStringLiteral("channel/study-tips")), QStringLiteral("Study Tips"), tendai,
                                      {tendai}, {}, {}, {}});
    box->channels.append(SpillChannel{stableId(QStringLiteral("channel/hall-committee")), QStringLiteral("Hall Committee"), rudo,
                                      {rudo}, {tendai, stableId(QStringLiteral("user/kudzai"))}, {}, {}});
    // last() means the channel appended just above, so the two statements must stay together.
    // Setting conversationId is what makes the channel private: it leaves the directory, and its
    // updates route answers 403.
    box->channels.last().conversationId = stableId(QStringLiteral("group/study-announcements"));
    // The private channel behind the Residence Council group: Rudo owns it, Kudzai helps run it,
    // Nyasha reads it.
    box->channels.append(SpillChannel{stableId(QStringLiteral("channel/residence-council")), QStringLiteral("Residence Council"), rudo,
                                      {rudo, stableId(QStringLiteral("user/kudzai"))}, {stableId(QStringLiteral("user/nyasha"))}, {}, {}});
    box->channels.last().conversationId = stableId(QStringLiteral("group/residence-council"));
    box->channels.last().description = QStringLiteral("Notices from the residence council.");
    // Index 0 is Campus News and 1 is Sports Desk as long as they are the first two channels in
    // the list. The timeline and prompt seeds below use the same indexes, so a channel put in
    // front of them would shift descriptions, notices and prompts to the wrong place.
    box->channels[0].description = QStringLiteral("What is happening on campus, every weekday.");
    box->channels[0].category = QStringLiteral("News");
    box->channels[1].description = QStringLiteral("Fixtures, results and trials.");
    box->channels[1].category = QStringLiteral("Sports");

    // Everyone who sees the channel hears of its changes.
    const auto announce = [&context](const SpillChannel &channel) {
        // People holding several roles are listed once, so they get one event. In the seeded
        // Sports Desk the owner is also an admin and there is one follower: three entries shrink
        // to two pushes. The event carries the channel id, not what changed.
        QStringList people = channel.memberIds;
        people << channel.ownerId << channel.adminIds;
        people.removeDuplicates();
        for (const QString &person : people)
            context.push(person, QStringLiteral("channel.updated"), QJsonObject{{QStringLiteral("channelId"), channel.id}});
    };
    // An answer and the admins' notices about it.
    const auto addSpill = [&context, box](const SpillChannel &channel, const SpillPromptRecord &prompt, const QString &responder,
                                          const QString &body, const QString &status, qint64 agoMs, const QString &clientId) {
        SpillRecord spill;
        // A seeded answer passes no client id and gets an id built from the prompt and the number
        // of spills so far, the same at each start; answers arriving later get a fresh one. The
        // count works as a suffix because answers are appended here and not removed, not even by a
        // review.
        spill.id = clientId.isEmpty() ? stableId(prompt.id + QStringLiteral("/spill/") + QString::number(box->spills.size())) : newId();
        spill.promptId = prompt.id;
        spill.body = body;
        spill.status = status;
        spill.responderId = responder;
        spill.createdAt = context.isoAt(context.nowMs() - agoMs);
        spill.clientId = clientId;
        // Answers seeded as published or dismissed raise no notice, since they leave an admin
        // nothing to review.
        if (status == QLatin1String("pending")) {
            QStringList admins = channel.adminIds;
            admins << channel.ownerId;
            admins.removeDuplicates();
            for (const QString &admin : admins) {
                // One unread notice per prompt: a further answer brings it back to the top
                // instead of adding a second, identical row.
                const QString title = prompt.mode == QLatin1String("question") ? QStringLiteral("New response")
                                                                                 : QStringLiteral("New spill");
                // operator[] creates the admin's list if there is none yet. The code counts on
                // notify() putting the new notice at the front of this same list, because its id
                // is read from notices.first() afterwards.
                QList<QJsonObject> &notices = context.state.notifications[admin];
                for (qsizetype k = 0; k < notices.size(); ++k) {
                    const QJsonObject &notice = notices[k];
                    // Type, title, unread state and prompt must all agree. A notice the admin has
                    // read stays where it is, and the next answer then adds a new one beside it.
                    if (notice.value(QStringLiteral("type")) == QJsonValue(QStringLiteral("spillbox")) && notice.value(QStringLiteral("title")) == QJsonValue(title)
                        && !notice.value(QStringLiteral("read")).toBool()
                        && notice.value(QStringLiteral("data")).toObject().value(QStringLiteral("promptId")).toString() == prompt.id) {
                        // The break is needed: after removeAt the index k and the reference notice
                        // no longer fit the list.
                        notices.removeAt(k);
                        break;
                    }
                }
                context.notify(admin, QJsonObject{{QStringLiteral("type"), QStringLiteral("spillbox")},
                                                  {QStringLiteral("title"), title},
                                                  {QStringLiteral("body"), prompt.question},
                                                  {QStringLiteral("data"), QJsonObject{{QStringLiteral("channelId"), channel.id},
                                                                                       {QStringLiteral("mode"), prompt.mode},
                                                                                       {QStringLiteral("promptId"), prompt.id}}}});
                // Earlier answers may point at the notice just removed, so they are moved to the
                // new id; otherwise the inbox would find no unread notice for them. Two pending
                // answers to one prompt thus end up sharing one notice id. The answer being added
                // is not in box->spills yet and gets the id separately.
                const QString noticeId = notices.first().value(QStringLiteral("id")).toString();
                // The answers this notice stands for now name it.
                for (SpillRecord &other : box->spills)
                    if (other.promptId == prompt.id && other.notices.contains(admin))
                        other.notices.insert(admin, noticeId);
                spill.notices.insert(admin, noticeId);
            }
        }
        box->spills.append(spill);
    };
    // Adds the prompt record and the timeline update that points to it through spillboxPromptId.
    // The two have to stay linked, since the updates route finds the prompt by that id to add its
    // accepting state and count. The update is sent in the owner's name even if another admin
    // created the prompt.
    const auto addPrompt = [&context, box](SpillChannel &channel, const QString &question, const QString &mode, bool accepting,
                                           qint64 agoMs, const QString &clientId) -> SpillPromptRecord & {
        SpillPromptRecord prompt;
        prompt.id = clientId.isEmpty() ? stableId(channel.id + QStringLiteral("/prompt/") + QString::number(box->prompts.size())) : newId();
        prompt.channelId = channel.id;
        prompt.question = question;
        prompt.mode = mode;
        prompt.accepting = accepting;
        prompt.createdAt = context.isoAt(context.nowMs() - agoMs);
        prompt.clientId = clientId;
        channel.updates.append(QJsonObject{{QStringLiteral("id"), stableId(prompt.id + QStringLiteral("/update"))},
                                           {QStringLiteral("channelId"), channel.id},
                                           {QStringLiteral("senderId"), channel.ownerId},
                                           {QStringLiteral("body"), question},
                                           {QStringLiteral("createdAt"), prompt.createdAt},
                                           {QStringLiteral("spillboxPromptId"), prompt.id},
                                           {QStringLiteral("spillboxQuestion"), question},
                                           {QStringLiteral("spillboxMode"), mode}});
        box->prompts.append(prompt);
        return box->prompts.last();
    };

    // The timeline of Sports Desk: two months of notices (several pages), a file, a location,
    // a poll, a channel link, an answer to an earlier notice and reactions. The newest of them are
    // minutes old, so that they fall on one day whatever the hour (no day divider among them).
    {
        SpillChannel &news = box->channels[1];
        const qint64 now = context.nowMs();
        const QStringList notices{QStringLiteral("Football trials on the main pitch at 16:00."),
                                  QStringLiteral("The pool is closed for cleaning until Thursday."),
                                  QStringLiteral("Netball beat the Polytechnic 42-31. Well played!"),
                                  QStringLiteral("Gym hours are 06:00 to 22:00 during exams."),
                                  QStringLiteral("Sign up for the inter-residence relay by Friday at noon.")};
        for (int k = 0; k < 60; ++k) {
            // One notice a day, shifted by 0, 1 or 2 hours. For k = 0 that is 60 days ago; for k =
            // 59 it is 1 day ago plus 2 hours, so 22 hours ago. The steps between neighbours are
            // 25 or 22 hours, which keeps the list in time order and older than the entries added
            // below.
            const qint64 at = now - qint64(60 - k) * 86'400'000LL + qint64(k % 3) * 3'600'000LL;
            news.updates.append(QJsonObject{{QStringLiteral("id"), stableId(news.id + QStringLiteral("/notice/") + QString::number(k))},
                                            {QStringLiteral("channelId"), news.id},
                                            {QStringLiteral("senderId"), rudo},
                                            {QStringLiteral("body"), QStringLiteral("Notice %1: %2").arg(k + 1).arg(notices[k % notices.size()])},
                                            {QStringLiteral("createdAt"), context.isoAt(at)}});
        }
        // Fills in what these entries share and appends them, so the calls have to run from the
        // oldest, 5 minutes ago, to the newest, 1 minute ago. The key becomes part of the id, by
        // which the reactions further down find their update.
        const auto add = [&](const QString &key, QJsonObject update, qint64 agoMs) {
            update.insert(QStringLiteral("id"), stableId(news.id + QStringLiteral("/") + key));
            update.insert(QStringLiteral("channelId"), news.id);
            update.insert(QStringLiteral("senderId"), rudo);
            update.insert(QStringLiteral("createdAt"), context.isoAt(now - agoMs));
            news.updates.append(update);
        };
        const QString fileId = stableId(news.id + QStringLiteral("/file/timetable"));
        news.files.insert(fileId, QByteArray("Fixtures\nSat 10:00 Football v Polytechnic\nSun 14:00 Netball v Teachers College\n"));
        add(QStringLiteral("timetable"), QJsonObject{{QStringLiteral("body"), QStringLiteral("This weekend's fixtures are out.")},
                                                     {QStringLiteral("attachmentId"), fileId},
                                                     {QStringLiteral("fileName"), QStringLiteral("fixtures.txt")},
                                                     {QStringLiteral("fileSize"), 58},
                                                     {QStringLiteral("mimeType"), QStringLiteral("text/plain")}},
            5 * 60'000LL);
        add(QStringLiteral("location"), QJsonObject{{QStringLiteral("body"), QStringLiteral("Shared location\nhttps://www.google.com/maps/search/?api=1&query=-17.783800%2C31.053100")}},
            4 * 60'000LL);
        add(QStringLiteral("poll"), QJsonObject{{QStringLiteral("body"), QStringLiteral("[[nestova:poll:%1]]").arg(stableId(QStringLiteral("poll/sports-desk-friday")))}},
            3 * 60'000LL);
        add(QStringLiteral("news-link"), QJsonObject{{QStringLiteral("body"), qEnvironmentVariable("NESTOVA_SITE_ADDRESS", QStringLiteral("https://nestova.app")) + QStringLiteral("/channel/") + box->channels[0].id}},
            2 * 60'000LL);
        // Key 59 is the last notice of the loop, shown as "Notice 60", and also index 59 of the
        // list, provided the timeline was empty before the loop. Anything appended to this channel
        // earlier would make the quoted body differ from the id.
        const QString answered = stableId(news.id + QStringLiteral("/notice/59"));
        add(QStringLiteral("answer"), QJsonObject{{QStringLiteral("body"), QStringLiteral("Update: trials move to the back pitch if it rains.")},
                                                  {QStringLiteral("replyToId"), answered},
                                                  {QStringLiteral("replyTo"), QJsonObject{{QStringLiteral("id"), answered},
                                                                                          {QStringLiteral("body"), news.updates[59].value(QStringLiteral("body"))}}},
                                                  },
            60'000LL);
        // Reactions of the followers, seven thumbs and two party poppers.
        QList<QPair<QString, QString>> cheers;
        for (int k = 0; k < 9; ++k)
            cheers.append({stableId(QStringLiteral("user/sports-fan-%1").arg(k)),
                           k < 7 ? QStringLiteral("\U0001F44D") : QStringLiteral("\U0001F389")});
        // The key has to equal the id that add() gave the entry "answer", or updateView finds no
        // reactions for it. The fans exist as ids in this list and are not in memberIds, so they
        // do not raise followerCount.
        news.reactions.insert(stableId(news.id + QStringLiteral("/answer")), cheers);
        // The Friday poll of the timeline.
        context.state.polls.insert(stableId(QStringLiteral("poll/sports-desk-friday")),
                                   QJsonObject{{QStringLiteral("question"), QStringLiteral("Which Friday fixture will you watch?")},
                                               {QStringLiteral("options"), QJsonArray{QStringLiteral("Football"), QStringLiteral("Netball"),
                                                                                      QStringLiteral("Basketball")}},
                                               {QStringLiteral("multipleAnswers"), false},
                                               {QStringLiteral("creatorId"), rudo},
                                               {QStringLiteral("channelId"), news.id},
                                               {QStringLiteral("createdAt"), context.isoAt(now - 3 * 60'000LL)}});
    }

    // Seeded prompts of Campus News: answers of both modes and every status.
    {
        SpillChannel &news = box->channels[0];
        // Taken by value because addPrompt returns a reference into box->prompts, and the next
        // prompt appended may move the records.
        const SpillPromptRecord anon = addPrompt(news, QStringLiteral("What should Campus News cover next term?"),
                                                 QStringLiteral("spillbox"), true, 3 * 86400000LL, {});
        // After the answerer, the text and the status comes the age in milliseconds, here two
        // hours, and an empty client id. Pending seeds go through the notice logic too, so the two
        // for this prompt leave the owner with a single unread notice, not two.
        addSpill(news, anon, members[0], QStringLiteral("More about the night buses after late labs."), QStringLiteral("pending"), 7200000, {});
        addSpill(news, anon, members[1], QStringLiteral("Which study rooms stay open during exams."), QStringLiteral("pending"), 3600000, {});
        addSpill(news, anon, members[2], QStringLiteral("Interviews with final-year students."), QStringLiteral("published"), 86400000, {});
        addSpill(news, anon, members[3], QStringLiteral("Less about sport."), QStringLiteral("dismissed"), 90000000, {});
        const SpillPromptRecord named = addPrompt(news, QStringLiteral("Which campus café has the best coffee?"),
                                                  QStringLiteral("question"), true, 2 * 86400000LL, {});
        addSpill(news, named, members[0], QStringLiteral("The one by the library, no contest."), QStringLiteral("pending"), 5400000, {});
        addSpill(news, named, members[2], QStringLiteral("Engineering block, they roast their own."), QStringLiteral("published"), 80000000, {});
        addSpill(news, named, members[1], QStringLiteral("Asdfgh"), QStringLiteral("dismissed"), 82000000, {});
        addPrompt(news, QStringLiteral("Should the newsletter come out weekly?"), QStringLiteral("spillbox"), false, 6 * 86400000LL, {});
    }

    onChannel(context, "GET", QStringLiteral("/social/channels/*"), {.segment = 0, .readersOnly = true},
              [box](const RecordedRequest &request, const QString &userId, SpillChannel *channel, const QJsonObject *body) {
        return ok(QJsonObject{{QStringLiteral("channel"), channelRecord(*box, *channel, userId)}});
    });

    // A private channel's group conversation takes the channel's people after every change.
    const auto followGroup = [&context](const SpillChannel &channel) {
        // Public channels have no group, so the call does nothing for them and routes can make it
        // without asking first.
        if (channel.conversationId.isEmpty())
            return;
        QStringList admins{channel.ownerId};
        for (const QString &admin : channel.adminIds)
            if (!admins.contains(admin))
                admins.append(admin);
        // The group gets two lists, and the second includes the first. For the seeded Residence
        // Council the admins are Rudo and Kudzai, and the people are these two plus Nyasha; the
        // owner stays in front and nobody appears twice among the people.
        QStringList people = admins;
        for (const QString &member : channel.memberIds)
            if (!people.contains(member))
                people.append(member);
        privateChannelPeople(context.state, channel.conversationId, admins, people);
    };

    context.on("GET", QStringLiteral("/social/channels"), [&context, box](const RecordedRequest &request, const QString &userId) {
        // A value other than "true", or none at all, leaves the filter off. Filters that are on
        // are combined, so following together with a category lists the followed channels of that
        // category.
        const bool following = request.queryValue(QStringLiteral("following")) == QLatin1String("true");
        const bool mine = request.queryValue(QStringLiteral("mine")) == QLatin1String("true");
        const QString category = request.queryValue(QStringLiteral("category"));
        const QString before = request.queryValue(QStringLiteral("before"));
        QList<const SpillChannel *> listed;
        for (const SpillChannel &channel : box->channels) {
            // A private channel is reached through its group, never through the directory.
            if (!channel.conversationId.isEmpty() || (mine && !administers(channel, userId))
                || (following && !channel.memberIds.contains(userId) && !administers(channel, userId))
                || (!category.isEmpty() && (channel.category.isEmpty() ? QStringLiteral("General") : channel.category) != category))
                continue;
            listed << &channel;
        }
        // The directory pages by two, as the share sheet's list always has.
        constexpr qsizetype kPage = 2;
        // Of the four public channels seeded here, the first page has Campus News and Sports Desk
        // and names the latter as nextCursor; sending that as before starts at index 2, with
        // Residence Life and Study Tips, and no cursor follows. The filters have to be the same on
        // both requests, since the cursor is looked up in the filtered list.
        const PageSpan span = pageFrom(listed.size(), afterCursor(listed, before), kPage);
        QJsonArray items;
        for (qsizetype k = span.begin; k < span.end; ++k) {
            QJsonObject record = channelRecord(*box, *listed[k], userId);
            record.insert(QStringLiteral("updateCount"), listed[k]->updates.size());
            record.insert(QStringLiteral("pinned"), context.state.channelPins.value(userId).contains(listed[k]->id));
            if (!listed[k]->updates.isEmpty())
                record.insert(QStringLiteral("lastMessage"), listed[k]->updates.last().value(QStringLiteral("body")));
            // Sent to followers alone; an admin who does not follow gets no unreadCount key at
            // all.
            if (listed[k]->memberIds.contains(userId))
                record.insert(QStringLiteral("unreadCount"), channelUnreadIn(*listed[k], userId));
            items.append(record);
        }
        return ok(QJsonObject{{QStringLiteral("items"), items},
                              {QStringLiteral("nextCursor"), span.hasMore ? QJsonValue(listed[span.end - 1]->id) : QJsonValue::Null}});
    });

    // Pinning a channel in the Connect directory.
    onChannel(context, "PUT", QStringLiteral("/social/channels/*/pin"), {.segment = 1, .readersOnly = true, .body = true},
              [&context](const RecordedRequest &, const QString &userId, SpillChannel *channel, const QJsonObject *body) {
        FieldCheck check(*body);
        const std::optional<bool> pinned = check.boolean(QStringLiteral("pinned"));
        if (!check.ok())
            return check.failure();
        // operator[] makes the user's set on the first pin. A set holds an id once, so pinning
        // twice changes nothing, and neither does unpinning a channel that was not pinned.
        if (*pinned)
            context.state.channelPins[userId].insert(channel->id);
        else
            context.state.channelPins[userId].remove(channel->id);
        qInfo("channel %s: %s", qPrintable(channel->id), *pinned ? "pinned" : "unpinned");
        return ok(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("pinned"), *pinned}});
    });

    onChannel(context, "GET", QStringLiteral("/social/channels/*/updates"), {.segment = 1, .readersOnly = true},
              [box](const RecordedRequest &request, const QString &userId, SpillChannel *channel, const QJsonObject *body) {
        // Refused even to the channel's own people, who have passed the visibility check;
        // strangers have already been answered with 404.
        if (!channel->conversationId.isEmpty())
            return forbidden(QStringLiteral("This channel is read in its group."));
        const bool admin = administers(*channel, userId);
        // Newest first, after the cursor (the oldest update of the page before).
        // A cursor that names no update gives an empty page.
        const QString before = request.queryValue(QStringLiteral("before"));
        // end is the index where the page stops, itself not included. The cursor's own index fits,
        // as that update was the last one sent. With the 65 updates seeded in Sports Desk the
        // first page covers indexes 64 down to 45, and the cursor for 45 then gives 44 down to 25.
        const qsizetype end = before.isEmpty() ? channel->updates.size() : cursorRow(channel->updates, before, rowId).value_or(0);
        const PageSpan span = pageBefore(channel->updates.size(), end, kUpdatePage);
        // A walk waits for this line before it looks at the older updates its scroll asked for.
        if (!before.isEmpty())
            qInfo("channel %s: older updates before %s", qPrintable(channel->name), qPrintable(before));
        QJsonArray items;
        for (qsizetype k = span.end - 1; k >= span.begin; --k) {
            QJsonObject update = channel->updates[k];
            const QString promptId = update.value(QStringLiteral("spillboxPromptId")).toString();
            if (!promptId.isEmpty()) {
                // The stored update has neither the accepting state nor the count, so both are
                // added here for the viewer. When the prompt is not found the update goes out as
                // stored.
                if (const SpillPromptRecord *prompt = findPrompt(*box, channel->id, promptId))
                    update = promptUpdate(*box, *prompt, update, admin);
            }
            items.append(updateView(*channel, update, userId));
        }
        const QJsonValue next = span.hasMore && !items.isEmpty() ? items.last().toObject().value(QStringLiteral("id")) : QJsonValue(QJsonValue::Null);
        return ok(QJsonObject{{QStringLiteral("items"), items}, {QStringLiteral("nextCursor"), next}});
    });

    onChannel(context, "PUT", QStringLiteral("/social/channels/*/read"), {.segment = 1, .readersOnly = true, .body = true},
              [box, &context, announce](const RecordedRequest &request, const QString &userId, SpillChannel *channel, const QJsonObject *body) {
        FieldCheck check(*body);
        const std::optional<QString> updateId = check.text(QStringLiteral("updateId"), 1, 100);
        if (!check.ok())
            return check.failure();
        channel->readUpTo.insert(userId, *updateId);
        // Sports Desk posts something fresh a moment after its first reader came by, so that the
        // open timeline has a live update to show.
        if (channel->id == stableId(QStringLiteral("channel/sports-desk")) && !channel->freshPosted) {
            // The flag is set before the post is scheduled, so further reads while it waits do not
            // schedule a second one.
            channel->freshPosted = true;
            const QString channelId = channel->id;
            // Runs after this request has ended, so it keeps the id and looks the channel up
            // again: the pointer may be stale by then, and for a deleted channel there is nothing
            // to do.
            auto post = [&context, box, announce, channelId] {
                SpillChannel *target = findChannel(*box, channelId);
                if (!target)
                    return;
                target->updates.append(QJsonObject{{QStringLiteral("id"), newId()},
                                                   {QStringLiteral("channelId"), channelId},
                                                   {QStringLiteral("senderId"), target->ownerId},
                                                   {QStringLiteral("body"), QStringLiteral("Just in: Saturday's match kicks off an hour early, at 09:00.")},
                                                   {QStringLiteral("createdAt"), context.isoNow()}});
                qInfo("channel %s posted a fresh update", qPrintable(target->name));
                announce(*target);
            };
            const QString trigger = qEnvironmentVariable("NESTOVA_SAMPLE_FRESH_UPDATE_FILE");
            // During a replay the fixed delay of 4 seconds is used even if the variable is set, so
            // the post does not depend on a file.
            if (trigger.isEmpty() || context.replaying) {
                context.later(kFreshUpdateDelayMs, std::move(post));
            } else {
                // The parent ties the timer to context.http, which deletes it if the file never
                // shows up. On success it is stopped before deleteLater, because deletion waits
                // for the event loop and another tick before that could post twice.
                auto *poll = new QTimer(&context.http);
                poll->setInterval(kFreshUpdateFilePollMs);
                QObject::connect(poll, &QTimer::timeout, poll, [&context, poll, trigger, post = std::move(post)] {
                    if (!QFileInfo::exists(trigger))
                        return;
                    poll->stop();
                    poll->deleteLater();
                    context.later(0, post);
                });
                poll->start();
            }
        }
        return ok(QJsonObject{{QStringLiteral("ok"), true}});
    });

    onChannel(context, "PUT", QStringLiteral("/social/channels/*/follow"), {.segment = 1, .readersOnly = true, .body = true},
              [box, &context, followGroup](const RecordedRequest &request, const QString &userId, SpillChannel *channel, const QJsonObject *body) {
        FieldCheck check(*body);
        const std::optional<bool> following = check.boolean(QStringLiteral("following"));
        if (!check.ok())
            return check.failure();
        const bool privately = !channel->conversationId.isEmpty();
        // Leaving a private channel also ends the admin role, so the owner is refused here; in a
        // public channel the owner may stop following and keeps the role.
        if (privately && !*following && channel->ownerId == userId)
            return forbidden(QStringLiteral("The channel's creator cannot leave it. Delete the channel instead."));
        if (privately && *following && !channel->memberIds.contains(userId) && !administers(*channel, userId))
            return forbidden(QStringLiteral("This channel is invitation only."));
        const bool admin = channel->adminIds.contains(userId);
        // Removing first and adding again keeps the list free of duplicates when follow is sent
        // twice. A repeated follow therefore moves the user to the end of the list.
        channel->memberIds.removeAll(userId);
        if (*following) {
            // An admin of a private channel already has access through adminIds and is not listed
            // as a follower as well, so followerCount leaves them out.
            if (!(privately && admin))
                channel->memberIds.append(userId);
        } else {
            if (privately)
                channel->adminIds.removeAll(userId); // leaving a private channel ends the admin role too
            // Unfollowing drops the pin too, so the directory does not go on marking the channel
            // as pinned.
            context.state.channelPins[userId].remove(channel->id);
        }
        followGroup(*channel);
        qInfo("channel %s: %s, %d followers", qPrintable(channel->name), *following ? "followed" : "unfollowed",
              int(channel->memberIds.size()));
        return ok(QJsonObject{{QStringLiteral("ok"), true}});
    });

    onChannel(context, "POST", QStringLiteral("/social/channels/*/updates"), {.segment = 1, .right = ChannelRule::Right::Admins, .refusal = QStringLiteral("Only channel admins can post updates."), .body = true},
              [box, &context, announce](const RecordedRequest &request, const QString &userId, SpillChannel *channel, const QJsonObject *body) {
        FieldCheck check(*body);
        // An update comes in three forms: text, a file with an optional caption, or a poll. A
        // non-empty attachmentId means a file and the presence of a poll key means a poll; the
        // rules for body and clientId below follow from that.
        const QString attachmentId = body->value(QStringLiteral("attachmentId")).toString();
        const bool poll = body->contains(QStringLiteral("poll"));
        const bool withText = attachmentId.isEmpty() && !poll;
        // Plain text needs 1 to 4000 characters; with a file the body may be empty or absent. For
        // a poll it is not read at all, since the marker written later takes its place.
        const std::optional<QString> text =
            poll ? std::optional<QString>() : check.text(QStringLiteral("body"), withText ? 1 : 0, 4000, withText);
        const std::optional<QString> replyToId = check.text(QStringLiteral("replyToId"), 1, 100, false);
        // Required for files and polls and optional for plain text. The poll branch below reads
        // *clientId without a test and depends on this.
        const std::optional<QString> clientId = check.text(QStringLiteral("clientId"), 8, 80, poll || !attachmentId.isEmpty());
        if (!attachmentId.isEmpty() && !channel->files.contains(attachmentId))
            check.refuse(QStringLiteral("attachmentId"), QStringLiteral("Upload the file first."));
        QJsonObject given;
        if (poll) {
            given = body->value(QStringLiteral("poll")).toObject();
            // The poll's fields sit in a nested object, so they need their own check, whose
            // failure is returned first. A wrong number of options is reported through the outer
            // check instead, under the full name poll.options. A poll value that is no object
            // turns into an empty one and fails on the missing question.
            FieldCheck pollCheck(given);
            pollCheck.text(QStringLiteral("question"), 1, 255);
            pollCheck.boolean(QStringLiteral("multipleAnswers"));
            const std::optional<QStringList> options = pollCheck.textList(QStringLiteral("options"));
            if (options && (options->size() < 2 || options->size() > 12))
                check.refuse(QStringLiteral("poll.options"), QStringLiteral("A poll has 2 to 12 options."));
            if (!pollCheck.ok())
                return pollCheck.failure();
        }
        if (!check.ok())
            return check.failure();
        // A repeated client id is the same update again, never a second one.
        if (clientId)
            for (const QJsonObject &earlier : std::as_const(channel->updates))
                if (earlier.value(QStringLiteral("clientId")).toString() == *clientId
                    && earlier.value(QStringLiteral("senderId")).toString() == userId)
                    return ok(QJsonObject{{QStringLiteral("update"), updateView(*channel, earlier, userId)}}, 200);
        // Reached after the search for a repeat, so a retry with its client id makes neither a
        // second update nor a second poll: the earlier update is returned with 200, a new one with
        // 201.
        QJsonObject update{{QStringLiteral("id"), newId()},
                           {QStringLiteral("channelId"), channel->id},
                           {QStringLiteral("senderId"), userId},
                           {QStringLiteral("body"), text.value_or(QString())},
                           {QStringLiteral("createdAt"), context.isoNow()}};
        if (clientId)
            update.insert(QStringLiteral("clientId"), *clientId);
        if (poll) {
            // The server writes the poll's marker as the body.
            const QString pollId = newId();
            QStringList labels;
            for (const QJsonValue &option : given.value(QStringLiteral("options")).toArray())
                labels << option.toString().trimmed();
            // The poll is stored apart from the update, under the id that the marker in the body
            // names. The two ids must agree, or the marker leads nowhere.
            context.state.polls.insert(pollId, QJsonObject{{QStringLiteral("question"), given.value(QStringLiteral("question")).toString().trimmed()},
                                                           {QStringLiteral("options"), QJsonArray::fromStringList(labels)},
                                                           {QStringLiteral("multipleAnswers"), given.value(QStringLiteral("multipleAnswers")).toBool()},
                                                           {QStringLiteral("creatorId"), userId},
                                                           {QStringLiteral("channelId"), channel->id},
                                                           {QStringLiteral("clientId"), *clientId},
                                                           {QStringLiteral("createdAt"), context.isoNow()}});
            update.insert(QStringLiteral("body"), QStringLiteral("[[nestova:poll:%1]]").arg(pollId));
        }
        if (!attachmentId.isEmpty()) {
            update.insert(QStringLiteral("attachmentId"), attachmentId);
            update.insert(QStringLiteral("fileName"), channel->fileNames.value(attachmentId));
            // The size is measured on the stored bytes and the name comes from the upload, so both
            // fit the file whatever the request's body says.
            update.insert(QStringLiteral("fileSize"), channel->files.value(attachmentId).size());
        }
        if (replyToId) {
            // The id is kept even when no update has it; the preview in replyTo is then missing.
            // The preview is a copy of the earlier text, which is why deleting an update has to
            // rewrite the replies to it.
            update.insert(QStringLiteral("replyToId"), *replyToId);
            for (const QJsonObject &earlier : std::as_const(channel->updates))
                if (earlier.value(QStringLiteral("id")).toString() == *replyToId)
                    update.insert(QStringLiteral("replyTo"), QJsonObject{{QStringLiteral("id"), *replyToId},
                                                                        {QStringLiteral("body"), earlier.value(QStringLiteral("body"))},
                                                                        {QStringLiteral("fileName"), earlier.value(QStringLiteral("fileName"))}});
        }
        channel->updates.append(update);
        qInfo("channel %s: update posted", qPrintable(channel->name));
        announce(*channel);
        return ok(QJsonObject{{QStringLiteral("update"), update}}, 201);
    });

    onChannel(context, "GET", QStringLiteral("/social/channels/*/updates/*"), {.segment = 2, .readersOnly = true},
              [box](const RecordedRequest &request, const QString &userId, SpillChannel *channel, const QJsonObject *body) {
        const QString id = segment(request, 0);
        for (const QJsonObject &update : channel->updates)
            if (update.value(QStringLiteral("id")).toString() == id)
                return ok(QJsonObject{{QStringLiteral("update"), updateView(*channel, update, userId)}});
        return notFound(QStringLiteral("This update"));
    });

    // One reaction per follower and update; JSON null takes it back.
    onChannel(context, "PUT", QStringLiteral("/social/channels/*/updates/*/reaction"), {.segment = 3, .readersOnly = true, .body = true},
              [box, announce](const RecordedRequest &request, const QString &userId, SpillChannel *channel, const QJsonObject *body) {
        const QString id = segment(request, 1);
        bool found = false;
        // The update must be found before channel->reactions[id] is used below, because operator[]
        // would otherwise create an entry for an id that belongs to no update.
        for (const QJsonObject &update : std::as_const(channel->updates))
            found = found || update.value(QStringLiteral("id")).toString() == id;
        if (!found)
            return notFound(QStringLiteral("This update"));
        // A missing key and null differ: without emoji the body is refused, while null asks to
        // take the reaction back and skips the length check.
        if (!body->contains(QStringLiteral("emoji")))
            return badBody();
        const QJsonValue emoji = body->value(QStringLiteral("emoji"));
        FieldCheck check(*body);
        if (!emoji.isNull())
            check.text(QStringLiteral("emoji"), 1, 16);
        if (!check.ok())
            return check.failure();
        // The pairs hold user and emoji. A changed reaction is replaced in place and a new one
        // goes to the end, so a user has one entry and keeps their position when they switch to
        // another emoji.
        QList<QPair<QString, QString>> &given = channel->reactions[id];
        qsizetype at = -1;
        for (qsizetype k = 0; k < given.size(); ++k)
            if (given[k].first == userId)
                at = k;
        if (emoji.isNull()) {
            if (at >= 0)
                given.removeAt(at);
        } else if (at >= 0) {
            given[at].second = emoji.toString();
        } else {
            given.append({userId, emoji.toString()});
        }
        qInfo("channel %s: reaction %s", qPrintable(channel->name), emoji.isNull() ? "cleared" : qPrintable(emoji.toString()));
        announce(*channel);
        return ok(QJsonObject{{QStringLiteral("ok"), true}});
    });

    // An admin's file, kept until an update carries it or the admin discards it.
    onChannel(context, "POST", QStringLiteral("/social/channels/*/files"), {.segment = 1, .right = ChannelRule::Right::Admins, .refusal = QStringLiteral("Only channel admins can upload files."), .body = true},
              [box](const RecordedRequest &request, const QString &userId, SpillChannel *channel, const QJsonObject *body) {
        FieldCheck check(*body);
        const std::optional<QString> name = check.text(QStringLiteral("name"), 1, 255);
        const std::optional<QString> data = check.text(QStringLiteral("data"), 1, std::numeric_limits<int>::max());
        if (!check.ok())
            return check.failure();
        // The limit applies to the decoded bytes: 52'428'800 is 50 x 1024 x 1024. Text that
        // decodes to nothing gets the same answer as a file over the limit.
        const QByteArray bytes = QByteArray::fromBase64(data->toLatin1());
        if (bytes.isEmpty() || bytes.size() > 52'428'800)
            return FakeReply::error(413, QStringLiteral("PAYLOAD_TOO_LARGE"), QStringLiteral("Files must be 50 MB or smaller."));
        const QString id = newId();
        // Bytes and name are kept in two maps under one id. Posting an update with this id is
        // accepted because it is found here, and the name is copied from here into the update.
        channel->files.insert(id, bytes);
        channel->fileNames.insert(id, *name);
        return ok(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), *name}, {QStringLiteral("size"), bytes.size()}}, 201);
    });

    onChannel(context, "GET", QStringLiteral("/social/channels/*/files/*"), {.segment = 2, .readersOnly = true},
              [box](const RecordedRequest &request, const QString &userId, SpillChannel *channel, const QJsonObject *body) {
        const auto file = channel->files.constFind(segment(request, 0));
        if (file == channel->files.constEnd())
            return notFound(QStringLiteral("This file"));
        return ok(QJsonObject{{QStringLiteral("data"), QString::fromLatin1(file->toBase64())}});
    });

    onChannel(context, "DELETE", QStringLiteral("/social/channels/*/files/*"), {.segment = 2, .right = ChannelRule::Right::Admins, .refusal = QStringLiteral("Only channel admins can remove files.")},
              [box](const RecordedRequest &request, const QString &userId, SpillChannel *channel, const QJsonObject *body) {
        // Both maps have to lose the id together. Removing an id that is not there does nothing,
        // so discarding a file twice still answers ok.
        channel->files.remove(segment(request, 0));
        channel->fileNames.remove(segment(request, 0));
        return ok(QJsonObject{{QStringLiteral("ok"), true}});
    });

    // Deletions reach the channel's people through the deletion feed.
    const auto people = [](const SpillChannel &channel) {
        QStringList everyone = channel.memberIds;
        everyone << channel.ownerId << channel.adminIds;
        everyone.removeDuplicates();
        return everyone;
    };
    onChannel(context, "DELETE", QStringLiteral("/social/channels/*/updates/*"), {.segment = 2, .right = ChannelRule::Right::Admins, .refusal = QStringLiteral("Only channel admins can delete updates.")},
              [box, &context, announce, people](const RecordedRequest &request, const QString &userId, SpillChannel *channel, const QJsonObject *body) {
        const QString id = segment(request, 0);
        qsizetype at = -1;
        for (qsizetype k = 0; k < channel->updates.size(); ++k)
            if (channel->updates[k].value(QStringLiteral("id")).toString() == id)
                at = k;
        if (at < 0)
            return notFound(QStringLiteral("This update"));
        channel->updates.removeAt(at);
        // Replies keep their replyToId, but the quoted copy is replaced by a deleted flag, so the
        // removed text does not live on inside them.
        for (QJsonObject &later : channel->updates)
            if (later.value(QStringLiteral("replyToId")).toString() == id)
                later.insert(QStringLiteral("replyTo"), QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("deleted"), true}});
        logDeletion(context.state, QJsonObject{{QStringLiteral("kind"), QStringLiteral("channel_update")},
                                               {QStringLiteral("channelId"), channel->id},
                                               {QStringLiteral("targetId"), id}},
                    people(*channel));
        announce(*channel);
        return ok(QJsonObject{{QStringLiteral("ok"), true}});
    });

    // Creating and changing channels. A `pictureData` of base64 becomes a served picture, null
    // removes it; keys the body leaves out stay as they are.
    const auto applyChannelBody = [&context](SpillChannel &channel, const QJsonObject &body, FieldCheck &check, bool creating) {
        // Shared by creating and changing a channel; creating makes the name required and nothing
        // else. The fields are checked before the first write, so a refused body leaves channel as
        // it was, and the caller takes the reasons from the check it passed in.
        const std::optional<QString> name = check.text(QStringLiteral("name"), 2, 80, creating);
        const std::optional<QString> description = check.text(QStringLiteral("description"), 0, 1000, false);
        const std::optional<QString> category = check.text(QStringLiteral("category"), 1, 40, false);
        if (category && !kSampleChannelCategories.contains(*category))
            check.malformed(QStringLiteral("category"), QStringLiteral("Choose one of the channel categories."));
        QByteArray picture;
        const QJsonValue pictureData = body.value(QStringLiteral("pictureData"));
        if (pictureData.isString()) {
            // With this option broken base64 decodes to nothing instead of having its bad
            // characters skipped, so it is refused together with empty and oversized pictures.
            picture = QByteArray::fromBase64(pictureData.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (picture.isEmpty() || picture.size() > kSamplePictureBytes)
                check.malformed(QStringLiteral("pictureData"), QStringLiteral("Choose a JPEG, PNG or WebP up to 5 MB."));
        } else if (!pictureData.isUndefined() && !pictureData.isNull()) {
            check.malformed(QStringLiteral("pictureData"), QStringLiteral("Invalid input: expected string"));
        }
        if (!check.ok())
            return false;
        if (name)
            channel.name = name->trimmed();
        if (description)
            channel.description = description->trimmed();
        if (category)
            channel.category = *category;
        // Null is a request to remove the picture. A missing key is undefined, for which isNull()
        // is false, so it falls through and the picture stays.
        if (pictureData.isNull()) {
            channel.pictureUrl.clear();
        } else if (!picture.isEmpty()) {
            // The type is judged by the first bytes: the PNG signature, RIFF for WebP, and JPEG
            // for whatever else arrives. A new id in the file name gives a replaced picture a new
            // address.
            const QByteArray type = picture.startsWith("\x89PNG") ? QByteArrayLiteral("image/png")
                                    : picture.startsWith("RIFF")   ? QByteArrayLiteral("image/webp")
                                                                   : QByteArrayLiteral("image/jpeg");
            const QString file = QStringLiteral("channel-%1-%2.img").arg(channel.id, newId());
            context.state.photos.insert(file, Photo{picture, type});
            channel.pictureUrl = context.mediaUrl(file);
        }
        return true;
    };

    context.on("POST", QStringLiteral("/social/channels"), [box, applyChannelBody](const RecordedRequest &request, const QString &userId) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        const std::optional<bool> isPrivate = check.boolean(QStringLiteral("private"), false);
        // The creator becomes owner and sole admin and is not put in memberIds, so a new channel
        // starts with 0 followers.
        SpillChannel channel{newId(), QString(), userId, {userId}, {}, {}, {}};
        if (!applyChannelBody(channel, *body, check, true))
            return check.failure();
        if (isPrivate && *isPrivate)
            return forbidden(QStringLiteral("Private channels are created with their group."));
        box->channels.append(channel);
        qInfo("channel %s: created", qPrintable(channel.name));
        return ok(QJsonObject{{QStringLiteral("channel"), channelRecord(*box, box->channels.last(), userId)}}, 201);
    });

    onChannel(context, "PATCH", QStringLiteral("/social/channels/*"), {.segment = 0, .right = ChannelRule::Right::Admins, .refusal = QStringLiteral("Only channel admins can change the channel."), .body = true},
              [box, announce, applyChannelBody](const RecordedRequest &request, const QString &userId, SpillChannel *channel, const QJsonObject *body) {
        FieldCheck check(*body);
        // Changes go to a copy that replaces the channel once the body has passed; the timeline,
        // people and files are copied along and come back unchanged.
        SpillChannel changed = *channel;
        if (!applyChannelBody(changed, *body, check, false))
            return check.failure();
        *channel = changed;
        qInfo("channel %s: changed", qPrintable(channel->name));
        announce(*channel);
        return ok(QJsonObject{{QStringLiteral("channel"), channelRecord(*box, *channel, userId)}});
    });

    // The people of a channel: the creator, the other admins, then the followers, by offset.
    const auto channelPeople = [](const SpillChannel &channel) {
        // The lists are taken from the highest role to the lowest, so someone in several of them
        // appears with the highest: a follower who was made admin is listed as admin and not again
        // as member.
        QList<QPair<QString, QString>> listed{{channel.ownerId, QStringLiteral("owner")}};
        for (const QString &admin : channel.adminIds)
            if (admin != channel.ownerId)
                listed.append({admin, QStringLiteral("admin")});
        for (const QString &member : channel.memberIds)
            if (member != channel.ownerId && !channel.adminIds.contains(member))
                listed.append({member, QStringLiteral("member")});
        return listed;
    };
    onChannel(context, "GET", QStringLiteral("/social/channels/*/members"), {.segment = 1, .readersOnly = true},
              [box, &context, channelPeople](const RecordedRequest &request, const QString &userId, SpillChannel *channel, const QJsonObject *body) {
        bool valid = false;
        const QString offsetText = request.queryValue(QStringLiteral("offset"));
        const int offset = offsetText.isEmpty() ? 0 : offsetText.toInt(&valid);
        // valid starts false and stays so for an empty offset, therefore the test asks for text
        // first. "abc" and "-1" are refused, and a missing offset means 0.
        if (!offsetText.isEmpty() && (!valid || offset < 0)) {
            FieldCheck check{QJsonObject()};
            check.malformed(QStringLiteral("offset"), QStringLiteral("Expected a whole number of at least 0"));
            return check.failure();
        }
        const QList<QPair<QString, QString>> listed = channelPeople(*channel);
        QJsonArray items;
        const PageSpan span = pageFrom(listed.size(), offset, kMemberPage);
        for (qsizetype k = span.begin; k < span.end; ++k) {
            const QJsonObject user = context.publicUser(listed[k].first);
            QJsonObject item{{QStringLiteral("id"), listed[k].first},
                             {QStringLiteral("username"), user.value(QStringLiteral("username"))},
                             {QStringLiteral("role"), listed[k].second}};
            if (user.value(QStringLiteral("photoUrl")).isString())
                item.insert(QStringLiteral("photoUrl"), user.value(QStringLiteral("photoUrl")));
            items.append(item);
        }
        return ok(QJsonObject{{QStringLiteral("items"), items}, {QStringLiteral("hasMore"), span.hasMore}});
    });

    onChannel(context, "PATCH", QStringLiteral("/social/channels/*/members/*"), {.segment = 2, .right = ChannelRule::Right::Admins, .refusal = QStringLiteral("Only channel admins can change roles."), .body = true},
              [box, announce, followGroup](const RecordedRequest &request, const QString &userId, SpillChannel *channel, const QJsonObject *body) {
        FieldCheck check(*body);
        const std::optional<QString> role = check.text(QStringLiteral("role"), 1, 20);
        if (role && *role != QLatin1String("admin") && *role != QLatin1String("member"))
            check.malformed(QStringLiteral("role"), QStringLiteral("Invalid option: expected one of \"admin\"|\"member\""));
        if (!check.ok())
            return check.failure();
        const QString target = segment(request, 0);
        if (target == channel->ownerId)
            return forbidden(QStringLiteral("The channel's creator keeps their role."));
        if (!channel->memberIds.contains(target) && !channel->adminIds.contains(target))
            return notFound(QStringLiteral("This member"));
        // Removing first avoids a double entry when an admin is made admin again. A demoted admin
        // is added to memberIds if they were not in it, as otherwise losing the role would shut
        // them out of a private channel altogether.
        channel->adminIds.removeAll(target);
        if (*role == QLatin1String("admin"))
            channel->adminIds.append(target);
        else if (!channel->memberIds.contains(target))
            channel->memberIds.append(target);
        qInfo("channel %s: role %s", qPrintable(channel->name), qPrintable(*role));
        followGroup(*channel);
        announce(*channel);
        return ok(QJsonObject{{QStringLiteral("ok"), true}});
    });

    // An admin removes someone from a channel; the creator stays.
    onChannel(context, "DELETE", QStringLiteral("/social/channels/*/members/*"), {.segment = 2, .readersOnly = true, .right = ChannelRule::Right::Admins, .refusal = QStringLiteral("Only channel admins can remove members.")},
              [box, announce, followGroup](const RecordedRequest &request, const QString &userId, SpillChannel *channel, const QJsonObject *body) {
        const QString target = segment(request, 0);
        if (target == channel->ownerId)
            return forbidden(QStringLiteral("The channel's creator cannot be removed."));
        if (!channel->memberIds.contains(target) && !channel->adminIds.contains(target))
            return notFound(QStringLiteral("This member"));
        // Both lists are cleared, since a promoted follower can be in both; leaving one of them
        // would keep part of their access.
        channel->adminIds.removeAll(target);
        channel->memberIds.removeAll(target);
        qInfo("channel %s: member removed", qPrintable(channel->name));
        followGroup(*channel);
        announce(*channel);
        return ok(QJsonObject{{QStringLiteral("ok"), true}});
    });

    onChannel(context, "DELETE", QStringLiteral("/social/channels/*"),
              {.segment = 0, .right = ChannelRule::Right::Owner, .refusal = QStringLiteral("Only the channel's owner can delete it.")},
              [&context, box, announce, people](const RecordedRequest &, const QString &, SpillChannel *channel, const QJsonObject *) {
        // The id and a full copy are taken before the removal, because channel points into the
        // list that removeIf changes. The later steps still need the name, the group and the
        // people of a channel that is no longer in the list.
        const QString id = channel->id;
        const SpillChannel gone = *channel;
        box->channels.removeIf([&id](const SpillChannel &c) { return c.id == id; });
        qInfo("channel %s: deleted", qPrintable(gone.name));
        if (!gone.conversationId.isEmpty())
            privateChannelDeleted(context.state, gone.conversationId);
        logDeletion(context.state, QJsonObject{{QStringLiteral("kind"), QStringLiteral("channel")},
                                               {QStringLiteral("channelId"), id},
                                               {QStringLiteral("targetId"), id}},
                    people(gone));
        announce(gone);
        return ok(QJsonObject{{QStringLiteral("ok"), true}});
    });

    onChannel(context, "GET", QStringLiteral("/social/channels/*/spillbox"), {.segment = 1, .right = ChannelRule::Right::Admins, .refusal = QStringLiteral("Only channel admins can read the SpillBox.")},
              [box, &context](const RecordedRequest &request, const QString &userId, SpillChannel *channel, const QJsonObject *body) {
        // Anything but "question", including a missing mode, means "spillbox". status has no such
        // default, and a missing one is refused.
        const QString mode = request.queryValue(QStringLiteral("mode")) == QLatin1String("question") ? QStringLiteral("question")
                                                                                                     : QStringLiteral("spillbox");
        const QString status = request.queryValue(QStringLiteral("status"));
        if (status != QLatin1String("pending") && status != QLatin1String("published") && status != QLatin1String("dismissed")) {
            FieldCheck check{QJsonObject()};
            check.malformed(QStringLiteral("status"), QStringLiteral("Invalid option: expected one of \"pending\"|\"published\"|\"dismissed\""));
            return check.failure();
        }
        // Prompts of the mode, newest first, after the prompt cursor.
        QList<const SpillPromptRecord *> prompts;
        // New prompts are appended, so walking backwards gives the latest first. The pointers lead
        // into box->prompts and hold because nothing is added while this request runs.
        for (auto it = box->prompts.crbegin(); it != box->prompts.crend(); ++it)
            if (it->channelId == channel->id && it->mode == mode)
                prompts << &*it;
        const PageSpan promptSpan = pageFrom(prompts.size(), afterCursor(prompts, request.queryValue(QStringLiteral("promptsBefore"))),
                                             kSpillPromptPage);
        QJsonArray promptList;
        for (qsizetype k = promptSpan.begin; k < promptSpan.end; ++k)
            promptList.append(promptRecord(*box, *prompts[k]));
        // Taken before the prompt asked for may be appended below, so that extra entry does not
        // become the cursor and make the next page skip prompts.
        const QJsonValue nextPromptCursor = promptSpan.hasMore ? QJsonValue(prompts[promptSpan.end - 1]->id) : QJsonValue::Null;

        // The answers of the prompt asked for, newest first, after the cursor.
        QJsonArray items;
        QJsonValue nextCursor = QJsonValue::Null;
        const QString promptId = request.queryValue(QStringLiteral("promptId"));
        if (!promptId.isEmpty()) {
            const SpillPromptRecord *prompt = findPrompt(*box, channel->id, promptId);
            if (!prompt)
                return notFound(QStringLiteral("This SpillBox"));
            // The prompt asked for is always among the prompts.
            bool listed = false;
            // A prompt from another page is added at the end, so the list can hold 11 entries with
            // a page size of 10. Without it the reply could hold answers whose prompt is not in
            // it.
            for (const QJsonValue &value : promptList)
                listed = listed || value.toObject().value(QStringLiteral("id")).toString() == promptId;
            if (!listed)
                promptList.append(promptRecord(*box, *prompt));
            QList<const SpillRecord *> spills;
            // Answers are filtered by status before paging, so a cursor belongs to one status: an
            // answer that has been reviewed leaves the pending list, and its id as cursor there
            // gives an empty page.
            for (auto it = box->spills.crbegin(); it != box->spills.crend(); ++it)
                if (it->promptId == promptId && it->status == status)
                    spills << &*it;
            const PageSpan span = pageFrom(spills.size(), afterCursor(spills, request.queryValue(QStringLiteral("before"))), kSpillPage);
            for (qsizetype k = span.begin; k < span.end; ++k) {
                const SpillRecord &spill = *spills[k];
                QJsonObject item{{QStringLiteral("id"), spill.id},
                                 {QStringLiteral("promptId"), spill.promptId},
                                 {QStringLiteral("body"), spill.body},
                                 {QStringLiteral("question"), prompt->question},
                                 {QStringLiteral("createdAt"), spill.createdAt},
                                 {QStringLiteral("status"), spill.status},
                                 {QStringLiteral("mode"), prompt->mode}};
                // The answerer is named for a question and left out for the "spillbox" mode. The
                // record keeps responderId in both cases, so a field added here must keep to that
                // difference.
                if (prompt->mode == QLatin1String("question")) {
                    const QJsonObject person = context.publicUser(spill.responderId);
                    item.insert(QStringLiteral("responder"), QJsonObject{{QStringLiteral("username"), person.value(QStringLiteral("username"))},
                                                                         {QStringLiteral("photoUrl"), person.value(QStringLiteral("photoUrl"))}});
                }
                // The viewer's notice about the answer, while it is unread.
                const QString notice = spill.notices.value(userId);
                // Looks in the viewer's own notices, because each admin has a separate one.
                // Several items may carry the same noticeId, as one notice stands for several
                // answers to a prompt. Once it has been read or removed the key is missing.
                for (const QJsonObject &notification : context.state.notifications.value(userId))
                    if (!notice.isEmpty() && notification.value(QStringLiteral("id")).toString() == notice
                        && !notification.value(QStringLiteral("read")).toBool())
                        item.insert(QStringLiteral("noticeId"), notice);
                items.append(item);
            }
            if (span.hasMore)
                nextCursor = spills[span.end - 1]->id;
        }
        // Covers the mode across the whole channel, whatever prompt and status were asked for. In
        // the seeded Campus News it is 2 for "spillbox" and 1 for "question", together the 3 of
        // pendingSpillCount.
        int pending = 0;
        for (const SpillRecord &spill : box->spills)
            for (const SpillPromptRecord &prompt : box->prompts)
                if (prompt.id == spill.promptId && prompt.channelId == channel->id && prompt.mode == mode
                    && spill.status == QLatin1String("pending"))
                    ++pending;
        return ok(QJsonObject{{QStringLiteral("items"), items},
                              {QStringLiteral("prompts"), promptList},
                              {QStringLiteral("nextPromptCursor"), nextPromptCursor},
                              {QStringLiteral("pendingCount"), pending},
                              {QStringLiteral("nextCursor"), nextCursor}});
    });

    onChannel(context, "POST", QStringLiteral("/social/channels/*/spillbox/prompts"), {.segment = 2, .right = ChannelRule::Right::Admins, .refusal = QStringLiteral("Only channel admins can create a SpillBox."), .body = true},
              [box, &context, addPrompt, addSpill, announce, members](const RecordedRequest &request, const QString &userId, SpillChannel *channel, const QJsonObject *body) {
        FieldCheck check(*body);
        const std::optional<QString> question = check.text(QStringLiteral("question"), 1, 500);
        const std::optional<QString> clientId = check.text(QStringLiteral("clientId"), 8, 100);
        const QJsonValue modeValue = body->value(QStringLiteral("mode"));
        // A missing mode is allowed and becomes "spillbox" below; an explicit null is neither
        // undefined nor one of the two strings and is refused.
        if (!modeValue.isUndefined() && modeValue != QJsonValue(QStringLiteral("question")) && modeValue != QJsonValue(QStringLiteral("spillbox")))
            check.malformed(QStringLiteral("mode"), QStringLiteral("Invalid option: expected one of \"spillbox\"|\"question\""));
        if (!check.ok())
            return check.failure();
        // A retry with the same client id gets the prompt it made.
        for (const SpillPromptRecord &prompt : box->prompts)
            if (prompt.channelId == channel->id && prompt.clientId == *clientId)
                return ok(QJsonObject{{QStringLiteral("prompt"), promptRecord(*box, prompt)}}, 201);
        const QString mode = modeValue.toString(QStringLiteral("spillbox"));
        const SpillPromptRecord prompt = addPrompt(*channel, question->trimmed(), mode, true, 0, *clientId);
        qInfo("spillbox prompt created in %s (%s): %s", qPrintable(channel->name), qPrintable(mode), qPrintable(prompt.question));
        announce(*channel);
        // Seeded members answer a moment later, as members would.
        const QString channelId = channel->id;
        const QString promptId = prompt.id;
        // Copies of the ids are captured, not channel, which may be gone after the delay. Within
        // these 1.5 seconds an admin can delete the channel or close the prompt, and either one
        // cancels the answers.
        context.later(kSeededAnswerDelayMs, [box, addSpill, announce, members, channelId, promptId] {
            SpillChannel *target = findChannel(*box, channelId);
            SpillPromptRecord *asked = target ? findPrompt(*box, channelId, promptId) : nullptr;
            if (!asked || !asked->accepting)
                return;
            const QStringList answers = asked->mode == QLatin1String("question")
                ? QStringList{QStringLiteral("The robotics lab, it is quiet after six."),
                              QStringLiteral("The third floor of the library."),
                              QStringLiteral("Wherever the Wi-Fi works!")}
                : QStringList{QStringLiteral("Honestly? Longer library hours."), QStringLiteral("Free printing for first-years."),
                              QStringLiteral("A proper notice board for lost keys.")};
            // Three answers go to the first three of the four seeded members. The fresh client id
            // makes addSpill give each answer a new id, and its notice handling leaves an admin
            // with one unread notice for the three.
            for (qsizetype k = 0; k < answers.size(); ++k)
                addSpill(*target, *asked, members.value(k), answers[k], QStringLiteral("pending"), 0, newId());
            qInfo("spillbox prompt %s answered by %lld seeded members", qPrintable(promptId), qlonglong(answers.size()));
            announce(*target);
        });
        return ok(QJsonObject{{QStringLiteral("prompt"), promptRecord(*box, prompt)}}, 201);
    });

    onChannel(context, "POST", QStringLiteral("/social/channels/*/spillbox/prompts/*/spills"), {.segment = 4, .body = true, .missing = QStringLiteral("This SpillBox")},
              [box, addSpill, announce](const RecordedRequest &request, const QString &userId, SpillChannel *channel, const QJsonObject *body) {
        SpillPromptRecord *prompt = findPrompt(*box, channel->id, segment(request, 1));
        if (!prompt)
            return notFound(QStringLiteral("This SpillBox"));
        // A block holds for the whole channel, so it is tested before the state of this prompt: a
        // blocked user gets 403 for open and closed prompts alike.
        if (channel->blocked.contains(userId))
            return forbidden(QStringLiteral("You can no longer send to this SpillBox."));
        if (!prompt->accepting)
            return conflict(QStringLiteral("This SpillBox is closed."));
        FieldCheck check(*body);
        const std::optional<QString> text = check.text(QStringLiteral("body"), 1, 2000);
        const std::optional<QString> clientId = check.text(QStringLiteral("clientId"), 8, 100);
        if (!check.ok())
            return check.failure();
        // A repeated client id for the same prompt gets the same reply as a new answer but adds
        // nothing, so neither the counts nor the admins' notices change.
        for (const SpillRecord &spill : box->spills)
            if (spill.promptId == prompt->id && spill.clientId == *clientId)
                return ok(QJsonObject{{QStringLiteral("ok"), true}}, 201);
        addSpill(*channel, *prompt, userId, text->trimmed(), QStringLiteral("pending"), 0, *clientId);
        qInfo("spill sent to %s", qPrintable(prompt->id));
        announce(*channel);
        return ok(QJsonObject{{QStringLiteral("ok"), true}}, 201);
    });

    onChannel(context, "PATCH", QStringLiteral("/social/channels/*/spillbox/prompts/*"), {.segment = 3, .right = ChannelRule::Right::Admins, .refusal = QStringLiteral("Only channel admins can change a SpillBox."), .body = true, .missing = QStringLiteral("This SpillBox")},
              [box, announce](const RecordedRequest &request, const QString &userId, SpillChannel *channel, const QJsonObject *body) {
        SpillPromptRecord *prompt = findPrompt(*box, channel->id, segment(request, 0));
        if (!prompt)
            return notFound(QStringLiteral("This SpillBox"));
        FieldCheck check(*body);
        const std::optional<bool> accepting = check.boolean(QStringLiteral("accepting"));
        if (!check.ok())
            return check.failure();
        // Closing stops further answers, including seeded ones still waiting. Answers already
        // there can still be reviewed, since the review route does not look at accepting.
        prompt->accepting = *accepting;
        qInfo("spillbox prompt %s %s", qPrintable(prompt->id), *accepting ? "opened" : "closed");
        announce(*channel);
        return ok(QJsonObject{{QStringLiteral("prompt"), promptRecord(*box, *prompt)}});
    });

    onChannel(context, "POST", QStringLiteral("/social/channels/*/spillbox/spills/*/review"), {.segment = 4, .right = ChannelRule::Right::Admins, .refusal = QStringLiteral("Only channel admins can review spills."), .body = true},
              [box, &context, announce](const RecordedRequest &request, const QString &userId, SpillChannel *channel, const QJsonObject *body) {
        SpillRecord *spill = nullptr;
        // Spill ids are searched across channels, and findPrompt then ties the hit to this
        // channel: an admin of one channel who names an answer of another gets 404.
        for (SpillRecord &candidate : box->spills)
            if (candidate.id == segment(request, 1))
                spill = &candidate;
        SpillPromptRecord *prompt = spill ? findPrompt(*box, channel->id, spill->promptId) : nullptr;
        if (!prompt)
            return notFound(QStringLiteral("This spill"));
        FieldCheck check(*body);
        const std::optional<QString> action = check.text(QStringLiteral("action"), 1, 20);
        const std::optional<QString> reply = check.text(QStringLiteral("replyBody"), 1, 4000, false);
        if (action && *action != QLatin1String("publish") && *action != QLatin1String("dismiss") && *action != QLatin1String("block"))
            check.malformed(QStringLiteral("action"), QStringLiteral("Invalid option: expected one of \"publish\"|\"dismiss\"|\"block\""));
        if (!check.ok())
            return check.failure();
        // An answer is reviewed once. Without this test a second publish would put the same answer
        // into the timeline again.
        if (spill->status != QLatin1String("pending"))
            return conflict(QStringLiteral("This spill has already been reviewed."));
        if (*action == QLatin1String("publish")) {
            spill->status = QStringLiteral("published");
            // The published update is written in the reviewing admin's name and does not say who
            // answered, in either mode. The prompt's question and mode are copied in, so the entry
            // can be shown without the prompt.
            QJsonObject update{{QStringLiteral("id"), newId()},
                               {QStringLiteral("channelId"), channel->id},
                               {QStringLiteral("senderId"), userId},
                               {QStringLiteral("body"), spill->body},
                               {QStringLiteral("createdAt"), context.isoNow()},
                               {QStringLiteral("spillboxReplyPromptId"), prompt->id},
                               {QStringLiteral("spillboxReplyQuestion"), prompt->question},
                               {QStringLiteral("spillboxReplyMode"), prompt->mode}};
            if (reply)
                update.insert(QStringLiteral("spillboxAdminReply"), *reply);
            channel->updates.append(update);
        } else {
            // Blocking also dismisses the answer, and puts its sender on the channel's list, which
            // the route for new answers tests. Other pending answers of theirs stay as they are.
            spill->status = QStringLiteral("dismissed");
            if (*action == QLatin1String("block"))
                channel->blocked.insert(spill->responderId);
        }
        qInfo("spill %s %s%s", qPrintable(spill->id), qPrintable(*action), reply ? " with a reply" : "");
        announce(*channel);
        return ok(QJsonObject{{QStringLiteral("ok"), true}});
    });
}

} // namespace nestova::sample
