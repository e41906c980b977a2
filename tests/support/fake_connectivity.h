/*
 * Reports a settable list of connection kinds, starting with wifi.
 */
#pragma once

#include "engine/connectivity.h"

namespace nestova::test {

// Connectivity that the test switches by hand.
class FakeConnectivity final : public Connectivity {
    Q_OBJECT
public:
    QStringList activeKinds() const override { return m_kinds; }
    void setKinds(const QStringList &kinds)
    {
        // Stored before the signal so that slots calling activeKinds() see the new list; an
        // unchanged list is announced too.
        m_kinds = kinds;
        Q_EMIT changed(kinds);
    }
    void fail(const QString &message) { Q_EMIT failed(message); }
    int listeners() const { return receivers(SIGNAL(changed(QStringList))); }

private:
    QStringList m_kinds{QStringLiteral("wifi")};
};

} // namespace nestova::test
