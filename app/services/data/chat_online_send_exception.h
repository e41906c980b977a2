#pragma once

#include <exception>

#include "app/services/data/chat_storage_exception.h"

namespace nestova {

// A message could be neither queued (storageError) nor sent directly (sendError).
class ChatOnlineSendException : public NestovaException {
public:
    ChatOnlineSendException(ChatStorageException storageError, std::exception_ptr sendError);

    const ChatStorageException &storageError() const { return m_storageError; }
    std::exception_ptr sendError() const { return m_sendError; }
    QString text() const { return message(); }
    QString details() const override { return message(); }

private:
    ChatStorageException m_storageError;
    std::exception_ptr m_sendError;
};

} // namespace nestova
