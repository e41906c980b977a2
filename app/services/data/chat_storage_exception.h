#pragma once

#include <exception>

#include "app/utils/failures.h"

namespace nestova {

// The local outbox could not load or store a task. `action` is a gerund phrase such as
// "opening the outbox".
class ChatStorageException : public NestovaException {
public:
    ChatStorageException(QString action, std::exception_ptr cause);

    const QString &action() const { return m_action; }
    std::exception_ptr cause() const { return m_cause; }
    // "Local chat storage failed while <action>: <details of the cause>"
    QString text() const { return message(); }
    QString details() const override { return message(); }

private:
    QString m_action;
    std::exception_ptr m_cause;
};

} // namespace nestova
