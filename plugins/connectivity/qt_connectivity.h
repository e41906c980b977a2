#pragma once

#include "engine/connectivity.h"
#include "engine/plugin_registry.h"

namespace nestova {

// Connectivity over QNetworkInformation (NetworkManager on Linux). Where no backend loads, the
// network counts as reachable and never changes: requests decide.
class QtConnectivity final : public Connectivity {
    Q_OBJECT
public:
    QtConnectivity();

    QStringList activeKinds() const override;
    bool hasBackend() const { return m_backend; }

private:
    bool m_backend = false;
};

void registerConnectivityPlugin(PluginRegistrar &registrar);

} // namespace nestova
