/*
 * Answers a client's HTTP requests and live socket frames from sample data held in memory. The
 * gate set in the constructor checks each request for a session, then a handler registered through
 * SampleContext reads or changes the shared state and may push frames to the user's open sockets.
 * With a state file, the random values of the seeding and of each changing request or delayed work
 * are journalled, and at the next start keepState replays them to rebuild the same state. This
 * needs a fixed order: journal, gate, routes and seeds, then the replay.
 */
#include "tools/sample_backend/sample_backend.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>
#include <cmath>

#include "nestova_package.h"
#include "tests/support/test_map.h"
#include "tools/sample_backend/sample_context.h"

namespace nestova::sample {

namespace {

// The running client's build (the package information of this build): a manifest offering it
// offers nothing new.
const qint64 kClientBuild = QByteArray(nestova::package::kBuildNumber).toLongLong();

// Part of every stableId. Another value would give the seeded records new ids, and journalled
// requests that name the old ones would no longer find them.
const QUuid kIdNamespace(QStringLiteral("{6f1c2a4e-8d3b-5e7f-9a10-4b2c6d8e0f13}"));

// Requests that need no session: signing in and the public files.
bool isPublic(const RecordedRequest &request)
{
    static const QSet<QString> kAuthPosts{QStringLiteral("/auth/login"),        QStringLiteral("/auth/register"),
                                          QStringLiteral("/auth/refresh"),      QStringLiteral("/auth/logout"),
                                          QStringLiteral("/auth/availability"), QStringLiteral("/auth/password/forgot"),
                                          QStringLiteral("/auth/password/reset")};
    if (request.method == "POST" && kAuthPosts.contains(request.path))
        return true;
    if (request.method != "GET")
        return false;
    return request.path == QLatin1String("/apk/version.json") || request.path.startsWith(QLatin1String("/map/")) ||
           request.path.startsWith(QLatin1String("/media/"));
}

QSet<QString> readInstitutionIds()
{
    QSet<QString> ids;
    QFile file(QStringLiteral(":/sample-backend/institutions.json"));
    // Stops the program rather than going on with an empty set, with which readFilters would
    // refuse every institution.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("sample backend: the institution list is missing");
    const QJsonArray list = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("institutions")).toArray();
    for (const QJsonValue &entry : list)
        ids.insert(entry.toObject().value(QStringLiteral("id")).toString());
    return ids;
}

} // namespace

// ---- Replies and small helpers ----

FakeReply ok(const QJsonObject &body, int status)
{
    return FakeReply::json(body, status);
}

FakeReply notFound(const QString &what)
{
    return FakeReply::error(404, QStringLiteral("NOT_FOUND"), what + QStringLiteral(" was not found."));
}

FakeReply forbidden(const QString &message)
{
    return FakeReply::error(403, QStringLiteral("FORBIDDEN"), message);
}

FakeReply conflict(const QString &message, const QList<QPair<QString, QString>> &fields)
{
    return FakeReply::error(409, QStringLiteral("CONFLICT"), message, fields);
}

std::optional<QJsonObject> objectBody(const RecordedRequest &request)
{
    const QJsonValue value = request.json();
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

FakeReply badBody()
{
    return FakeReply::error(400, QStringLiteral("BAD_REQUEST"), QStringLiteral("The request body must be a JSON object."));
}

// Gives one path segment, counted from the end with 0 as the last. For /a/b%2Fc/d and fromEnd 1
// the parts are "", a, b%2Fc and d, so index 4 - 1 - 1 = 2 gives b/c. A position outside the path
// gives an empty string.
QString segment(const RecordedRequest &request, int fromEnd)
{
    // Split before decoding, so that an encoded slash stays inside its segment.
    const QList<QByteArray> segments = request.rawPath.split('/');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(segments.value(segments.size() - 1 - fromEnd)));
}

// A version 5 UUID is computed from the namespace and the name, so the same name gives the same id
// at every start and nothing is drawn from the journal.
QString stableId(const QString &name)
{
    return QUuid::createUuidV5(kIdNamespace, name).toString(QUuid::WithoutBraces);
}

