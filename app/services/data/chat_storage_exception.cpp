/*
 * Turns a failed outbox step into one text naming the step and its cause, and keeps the original
 * exception for callers that need it.
 */
#include "app/services/data/chat_storage_exception.h"

#include "app/utils/failure_details.h"

namespace nestova {

ChatStorageException::ChatStorageException(QString action, std::exception_ptr cause)
    : NestovaException(QStringLiteral("ChatStorageException"),
                       QStringLiteral("Local chat storage failed while ") + action + QStringLiteral(": ") +
                           chatFailureDetails(cause)),
      m_action(std::move(action)), m_cause(std::move(cause))
{
}

} // namespace nestova
