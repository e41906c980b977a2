#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QRgb>
#include <QString>
#include <memory>

#include "engine/async/latch.h"
#include "engine/map/map_resource_loader.h"

namespace nestova::test {

class FakeBackend;

// A tiny vector map for tests. Every tile holds the same features (tile coordinates of an
// extent of 4096): an "ocean" polygon over the top-left quarter, a "lake" polygon over the
// bottom-right quarter that the style's filter leaves out, and a road across at three quarters
// of the height. The style draws the background, the ocean and the road.
namespace TestMap {

inline constexpr QRgb kBackground = 0xFFF2EFE9;
inline constexpr QRgb kWater = 0xFF3366CC;
inline constexpr QRgb kRoad = 0xFFCC3333;
inline constexpr int kMaxZoom = 14;  // of the tile source: above it tiles are over-zoomed
inline constexpr double kRoadAt = 0.75; // the road's height within a data tile

QByteArray tile();
// The style document; tile description and sprite addresses are below `root`.
QByteArray style(const QString &root);
QByteArray tileJson(const QString &root);
QByteArray spriteIndex();
QByteArray spriteSheet();

// Serves the style at <api root>/map/styles/liberty and everything it needs; returns that address.
QString serve(FakeBackend &backend);
QString styleUrl(const FakeBackend &backend);

} // namespace TestMap

// A loader that answers from memory (with the test map under "https://maps.test") and counts
// fetches; addresses it does not know fail. Fetches can be held until the test releases them, so
// that a test can act while a map is still loading.
class MemoryMapLoader final : public MapResourceLoader {
public:
    MemoryMapLoader();
    QCoro::Task<QByteArray> fetch(QUrl url) override;

    static QString root() { return QStringLiteral("https://maps.test"); }
    static QString styleUrl() { return root() + QStringLiteral("/styles/liberty"); }

    int heldCount() const { return int(m_held.size()); }
    // Lets every held fetch go on (fetches made later are held while `holdFetches` is set).
    void releaseHeld();

    QHash<QString, QByteArray> content;
    bool failTiles = false;
    bool holdFetches = false;
    int tileFetches = 0;

private:
    QList<std::shared_ptr<Latch>> m_held;
};

} // namespace nestova::test