namespace {

// Random values go through the journal of a kept state, so that a replay draws the same ones.
QString drawn(const std::function<QString()> &fresh)
{
    SampleJournal *journal = SampleJournal::current();
    return journal ? journal->draw(fresh) : fresh();
}

QByteArray randomBytes(int count)
{
    QByteArray raw(count, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return raw;
}

} // namespace

QString newId()
{
    return drawn([] { return QUuid::createUuid().toString(QUuid::WithoutBraces); });
}

// The length counts raw bytes, not characters: 32 bytes become 43 characters, 44 in base64 less
// one padding sign. The alphabet fits into a URL unescaped.
QString randomToken(int bytes)
{
    return drawn([bytes] {
        return QString::fromLatin1(randomBytes(bytes).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    });
}

QString randomDigits(int count)
{
    return drawn([count] {
        QString digits;
        for (int i = 0; i < count; ++i)
            digits += QChar(u'0' + QRandomGenerator::system()->bounded(10));
        return digits;
    });
}

QString randomHex(int bytes)
{
    return drawn([bytes] { return QString::fromLatin1(randomBytes(bytes).toHex()); });
}

// ---- Field checks ----

namespace {

QString received(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Undefined: return QStringLiteral("undefined");
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("boolean");
    case QJsonValue::Double: return QStringLiteral("number");
    case QJsonValue::String: return QStringLiteral("string");
    case QJsonValue::Array: return QStringLiteral("array");
    case QJsonValue::Object: return QStringLiteral("object");
    }
    return QStringLiteral("unknown");
}

} // namespace

// Absent and null mean the same here: no value and no error when the field is optional, an error
// when it is required. An empty result therefore does not tell on its own whether something went
// wrong; the caller has to ask ok().
std::optional<QString> FieldCheck::text(const QString &key, int min, int max, bool required)
{
    const QJsonValue value = m_body.value(key);
    if ((value.isUndefined() || value.isNull()) && !required)
        return std::nullopt;
    if (!value.isString()) {
        malformed(key, QStringLiteral("Invalid input: expected string, received ") + received(value));
        return std::nullopt;
    }
    // Trimmed before it is measured, so "  ab " counts as two characters and a text of spaces as
    // none.
    const QString text = value.toString().trimmed();
    if (text.size() < min) {
        malformed(key, QStringLiteral("Too small: expected string to have >=%1 characters").arg(min));
        return std::nullopt;
    }
    if (text.size() > max) {
        malformed(key, QStringLiteral("Too big: expected string to have <=%1 characters").arg(max));
        return std::nullopt;
    }
    return text;
}

std::optional<QString> FieldCheck::email(const QString &key)
{
    static const QRegularExpression shape(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
    const std::optional<QString> value = text(key, 3, 320);
    if (value && !shape.match(*value).hasMatch()) {
        malformed(key, QStringLiteral("Invalid string: must match pattern of an email address"));
        return std::nullopt;
    }
    return value ? std::optional<QString>(value->toLower()) : std::nullopt;
}

std::optional<double> FieldCheck::number(const QString &key, double min, double max, bool required)
{
    const QJsonValue value = m_body.value(key);
    if ((value.isUndefined() || value.isNull()) && !required)
        return std::nullopt;
    if (!value.isDouble()) {
        malformed(key, QStringLiteral("Invalid input: expected number, received ") + received(value));
        return std::nullopt;
    }
    if (value.toDouble() < min) {
        malformed(key, QStringLiteral("Too small: expected number to be >=%1").arg(min));
        return std::nullopt;
    }
    if (value.toDouble() > max) {
        malformed(key, QStringLiteral("Too big: expected number to be <=%1").arg(max));
        return std::nullopt;
    }
    return value.toDouble();
}

std::optional<qint64> FieldCheck::wholeNumber(const QString &key, qint64 min, qint64 max, bool required)
{
    const std::optional<double> value = number(key, double(min), double(max), required);
    if (!value)
        return std::nullopt;
    // The range is checked by number() first, so a value gets one error at most. 2.0 passes as 2,
    // while 2.5 differs from its floor of 2 and is refused.
    if (*value != std::floor(*value)) {
        malformed(key, QStringLiteral("Invalid input: expected int, received number"));
        return std::nullopt;
    }
    return qint64(*value);
}

// The result has three cases, so test it for a value before reading it: if (result) is true for a
// sent false as well.
std::optional<bool> FieldCheck::boolean(const QString &key, bool required)
{
    const QJsonValue value = m_body.value(key);
    if ((value.isUndefined() || value.isNull()) && !required)
        return std::nullopt;
    if (!value.isBool()) {
        malformed(key, QStringLiteral("Invalid input: expected boolean, received ") + received(value));
        return std::nullopt;
    }
    return value.toBool();
}

// Stops at the first bad element and names it by position: a bad second entry of tags is reported
// as tags.1. An empty array gives an empty list, which differs from no value. The elements are not
// trimmed, unlike in text().
std::optional<QStringList> FieldCheck::textList(const QString &key, const QStringList &allowed, bool required)
{
    const QJsonValue value = m_body.value(key);
    if ((value.isUndefined() || value.isNull()) && !required)
        return std::nullopt;
    if (!value.isArray()) {
        malformed(key, QStringLiteral("Invalid input: expected array, received ") + received(value));
        return std::nullopt;
    }
    QStringList list;
    const QJsonArray array = value.toArray();
    for (int i = 0; i < array.size(); ++i) {
        const QString path = key + QLatin1Char('.') + QString::number(i);
        if (!array.at(i).isString()) {
            malformed(path, QStringLiteral("Invalid input: expected string, received ") + received(array.at(i)));
            return std::nullopt;
        }
        // An empty allowed list means that every string is accepted.
        if (!allowed.isEmpty() && !allowed.contains(array.at(i).toString())) {
            malformed(path, QStringLiteral("Invalid option: expected one of \"") + allowed.join(QStringLiteral("\"|\"")) +
                                QLatin1Char('"'));
            return std::nullopt;
        }
        list.append(array.at(i).toString());
    }
    return list;
}

void FieldCheck::malformed(const QString &field, const QString &message)
{
    m_malformed.append({field, message});
}

// For well-formed values that cannot be accepted, such as an institution id not in the list; alone
// they give a 422.
void FieldCheck::refuse(const QString &field, const QString &message)
{
    m_refused.append({field, message});
}

// Malformed fields win: if both lists have entries, only the malformed ones are sent, and the
// refused ones show up once no field is malformed. Ask ok() first, since with two empty lists this
// would still answer 422.
FakeReply FieldCheck::failure() const
{
    if (!m_malformed.isEmpty())
        return FakeReply::error(400, QStringLiteral("VALIDATION_ERROR"), QStringLiteral("Some fields are not valid."),
                                m_malformed);
    return FakeReply::error(422, QStringLiteral("UNPROCESSABLE_ENTITY"), QStringLiteral("Some fields cannot be accepted."),
                            m_refused);
}

// ---- The context ----

SampleContext::SampleContext(SampleBackendOptions givenOptions)
    : http(givenOptions.httpPort), live(givenOptions.socketPort), options(std::move(givenOptions))
{
    // The ports above are read from givenOptions before it is moved from, which holds only while
    // the class declares http and live ahead of options.
    http.setRecording(false);
    institutionIds = readInstitutionIds();
}

// During a replay the recorded time comes first, so that expiry checks and time stamps come out as
// they did then. Next comes the clock given in the options, then the system's.
qint64 SampleContext::nowMs() const
{
    if (replayNowMs)
        return *replayNowMs;
    return options.nowMs ? options.nowMs() : QDateTime::currentMSecsSinceEpoch();
}

void SampleContext::later(int delayMs, std::function<void()> work)
{
    // Counted in a replay too: the same calls in the same order get the same numbers, and that is
    // how a journal entry finds its work again.
    const int id = m_nextLater++;
    if (replaying) {
        // Its entry further on in the journal says when it happened; none: it had not yet.
        m_pendingLater.insert(id, Later{delayMs, std::move(work)});
        return;
    }
    // With http as its context object the timer drops the call once the context is destroyed, so
    // this is not used after its end.
    QTimer::singleShot(delayMs, &http, [this, id, work = std::move(work)] { runLater(id, work); });
}

void SampleContext::runLater(int id, const std::function<void()> &work)
{
    if (!journal) {
        work();
        return;
    }
    // Opened before the work and closed after it, so that the entry holds just the values drawn by
    // this work.
    journal->begin();
    work();
    const QJsonArray draws = journal->end();
    journal->append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("later")},
                                {QStringLiteral("id"), id},
                                {QStringLiteral("nowMs"), double(nowMs())},
                                {QStringLiteral("randoms"), draws}});
}

