#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>

#include "engine/engine_export.h"

namespace nestova {

// A one-way gate: once set it stays set, and everyone waiting on it resumes.
class NESTOVA_ENGINE_EXPORT Latch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isSet() const { return m_set; }
    void set()
    {
        if (m_set)
            return;
        m_set = true;
        Q_EMIT fired();
    }

Q_SIGNALS:
    void fired();

private:
    bool m_set = false;
};

// Resumes once `latch` is set (at once when it already is).
inline QCoro::Task<> waitFor(Latch &latch)
{
    if (!latch.isSet())
        co_await qCoro(&latch, &Latch::fired);
}

} // namespace nestova
