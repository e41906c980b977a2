#pragma once

#include "app/utils/failures.h"

namespace nestova {

// Sealed bytes whose GCM tag does not verify: altered bytes, a wrong key or a wrong context.
class CipherAuthenticationException : public NestovaException {
public:
    CipherAuthenticationException()
        : NestovaException(QStringLiteral("SecretBoxAuthenticationError"),
                           QStringLiteral("The message authentication code of the sealed data did not match"))
    {
    }
};

} // namespace nestova