// take() removes the work, so scheduleUnfinishedLater cannot run it again. An id without work
// gives an empty function and is passed over. It does not go through runLater, because its entry
// is already in the journal.
void SampleContext::replayLater(int id)
{
    const Later pending = m_pendingLater.take(id);
    if (pending.work)
        pending.work();
}

// Starts the work that was still waiting when the journal ended. Each waits its full delay again:
// work with 5000 ms, of which 4000 had gone by, waits 5000 from now. It keeps its number, so the
// entry runLater writes matches at the next replay.
void SampleContext::scheduleUnfinishedLater()
{
    const QHash<int, Later> unfinished = std::exchange(m_pendingLater, {});
    for (auto it = unfinished.cbegin(); it != unfinished.cend(); ++it)
        QTimer::singleShot(it->delayMs, &http, [this, id = it.key(), work = it->work] { runLater(id, work); });
}

QString SampleContext::isoAt(qint64 ms) const
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

void SampleContext::book(const QByteArray &method, const QString &path, const std::source_location &where)
{
    const QString key = QString::fromLatin1(method) + QLatin1Char(' ') + path;
    const QString place = QStringLiteral("%1:%2").arg(QString::fromUtf8(where.file_name())).arg(where.line());
    const auto earlier = m_routePlaces.constFind(key);
    if (earlier != m_routePlaces.constEnd())
        throw DuplicateRoute(QStringLiteral("sample backend: %1 is registered twice, at %2 and at %3")
                                 .arg(key, *earlier, place)
                                 .toStdString());
    m_routePlaces.insert(key, place);
}

