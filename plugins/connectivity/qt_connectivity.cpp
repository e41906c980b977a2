/*
 * Reports which kind of network is in use, as seen by QNetworkInformation. The constructor loads a
 * backend and links its signals to changed(); activeKinds() reads the current state afresh on each
 * call and turns it into a one-element list. When m_backend is false nothing is connected and the
 * answer stays "other".
 */
#include "plugins/connectivity/qt_connectivity.h"

#include <QNetworkInformation>

#include "engine/log_categories.h"

namespace nestova {

QtConnectivity::QtConnectivity()
{
    m_backend = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    QNetworkInformation *information = m_backend ? QNetworkInformation::instance() : nullptr;
    if (!information) {
        // Also cleared when a backend loaded but there is no instance, so hasBackend() agrees with
        // the missing connections.
        m_backend = false;
        qCInfo(lcNetwork) << "No network information backend; the network counts as reachable";
        return;
    }
    const auto report = [this] { Q_EMIT changed(activeKinds()); };
    // One switch of network can fire both signals, so listeners may get the same list twice. With
    // `this` as context the connections end with the object.
    connect(information, &QNetworkInformation::reachabilityChanged, this, report);
    connect(information, &QNetworkInformation::transportMediumChanged, this, report);
}

QStringList QtConnectivity::activeKinds() const
{
    QNetworkInformation *information = m_backend ? QNetworkInformation::instance() : nullptr;
    if (!information)
        return {QStringLiteral("other")};
    // Checked before the medium: only Disconnected gives "none", while an unknown or merely local
    // reachability goes on to the medium.
    if (information->reachability() == QNetworkInformation::Reachability::Disconnected)
        return {QStringLiteral("none")};
    switch (information->transportMedium()) {
    case QNetworkInformation::TransportMedium::Ethernet:
        return {QStringLiteral("ethernet")};
    case QNetworkInformation::TransportMedium::WiFi:
        return {QStringLiteral("wifi")};
    case QNetworkInformation::TransportMedium::Cellular:
        return {QStringLiteral("mobile")};
    case QNetworkInformation::TransportMedium::Bluetooth:
        return {QStringLiteral("bluetooth")};
    // Also taken when the backend cannot tell the medium; only Reachability was asked for when
    // loading it.
    default:
        return {QStringLiteral("other")};
    }
}

void registerConnectivityPlugin(PluginRegistrar &registrar)
{
    registrar.provide<Connectivity>(std::make_shared<QtConnectivity>());
}

} // namespace nestova
