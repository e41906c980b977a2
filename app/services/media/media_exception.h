#pragma once

#include "app/utils/failures.h"

namespace nestova {

// A failure of the media engine (libmpv): it could not start, open a medium or run a command.
class MediaException : public NestovaException {
public:
    explicit MediaException(QString message) : NestovaException(QStringLiteral("MediaException"), std::move(message)) {}
};

} // namespace nestova