// Leaves out the user but does not open the path: the gate decides that by isPublic, so a new
// public route has to be covered there too.
void SampleContext::onPublic(const QByteArray &method, const QString &path, FakeBackend::Handler handler,
                             const std::source_location &where)
{
    book(method, path, where);
    http.on(method, path, std::move(handler));
}

void SampleContext::on(const QByteArray &method, const QString &path, AuthedHandler handler, const std::source_location &where)
{
    book(method, path, where);
    http.on(method, path, [this, handler = std::move(handler)](const RecordedRequest &request) {
        const std::optional<QString> userId = bearerUser(request);
        if (!userId) // the gate answers first; kept so that a handler never runs without a user
            return FakeReply::error(401, QStringLiteral("INVALID_TOKEN"), QStringLiteral("Please sign in again."));
        return handler(request, *userId);
    });
}

std::optional<QString> SampleContext::bearerUser(const RecordedRequest &request) const
{
    const QByteArray header = request.header("Authorization");
    if (!header.startsWith("Bearer "))
        return std::nullopt;
    const auto grant = state.accessTokens.constFind(QString::fromLatin1(header.mid(7).trimmed()));
    // The end test must come first, as the others read the grant. A grant counts as expired at the
    // very millisecond of expiresAtMs, and one whose user is gone is worth nothing.
    if (grant == state.accessTokens.constEnd() || grant->expiresAtMs <= nowMs() || !state.users.contains(grant->userId))
        return std::nullopt;
    return grant->userId;
}

