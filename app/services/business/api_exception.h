#pragma once

#include <QString>

#include "app/utils/failures.h"

namespace nestova {

// The failure of a sign-in, registration, availability or password-reset call: only a sentence
// that is shown to the user unchanged.
class ApiException : public NestovaException {
public:
    explicit ApiException(QString message) : NestovaException(QStringLiteral("ApiException"), std::move(message)) {}
};

} // namespace nestova
