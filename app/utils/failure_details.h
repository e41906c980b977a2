#pragma once

#include <QString>
#include <exception>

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

} // namespace nestova