QJsonObject SampleContext::issueSession(const QString &userId)
{
    // Expired grants are dropped here, so that a long run keeps only live ones.
    const qint64 now = nowMs();
    // erase returns the next entry, so the iterator is moved on only when nothing was erased.
    for (auto it = state.accessTokens.begin(); it != state.accessTokens.end();)
        it = it->expiresAtMs <= now ? state.accessTokens.erase(it) : std::next(it);

    // Drawn through the journal, so tokens that a client has stored are known again after a
    // replay.
    const QString access = randomToken(32);
    const QString refresh = randomToken(32);
    state.accessTokens.insert(access, {userId, now + options.accessLifetimeSeconds * 1000});
    state.refreshTokens.insert(refresh, userId);
    const QJsonObject account = state.users.value(userId).account;
    QJsonObject user;
    for (const char *key : {"id", "email", "displayName", "username"})
        user.insert(QLatin1String(key), account.value(QLatin1String(key)));
    return QJsonObject{{QStringLiteral("accessToken"), access},
                       {QStringLiteral("refreshToken"), refresh},
                       {QStringLiteral("expiresIn"), options.accessLifetimeSeconds},
                       {QStringLiteral("user"), user}};
}

// Reaches every open socket of the user, so two running clients both get the frame; without one
// nothing is sent and nothing is kept for later.
void SampleContext::push(const QString &userId, const QString &type, const QJsonObject &data)
{
    QJsonObject frame{{QStringLiteral("type"), type}};
    if (!data.isEmpty())
        frame.insert(QStringLiteral("data"), data);
    for (auto it = liveUsers.constBegin(); it != liveUsers.constEnd(); ++it)
        if (it.value() == userId && live.isOpen(it.key()))
            live.push(it.key(), frame);
}

// Takes a copy and sets these four fields itself, replacing what the caller put there.
void SampleContext::notify(const QString &userId, QJsonObject notification)
{
    notification.insert(QStringLiteral("id"), newId());
    notification.insert(QStringLiteral("read"), false);
    notification.insert(QStringLiteral("readAt"), QJsonValue::Null);
    notification.insert(QStringLiteral("createdAt"), isoNow());
    // Stored before it is pushed, so a client that reloads its list on the frame finds the
    // notification there.
    state.notifications[userId].prepend(notification);
    push(userId, QStringLiteral("notification.created"), QJsonObject{{QStringLiteral("notification"), notification}});
}

// Points into the user table, or is null for an unknown id. Do not keep it while users are added
// or removed.
SampleUser *SampleContext::user(const QString &id)
{
    const auto found = state.users.find(id);
    return found == state.users.end() ? nullptr : &*found;
}

QJsonObject SampleContext::publicUser(const QString &id) const
{
    const QJsonObject account = state.users.value(id).account;
    // sampleUser gives the base, and the account's values are laid over it. Inserting an undefined
    // value removes the key, so what the account lacks disappears from the base as well.
    QJsonObject user = test::sampleUser(id);
    user.insert(QStringLiteral("displayName"), account.value(QStringLiteral("displayName")));
    user.insert(QStringLiteral("username"), account.value(QStringLiteral("username")));
    user.insert(QStringLiteral("photoUrl"), account.value(QStringLiteral("profileImageUrl")));
    user.insert(QStringLiteral("isVerified"), account.value(QStringLiteral("isVerified")));
    user.insert(QStringLiteral("accountVerificationStatus"), account.value(QStringLiteral("accountVerificationStatus")));
    user.insert(QStringLiteral("accountType"), account.value(QStringLiteral("accountType")));
    // Guarded, unlike the fields above, so that an account without a business name leaves the
    // base's entry as it is.
    if (account.value(QStringLiteral("businessName")).isString())
        user.insert(QStringLiteral("businessName"), account.value(QStringLiteral("businessName")));
    return user;
}

// The name goes in as it is, so it must already fit a URL.
QString SampleContext::mediaUrl(const QString &name) const
{
    return http.origin() + QStringLiteral("/media/") + name;
}

// ---- The backend ----

