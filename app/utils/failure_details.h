#pragma once

#include <QString>
#include <exception>

#include "app/utils/failures.h"

namespace nestova {

// A one-line technical detail of any failure, appended by chat, storage and sync screens to
// their own sentences.
QString chatFailureDetails(std::exception_ptr failure);
QString chatFailureDetails(const std::exception &failure);

// The same text, under the name the social screens use.
inline QString socialError(std::exception_ptr failure)
{
    return chatFailureDetails(failure);
}

// What a failure says of itself, for the user: the message of the client's own failures, a
// platform failure's message (or its code), any other failure's own text; a failure wrapped by
// a worker thread speaks through what was thrown there.
QString failureOwnText(std::exception_ptr failure);

// The user's sentence for a failure, the one rule of every screen. A failure of kind `Speaks`
// (by default any of the client's own failures, whose messages are written for the user) reads
// its message; any other failure reads `otherwise`, or, when no `otherwise` is given, what it
// says of itself (failureOwnText). For example `failureText<AccommodationException>(failure,
// kCouldNotCompleteText)` lets only the server's refusals speak.
template<class Speaks = NestovaException>
QString failureText(std::exception_ptr failure, const QString &otherwise = QString())
{
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const Speaks &speaking) {
            return speaking.message();
        } catch (...) {
            // Judged below: `otherwise` stands for every other failure.
        }
    }
    return otherwise.isEmpty() ? failureOwnText(failure) : otherwise;
}

} // namespace nestova
