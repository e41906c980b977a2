#pragma once

#include <QtGlobal>

namespace nestova {

// Drops late results: take a ticket before a wait, and after it go on only while the ticket
// is still current.
class Generation {
public:
    quint64 next() { return ++m_value; }
    quint64 current() const { return m_value; }
    bool isCurrent(quint64 ticket) const { return ticket == m_value; }

private:
    quint64 m_value = 0;
};

} // namespace nestova