namespace {

void answerLiveFrame(SampleContext &context, int connection, const QString &text)
{
    const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString type = frame.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("auth")) {
        const QString token = frame.value(QStringLiteral("data")).toObject().value(QStringLiteral("accessToken")).toString();
        // Wrapped as a request, so the socket's token passes the same checks in bearerUser as an
        // HTTP one.
        RecordedRequest asRequest;
        asRequest.headers.append({"Authorization", "Bearer " + token.toLatin1()});
        const std::optional<QString> userId = context.bearerUser(asRequest);
        if (!userId) {
            qInfo().noquote() << "sample backend: live socket" << connection << "refused: the token is not valid";
            // Like the real server: refuse, then close; the client notices the close.
            context.live.push(connection, QJsonObject{{QStringLiteral("type"), QStringLiteral("auth.error")},
                                                      {QStringLiteral("data"),
                                                       QJsonObject{{QStringLiteral("code"), QStringLiteral("INVALID_TOKEN")}}}});
            context.live.close(connection);
            return;
        }
        // From here on push() reaches this socket. A second auth on it replaces the user.
        context.liveUsers.insert(connection, *userId);
        qInfo().noquote() << "sample backend: live socket" << connection << "authenticated as"
                          << context.state.users.value(*userId).account.value(QStringLiteral("username")).toString();
        context.live.push(connection, QJsonObject{{QStringLiteral("type"), QStringLiteral("auth.ok")},
                                                  {QStringLiteral("data"), QJsonObject{{QStringLiteral("userId"), *userId}}}});
        return;
    }
    if (type == QLatin1String("ping") && context.liveUsers.contains(connection))
        context.live.push(connection, QJsonObject{{QStringLiteral("type"), QStringLiteral("pong")}});
}

} // namespace

namespace {

// Seeded with the journal's draws: replays its changes, then journals every change to come.
void keepState(SampleContext &context, const QList<QJsonObject> &journalled)
{
    SampleJournal &journal = *context.journal;
    // Closes the segment the constructor opened, which holds the values drawn by the seeding.
    const QJsonArray seedDraws = journal.end();
    if (journalled.isEmpty()) {
        // A file that was no state file is cleared first, so that the seed becomes entry 0, as the
        // next start expects.
        QFile::remove(journal.path());
        journal.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("seed")}, {QStringLiteral("randoms"), seedDraws}});
    }
    // While this is set, later() only stores its work, and neither gate nor observer touches the
    // journal's segments.
    context.replaying = true;
    for (qsizetype k = 1; k < journalled.size(); ++k) {
        const QJsonObject &entry = journalled[k];
        // The clock is set and the draws are loaded before anything runs, so the handler sees the
        // time and the values it saw then.
        context.replayNowMs = qint64(entry.value(QStringLiteral("nowMs")).toDouble());
        journal.begin(entry.value(QStringLiteral("randoms")).toArray());
        if (entry.value(QStringLiteral("kind")) == QLatin1String("request")) {
            QList<QPair<QByteArray, QByteArray>> headers;
            for (const QJsonValue &header : entry.value(QStringLiteral("headers")).toArray())
                headers.append({header.toArray().at(0).toString().toLatin1(), header.toArray().at(1).toString().toLatin1()});
            // The reply is dropped; only the change of state counts. The headers are needed
            // because the bearer token names the user, and the body is kept in base64 as it may
            // hold any bytes.
            context.http.answer(FakeBackend::request(entry.value(QStringLiteral("method")).toString().toLatin1(),
                                                     entry.value(QStringLiteral("target")).toString().toLatin1(), headers,
                                                     QByteArray::fromBase64(entry.value(QStringLiteral("body")).toString().toLatin1())));
        } else if (entry.value(QStringLiteral("kind")) == QLatin1String("later")) {
            context.replayLater(entry.value(QStringLiteral("id")).toInt());
        }
        journal.end();
    }
    context.replayNowMs.reset();
    context.replaying = false;
    context.scheduleUnfinishedLater();
    if (journalled.size() > 1)
        qInfo().noquote() << "sample backend: replayed" << journalled.size() - 1 << "changes of" << journal.path();

    // Every request that may change something is journalled with the values it drew.
    context.http.setObserver([&context](const RecordedRequest &request, const FakeReply &) {
        if (context.replaying || !context.journal->inSegment())
            return;
        // Ended before the method is looked at, because the gate opened a segment for reading
        // requests as well.
        const QJsonArray draws = context.journal->end();
        // Reads are not journalled, so a change of state made by a GET handler would be gone after
        // the next start.
        if (request.method == "GET" || request.method == "HEAD" || request.method == "OPTIONS")
            return;
        QJsonArray headers;
        for (const auto &[name, value] : request.headers)
            headers.append(QJsonArray{QString::fromLatin1(name), QString::fromLatin1(value)});
        context.journal->append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("request")},
                                            {QStringLiteral("nowMs"), double(context.nowMs())},
                                            {QStringLiteral("method"), QString::fromLatin1(request.method)},
                                            {QStringLiteral("target"), QString::fromLatin1(request.target)},
                                            {QStringLiteral("headers"), headers},
                                            {QStringLiteral("body"), QString::fromLatin1(request.body.toBase64())},
                                            {QStringLiteral("randoms"), draws}});
    });
}

} // namespace

