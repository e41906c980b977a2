#pragma once

#include <QtGlobal>
#include <vector>

namespace nestova {

// Row offsets over variable row heights in a Fenwick (binary indexed) tree: one height change,
// a row's offset and the row at an offset each cost O(log n). Inserting rebuilds in O(n).
class OffsetIndex {
public:
    void build(std::vector<int> heights);
    int size() const { return int(m_heights.size()); }
    int value(int row) const { return m_heights[size_t(row)]; }
    qint64 total() const { return m_total; }
    void set(int row, int height);
    // Sum of the heights of rows [0, row).
    qint64 offset(int row) const;
    // The row holding content y, clamped to the rows; -1 when empty.
    int rowAt(qint64 y) const;
    void insert(int row, const std::vector<int> &heights);
    void remove(int first, int count);

private:
    std::vector<int> m_heights;
    std::vector<qint64> m_tree;
    qint64 m_total = 0;
    int m_log = 0;
};

} // namespace nestova
