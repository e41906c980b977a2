// Sign-in, registration, the session and the signed-in account.

#include <QImage>
#include <QRandomGenerator>
#include <QRegularExpression>

#include "tools/sample_backend/sample_context.h"

namespace nestova::sample {

namespace {

// Registers the HTTP handlers for signing in, registering, refreshing and ending sessions,
// resetting passwords and editing the account. The handlers share the SampleState inside the
// context, which holds users, tokens, pending codes, failed sign-ins and photos. Input generally
// passes through a FieldCheck that gathers field errors, and a handler tests check.ok() before it
// uses the optional values or changes an account. Public routes get only the request, while the
// others also get the id of the signed-in user. Codes are created by one route and used up by
// another, so those pairs must agree on the key and the code length.
const QStringList kAccountTypes{QStringLiteral("student"), QStringLiteral("business")};
const QStringList kActivities{QStringLiteral("accommodation"), QStringLiteral("marketplace"), QStringLiteral("services")};
// One letter plus 2 to 29 further characters gives 3 to 30 in all, the same range that username()
// passes to check.text, so both have to change together. "a.b" fits, "1ab" does not. The pattern
// is also quoted in the error message.
const QString kUsernameRule = QStringLiteral("^[A-Za-z][A-Za-z0-9._]{2,29}$");
// A reset code lasts 15 minutes and allows five wrong guesses; five failed sign-ins within 15
// minutes lock an identifier until the oldest of them is 15 minutes old.
constexpr qint64 kResetCodeLifetimeMs = 15 * 60 * 1000;
constexpr int kResetCodeAttempts = 5;
constexpr qint64 kSignInWindowMs = 15 * 60 * 1000;
constexpr int kSignInFailures = 5;

// The reset and verification handlers accept a code of exactly six characters, so this length is
// tied to theirs.
QString sixDigits()
{
    return randomDigits(6);
}

// A password is taken as typed: blanks count.
std::optional<QString> password(FieldCheck &check, const QJsonObject &body, const QString &key)
{
    const QJsonValue value = body.value(key);
    // A missing key is reported as undefined and a number or null as non-string. An empty string
    // passes this test and is refused below as too short.
    if (!value.isString()) {
        check.malformed(key, QStringLiteral("Invalid input: expected string, received ") +
                                 (value.isUndefined() ? QStringLiteral("undefined") : QStringLiteral("non-string")));
        return std::nullopt;
    }
    const QString text = value.toString();
    // The limits are inclusive and count UTF-16 units, so 4 and 128 are accepted, and a character
    // outside the basic plane, such as most emoji, counts as two.
    if (text.size() < 4)
        check.malformed(key, QStringLiteral("Too small: expected string to have >=4 characters"));
    else if (text.size() > 128)
        check.malformed(key, QStringLiteral("Too big: expected string to have <=128 characters"));
    else
        return text;
    return std::nullopt;
}

// Checks the length first and then the pattern, so a value that already failed the length check
// gets no second message. Whether the name is taken is a separate question, which callers put to
// holderOf.
std::optional<QString> username(FieldCheck &check, const QString &key = QStringLiteral("username"))
{
    static const QRegularExpression rule(kUsernameRule);
    const std::optional<QString> value = check.text(key, 3, 30);
    if (value && !rule.match(*value).hasMatch()) {
        check.malformed(key, QStringLiteral("Invalid string: must match pattern /") + kUsernameRule + QLatin1Char('/'));
        return std::nullopt;
    }
    return value;
}

// The 7 to 32 limit covers the whole text with its punctuation, while the digits alone must number
// 7 to 15. "+1 (555) 010-0199" has 17 characters and 11 digits and passes; "1-2-3-4" has 7
// characters but only 4 digits and is refused. Both callers leave the field required.
std::optional<QString> phone(FieldCheck &check, bool required = true)
{
    static const QRegularExpression shape(QStringLiteral("^\\+?[0-9][0-9 ().-]*$"));
    const std::optional<QString> value = check.text(QStringLiteral("phone"), 7, 32, required);
    if (!value)
        return value;
    const qsizetype digits = std::count_if(value->cbegin(), value->cend(), [](QChar c) { return c.isDigit(); });
    if (!shape.match(*value).hasMatch() || digits < 7 || digits > 15) {
        check.malformed(QStringLiteral("phone"), QStringLiteral("Enter a valid phone number"));
        return std::nullopt;
    }
    return value;
}

// Reduces a phone number to what holderOf compares, so "+1 555-010-0199" and "15550100199" count
// as the same number. A number written without its country code still counts as a different one.
QString digitsOf(const QString &phoneText)
{
    QString digits;
    for (const QChar c : phoneText)
        if (c.isDigit())
            digits.append(c);
    return digits;
}

// The user holding `value` in `field` ("username", "email", "phone"), other than `except`.
QString holderOf(const SampleState &state, const QString &field, const QString &value, const QString &except = {})
{
    // There is no index by name, address or number: each lookup walks the users until one matches.
    for (auto it = state.users.constBegin(); it != state.users.constEnd(); ++it) {
        // Lets a user who saves their details keep their own username or phone without clashing
        // with themselves.
        if (it.key() == except)
            continue;
        const QString held = it->account.value(field).toString();
        // Phones are compared by digits, the other fields without regard to case, so "Ann" and
        // "ann" cannot both be registered. The test for an empty held number matters because the
        // availability route passes text unchecked: "abc" has no digits and would otherwise match
        // an account without a phone.
        const bool same = field == QLatin1String("phone") ? !held.isEmpty() && digitsOf(held) == digitsOf(value)
                                                           : held.compare(value, Qt::CaseInsensitive) == 0;
        if (same)
            return it.key();
    }
    // An empty id means that nobody holds the value; callers have to test for it before they index
    // the users.
    return {};
}

// The account type, activities, institution and campuses of a registration or a profile setup,
// checked and written into `account`.
void readCampusProfile(SampleContext &context, FieldCheck &check, const QJsonObject &body, QJsonObject &account)
{
    // A missing type becomes an empty string so that the remaining fields are still checked and
    // reported in the same answer. The option test then skips it, which avoids a second message
    // for the same field.
    const QString type = check.text(QStringLiteral("accountType"), 1, 20).value_or(QString());
    if (!type.isEmpty() && !kAccountTypes.contains(type))
        check.malformed(QStringLiteral("accountType"), QStringLiteral("Invalid option: expected one of \"student\"|\"business\""));
    // When the flag is left out it follows the account type, but a value that is sent wins, so a
    // business account can also be marked as a student.
    const bool isStudent = check.boolean(QStringLiteral("isStudent"), false).value_or(type == QLatin1String("student"));
    const QStringList activities = check.textList(QStringLiteral("activities"), kActivities, false).value_or(QStringList());
    const std::optional<QString> businessName = check.text(QStringLiteral("businessName"), 2, 80, type == QLatin1String("business"));
    const QStringList campusIds = check.textList(QStringLiteral("campusIds"), {}, false).value_or(QStringList());
    // Only a student must name an institution, yet a business that sends one has it checked
    // against the list too.
    const std::optional<QString> institutionId =
        check.text(QStringLiteral("institutionId"), 1, 80, type == QLatin1String("student"));

    if (institutionId && !context.institutionIds.contains(*institutionId))
        check.refuse(QStringLiteral("institutionId"), QStringLiteral("Choose an institution from the list."));
    // The index goes into the error key, so for two campuses of which the second is unknown the
    // message lands on campusIds.1.
    for (int i = 0; i < campusIds.size(); ++i)
        if (!context.institutionIds.contains(campusIds[i]))
            check.refuse(QStringLiteral("campusIds.%1").arg(i), QStringLiteral("Choose campuses from the list."));
    // The next two rules depend on the activities and not on the account type: a student who
    // offers "marketplace" also needs a business name and at least one campus.
    if (!activities.isEmpty() && !businessName)
        check.refuse(QStringLiteral("businessName"), QStringLiteral("Add your business name to offer accommodation, items or services."));
    if (!activities.isEmpty() && campusIds.isEmpty())
        check.refuse(QStringLiteral("campusIds"), QStringLiteral("Choose at least one campus you serve."));
    // The check is shared with the caller, so an error in an earlier field, such as the e-mail
    // address in a registration, also stops here and leaves the account untouched. Nothing is
    // returned, so callers have to test check.ok() again.
    if (!check.ok())
        return;

    account.insert(QStringLiteral("accountType"), type);
    account.insert(QStringLiteral("isStudent"), isStudent);
    account.insert(QStringLiteral("activities"), QJsonArray::fromStringList(activities));
    // An omitted name is written as an explicit null. On a profile update this replaces the old
    // value, so leaving the field out clears it instead of keeping it.
    account.insert(QStringLiteral("businessName"), businessName ? QJsonValue(*businessName) : QJsonValue(QJsonValue::Null));
    account.insert(QStringLiteral("campusIds"), QJsonArray::fromStringList(campusIds));
    account.insert(QStringLiteral("institutionId"), institutionId ? QJsonValue(*institutionId) : QJsonValue(QJsonValue::Null));
    // Reached only once all the rules above have passed, so the flag is cleared together with a
    // complete profile.
    account.insert(QStringLiteral("accountSetupRequired"), false);
}

// Ends a user's sessions by walking both token tables, since they are keyed by token and not by
// user. Access tokens hold a record with the user id, refresh tokens the id itself. erase()
// returns the next entry, so the loops must not advance again after removing one. Both tables have
// to be cleared, or a remaining refresh token could open a new session.
void revokeSessions(SampleState &state, const QString &userId)
{
    for (auto it = state.accessTokens.begin(); it != state.accessTokens.end();)
        it = it->userId == userId ? state.accessTokens.erase(it) : std::next(it);
    for (auto it = state.refreshTokens.begin(); it != state.refreshTokens.end();)
        it = it.value() == userId ? state.refreshTokens.erase(it) : std::next(it);
}

// Sends the account object only. The password is kept beside it in SampleUser, so it must not be
// moved into the account, which goes to the client as it is.
FakeReply userReply(const SampleUser &user)
{
    return ok(QJsonObject{{QStringLiteral("user"), user.account}});
}

} // namespace

// Registers the routes and returns; the handlers run later, on requests. They capture the context
// and its state by reference, so the context must outlive them and stay at the same address. It is
// meant to run once per context, because registering a route twice stops the program at start.
void installAccountRoutes(SampleContext &context)
{
    SampleState &state = context.state;

    context.onPublic("POST", QStringLiteral("/auth/login"), [&context, &state](const RecordedRequest &request) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        const std::optional<QString> identifier = check.text(QStringLiteral("identifier"), 1, 320);
        const std::optional<QString> given = password(check, *body, QStringLiteral("password"));
        if (!check.ok())
            return check.failure();
        // Spelling variants such as " Ann " and "ann" share one count. The username and the e-mail
        // address of the same person are different keys and are counted apart.
        const QString key = identifier->trimmed().toLower();
        // The lookup creates an empty list for a new identifier, and the reference points into the
        // table. It must not be used once the entry is removed further down.
        QList<qint64> &failures = state.failedSignIns[key];
        const qint64 now = context.nowMs();
        // A failure that is exactly 15 minutes old no longer counts.
        failures.removeIf([now](qint64 at) { return now - at >= kSignInWindowMs; });
        // This comes before the password is compared, so a locked identifier is refused even with
        // the right password. The refused try is not recorded and so does not extend the lock:
        // after failures at minutes 0, 1, 2, 3 and 4, the next attempt is possible at minute 15.
        if (failures.size() >= kSignInFailures)
            return FakeReply::error(429, QStringLiteral("RATE_LIMITED"),
                                    QStringLiteral("Too many sign-in attempts. Try again later."));
        // The username rule does not allow "@", so its presence is enough to tell the two kinds of
        // identifier apart.
        const QString field = identifier->contains(QLatin1Char('@')) ? QStringLiteral("email") : QStringLiteral("username");
        const QString userId = holderOf(state, field, identifier->trimmed());
        // The empty id has to be tested first, because indexing the users with it would add a
        // blank user. Unknown identifiers and wrong passwords get the same answer and both count
        // as failures.
        if (userId.isEmpty() || state.users[userId].password != *given) {
            failures.append(now);
            return FakeReply::error(401, QStringLiteral("INVALID_CREDENTIALS"),
                                    QStringLiteral("Incorrect email, username or password."));
        }
        // A successful sign-in starts the count afresh, so four earlier failures do not bring the
        // next mistake to the limit.
        state.failedSignIns.remove(key);
        return ok(context.issueSession(userId));
    });

