#pragma once

#include <cstdio>
#include <cstdlib>

namespace nestova::fuzz {

// Stops the run at a broken invariant, so that the fuzzer keeps the input that broke it.
inline void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

} // namespace nestova::fuzz
