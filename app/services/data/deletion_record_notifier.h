#pragma once

#include <QJsonObject>
#include <QObject>
#include <optional>

namespace nestova {

// The last applied deletion record, or none, with listeners. Every `setValue` notifies: each
// applied record is a new map (its "revision" moves on), even when its contents repeat.
class DeletionRecordNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const std::optional<QJsonObject> &value() const { return m_value; }
    void setValue(std::optional<QJsonObject> value)
    {
        m_value = std::move(value);
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    std::optional<QJsonObject> m_value;
};

} // namespace nestova