    context.onPublic("POST", QStringLiteral("/auth/register"), [&context, &state](const RecordedRequest &request) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        const std::optional<QString> email = check.email(QStringLiteral("email"));
        const std::optional<QString> name = username(check);
        const std::optional<QString> given = password(check, *body, QStringLiteral("password"));
        const std::optional<QString> displayName = check.text(QStringLiteral("displayName"), 2, 80);
        const std::optional<QString> phoneText = phone(check);
        QJsonObject account;
        readCampusProfile(context, check, *body, account);
        // The optionals are dereferenced from here on, so this test has to stay after the last
        // check and before the first use.
        if (!check.ok())
            return check.failure();

        // All clashes are gathered before answering, so a form can mark the e-mail address,
        // username and phone in one go. Nothing has been stored yet at this point.
        QList<QPair<QString, QString>> taken;
        if (!holderOf(state, QStringLiteral("email"), *email).isEmpty())
            taken.append({QStringLiteral("email"), QStringLiteral("An account with this email already exists.")});
        if (!holderOf(state, QStringLiteral("username"), *name).isEmpty())
            taken.append({QStringLiteral("username"), QStringLiteral("That username is already taken.")});
        if (!holderOf(state, QStringLiteral("phone"), *phoneText).isEmpty())
            taken.append({QStringLiteral("phone"), QStringLiteral("That phone number is already in use.")});
        if (!taken.isEmpty())
            return conflict(QStringLiteral("Some details are already in use."), taken);

        const QString id = newId();
        account.insert(QStringLiteral("id"), id);
        account.insert(QStringLiteral("email"), *email);
        account.insert(QStringLiteral("username"), *name);
        account.insert(QStringLiteral("displayName"), *displayName);
        account.insert(QStringLiteral("phone"), *phoneText);
        account.insert(QStringLiteral("profileImageUrl"), QJsonValue::Null);
        // Stays false until /auth/verify/confirm accepts a code for this account.
        account.insert(QStringLiteral("emailVerified"), false);
        account.insert(QStringLiteral("isVerified"), false);
        account.insert(QStringLiteral("accountVerificationStatus"), QStringLiteral("none"));
        account.insert(QStringLiteral("accountVerificationRequired"), false);
        account.insert(QStringLiteral("createdAt"), context.isoNow());
        state.users.insert(id, SampleUser{account, *given, QString()});
        // The user table and the order list are filled together; a user added to one has to be
        // added to the other.
        state.userOrder.append(id);
        // Registration also opens a session, so the client needs no separate sign-in.
        return ok(context.issueSession(id), 201);
    });

    context.onPublic("POST", QStringLiteral("/auth/availability"), [&state](const RecordedRequest &request) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        const QString field = check.text(QStringLiteral("field"), 1, 20).value_or(QString());
        const std::optional<QString> value = check.text(QStringLiteral("value"), 1, 320);
        // An empty field name has already been handled by the text check, so it is left out here.
        if (!field.isEmpty() && field != QLatin1String("username") && field != QLatin1String("email") &&
            field != QLatin1String("phone"))
            check.malformed(QStringLiteral("field"), QStringLiteral("Invalid option: expected one of \"username\"|\"email\"|\"phone\""));
        if (!check.ok())
            return check.failure();
        // Says only whether someone holds the value. Its form is not checked, so a one-letter
        // username can be reported as available although registration would refuse it.
        return ok(QJsonObject{{QStringLiteral("available"), holderOf(state, field, *value).isEmpty()}});
    });

    context.onPublic("POST", QStringLiteral("/auth/password/forgot"), [&context, &state](const RecordedRequest &request) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        const std::optional<QString> email = check.email(QStringLiteral("email"));
        if (!check.ok())
            return check.failure();
        // The answer never says whether the address has an account. A new code replaces the
        // pending one.
        if (!holderOf(state, QStringLiteral("email"), *email).isEmpty()) {
            const QString code = sixDigits();
            // The key is in lower case, as in the reset handler, so the address may be typed with
            // different capitals there. The expiry is stored as a point in time: now plus 900000
            // ms.
            state.resetCodes.insert(email->toLower(), ResetCode{code, context.nowMs() + kResetCodeLifetimeMs, kResetCodeAttempts});
            // This backend sends no mail: the code goes to its own console instead.
            qInfo().noquote() << "sample backend: password reset code for" << *email << "is" << code;
        }
        return ok();
    });

    context.onPublic("POST", QStringLiteral("/auth/password/reset"), [&context, &state](const RecordedRequest &request) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        const std::optional<QString> email = check.email(QStringLiteral("email"));
        const std::optional<QString> code = check.text(QStringLiteral("code"), 6, 6);
        const std::optional<QString> given = password(check, *body, QStringLiteral("password"));
        // The code is compared only when all fields are well formed, so a password that is too
        // short does not cost one of the five guesses.
        if (check.ok()) {
            const QString key = email->toLower();
            auto pending = state.resetCodes.find(key);
            // A code counts as expired from the very millisecond of its expiry time. Erasing it
            // makes the iterator invalid, so it is set to the end and the next test treats the
            // code as missing.
            if (pending != state.resetCodes.end() && pending->expiresAtMs <= context.nowMs()) {
                state.resetCodes.erase(pending);
                pending = state.resetCodes.end();
            }
            if (pending == state.resetCodes.end() || pending->code != *code) {
                // Wrong guesses use the code up, so that six digits cannot be tried one by one.
                if (pending != state.resetCodes.end() && --pending->attemptsLeft <= 0)
                    state.resetCodes.erase(pending);
                // A missing, expired or wrong code gives the same message. The fifth wrong guess
                // erases the code, so after that the right one is refused as well.
                check.refuse(QStringLiteral("code"), QStringLiteral("This code is not valid or has expired."));
            }
        }
        if (!check.ok())
            return check.failure();
        // Removes the code on success, so it sets a password only once.
        state.resetCodes.remove(email->toLower());
        // Relies on the address still having a holder: codes are stored only for addresses that
        // have one, and no handler in this file changes an e-mail address after registration.
        const QString userId = holderOf(state, QStringLiteral("email"), *email);
        state.users[userId].password = *given;
        // Clears failures counted under the address, so the new password can be used with it at
        // once.
        state.failedSignIns.remove(email->toLower());
        revokeSessions(state, userId);
        qInfo().noquote() << "sample backend: password reset of" << state.users.value(userId).account.value(QStringLiteral("username")).toString()
                          << "ended its sessions";
        return ok();
    });

    context.onPublic("POST", QStringLiteral("/auth/refresh"), [&context, &state](const RecordedRequest &request) {
        // An unreadable body, a missing key and a value that is not a string all end up as an
        // empty token, so they get the 401 below and not a bad-body answer.
        const QString token = objectBody(request).value_or(QJsonObject()).value(QStringLiteral("refreshToken")).toString();
        const auto found = state.refreshTokens.constFind(token);
        if (token.isEmpty() || found == state.refreshTokens.constEnd())
            return FakeReply::error(401, QStringLiteral("INVALID_REFRESH_TOKEN"),
                                    QStringLiteral("Your session has ended. Please sign in again."));
        // Each refresh token is good for one exchange.
        const QString userId = found.value();
        // The user id is copied out first, because removing the entry makes the iterator invalid.
        state.refreshTokens.remove(token);
        return ok(context.issueSession(userId));
    });

    // Being public, this also works when the access token is no longer accepted. Each token is
    // removed if it is present, and the answer is a success even when neither was known, so
    // repeating the call does no harm.
    context.onPublic("POST", QStringLiteral("/auth/logout"), [&state](const RecordedRequest &request) {
        state.refreshTokens.remove(objectBody(request).value_or(QJsonObject()).value(QStringLiteral("refreshToken")).toString());
        const QByteArray header = request.header("Authorization");
        // "Bearer " is 7 characters long, which is where the token starts. The comparison is
        // case-sensitive.
        if (header.startsWith("Bearer "))
            state.accessTokens.remove(QString::fromLatin1(header.mid(7).trimmed()));
        return ok();
    });

    context.on("GET", QStringLiteral("/auth/me"), [&state](const RecordedRequest &, const QString &userId) {
        return userReply(state.users[userId]);
    });

    context.on("PUT", QStringLiteral("/auth/profile"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        // Starts from a copy of the stored account, so fields that the profile does not cover,
        // such as the id and e-mail address, survive when the whole object is written back below.
        QJsonObject account = state.users[userId].account;
        readCampusProfile(context, check, *body, account);
        if (!check.ok())
            return check.failure();
        state.users[userId].account = account;
        return userReply(state.users[userId]);
    });

    context.on("PATCH", QStringLiteral("/profile/details"), [&state](const RecordedRequest &request, const QString &userId) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        const std::optional<QString> name = username(check);
        const std::optional<QString> phoneText = phone(check);
        if (!check.ok())
            return check.failure();
        QList<QPair<QString, QString>> taken;
        if (!holderOf(state, QStringLiteral("username"), *name, userId).isEmpty())
            taken.append({QStringLiteral("username"), QStringLiteral("That username is already taken.")});
        if (!holderOf(state, QStringLiteral("phone"), *phoneText, userId).isEmpty())
            taken.append({QStringLiteral("phone"), QStringLiteral("That phone number is already in use.")});
        // Both values are checked before either is stored, so a clash in one leaves the other
        // unchanged too.
        if (!taken.isEmpty())
            return conflict(QStringLiteral("Some details are already in use."), taken);
        QJsonObject &account = state.users[userId].account;
        account.insert(QStringLiteral("username"), *name);
        // Stored as typed, with its punctuation; only comparisons reduce it to digits.
        account.insert(QStringLiteral("phone"), *phoneText);
        qInfo().noquote() << "sample backend: details of" << userId << "saved: username" << *name;
        return userReply(state.users[userId]);
    });

    context.on("POST", QStringLiteral("/profile/password"), [&state](const RecordedRequest &request, const QString &userId) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        const std::optional<QString> current = password(check, *body, QStringLiteral("currentPassword"));
        const std::optional<QString> next = password(check, *body, QStringLiteral("password"));
        // check.ok() has to come first, because the current password is empty as an optional when
        // its field was malformed. The refusal added here is then caught by the same test as the
        // other errors.
        if (check.ok() && *current != state.users[userId].password)
            check.refuse(QStringLiteral("currentPassword"), QStringLiteral("Your current password is not correct."));
        if (!check.ok())
            return check.failure();
        state.users[userId].password = *next;
        return ok();
    });

    context.on("POST", QStringLiteral("/auth/verify/request"), [&state](const RecordedRequest &, const QString &userId) {
        const QString code = sixDigits();
        // Keyed by user, so a second request replaces the first code and only the latest one can
        // be confirmed.
        state.emailCodes.insert(userId, code);
        qInfo().noquote() << "sample backend: e-mail verification code for"
                          << state.users[userId].account.value(QStringLiteral("email")).toString() << "is" << code;
        return ok();
    });

    context.on("POST", QStringLiteral("/auth/verify/confirm"), [&state](const RecordedRequest &request, const QString &userId) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        const std::optional<QString> email = check.email(QStringLiteral("email"));
        const std::optional<QString> code = check.text(QStringLiteral("code"), 6, 6);
        // This is a reference to the stored account, so writing through it takes effect at once;
        // the insert has to stay behind the checks.
        QJsonObject &account = state.users[userId].account;
        // The address must match the stored one exactly, capitals included, unlike in holderOf. It
        // is tested before the code, so only one of the two fields is refused at a time.
        if (check.ok() && *email != account.value(QStringLiteral("email")).toString())
            check.refuse(QStringLiteral("email"), QStringLiteral("This is not the email address of your account."));
        else if (check.ok() && state.emailCodes.value(userId) != *code)
            check.refuse(QStringLiteral("code"), QStringLiteral("This code is not valid or has expired."));
        if (!check.ok())
            return check.failure();
        // Using the code up means that a second confirmation needs a new request.
        state.emailCodes.remove(userId);
        account.insert(QStringLiteral("emailVerified"), true);
        return ok(QJsonObject{{QStringLiteral("verified"), true}});
    });

    context.on("POST", QStringLiteral("/profile/image"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        // Base64 decoding skips characters it does not know instead of failing, so damaged input
        // shows up only when the bytes are loaded as an image. A missing field gives empty bytes.
        const QByteArray bytes = QByteArray::fromBase64(body->value(QStringLiteral("data")).toString().toLatin1());
        FieldCheck check(*body);
        if (bytes.isEmpty() || QImage::fromData(bytes).isNull())
            check.refuse(QStringLiteral("data"), QStringLiteral("This photo could not be read. Choose another photo."));
        if (!check.ok())
            return check.failure();
        // Each upload gets a name of its own, so a changed photo also has a changed URL and a copy
        // cached under the old one is not shown in its place.
        const QString name = QStringLiteral("profile-%1.jpg").arg(newId());
        state.photos.insert(name, Photo{bytes, "image/jpeg"});
        const QString url = context.mediaUrl(name);
        state.users[userId].account.insert(QStringLiteral("profileImageUrl"), url);
        return ok(QJsonObject{{QStringLiteral("imageUrl"), url}});
    });

    context.on("DELETE", QStringLiteral("/profile/image"), [&state](const RecordedRequest &, const QString &userId) {
        // Null is also what a new registration starts with, so clients see the same value as for
        // an account that never had a photo.
        state.users[userId].account.insert(QStringLiteral("profileImageUrl"), QJsonValue::Null);
        return ok();
    });
}

} // namespace nestova::sample
