// Freelance tasks, offers, assignment, delivery, ratings and freelancer profiles. The poster
// assigns, confirms and cancels; the assigned worker delivers; everyone else offers on open tasks
// in time; poster and worker rate each other once the task is completed.

#include <QDateTime>
#include <cmath>

#include "tools/sample_backend/sample_context.h"
#include "tools/sample_backend/sample_paging.h"

namespace nestova::sample {

namespace {

// Tasks in one reply of the list route; filters run first, so it counts matching tasks.
constexpr int kTaskPage = 10;

// Offered to clients by the skills route. The profile route does not compare against it, and
// skills are saved there as free text.
const QStringList kServerSkills{
    QStringLiteral("Tutoring"),     QStringLiteral("Laptop repair"), QStringLiteral("Hair braiding"),
    QStringLiteral("Moving help"),  QStringLiteral("Proofreading"),  QStringLiteral("Music lessons"),
    QStringLiteral("Event setup"),  QStringLiteral("Translation"),
};

// An instant as the API writes it ("2026-01-06T15:05:00.000Z"); none for anything else.
std::optional<QDateTime> readIsoTime(const QString &text)
{
    // Text without a zone parses as Qt::LocalTime and is turned down, since its instant would
    // depend on the time zone of the machine. So "2026-01-06T15:05:00" gives none, while the same
    // text ending in Z or +02:00 is accepted.
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid() || time.timeSpec() == Qt::LocalTime)
        return std::nullopt;
    return time;
}

// The pointer leads into state.tasks, so changes through it are stored at once. It must not be
// kept across an insertion into the list, such as the prepend in the POST route.
QJsonObject *findTask(FreelanceState &state, const QString &id)
{
    for (QJsonObject &task : state.tasks)
        if (task.value(QStringLiteral("id")).toString() == id)
            return &task;
    return nullptr;
}

// The deadline itself already counts as too late, because the comparison is strict. A dueAt that
// cannot be read counts as late as well.
bool inTime(const SampleContext &context, const QJsonObject &task)
{
    const std::optional<QDateTime> due = readIsoTime(task.value(QStringLiteral("dueAt")).toString());
    return due && due->toMSecsSinceEpoch() > context.nowMs();
}

// The status alone is not enough: a task whose deadline passes keeps "open", as nothing here
// changes it with time. Assigning and offering both go through this test.
bool openInTime(const SampleContext &context, const QJsonObject &task)
{
    return task.value(QStringLiteral("status")).toString() == QLatin1String("open") && inTime(context, task);
}

// The fallback text is used for ids without an account, so callers need no null check of their
// own.
QString displayName(SampleContext &context, const QString &userId)
{
    const SampleUser *user = context.user(userId);
    return user ? user->account.value(QStringLiteral("displayName")).toString() : QStringLiteral("Nestova user");
}

// value() gives an empty list for a task without offers and, unlike operator[], adds no entry,
// which is what allows a const state here.
bool hasOffered(const FreelanceState &state, const QString &taskId, const QString &userId)
{
    for (const QJsonObject &offer : state.offers.value(taskId))
        if (offer.value(QStringLiteral("userId")).toString() == userId)
            return true;
    return false;
}

// Gives null for a user who never saved a profile. constFind looks without adding an entry for
// that user.
QJsonValue headlineOf(const FreelanceState &state, const QString &userId)
{
    const auto profile = state.profiles.constFind(userId);
    if (profile == state.profiles.cend())
        return QJsonValue::Null;
    return profile->value(QStringLiteral("headline"));
}

// Ratings and the number of finished tasks are worked out from the tasks on each call, not stored
// with the profile, so they need no updating when a task or rating changes. The user may be
// unknown and the profile unsaved; both cases still give a full reply with nulls in the gaps.
QJsonObject profileReply(SampleContext &context, const FreelanceState &state, const QString &userId, const QString &viewerId)
{
    const SampleUser *user = context.user(userId);
    const QJsonObject stored = state.profiles.value(userId);
    QJsonArray ratings;
    double total = 0;
    // Going through the tasks, not the ratings hash, gives the reviews the order of the task list.
    // A task adds at most one review for a person: poster and worker rate each other, and nobody
    // can be both, because the poster cannot send an offer.
    for (const QJsonObject &task : state.tasks) {
        for (const QJsonObject &rating : state.ratings.value(task.value(QStringLiteral("id")).toString())) {
            if (rating.value(QStringLiteral("rateeId")).toString() != userId)
                continue;
            const QString raterId = rating.value(QStringLiteral("userId")).toString();
            ratings.append(QJsonObject{{QStringLiteral("id"), rating.value(QStringLiteral("id"))},
                                       {QStringLiteral("userId"), raterId},
                                       {QStringLiteral("name"), displayName(context, raterId)},
                                       {QStringLiteral("stars"), rating.value(QStringLiteral("stars"))},
                                       {QStringLiteral("review"), rating.value(QStringLiteral("review"))}});
            total += rating.value(QStringLiteral("stars")).toDouble();
        }
    }
    // Counts tasks done as worker; tasks the user posted do not count. With the seeded data
    // "tendai" gets 1, for the lab report, as the poster job is still assigned and the flyer is
    // one he posted.
    int completed = 0;
    for (const QJsonObject &task : state.tasks)
        if (task.value(QStringLiteral("workerId")).toString() == userId
            && task.value(QStringLiteral("status")).toString() == QLatin1String("completed"))
            ++completed;
    const QJsonValue photo = user ? user->account.value(QStringLiteral("photoUrl")) : QJsonValue(QJsonValue::Null);
    // The average is rounded to one decimal by scaling: 5, 4 and 4 stars give 13 / 3 = 4.33, times
    // 10 and rounded 43, so 4.3. Without ratings it is null, which also avoids dividing by zero.
    // Text fields that were never saved are null, while a saved empty text stays empty.
    QJsonObject profile{
        {QStringLiteral("name"), displayName(context, userId)},
        {QStringLiteral("photoUrl"), photo.isString() ? photo : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("headline"), stored.contains(QStringLiteral("headline")) ? stored.value(QStringLiteral("headline")) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("bio"), stored.value(QStringLiteral("bio")).isString() ? stored.value(QStringLiteral("bio")) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("availability"), stored.value(QStringLiteral("availability")).isString() ? stored.value(QStringLiteral("availability")) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("skills"), stored.value(QStringLiteral("skills")).isString() ? stored.value(QStringLiteral("skills")) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("averageRating"), ratings.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(std::round(total / ratings.size() * 10) / 10)},
        {QStringLiteral("ratingCount"), ratings.size()},
        {QStringLiteral("completedTasks"), completed},
    };
    // viewerId is the caller and may differ from the profile's user, which lets a client recognise
    // its own page.
    return QJsonObject{{QStringLiteral("profile"), profile}, {QStringLiteral("ratings"), ratings}, {QStringLiteral("viewerId"), viewerId}};
}

// Needs the accounts to be in the context already: ownerName is looked up once and stored as text,
// so a poster missing at this point would keep the fallback name on the task.
void seedFreelance(SampleContext &context, FreelanceState &state)
{
    const qint64 now = context.nowMs();
    // Builds the same "user/" ids as the account seeding; a key that is not an account there would
    // give a task without a known owner.
    const auto id = [](const char *key) { return stableId(QStringLiteral("user/") + QLatin1String(key)); };
    // Negative hours lie in the past. The cast comes before the multiplication because an int
    // would overflow from 597 hours on.
    const auto hoursOn = [&](int hours) { return context.isoAt(now + qint64(hours) * 3'600'000); };
    // Rows below are filled by position, so the order of the fields matters. The texts are read as
    // QLatin1String; characters outside ASCII, written in a UTF-8 source, would come out garbled.
    struct SeedTask {
        const char *key;
        const char *owner;
        const char *title;
        const char *description;
        const char *location;
        const char *category;
        int budgetCents;
        // Counted from the start of the backend's clock reading: 30 is a deadline in 30 hours, -24
        // one that passed a day ago.
        int dueInHours;
        const char *status;
        // Null while nobody is assigned. A name here also creates that person's offer further
        // down.
        const char *worker;
    };
    // Covers all five states the status route can produce. Keep worker and status in agreement:
    // assigned, delivered and completed rows name a worker, open ones do not. The last row is open
    // with its deadline 5 hours gone, so it refuses offers and assignment.
    const SeedTask tasks[] = {
        {"print-notes", "rudo", "Pick up my printed notes", "Collect two bound copies of my engineering notes from the print shop and bring them to the library.",
         "HIT library", "errand", 500, 30, "open", nullptr},
        {"move-boxes", "tendai", "Help moving boxes to my new room", "Carry about ten boxes from Block C to the cottage on Second Street.",
         "UZ Block C", "gig", 2500, 72, "open", nullptr},
        {"logo", "tawanda", "Design a logo for our study group", "A simple logo for the Maths Study Circle, delivered as PNG and SVG.",
         "Remote", "project", 4000, 240, "open", nullptr},
        {"poster-print", "kudzai", "Print and put up event posters", "Print 30 A3 posters and put them up on the notice boards around campus.",
         "UZ main campus", "errand", 1500, 48, "assigned", "tendai"},
        {"flyer-copy", "tendai", "Write copy for a flyer", "Short, friendly text for a tutoring flyer.", "Remote", "gig", 1200, 96,
         "delivered", "rudo"},
        {"lab-report", "rudo", "Proofread my lab report", "Check spelling and grammar in a 6-page chemistry lab report.", "Remote", "gig", 800, -24,
         "completed", "tendai"},
        {"queue", "tatenda", "Queue for textbook collection", "Stand in the bookshop queue on Monday morning.", "UZ bookshop", "errand", 300, -48,
         "cancelled", nullptr},
        {"late-errand", "farai", "Deliver keys to a tenant", "Take a spare key to the cottage on Second Street.", "Mount Pleasant", "errand", 600, -5,
         "open", nullptr},
    };
    qint64 created = now;
    for (const SeedTask &seed : tasks) {
        // Each row is one hour older than the one before, so the first was created an hour ago and
        // the eighth eight hours ago. Table order is therefore newest first, the order the POST
        // route keeps by prepending.
        created -= 3'600'000;
        // The id comes from the row's key, so it can be computed again below without searching.
        // workerId is an explicit null when nobody is assigned, as for tasks created through the
        // route.
        QJsonObject task{{QStringLiteral("id"), stableId(QStringLiteral("freelance/") + QLatin1String(seed.key))},
                         {QStringLiteral("title"), QLatin1String(seed.title)},
                         {QStringLiteral("description"), QLatin1String(seed.description)},
                         {QStringLiteral("location"), QLatin1String(seed.location)},
                         {QStringLiteral("category"), QLatin1String(seed.category)},
                         {QStringLiteral("budgetCents"), seed.budgetCents},
                         {QStringLiteral("dueAt"), hoursOn(seed.dueInHours)},
                         {QStringLiteral("status"), QLatin1String(seed.status)},
                         {QStringLiteral("ownerId"), id(seed.owner)},
                         {QStringLiteral("ownerName"), displayName(context, id(seed.owner))},
                         {QStringLiteral("workerId"), seed.worker ? QJsonValue(id(seed.worker)) : QJsonValue(QJsonValue::Null)},
                         {QStringLiteral("createdAt"), context.isoAt(created)}};
        state.tasks.append(task);
        // The status route assigns only people who sent an offer, so a seeded worker needs one
        // too. Otherwise hasOffered would be false for the very person doing the job.
        if (seed.worker)
            state.offers[task.value(QStringLiteral("id")).toString()].append(
                QJsonObject{{QStringLiteral("userId"), id(seed.worker)}, {QStringLiteral("note"), QStringLiteral("I can do this on time.")}});
    }
    // The text after the prefix must equal the key in the table, or the offer would hang on an id
    // without a task.
    const QString moveBoxes = stableId(QStringLiteral("freelance/move-boxes"));
    // Gives an open task an offer from someone not yet chosen, so its poster can try the assign
    // action straight away.
    state.offers[moveBoxes].append(QJsonObject{{QStringLiteral("userId"), id("kudzai")},
                                               {QStringLiteral("note"), QStringLiteral("I have a trolley and can help on Saturday morning.")}});
    const QString labReport = stableId(QStringLiteral("freelance/lab-report"));
    // Ratings are stored by task and then by rater, which allows one for each person and task.
    // Only the poster has rated here; the worker of the same task still has canRate true and
    // myRating null.
    state.ratings[labReport].insert(id("rudo"), QJsonObject{{QStringLiteral("id"), stableId(QStringLiteral("freelance-rating/lab-report"))},
                                                            {QStringLiteral("userId"), id("rudo")},
                                                            {QStringLiteral("rateeId"), id("tendai")},
                                                            {QStringLiteral("stars"), 5},
                                                            {QStringLiteral("review"), QStringLiteral("Quick and careful, thank you!")}});
    // These four keys are the ones the profile route saves. Skills are one text with commas, not
    // an array.
    state.profiles.insert(id("tendai"), QJsonObject{{QStringLiteral("headline"), QStringLiteral("Campus errands and proofreading")},
                                                    {QStringLiteral("bio"), QStringLiteral("Third-year English student. I run errands between lectures and proofread reports.")},
                                                    {QStringLiteral("availability"), QStringLiteral("Weekdays after 3 pm")},
                                                    {QStringLiteral("skills"), QStringLiteral("Campus errands, Proofreading, Writing")}});
    // The empty availability is a saved value and reaches the client as an empty text, unlike the
    // null of a user without a profile.
    state.profiles.insert(id("kudzai"), QJsonObject{{QStringLiteral("headline"), QStringLiteral("Laptop repairs and printing")},
                                                    {QStringLiteral("bio"), QStringLiteral("I fix laptops and print posters for student events.")},
                                                    {QStringLiteral("availability"), QStringLiteral("")},
                                                    {QStringLiteral("skills"), QStringLiteral("Printing, Laptop repair")}});
}

} // namespace

