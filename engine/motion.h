#pragma once

#include "engine/engine_export.h"

namespace nestova {

// Whether animations should be skipped (the user asked for reduced motion). Read once from the
// environment variable NESTOVA_REDUCED_MOTION ("1" = reduced); the host or tests may set it.
class NESTOVA_ENGINE_EXPORT Motion {
public:
    static bool reduced();
    static void setReduced(bool reduced);
};

} // namespace nestova
