#pragma once

#include <QObject>
#include <QStringList>

#include "engine/engine_export.h"

namespace nestova {

// The platform's view of the network: the kinds of connection that are active now ("wifi",
// "ethernet", "mobile", "bluetooth", "other"), or {"none"} when there is no connection. A
// platform that cannot tell reports {"other"} and never changes, so that requests decide.
class NESTOVA_ENGINE_EXPORT Connectivity : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kInterfaceName = "Connectivity";
    ~Connectivity() override = default;

    virtual QStringList activeKinds() const = 0;

Q_SIGNALS:
    // The active kinds changed.
    void changed(const QStringList &kinds);
    // The source reported a failure; listeners may ignore it.
    void failed(const QString &message);
};

} // namespace nestova