SampleBackend::SampleBackend(SampleBackendOptions options, QObject *parent)
    : QObject(parent), m_context(std::make_unique<SampleContext>(std::move(options)))
{
    SampleContext &context = *m_context;
    // A kept state: the seeding draws what it drew when the state file was begun.
    QList<QJsonObject> journalled;
    if (!context.options.stateFile.isEmpty()) {
        context.journal = std::make_unique<SampleJournal>(context.options.stateFile);
        journalled = context.journal->read();
        if (!journalled.isEmpty() && journalled.first().value(QStringLiteral("kind")) != QLatin1String("seed")) {
            qWarning().noquote() << "sample backend:" << context.options.stateFile << "is no state file; starting afresh";
            journalled.clear();
        }
        // Must precede the seeding, whose draws go through the current journal. Recorded draws are
        // handed back, and an empty array lets it draw fresh ones.
        SampleJournal::setCurrent(context.journal.get());
        context.journal->begin(journalled.isEmpty() ? QJsonArray()
                                                    : journalled.first().value(QStringLiteral("randoms")).toArray());
    }
    context.http.setGate([&context](const RecordedRequest &request) -> std::optional<FakeReply> {
        if (context.journal && !context.replaying)
            context.journal->begin(); // the draws of this request, journalled with it
        // Comes after begin(), since a public post can draw values too.
        if (isPublic(request))
            return std::nullopt;
        // No header at all gets another code than a header that does not hold, so the client can
        // tell the two apart.
        if (request.header("Authorization").isEmpty())
            return FakeReply::error(401, QStringLiteral("AUTH_REQUIRED"), QStringLiteral("Please sign in to continue."));
        const std::optional<QString> userId = context.bearerUser(request);
        if (!userId)
            return FakeReply::error(401, QStringLiteral("INVALID_TOKEN"),
                                    QStringLiteral("Your session has expired. Please sign in again."));
        // Like the real server: an account that is not set up may only read and complete itself.
        const bool setupRequired =
            context.state.users.value(*userId).account.value(QStringLiteral("accountSetupRequired")).toBool();
        // Everything outside /auth/ gets the 403, reads included.
        if (setupRequired && !request.path.startsWith(QLatin1String("/auth/")))
            return FakeReply::error(403, QStringLiteral("ACCOUNT_SETUP_REQUIRED"),
                                    QStringLiteral("Complete your account details to continue."));
        return std::nullopt;
    });
    connect(&context.live, &FakeSocketServer::textReceived, this,
            [&context](int connection, const QString &text) { answerLiveFrame(context, connection, text); });

    // The fake backend's typical replies answer whatever this backend keeps no state for; the
    // stateful routes installed after them win.
    test::installSocialRoutes(context.http);
    test::installStayRoutes(context.http);
    context.mapStyleUrl = test::TestMap::serve(context.http);
    installPublicRoutes(context);
    installAccountRoutes(context);
    installStayRoutes(context);
    installConversationRoutes(context);
    installCommunityRoutes(context);
    installSyncRoutes(context);
    installSettingsRoutes(context);

    const qint64 offered = context.options.offeredBuild > 0 ? context.options.offeredBuild : kClientBuild;
    const bool force = context.options.forceUpdate;
    context.onPublic("GET", QStringLiteral("/apk/version.json"), [offered, force](const RecordedRequest &) {
        // An offered build of 57 gives 1.0.55. The build goes out as a number at the top level and
        // as text under windows.
        const QString version = QStringLiteral("1.0.%1").arg(offered - 2);
        return ok(QJsonObject{
            {QStringLiteral("version"), version},
            {QStringLiteral("versionCode"), offered},
            {QStringLiteral("downloadUrl"), QStringLiteral("https://nestova.app/download/nestova-setup.exe")},
            {QStringLiteral("releaseNotes"), QStringLiteral("Faster start-up and clearer stay photos.")},
            {QStringLiteral("windows"),
             QJsonObject{{QStringLiteral("versionCode"), QString::number(offered)},
                         {QStringLiteral("downloadUrl"),
                          QStringLiteral("https://nestova.app/download/windows/nestova-%1-setup.exe").arg(version)},
                         {QStringLiteral("forceUpdate"), force}}}});
    });

    // The seeds and any drawing by the installers up to keepState belong to the seed entry.
    // Drawing more, less or in another order here no longer fits the values in an existing state
    // file.
    seedSampleData(context);
    seedInboxSamples(context);
    installExpansionRoutes(context);
    installMarketRoutes(context);
    installChatRoutes(context);
    installAlertRoutes(context);
    installShareRoutes(context);
    installMomentRoutes(context);
    installSpotlightRoutes(context);
    installSpillBoxRoutes(context);
    installCommentRoutes(context);
    installBoardRoutes(context);
    installActivityRoutes(context);
    installFreelanceRoutes(context);
    installOrderRoutes(context);
    installBasketRoutes(context);
    installSharedListingSeed(context);
    installGroupRoutes(context);
    installHubRoutes(context);
    installRouteNotices(context);

    // Last, because replayed requests need every route and the seeded data.
    if (context.journal)
        keepState(context, journalled);
}