// Handlers hold a pointer to the freelance state, and several a reference to the context too, so
// the context must neither move nor go away while they are in use. Call it once for each context:
// seeding appends, and a second run would list every task twice.
void installFreelanceRoutes(SampleContext &context)
{
    FreelanceState *state = &context.state.freelance;
    seedFreelance(context, *state);

    context.on("GET", QStringLiteral("/freelance/tasks"), [&context, state](const RecordedRequest &request, const QString &userId) {
        // There is no default: a missing mode is an empty text and gets the same error as an
        // unknown one.
        const QString mode = request.queryValue(QStringLiteral("mode"));
        if (mode != QLatin1String("browse") && mode != QLatin1String("mine"))
            return FakeReply::error(400, QStringLiteral("VALIDATION_ERROR"), QStringLiteral("Invalid input"),
                                    {{QStringLiteral("mode"), QStringLiteral("Invalid option: expected one of \"browse\"|\"mine\"")}});
        bool pageOk = false;
        // A missing or empty page means 1. Text that is not a number becomes 0 in toInt and fails
        // the test below, as do 0 and negative numbers.
        const int page = request.queryValue(QStringLiteral("page")).isEmpty() ? 1 : request.queryValue(QStringLiteral("page")).toInt(&pageOk);
        if (page < 1 || (!request.queryValue(QStringLiteral("page")).isEmpty() && !pageOk))
            return FakeReply::error(400, QStringLiteral("VALIDATION_ERROR"), QStringLiteral("Invalid input"),
                                    {{QStringLiteral("page"), QStringLiteral("Too small: expected number to be >=1")}});
        // Trimmed first, so a search of blanks counts as no search and filters nothing out.
        const QString search = request.queryValue(QStringLiteral("search")).trimmed();
        const QString category = request.queryValue(QStringLiteral("category"));
        QJsonArray matches;
        for (const QJsonObject &task : std::as_const(state->tasks)) {
            const QString id = task.value(QStringLiteral("id")).toString();
            // Status and category filter the browse list only. The other mode takes tasks in any
            // state that the caller posted, works on or has offered on, so finished and cancelled
            // ones stay visible to the people involved.
            if (mode == QLatin1String("browse")) {
                if (task.value(QStringLiteral("status")).toString() != QLatin1String("open"))
                    continue;
                if (!category.isEmpty() && task.value(QStringLiteral("category")).toString() != category)
                    continue;
            } else if (task.value(QStringLiteral("ownerId")).toString() != userId
                       && task.value(QStringLiteral("workerId")).toString() != userId && !hasOffered(*state, id, userId)) {
                continue;
            }
            // One hit in title, location or description is enough, in any letter case. Searching
            // "uz" finds the moving task by its location "UZ Block C", though its title does not
            // contain it.
            if (!search.isEmpty() && !task.value(QStringLiteral("title")).toString().contains(search, Qt::CaseInsensitive)
                && !task.value(QStringLiteral("location")).toString().contains(search, Qt::CaseInsensitive)
                && !task.value(QStringLiteral("description")).toString().contains(search, Qt::CaseInsensitive))
                continue;
            // hasOffered depends on who is asking, so it goes into a copy and never into the
            // stored task.
            QJsonObject row = task;
            row.insert(QStringLiteral("hasOffered"), hasOffered(*state, id, userId));
            matches.append(row);
        }
        QJsonArray pageRows;
        // Pages are cut from the filtered matches, so hasMore speaks about the current search and
        // not about all tasks.
        const PageSpan span = pageNumber(matches.size(), page, kTaskPage);
        for (qsizetype i = span.begin; i < span.end; ++i)
            pageRows.append(matches.at(i));
        return ok(QJsonObject{{QStringLiteral("tasks"), pageRows}, {QStringLiteral("hasMore"), span.hasMore}});
    });

    // All fields are checked before returning, so one reply can name several errors. The task is
    // built only after check.ok(), which is what allows the optionals to be dereferenced.
    context.on("POST", QStringLiteral("/freelance/tasks"), [&context, state](const RecordedRequest &request, const QString &userId) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        const std::optional<QString> title = check.text(QStringLiteral("title"), 5, 120);
        const std::optional<QString> description = check.text(QStringLiteral("description"), 10, 3000);
        const std::optional<QString> location = check.text(QStringLiteral("location"), 2, 160);
        // A missing or non-text category becomes an empty text here and fails the comparison
        // below.
        const QString category = body->value(QStringLiteral("category")).toString();
        if (category != QLatin1String("errand") && category != QLatin1String("gig") && category != QLatin1String("project"))
            check.malformed(QStringLiteral("category"), QStringLiteral("Invalid option: expected one of \"errand\"|\"gig\"|\"project\""));
        const QJsonValue budget = body->value(QStringLiteral("budgetCents"));
        // JSON numbers arrive as doubles, so whole cents have to be tested for: 1500 passes,
        // 1500.5 differs from its floor and fails. A number sent as text fails isDouble() first.
        // Both ends of the range, 1 and 10'000'000, are allowed.
        if (!budget.isDouble() || budget.toDouble() != std::floor(budget.toDouble()) || budget.toDouble() < 1 || budget.toDouble() > 10'000'000)
            check.malformed(QStringLiteral("budgetCents"), QStringLiteral("Enter a budget between 1 and 10000000 cents."));
        // Two kinds of error: text that is not an instant with a zone is malformed, while a
        // readable time that is now or earlier is refused.
        const std::optional<QDateTime> due = readIsoTime(body->value(QStringLiteral("dueAt")).toString());
        if (!due)
            check.malformed(QStringLiteral("dueAt"), QStringLiteral("Invalid ISO datetime"));
        else if (due->toMSecsSinceEpoch() <= context.nowMs())
            check.refuse(QStringLiteral("dueAt"), QStringLiteral("Choose a deadline in the future."));
        if (!check.ok())
            return check.failure();
        // dueAt is written again from its instant, so deadlines sent with another offset are
        // stored in the same form as the seeded ones. The owner is the caller and the status is
        // fixed; neither is read from the body.
        const QJsonObject task{{QStringLiteral("id"), newId()},
                               {QStringLiteral("title"), *title},
                               {QStringLiteral("description"), *description},
                               {QStringLiteral("location"), *location},
                               {QStringLiteral("category"), category},
                               {QStringLiteral("budgetCents"), qint64(budget.toDouble())},
                               {QStringLiteral("dueAt"), context.isoAt(due->toMSecsSinceEpoch())},
                               {QStringLiteral("status"), QStringLiteral("open")},
                               {QStringLiteral("ownerId"), userId},
                               {QStringLiteral("ownerName"), displayName(context, userId)},
                               {QStringLiteral("workerId"), QJsonValue::Null},
                               {QStringLiteral("createdAt"), context.isoNow()}};
        // Placed first so the list stays newest first. Task pointers taken earlier are not valid
        // after this.
        state->tasks.prepend(task);
        return ok(QJsonObject{{QStringLiteral("task"), task}}, 201);
    });

    context.on("GET", QStringLiteral("/freelance/tasks/*"), [&context, state](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 0);
        QJsonObject *task = findTask(*state, id);
        if (!task)
            return notFound(QStringLiteral("Task"));
        // The role decides what the reply holds: a poster sees all offers, anybody else just their
        // own, and only these two roles can get canRate.
        const bool poster = task->value(QStringLiteral("ownerId")).toString() == userId;
        const bool worker = task->value(QStringLiteral("workerId")).toString() == userId;
        QJsonArray offers;
        // Filtered on the server, so one offerer does not learn about the others. Name and
        // headline are looked up now, not stored with the offer, and so follow later profile
        // changes.
        for (const QJsonObject &offer : state->offers.value(id)) {
            const QString offerer = offer.value(QStringLiteral("userId")).toString();
            if (!poster && offerer != userId)
                continue;
            offers.append(QJsonObject{{QStringLiteral("userId"), offerer},
                                      {QStringLiteral("name"), displayName(context, offerer)},
                                      {QStringLiteral("headline"), headlineOf(*state, offerer)},
                                      {QStringLiteral("note"), offer.value(QStringLiteral("note"))}});
        }
        const auto mine = state->ratings.value(id).constFind(userId);
        const bool completed = task->value(QStringLiteral("status")).toString() == QLatin1String("completed");
        // Works on a copy, since hasOffered is true or false for this caller and must not end up
        // in the stored task.
        QJsonObject row = *task;
        row.insert(QStringLiteral("hasOffered"), hasOffered(*state, id, userId));
        return ok(QJsonObject{{QStringLiteral("task"), row},
                              {QStringLiteral("offers"), offers},
                              {QStringLiteral("myRating"), mine != state->ratings.value(id).constEnd()
                                                               ? QJsonValue(QJsonObject{{QStringLiteral("stars"), mine->value(QStringLiteral("stars"))},
                                                                                        {QStringLiteral("review"), mine->value(QStringLiteral("review"))}})
                                                               : QJsonValue(QJsonValue::Null)},
                              {QStringLiteral("canRate"), completed && (poster || worker) && task->value(QStringLiteral("workerId")).isString()}});
    });

    // Moves a task along open, assigned, delivered, completed, with cancelled reachable from the
    // first two. Every action tests the role first and the state second, so someone without the
    // right gets "forbidden" whatever state the task is in. A refused action returns before
    // anything is changed.
    context.on("PATCH", QStringLiteral("/freelance/tasks/*/status"), [&context, state](const RecordedRequest &request, const QString &userId) {
        QJsonObject *task = findTask(*state, segment(request, 1));
        if (!task)
            return notFound(QStringLiteral("Task"));
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        // A missing action is an empty text, matches no branch and ends in the validation error at
        // the bottom.
        const QString action = body->value(QStringLiteral("action")).toString();
        const QString status = task->value(QStringLiteral("status")).toString();
        const bool poster = task->value(QStringLiteral("ownerId")).toString() == userId;
        const bool worker = task->value(QStringLiteral("workerId")).toString() == userId;
        if (action == QLatin1String("assign")) {
            if (!poster)
                return forbidden(QStringLiteral("Only the poster can choose a worker."));
            // Tests the deadline as well as the status, so an open task that has run out of time
            // can no longer be given to anyone. Its poster can still cancel it.
            if (!openInTime(context, *task))
                return conflict(QStringLiteral("This task is no longer open."));
            const QString workerId = body->value(QStringLiteral("workerId")).toString();
            // A missing workerId is an empty text, for which no offer exists, so it is caught here
            // too. Since posters cannot offer on their own tasks, this also keeps them from
            // choosing themselves.
            if (!hasOffered(*state, task->value(QStringLiteral("id")).toString(), workerId))
                return FakeReply::error(422, QStringLiteral("VALIDATION_ERROR"), QStringLiteral("Choose someone who sent an offer."),
                                        {{QStringLiteral("workerId"), QStringLiteral("Choose someone who sent an offer.")}});
            // Worker and status change together; the later steps rely on an assigned task having a
            // worker. The other offers are left in place.
            task->insert(QStringLiteral("workerId"), workerId);
            task->insert(QStringLiteral("status"), QStringLiteral("assigned"));
        } else if (action == QLatin1String("deliver")) {
            if (!worker)
                return forbidden(QStringLiteral("Only the assigned worker can mark the work delivered."));
            // Only the status counts here. The deadline is not tested, so work can still be marked
            // delivered after it.
            if (status != QLatin1String("assigned"))
                return conflict(QStringLiteral("This task is not in progress."));
            task->insert(QStringLiteral("status"), QStringLiteral("delivered"));
        } else if (action == QLatin1String("complete")) {
            if (!poster)
                return forbidden(QStringLiteral("Only the poster can confirm completion."));
            // Requires the worker's step first, so a poster cannot go from assigned straight to
            // completed. Reaching completed is what opens the ratings.
            if (status != QLatin1String("delivered"))
                return conflict(QStringLiteral("The work has not been delivered yet."));
            task->insert(QStringLiteral("status"), QStringLiteral("completed"));
        } else if (action == QLatin1String("cancel")) {
            if (!poster)
                return forbidden(QStringLiteral("Only the poster can cancel this task."));
            // Once the work is delivered it is too late to cancel. Cancelling an assigned task
            // leaves workerId set, so the task stays in the worker's own list.
            if (status != QLatin1String("open") && status != QLatin1String("assigned"))
                return conflict(QStringLiteral("This task can no longer be cancelled."));
            task->insert(QStringLiteral("status"), QStringLiteral("cancelled"));
        } else {
            return FakeReply::error(400, QStringLiteral("VALIDATION_ERROR"), QStringLiteral("Invalid input"),
                                    {{QStringLiteral("action"), QStringLiteral("Invalid option: expected one of \"assign\"|\"deliver\"|\"complete\"|\"cancel\"")}});
        }
        return ok(QJsonObject{{QStringLiteral("task"), *task}});
    });

    // Sending the same offer again is harmless: each user has at most one offer for a task, and a
    // second call changes its note. The task's state is tested before the body, so a closed task
    // gives a conflict even when the note is bad.
    context.on("PUT", QStringLiteral("/freelance/tasks/*/offer"), [&context, state](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 1);
        QJsonObject *task = findTask(*state, id);
        if (!task)
            return notFound(QStringLiteral("Task"));
        if (task->value(QStringLiteral("ownerId")).toString() == userId)
            return forbidden(QStringLiteral("You cannot offer on your own task."));
        if (!openInTime(context, *task))
            return conflict(QStringLiteral("This task is no longer taking offers."));
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        const std::optional<QString> note = check.text(QStringLiteral("note"), 5, 1000);
        if (!check.ok())
            return check.failure();
        // operator[] creates the list on the first offer, and the reference makes the changes
        // below go to the stored one. It is reached only after validation, so a refused note
        // leaves no empty entry.
        QList<QJsonObject> &offers = (*state).offers[id];
        // Changes the existing offer in place, which keeps its position among the others, and
        // returns before the append.
        for (QJsonObject &offer : offers) {
            if (offer.value(QStringLiteral("userId")).toString() == userId) {
                offer.insert(QStringLiteral("note"), *note);
                return ok(QJsonObject{{QStringLiteral("offer"), offer}});
            }
        }
        offers.append(QJsonObject{{QStringLiteral("userId"), userId}, {QStringLiteral("note"), *note}});
        return ok(QJsonObject{{QStringLiteral("offer"), offers.last()}});
    });

    // Open to two people, poster and worker, and only on completed tasks. As with offers, a
    // repeated call replaces the earlier rating.
    context.on("PUT", QStringLiteral("/freelance/tasks/*/rating"), [state](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 1);
        QJsonObject *task = findTask(*state, id);
        if (!task)
            return notFound(QStringLiteral("Task"));
        const QString ownerId = task->value(QStringLiteral("ownerId")).toString();
        // Is empty while no worker is set, which no caller with a real id can match.
        const QString workerId = task->value(QStringLiteral("workerId")).toString();
        if (userId != ownerId && userId != workerId)
            return forbidden(QStringLiteral("Only the poster and the worker can rate this task."));
        if (task->value(QStringLiteral("status")).toString() != QLatin1String("completed"))
            return conflict(QStringLiteral("Ratings open once the task is completed."));
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        const QJsonValue stars = body->value(QStringLiteral("stars"));
        // Whole numbers from 1 to 5: 4.5 differs from its floor and is rejected, and so is "5"
        // sent as text.
        if (!stars.isDouble() || stars.toDouble() != std::floor(stars.toDouble()) || stars.toDouble() < 1 || stars.toDouble() > 5)
            check.malformed(QStringLiteral("stars"), QStringLiteral("Choose 1 to 5 stars."));
        // The review may be missing or empty; both are stored as an empty text.
        const std::optional<QString> review = check.text(QStringLiteral("review"), 0, 500, false);
        if (!check.ok())
            return check.failure();
        QHash<QString, QJsonObject> &ratings = (*state).ratings[id];
        // Keeps the id of an earlier rating, so a client that knows it sees the same rating
        // changed and not a new one.
        const QString ratingId = ratings.contains(userId) ? ratings.value(userId).value(QStringLiteral("id")).toString() : newId();
        // insert() replaces the value under the rater's key, so the average never counts one rater
        // twice for a task. The rated person is derived from the caller's role and not read from
        // the body: the poster rates the worker and the worker the poster.
        ratings.insert(userId, QJsonObject{{QStringLiteral("id"), ratingId},
                                           {QStringLiteral("userId"), userId},
                                           {QStringLiteral("rateeId"), userId == ownerId ? workerId : ownerId},
                                           {QStringLiteral("stars"), int(stars.toDouble())},
                                           {QStringLiteral("review"), review.value_or(QString())}});
        return ok(QJsonObject{{QStringLiteral("rating"), ratings.value(userId)}});
    });

    context.on("GET", QStringLiteral("/freelance/profiles/*"), [&context, state](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 0);
        // Tests for the account, not for a saved profile. A user who never filled one in gets a
        // reply with empty fields, while an unknown id gets not found.
        if (!context.user(id))
            return notFound(QStringLiteral("Profile"));
        return ok(profileReply(context, *state, id, userId));
    });
    context.on("GET", QStringLiteral("/freelance/profiles/me"), [&context, state](const RecordedRequest &, const QString &userId) {
        return ok(profileReply(context, *state, userId, userId));
    });
    // Replaces the whole profile: all four fields are required and nothing is merged with what was
    // saved before. Ratings and completed tasks are not part of it and are not touched.
    context.on("PUT", QStringLiteral("/freelance/profiles/me"), [&context, state](const RecordedRequest &request, const QString &userId) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        const std::optional<QString> headline = check.text(QStringLiteral("headline"), 4, 100);
        const std::optional<QString> bio = check.text(QStringLiteral("bio"), 10, 1000);
        // The minimum of 0 lets a user clear the availability, but the field still has to be sent.
        const std::optional<QString> availability = check.text(QStringLiteral("availability"), 0, 160);
        const std::optional<QString> skills = check.text(QStringLiteral("skills"), 2, 240);
        if (!check.ok())
            return check.failure();
        (*state).profiles.insert(userId, QJsonObject{{QStringLiteral("headline"), *headline},
                                                     {QStringLiteral("bio"), *bio},
                                                     {QStringLiteral("availability"), *availability},
                                                     {QStringLiteral("skills"), *skills}});
        // Answers with the full profile built from the stored state, so the client gets name,
        // ratings and counts along with the new texts.
        return ok(profileReply(context, *state, userId, userId));
    });
    context.on("GET", QStringLiteral("/freelance/skills"), [](const RecordedRequest &, const QString &) {
        QJsonArray skills;
        for (const QString &skill : kServerSkills)
            skills.append(skill);
        return ok(QJsonObject{{QStringLiteral("skills"), skills}});
    });
}

} // namespace nestova::sample
