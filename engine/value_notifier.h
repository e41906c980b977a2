#pragma once

#include <QObject>

#include "engine/engine_export.h"

namespace nestova {

// An integer with listeners: `changed` fires whenever the value changes.
class NESTOVA_ENGINE_EXPORT IntValueNotifier : public QObject {
    Q_OBJECT
public:
    explicit IntValueNotifier(qint64 initial = 0, QObject *parent = nullptr) : QObject(parent), m_value(initial) {}

    qint64 value() const { return m_value; }
    void setValue(qint64 value)
    {
        if (value == m_value)
            return;
        m_value = value;
        Q_EMIT changed(value);
    }

Q_SIGNALS:
    void changed(qint64 value);

private:
    qint64 m_value;
};

} // namespace nestova