SampleBackend::~SampleBackend()
{
    // Clears the pointer before the journal is destroyed with the context. The test leaves alone
    // the journal of another backend that has become current since.
    if (SampleJournal::current() == m_context->journal.get())
        SampleJournal::setCurrent(nullptr);
}

QString SampleBackend::origin() const
{
    return m_context->http.origin();
}

QString SampleBackend::apiRoot() const
{
    return m_context->http.apiRoot();
}

QString SampleBackend::socketUrl() const
{
    return m_context->live.url();
}

QString SampleBackend::updateManifestUrl() const
{
    return origin() + QStringLiteral("/apk/version.json");
}

QString SampleBackend::mapStyleUrl() const
{
    return m_context->mapStyleUrl;
}

QList<QPair<QString, QString>> SampleBackend::clientEnvironment() const
{
    return {{QStringLiteral("NESTOVA_API_ROOT"), apiRoot()},
            {QStringLiteral("NESTOVA_SOCKET_URL"), socketUrl()},
            {QStringLiteral("NESTOVA_UPDATE_MANIFEST_URL"), updateManifestUrl()},
            {QStringLiteral("NESTOVA_MAP_STYLE_URL"), mapStyleUrl()}};
}

// Runs through userOrder, which gives a fixed order, and leaves out users with an empty kind.
QList<SampleAccount> SampleBackend::accounts() const
{
    QList<SampleAccount> list;
    for (const QString &id : m_context->state.userOrder) {
        const SampleUser &user = m_context->state.users[id];
        if (user.kind.isEmpty())
            continue;
        list.append({user.kind, user.account.value(QStringLiteral("username")).toString(),
                     user.account.value(QStringLiteral("email")).toString(), user.password,
                     user.account.value(QStringLiteral("displayName")).toString()});
    }
    return list;
}

// Counts signed-in sockets that are open, not users: one user with two gives 2, and a socket that
// has not signed in is not counted.
int SampleBackend::liveSessions() const
{
    int open = 0;
    for (auto it = m_context->liveUsers.constBegin(); it != m_context->liveUsers.constEnd(); ++it)
        open += m_context->live.isOpen(it.key()) ? 1 : 0;
    return open;
}

} // namespace nestova::sample
