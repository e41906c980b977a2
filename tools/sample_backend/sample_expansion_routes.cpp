// The /expansion family: capabilities, account verification requests with their private
// evidence and history, and the badges of verified owners. Sample requests cover every state a
// client shows: approved (with a legacy property request), pending with one side uploaded, and
// sent back for more information.

#include <QDateTime>
#include <algorithm>
#include <memory>

#include "tools/sample_backend/sample_context.h"

namespace nestova::sample {

namespace {

// Applies to the decoded file, not to the base64 text that carries it. 5'242'880 is 5 * 1024 *
// 1024 bytes, which takes 6'990'508 base64 characters and so fits under the 8'000'000 characters
// the evidence route accepts as text. If this limit is raised, check that one again.
constexpr qint64 kMaxEvidenceBytes = 5'242'880;
// The LL keeps the product 64-bit. Later sums need the room: 90 days are 7'776'000'000 ms, past
// the range of a 32-bit int.
constexpr qint64 kDayMs = 24 * 60 * 60 * 1000LL;
// Added to the creation time to give purge_after, for seeded evidence as well as for uploads.
constexpr qint64 kEvidenceKeptDays = 90;

// The error text in the POST route spells out these three values by hand, so a new kind has to be
// added there too.
const QStringList kKinds{QStringLiteral("student"), QStringLiteral("business"), QStringLiteral("landlord")};

VerificationRequest *requestOf(ExpansionState &state, const QString &id, const QString &userId)
{
    for (VerificationRequest &request : state.requests)
        if (request.record.value(QStringLiteral("id")) == id && request.userId == userId)
            return &request;
    return nullptr;
}

// Evidence and history live beside the record and are joined here, on a copy. That keeps them out
// of the list route, which sends the bare records, and leaves the stored record unchanged.
QJsonObject expansionDetailOf(const VerificationRequest &request)
{
    QJsonObject detail = request.record;
    QJsonArray evidence;
    for (const QJsonObject &entry : request.evidence)
        evidence.append(entry);
    QJsonArray history;
    for (const QJsonObject &entry : request.history)
        history.append(entry);
    detail.insert(QStringLiteral("evidence"), evidence);
    detail.insert(QStringLiteral("history"), history);
    return detail;
}

// Writes the three account fields together because they must agree: isVerified and
// accountVerificationRequired are opposites, both derived from status. For example "pending" gives
// isVerified false and accountVerificationRequired true. A user the context does not know is left
// out without an error.
void setAccountStatus(SampleContext &context, const QString &userId, const QString &status)
{
    if (SampleUser *user = context.user(userId)) {
        user->account.insert(QStringLiteral("accountVerificationStatus"), status);
        user->account.insert(QStringLiteral("isVerified"), status == QLatin1String("approved"));
        user->account.insert(QStringLiteral("accountVerificationRequired"), status != QLatin1String("approved"));
    }
}

// A sample account that still has to be verified, appended after the seeded ones.
QString addUnverifiedUser(SampleContext &context, const char *key, const QString &kind, const QString &displayName,
                          const QString &username, const QString &institutionId, const QString &businessName, const QString &status)
{
    // The "user/" prefix has to match the one in the user lambda of seedRequests, since equal text
    // is what makes both arrive at the same id.
    const QString id = stableId(QStringLiteral("user/") + QLatin1String(key));
    const bool student = kind == QLatin1String("student");
    // The phone number ends in 10 plus the number of accounts so far, so it must be built before
    // the id is appended to userOrder; that way the two accounts added here get different numbers.
    // With 12 accounts present the ending is 22. Fields that do not fit the kind are sent as null
    // or an empty array, not left out.
    QJsonObject account{
        {QStringLiteral("id"), id},
        {QStringLiteral("displayName"), displayName},
        {QStringLiteral("username"), username},
        {QStringLiteral("email"), username + QStringLiteral("@example.com")},
        {QStringLiteral("phone"), QStringLiteral("+263 77 123 45") + QString::number(10 + context.state.userOrder.size())},
        {QStringLiteral("accountType"), student ? QStringLiteral("student") : QStringLiteral("business")},
        {QStringLiteral("isStudent"), student},
        {QStringLiteral("institutionId"), student ? QJsonValue(institutionId) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("businessName"), student ? QJsonValue(QJsonValue::Null) : QJsonValue(businessName)},
        {QStringLiteral("activities"), student ? QJsonArray() : QJsonArray{QStringLiteral("marketplace")}},
        {QStringLiteral("campusIds"), QJsonArray{QStringLiteral("uz")}},
        {QStringLiteral("accountSetupRequired"), false},
        {QStringLiteral("accountVerificationRequired"), true},
        {QStringLiteral("accountVerificationStatus"), status},
        {QStringLiteral("isVerified"), false},
        {QStringLiteral("emailVerified"), true},
        {QStringLiteral("bio"), student ? QStringLiteral("Student") : businessName},
        {QStringLiteral("createdAt"), context.isoAt(context.nowMs() - 3 * kDayMs)},
    };
    // The picture is labelled with the first word of the display name, and the remainder of the
    // key's hash keeps the last argument between 0 and 359.
    account.insert(QStringLiteral("profileImageUrl"),
                   context.samplePhoto(QStringLiteral("avatar-") + QLatin1String(key), displayName.section(QLatin1Char(' '), 0, 0),
                                       int(qHash(QLatin1String(key)) % 360)));
    // The map and userOrder must be filled together: seedRequests walks userOrder and looks each
    // id up in users.
    context.state.users.insert(id, SampleUser{account, QStringLiteral("sample-") + QLatin1String(key),
                                              student ? QStringLiteral("student") : QStringLiteral("shop")});
    context.state.userOrder.append(id);
    return id;
}

// Changes more than the requests: it also adds two accounts and puts notifications in front of
// existing ones. The seeded accounts must already be in the context, because the loop at the end
// derives a request from each approved account it finds in userOrder.
void seedRequests(SampleContext &context, ExpansionState &state)
{
    // Read once, so all ages below count from the same instant and keep their distances from each
    // other.
    const qint64 now = context.nowMs();
    // Takes days as a double, so parts of a day work too: 1.5 becomes 129'600'000 ms before now.
    const auto ago = [&](double days) { return context.isoAt(now - qint64(days * kDayMs)); };
    // Counts the 90 days from the upload, not from now. Evidence that is 80 days old is due for
    // purging in 10 days, and evidence from yesterday in 89.
    const auto purge = [&](double daysAgo) { return context.isoAt(now - qint64(daysAgo * kDayMs) + kEvidenceKeptDays * kDayMs); };
    const auto user = [](const char *key) { return stableId(QStringLiteral("user/") + QLatin1String(key)); };
    // The target defaults to an explicit JSON null, which marks a request for the whole account.
    // The key must be present: value() on a missing key gives Undefined, for which isNull() is
    // false, and the POST route would then skip the request when it looks for one that blocks a
    // new one.
    const auto request = [&](const char *key, const QString &userId, const QString &kind, const QString &status, int revision,
                             double daysAgo, const QString &note, QJsonValue target = QJsonValue(QJsonValue::Null)) {
        VerificationRequest r;
        r.userId = userId;
        r.record = QJsonObject{{QStringLiteral("id"), stableId(QStringLiteral("verification/") + QLatin1String(key))},
                               {QStringLiteral("kind"), kind},
                               {QStringLiteral("status"), status},
                               {QStringLiteral("revision"), revision},
                               {QStringLiteral("target_id"), target},
                               {QStringLiteral("statement"), QStringLiteral("Please review the attached documents for my Nestova account.")},
                               {QStringLiteral("created_at"), ago(daysAgo)}};
        // Without a note the key is left out, so a client has to treat decision_note as optional.
        if (!note.isEmpty())
            r.record.insert(QStringLiteral("decision_note"), note);
        return r;
    };
    // The side is left out for documents that have none, in the same way as the upload route does
    // it. The revision ties the file to one set of evidence, so files of an earlier set can stay
    // beside the current ones.
    const auto evidence = [&](int revision, const QString &side, const QString &fileName, double daysAgo) {
        QJsonObject entry{{QStringLiteral("revision"), revision},
                          {QStringLiteral("file_name"), fileName},
                          {QStringLiteral("purge_after"), purge(daysAgo)},
                          {QStringLiteral("created_at"), ago(daysAgo)}};
        if (!side.isEmpty())
            entry.insert(QStringLiteral("document_side"), side);
        return entry;
    };
    const auto step = [&](const char *action, double daysAgo) {
        return QJsonObject{{QStringLiteral("action"), QLatin1String(action)}, {QStringLiteral("created_at"), ago(daysAgo)}};
    };
    // Copies id, status and revision out of the record at the time of the call, so the record must
    // already have its final status. The revision goes out as text here, while the record holds it
    // as a number. The notification id is derived from the request id, which gives one id for each
    // request.
    const auto notice = [&](const QString &userId, const QJsonObject &record, const QString &title, double daysAgo) {
        QJsonObject data{{QStringLiteral("module"), QStringLiteral("verify")},
                         {QStringLiteral("id"), record.value(QStringLiteral("id"))},
                         {QStringLiteral("status"), record.value(QStringLiteral("status"))},
                         {QStringLiteral("revision"), QString::number(record.value(QStringLiteral("revision")).toInt())}};
        context.state.notifications[userId].prepend(QJsonObject{
            {QStringLiteral("id"), stableId(QStringLiteral("notification/verification/") + record.value(QStringLiteral("id")).toString())},
            {QStringLiteral("type"), QStringLiteral("verification")},
            {QStringLiteral("title"), title},
            {QStringLiteral("body"), QStringLiteral("Open Oskavi to see the decision.")},
            {QStringLiteral("data"), data},
            {QStringLiteral("read"), false},
            {QStringLiteral("createdAt"), ago(daysAgo)}});
    };

    // A student verified on the second set of evidence; the decision is still unread.
    VerificationRequest tendai = request("tendai", user("tendai"), QStringLiteral("student"), QStringLiteral("approved"), 2, 40,
                                         QStringLiteral("Thank you, both sides are clear."));
    // Revision 1 holds a front only and revision 2 both sides; the record stands at revision 2.
    // The first photo stays in the list, so a client sees files of two revisions in one request.
    tendai.evidence = {evidence(1, QStringLiteral("front"), QStringLiteral("student-id-front.jpg"), 40),
                       evidence(2, QStringLiteral("front"), QStringLiteral("student-id-front-2.jpg"), 38),
                       evidence(2, QStringLiteral("back"), QStringLiteral("student-id-back-2.jpg"), 38)};
    // Steps run from oldest to newest, the order in which the routes append to a history. The
    // upload at 38 days matches the age of the two revision 2 files.
    tendai.history = {step("submitted", 40), step("needs_info", 39), step("evidence_uploaded", 38), step("approved", 37)};
    notice(user("tendai"), tendai.record, QStringLiteral("Your account is verified"), 37);

    // A landlord verified for the account, and an older request about one property.
    VerificationRequest farai = request("farai", user("farai"), QStringLiteral("landlord"), QStringLiteral("approved"), 1, 80, QString());
    // The empty side leaves document_side out, since the upload route accepts a side for students
    // only.
    farai.evidence = {evidence(1, QString(), QStringLiteral("utility-bill.pdf"), 80)};
    farai.history = {step("submitted", 80), step("approved", 78)};
    // The one seeded request with a target. Having a target_id, it is passed over when the POST
    // route looks for a blocking request, but it still gives its owner a second badge.
    VerificationRequest property = request("farai-property", user("farai"), QStringLiteral("landlord"), QStringLiteral("approved"), 1, 120,
                                           QString(), stableId(QStringLiteral("stay/mt-pleasant-garden")));
    // No evidence is set, so the detail route answers with an empty array for this request.
    property.history = {step("submitted", 120), step("approved", 119)};

    VerificationRequest tatenda = request("tatenda", user("tatenda"), QStringLiteral("business"), QStringLiteral("approved"), 1, 60, QString());
    tatenda.evidence = {evidence(1, QString(), QStringLiteral("trading-licence.pdf"), 60)};
    tatenda.history = {step("submitted", 60), step("approved", 59)};

    // A student waiting on the back of the ID.
    const QString tinashe = addUnverifiedUser(context, "tinashe", QStringLiteral("student"), QStringLiteral("Tinashe Gumbo"),
                                              QStringLiteral("tinashe.g"), QStringLiteral("uz"), QString(), QStringLiteral("pending"));
    // Pending at revision 1 with the front uploaded: the evidence route accepts a back for
    // revision 1, and a second front would replace the first.
    VerificationRequest pending = request("tinashe", tinashe, QStringLiteral("student"), QStringLiteral("pending"), 1, 1, QString());
    pending.evidence = {evidence(1, QStringLiteral("front"), QStringLiteral("student-id-front.jpg"), 1)};
    pending.history = {step("submitted", 1), step("evidence_uploaded", 1)};

    // A business asked for a clearer document; it also had a request rejected before.
    const QString ruvimbo = addUnverifiedUser(context, "ruvimbo", QStringLiteral("business"), QStringLiteral("Ruvimbo Chari"),
                                              QStringLiteral("ruvimbo.crafts"), QString(), QStringLiteral("Ruvimbo Crafts"),
                                              QStringLiteral("needs_info"));
    // A rejected request does not stop its owner from sending another one, so this account can
    // have a later request beside it.
    VerificationRequest rejected = request("ruvimbo-first", ruvimbo, QStringLiteral("business"), QStringLiteral("rejected"), 1, 20,
                                           QStringLiteral("The document does not show the business name."));
    rejected.evidence = {evidence(1, QString(), QStringLiteral("receipt.jpg"), 20)};
    rejected.history = {step("submitted", 20), step("rejected", 18)};
    // In this state the evidence route answers with a conflict because it takes files for pending
    // requests only. A new request through the POST route is accepted, as neither needs_info nor
    // rejected blocks it.
    VerificationRequest needsInfo = request("ruvimbo", ruvimbo, QStringLiteral("business"), QStringLiteral("needs_info"), 1, 6,
                                            QStringLiteral("The invoice is cut off. Please upload the whole page."));
    needsInfo.evidence = {evidence(1, QString(), QStringLiteral("invoice.pdf"), 6)};
    needsInfo.history = {step("submitted", 6), step("needs_info", 4)};
    notice(ruvimbo, needsInfo.record, QStringLiteral("Your verification needs more information"), 4);

    // Routes send the requests in stored order, so a user's newer request has to come first: the
    // one from 6 days ago stands before the rejected one from 20 days ago, and the landlord's
    // 80-day-old one before the one from 120 days ago. The POST route keeps this up by prepending.
    state.requests = {pending, needsInfo, tendai, tatenda, rejected, farai, property};

    // Every other seeded account is verified too, on one document.
    QSet<QString> covered;
    // Must run after the list above is filled. Without this set, the accounts written out by hand
    // that are already approved would get a second, generated request.
    for (const VerificationRequest &r : state.requests)
        covered.insert(r.userId);
    for (const QString &userId : std::as_const(context.state.userOrder)) {
        const SampleUser &account = context.state.users[userId];
        // Accounts with any other status are skipped, so no approved request stands beside an
        // account that is not verified.
        if (covered.contains(userId) || account.account.value(QStringLiteral("accountVerificationStatus")) != QLatin1String("approved"))
            continue;
        // Everything that is neither student nor landlord becomes business. An account of kind
        // "shop", for example, has no verification kind of that name.
        const QString kind = account.kind == QLatin1String("student")    ? QStringLiteral("student")
                             : account.kind == QLatin1String("landlord") ? QStringLiteral("landlord")
                                                                         : QStringLiteral("business");
        // Held in a named variable because request() takes a plain pointer; the bytes have to live
        // until the call is done. The user id in the key gives each account its own request id.
        const QByteArray key = QByteArrayLiteral("approved-") + userId.toLatin1();
        VerificationRequest approved = request(key.constData(), userId, kind, QStringLiteral("approved"), 1, 50, QString());
        // Students get one front side and the others a file without a side, in line with what the
        // upload route accepts for each kind.
        approved.evidence = {evidence(1, kind == QLatin1String("student") ? QStringLiteral("front") : QString(),
                                      kind == QLatin1String("student") ? QStringLiteral("student-id-front.jpg")
                                                                       : QStringLiteral("proof.pdf"),
                                      50)};
        approved.history = {step("submitted", 50), step("approved", 49)};
        state.requests.append(approved);
    }
}

} // namespace

// The handlers keep a reference to the context or a pointer into it, so the context must stay at
// its address and outlive them. Call this once for each context: a second call would append the
// two extra accounts to userOrder again and repeat the notifications.
void installExpansionRoutes(SampleContext &context)
{
    ExpansionState *state = &context.state.verification;
    // Seeding comes before the routes are registered, so the first call a handler gets already
    // finds the full list.
    seedRequests(context, *state);

    context.on("GET", QStringLiteral("/expansion/capabilities"), [](const RecordedRequest &, const QString &) {
        return ok(QJsonObject{{QStringLiteral("enabled"), true}, {QStringLiteral("verificationAvailable"), true}});
    });

    // Filters by the calling user and sends bare records. A user without requests gets an empty
    // list, not an error.
    context.on("GET", QStringLiteral("/expansion/verification"), [state](const RecordedRequest &, const QString &userId) {
        QJsonArray items;
        for (const VerificationRequest &request : state->requests)
            if (request.userId == userId)
                items.append(request.record);
        return ok(QJsonObject{{QStringLiteral("items"), items}});
    });

    context.on("GET", QStringLiteral("/expansion/verification/*"), [state](const RecordedRequest &request, const QString &userId) {
        // The id is segment 0 here, where it ends the path, and segment 1 in the evidence route,
        // where one more part follows it.
        const VerificationRequest *found = requestOf(*state, segment(request, 0), userId);
        if (!found)
            return notFound(QStringLiteral("This verification request"));
        return ok(expansionDetailOf(*found));
    });

    // Works in two stages: field errors are gathered in check and returned together, and only a
    // valid body is compared with the user's existing requests. Nothing is stored before both
    // stages have passed.
    context.on("POST", QStringLiteral("/expansion/verification"), [&context, state](const RecordedRequest &request, const QString &userId) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        const std::optional<QString> kind = check.text(QStringLiteral("kind"), 1, 20);
        if (kind && !kKinds.contains(*kind))
            check.malformed(QStringLiteral("kind"), QStringLiteral("Invalid option: expected one of \"student\"|\"business\"|\"landlord\""));
        const std::optional<QString> statement = check.text(QStringLiteral("statement"), 1, 2000);
        const std::optional<QString> target = check.text(QStringLiteral("targetId"), 1, 80, false);
        // Any target that passes the length check is refused, so requests created here are for the
        // whole account and can store a null target_id.
        if (target)
            check.refuse(QStringLiteral("targetId"), QStringLiteral("Separate store and property verification is no longer required."));
        // Comparing an empty optional with a value gives false, so a missing kind skips this block
        // without being dereferenced. The list check is skipped when the context has no
        // institutions; otherwise every id would be refused.
        if (kind == QStringLiteral("student")) {
            const std::optional<QString> institution = check.text(QStringLiteral("institutionId"), 1, 80);
            if (institution && !context.institutionIds.isEmpty() && !context.institutionIds.contains(*institution))
                check.refuse(QStringLiteral("institutionId"), QStringLiteral("Choose an institution from the list."));
        }
        if (!check.ok())
            return check.failure();
        // Looks at the caller's account-wide requests only. Pending and approved ones block, while
        // needs_info and rejected ones let a new request through. The whole list is searched
        // because an older approved request may stand behind a newer one with another status.
        for (const VerificationRequest &existing : state->requests) {
            if (existing.userId != userId || !existing.record.value(QStringLiteral("target_id")).isNull())
                continue;
            const QString status = existing.record.value(QStringLiteral("status")).toString();
            if (status == QLatin1String("pending"))
                return conflict(QStringLiteral("A verification request is already waiting for review."));
            if (status == QLatin1String("approved"))
                return conflict(QStringLiteral("Your account is already verified."));
        }
        VerificationRequest created;
        created.userId = userId;
        // Dereferencing kind and statement relies on the check.ok() test above having returned for
        // a body without them.
        created.record = QJsonObject{{QStringLiteral("id"), newId()},
                                     {QStringLiteral("kind"), *kind},
                                     {QStringLiteral("status"), QStringLiteral("pending")},
                                     {QStringLiteral("revision"), 1},
                                     {QStringLiteral("target_id"), QJsonValue(QJsonValue::Null)},
                                     {QStringLiteral("statement"), *statement},
                                     {QStringLiteral("created_at"), context.isoNow()}};
        created.history.append(QJsonObject{{QStringLiteral("action"), QStringLiteral("submitted")},
                                           {QStringLiteral("created_at"), context.isoNow()}});
        // Goes to the front to keep the newest request first. This may move the stored requests,
        // so pointers from requestOf are not valid after it.
        state->requests.prepend(created);
        // Keeps the account in step with the new request: an account at needs_info, for instance,
        // goes back to pending.
        setAccountStatus(context, userId, QStringLiteral("pending"));
        return ok(QJsonObject{{QStringLiteral("id"), created.record.value(QStringLiteral("id"))},
                              {QStringLiteral("revision"), 1},
                              {QStringLiteral("status"), QStringLiteral("pending")}},
                  201);
    });

