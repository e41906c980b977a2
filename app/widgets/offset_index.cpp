/*
 * Keeps row heights together with a one-based Fenwick tree of their sums: row r is slot r + 1, and
 * slot k covers the lowBit(k) rows that end with row k - 1. set() adds a difference to the slots
 * covering the row, offset() and rowAt() walk the tree, and insert() and remove() rebuild it
 * because later rows change slots. Row arguments are not checked, except that offset() clamps.
 */
#include "app/widgets/offset_index.h"

#include <algorithm>

namespace nestova {

namespace {
// The lowest set bit by two's complement: 12 (1100) gives 4 (0100).
size_t lowBit(size_t k) { return k & (~k + 1); }
} // namespace

void OffsetIndex::build(std::vector<int> heights)
{
    m_heights = std::move(heights);
    const size_t n = m_heights.size();
    m_tree.assign(n + 1, 0);
    m_total = 0;
    for (size_t i = 1; i <= n; ++i) {
        m_tree[i] += m_heights[i - 1];
        m_total += m_heights[i - 1];
        // Slots that feed i have lower numbers, so its sum is complete when passed on. Heights 10,
        // 20, 30 give slots 10, 30, 30.
        if (const size_t parent = i + lowBit(i); parent <= n)
            m_tree[parent] += m_tree[i];
    }
    m_log = 0;
    // Ends at the first power of two above n: 3 rows give 2.
    while ((size_t(1) << m_log) <= n)
        ++m_log;
}

void OffsetIndex::set(int row, int height)
{
    const int delta = height - m_heights[size_t(row)];
    if (delta == 0)
        return;
    m_heights[size_t(row)] = height;
    m_total += delta;
    for (size_t k = size_t(row) + 1; k < m_tree.size(); k += lowBit(k))
        m_tree[k] += delta;
}

qint64 OffsetIndex::offset(int row) const
{
    qint64 sum = 0;
    for (size_t k = size_t(std::clamp(row, 0, size())); k > 0; k -= lowBit(k))
        sum += m_tree[k];
    return sum;
}

int OffsetIndex::rowAt(qint64 y) const
{
    if (m_heights.empty())
        return -1;
    if (y < 0)
        return 0;
    size_t pos = 0;
    qint64 rest = y;
    for (int bit = m_log; bit >= 0; --bit) {
        const size_t next = pos + (size_t(1) << bit);
        // With heights of zero or more, pos ends as the count of rows ending at or before y. For
        // 10, 20, 30 and y = 30, slot 2 uses up the rest and the answer is row 2: a boundary
        // belongs to the row it starts.
        if (next < m_tree.size() && m_tree[next] <= rest) {
            pos = next;
            rest -= m_tree[next];
        }
    }
    // A y at or past the total leaves pos one beyond the last row.
    return int(std::min(pos, m_heights.size() - 1));
}

void OffsetIndex::insert(int row, const std::vector<int> &heights)
{
    std::vector<int> all = std::move(m_heights);
    all.insert(all.begin() + row, heights.begin(), heights.end());
    build(std::move(all));
}

void OffsetIndex::remove(int first, int count)
{
    // Leaves m_heights moved-from until build() assigns it again; the removed range must lie
    // within the rows.
    std::vector<int> all = std::move(m_heights);
    all.erase(all.begin() + first, all.begin() + first + count);
    build(std::move(all));
}

} // namespace nestova
