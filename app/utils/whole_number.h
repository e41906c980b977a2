#pragma once

#include <cmath>
#include <concepts>
#include <limits>

namespace nestova {

// A number from JSON (a double) as an integer of type T: its whole part (truncated toward
// zero), clamped to T's range, so that 1e300 is T's largest value rather than undefined
// behaviour. NaN, which JSON cannot hold but arithmetic can yield, is 0.
// Every JSON number that becomes an integer goes through here.
template<std::integral T>
inline T wholeNumber(double number)
{
    if (std::isnan(number))
        return 0;
    // 2^digits is exactly representable and is the first value above T's range.
    const double above = std::ldexp(1.0, std::numeric_limits<T>::digits);
    const double below = std::numeric_limits<T>::is_signed ? -above : 0.0;
    if (number >= above)
        return std::numeric_limits<T>::max();
    if (number <= below)
        return std::numeric_limits<T>::min();
    return static_cast<T>(std::trunc(number));
}

} // namespace nestova