    // Checks run from the outside in: ownership, body, fields, then the state of the request. A
    // malformed upload to a closed request therefore gets the field errors first, and the conflict
    // only once the fields are right.
    context.on("POST", QStringLiteral("/expansion/verification/*/evidence"), [&context, state](const RecordedRequest &request, const QString &userId) {
        VerificationRequest *found = requestOf(*state, segment(request, 1), userId);
        if (!found)
            return notFound(QStringLiteral("This verification request"));
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        const std::optional<QString> fileName = check.text(QStringLiteral("fileName"), 1, 255);
        if (fileName && (fileName->contains(QLatin1Char('/')) || fileName->contains(QLatin1Char('\\'))))
            check.malformed(QStringLiteral("fileName"), QStringLiteral("Send the file name without its folder."));
        // The text limit is a coarse bound before decoding; the size that counts is tested on the
        // decoded bytes below.
        const std::optional<QString> data = check.text(QStringLiteral("data"), 1, 8'000'000);
        const std::optional<double> revision = check.number(QStringLiteral("revision"), 1, 1'000'000);
        // The kind comes from the stored request, not from the body. It decides whether
        // documentSide must be sent (student) or must be absent (the other kinds).
        const bool student = found->record.value(QStringLiteral("kind")) == QLatin1String("student");
        const std::optional<QString> side = check.text(QStringLiteral("documentSide"), 1, 10, student);
        if (student && side && *side != QLatin1String("front") && *side != QLatin1String("back"))
            check.malformed(QStringLiteral("documentSide"), QStringLiteral("Invalid option: expected one of \"front\"|\"back\""));
        if (!student && side)
            check.refuse(QStringLiteral("documentSide"), QStringLiteral("Only student ID cards have sides."));
        QByteArray bytes;
        if (data) {
            // Without AbortOnBase64DecodingErrors Qt skips characters that are not base64 and
            // returns whatever is left, so a damaged file would pass. With it the result tests as
            // false and the field is reported.
            const auto decoded = QByteArray::fromBase64Encoding(data->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                check.malformed(QStringLiteral("data"), QStringLiteral("Send the file as base64."));
            else if (decoded.decoded.isEmpty() || decoded.decoded.size() > kMaxEvidenceBytes)
                check.refuse(QStringLiteral("data"), QStringLiteral("Choose a document or photo up to 5 MB."));
            else
                bytes = decoded.decoded;
        }
        if (!check.ok())
            return check.failure();
        if (found->record.value(QStringLiteral("status")) != QLatin1String("pending"))
            return conflict(QStringLiteral("Evidence can only be added to a pending request."));
        // The client has to name the revision it is adding to. An upload does not raise the
        // number, so front and back both go in under the same one; a client still holding 1 when
        // the record is at 2 is told to refresh.
        const int current = found->record.value(QStringLiteral("revision")).toInt();
        if (int(*revision) != current)
            return conflict(QStringLiteral("This request has newer evidence. Refresh and try again."));
        // A side sent again replaces the earlier photo of the same set.
        if (side) {
            // Both revision and side must match, so the other side and the files of earlier
            // revisions stay. Documents without a side never reach this step, and each one is
            // added beside the last.
            found->evidence.erase(std::remove_if(found->evidence.begin(), found->evidence.end(), [&](const QJsonObject &e) {
                                      return e.value(QStringLiteral("revision")).toInt() == current &&
                                             e.value(QStringLiteral("document_side")) == *side;
                                  }),
                                  found->evidence.end());
        }
        // The file itself is not kept; its decoded length and name are what remains of it.
        QJsonObject entry{{QStringLiteral("revision"), current},
                          {QStringLiteral("file_name"), *fileName},
                          {QStringLiteral("size"), bytes.size()},
                          {QStringLiteral("purge_after"), context.isoAt(context.nowMs() + kEvidenceKeptDays * kDayMs)},
                          {QStringLiteral("created_at"), context.isoNow()}};
        if (side)
            entry.insert(QStringLiteral("document_side"), *side);
        found->evidence.append(entry);
        // Written for replacements too: after a front is sent twice the history has two uploads
        // while the evidence holds one front.
        found->history.append(QJsonObject{{QStringLiteral("action"), QStringLiteral("evidence_uploaded")},
                                          {QStringLiteral("created_at"), context.isoNow()}});
        return ok(QJsonObject{}, 201);
    });

    // Does not look at who is asking, so the reply is built from four chosen fields and leaves out
    // statement, decision note, evidence and history. One badge is sent for each approved request,
    // and an unknown owner gets an empty list.
    context.on("GET", QStringLiteral("/expansion/badges/*"), [state](const RecordedRequest &request, const QString &) {
        const QString ownerId = segment(request, 0);
        QJsonArray items;
        for (const VerificationRequest &r : state->requests) {
            if (r.userId != ownerId || r.record.value(QStringLiteral("status")) != QLatin1String("approved"))
                continue;
            items.append(QJsonObject{{QStringLiteral("id"), r.record.value(QStringLiteral("id"))},
                                     {QStringLiteral("kind"), r.record.value(QStringLiteral("kind"))},
                                     {QStringLiteral("target_id"), r.record.value(QStringLiteral("target_id"))},
                                     {QStringLiteral("created_at"), r.record.value(QStringLiteral("created_at"))}});
        }
        return ok(QJsonObject{{QStringLiteral("items"), items}});
    });
}

} // namespace nestova::sample
