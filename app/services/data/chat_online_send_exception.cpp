/*
 * Joins a failed send and the failed storage before it into one message text, and keeps both
 * causes.
 */
#include "app/services/data/chat_online_send_exception.h"

#include "app/utils/failure_details.h"

namespace nestova {

// The base is initialised before the members, so both arguments are still intact while the text is
// built.
ChatOnlineSendException::ChatOnlineSendException(ChatStorageException storageError, std::exception_ptr sendError)
    : NestovaException(QStringLiteral("ChatOnlineSendException"),
                       QStringLiteral("Message was not confirmed sent: ") + chatFailureDetails(sendError) +
                           QStringLiteral(". ") + storageError.text() + QStringLiteral(". Your draft is still here.")),
      m_storageError(std::move(storageError)), m_sendError(std::move(sendError))
{
}

} // namespace nestova
