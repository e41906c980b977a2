/*
 * Turns a row, a page number or an end position into the span of rows to show; page numbers go
 * through the forward cut, and positions outside the list are clamped to it.
 */
#include "tools/sample_backend/sample_paging.h"

#include <algorithm>

namespace nestova::sample {

PageSpan pageFrom(qsizetype total, qsizetype from, qsizetype size)
{
    const qsizetype begin = std::clamp<qsizetype>(from, 0, total);
    const qsizetype end = std::min(total, begin + std::max<qsizetype>(size, 0));
    return PageSpan{begin, end, end < total};
}

PageSpan pageNumber(qsizetype total, qsizetype page, qsizetype size)
{
    // Page 3 of 20 rows starts at row 40; a page below 1 is read as page 1.
    return pageFrom(total, (std::max<qsizetype>(page, 1) - 1) * size, size);
}

PageSpan pageBefore(qsizetype total, qsizetype end, qsizetype size)
{
    const qsizetype last = std::clamp<qsizetype>(end, 0, total);
    const qsizetype begin = std::max<qsizetype>(0, last - std::max<qsizetype>(size, 0));
    return PageSpan{begin, last, begin > 0};
}

} // namespace nestova::sample
