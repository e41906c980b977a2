/*
 * Checks how failures become readable text: server replies by status and body, lists of field
 * errors, and exceptions of many types. Whole strings are compared, so a change in wording, order
 * or punctuation fails a case. The chat tests hand over each failure as an exception_ptr, from
 * which chatFailureDetails works out the type, and also cover failures that carry another failure
 * as their cause.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUnhandledException>

#include "app/services/business/accommodation_exception.h"
#include "app/services/data/chat_online_send_exception.h"
#include "app/services/data/chat_storage_exception.h"
#include "app/utils/api_errors.h"
#include "app/utils/failure_details.h"
#include "app/utils/failures.h"
#include "engine/platform_exception.h"

using namespace nestova;

namespace {

// A null pointer gives an undefined value, the case of no reply at all. Text that does not parse,
// or is not an object, becomes an empty object without any error, so write new literals with care.
QJsonValue parse(const char *json)
{
    if (!json)
        return QJsonValue(QJsonValue::Undefined);
    return QJsonDocument::fromJson(json).object();
}

struct MessageCase {
    const char *name;
    const char *reply;
    int status;
    QString expected;
};

} // namespace

// The rows also fix the precedence. With status 500 or 413 the reply's own message is ignored; in
// the 422 rows field texts come before the message; a blank, generic or non-text message falls
// back to the fixed sentence.
TEST(ApiErrorMessageTest, TextsByStatusAndReply)
{
    // A usable message is passed on untouched: the outer spaces of the 409 row survive, although
    // spaces alone count as blank. In the last row the second One is dropped without using up a
    // place, so One, Two and Three fill the limit of three and Four is left out.
    const QList<MessageCase> cases{
        {"5xx without reply", nullptr, 502, "Nestova is temporarily unavailable. Please try again shortly."},
        {"5xx ignores a message", R"({"error":{"message":"Boom"}})", 500,
         "Nestova is temporarily unavailable. Please try again shortly."},
        {"429", nullptr, 429, "Too many attempts. Please wait a few minutes and try again."},
        {"413", R"({"error":{"message":"big"}})", 413, "This file is too large. Choose a smaller file and try again."},
        {"404 without reply", nullptr, 404, "Could not complete this request. Please try again."},
        {"server message", R"({"error":{"code":"X","message":"  Listing is closed  "}})", 409, "  Listing is closed  "},
        {"generic server message", R"({"error":{"message":"Something went wrong"}})", 400,
         "Could not complete this request. Please try again."},
        {"blank server message", R"({"error":{"message":"   "}})", 400,
         "Could not complete this request. Please try again."},
        {"message not text", R"({"error":{"message":42}})", 400, "Could not complete this request. Please try again."},
        {"error not an object", R"({"error":"Nope"})", 400, "Could not complete this request. Please try again."},
        {"field errors win over the message",
         R"({"error":{"message":"Validation failed","fields":[{"field":"title","message":"Required"}]}})", 422,
         "Required"},
        {"first three distinct field texts",
         R"({"error":{"fields":[{"field":"a","message":"One"},{"field":"b","message":"One"},
            {"field":"c","message":"Two"},{"field":"d","message":"Three"},{"field":"e","message":"Four"}]}})",
         422, "One\nTwo\nThree"},
    };
    for (const MessageCase &c : cases)
        EXPECT_EQ(apiErrorMessage(parse(c.reply), c.status), c.expected) << c.name;
}

// Ten entries lead to six results: the numeric field, the entry without a message and the plain
// string are skipped, and the second title replaces the first. Messages in the validator's wording
// are rewritten around a label, while other text, such as that for price, is kept as it is.
TEST(ApiFieldErrorsTest, LabelsAndRewrites)
{
    const QJsonValue reply = parse(R"({"error":{"fields":[
        {"field":"title","message":"Too small: expected string to have >=5 characters"},
        {"field":"caption","message":"Too big: expected string to have <=120 characters"},
        {"field":"photoIds.2","message":"Invalid input: expected string"},
        {"field":"nickname","message":"Unrecognized key: nickname"},
        {"field":"price","message":"Must be positive"},
        {"field":42,"message":"skipped: field is a number"},
        {"field":"city"},
        "not an object",
        {"field":"latitude","message":"Invalid option: out of range"},
        {"field":"title","message":"Taken"}
    ]}})");
    FieldErrors expected;
    expected.insert("title", "Taken"); // a later entry replaces the text and keeps the place
    expected.insert("caption", "Caption must contain no more than 120 characters.");
    // The key keeps its index, while the label depends on the part before the dot.
    expected.insert("photoIds.2", "Check Photos and enter a valid value.");
    expected.insert("nickname", "Check This field and enter a valid value.");
    expected.insert("price", "Must be positive");
    expected.insert("latitude", "Check Property location and enter a valid value.");
    EXPECT_EQ(apiFieldErrors(reply).entries(), expected.entries());

    // Repeats the first entry alone, because Taken hides its rewritten text above; the 5 is taken
    // from >=5.
    const QJsonValue atLeast =
        parse(R"({"error":{"fields":[{"field":"title","message":"Too small: expected string to have >=5 characters"}]}})");
    EXPECT_EQ(apiFieldErrors(atLeast).value("title"), "Listing title must contain at least 5 characters.");

    EXPECT_TRUE(apiFieldErrors(parse(R"({"error":{"fields":{"field":"title"}}})")).isEmpty());
    EXPECT_TRUE(apiFieldErrors(QJsonValue(QJsonValue::Undefined)).isEmpty());
}

TEST(ChatFailureDetailsTest, OneLinePerKindOfFailure)
{
    // The auto parameter keeps the concrete type, so the pointer holds the failure itself and not
    // a slice of a base class.
    const auto details = [](auto failure) { return chatFailureDetails(std::make_exception_ptr(failure)); };

    // Code and HTTP status are added in brackets only when present; these four lines try neither,
    // both, and each alone. The message keeps its line break here, unlike the platform and
    // standard exceptions below, which are cut at the first one.
    EXPECT_EQ(details(AccommodationException("Offline")), "Offline");
    EXPECT_EQ(details(AccommodationException("Not found.", QString("NOT_FOUND"), {}, 404)), "Not found. (NOT_FOUND, HTTP 404)");
    EXPECT_EQ(details(AccommodationException("Busy", std::nullopt, {}, 503)), "Busy (HTTP 503)");
    EXPECT_EQ(details(AccommodationException("Line one\nline two", QString("X"))), "Line one\nline two (X)");
    EXPECT_EQ(details(MissingPluginException("SecureStorage")),
              "MissingPluginException: a native storage plugin is unavailable. Fully close and install the updated "
              "app build");
    EXPECT_EQ(details(PlatformException("keychain-5", "Access denied\nmore detail")),
              "PlatformException (keychain-5): Access denied");
    EXPECT_EQ(details(PlatformException("E1")), "PlatformException (E1)");
    EXPECT_EQ(details(StateException("Outbox is closed")), "StateError: Outbox is closed");
    EXPECT_EQ(details(FormatException("bad json at 3")), "FormatException: invalid locally stored data");
    // For database failures the reason picks the sentence, and the number goes in brackets when
    // given; the x passed as text does not appear.
    EXPECT_EQ(details(DatabaseException(DatabaseException::Reason::OpenFailed, "x", 14)),
              "SqliteException (SQLite 14): could not open the local chat database");
    EXPECT_EQ(details(DatabaseException(DatabaseException::Reason::MissingTable, "x", 1)),
              "SqliteException (SQLite 1): a local chat database table is missing");
    EXPECT_EQ(details(DatabaseException(DatabaseException::Reason::Closed, "x")),
              "SqliteException: the local chat database is closed");
    EXPECT_EQ(details(DatabaseException(DatabaseException::Reason::ReadOnly, "x", 8)),
              "SqliteException (SQLite 8): the local chat database is read-only");
    EXPECT_EQ(details(DatabaseException(DatabaseException::Reason::Other, "x", 19)),
              "SqliteException (SQLite 19): the local chat database operation failed");
    EXPECT_EQ(details(TypeException("The reply has no list \"items\"\nsecond")), "TypeError: The reply has no list \"items\"");
    EXPECT_EQ(details(std::runtime_error("disk on fire\nstack")), "runtime_error: disk on fire");
    // An int is no std::exception and has no text to read, so the general sentence is used.
    EXPECT_EQ(chatFailureDetails(std::make_exception_ptr(42)), "Exception: unknown failure");

    // A failure from a worker thread is described by what was thrown there.
    QUnhandledException wrapped(std::make_exception_ptr(StateException("closed")));
    EXPECT_EQ(details(wrapped), "StateError: closed");
    EXPECT_EQ(socialError(std::make_exception_ptr(AccommodationException("Offline"))), "Offline");
}

TEST(ChatFailureDetailsTest, OutboxFailuresCarryTheirCauses)
{
    // The text joins the action given here with the described cause, so code 14 still shows
    // through the outer failure.
    const ChatStorageException storage("opening the outbox",
                                       std::make_exception_ptr(DatabaseException(DatabaseException::Reason::OpenFailed, "", 14)));
    EXPECT_EQ(storage.text(),
              "Local chat storage failed while opening the outbox: SqliteException (SQLite 14): could not open the local "
              "chat database");
    // Describing such a failure gives its text unchanged, with no type name in front.
    EXPECT_EQ(chatFailureDetails(std::make_exception_ptr(storage)), storage.text());

    // Two failures are joined: the second argument, why sending failed, is told first, then the
    // storage failure with its own cause.
    const ChatOnlineSendException online(
        ChatStorageException("saving the outgoing message", std::make_exception_ptr(FormatException("x"))),
        std::make_exception_ptr(AccommodationException("Offline")));
    EXPECT_EQ(online.text(),
              "Message was not confirmed sent: Offline. Local chat storage failed while saving the outgoing message: "
              "FormatException: invalid locally stored data. Your draft is still here.");
    EXPECT_EQ(chatFailureDetails(std::make_exception_ptr(online)), online.text());
}
