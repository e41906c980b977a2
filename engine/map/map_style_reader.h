#pragma once

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QUrl>
#include <memory>

#include "engine/engine_export.h"
#include "engine/map/map_resource_loader.h"
#include "engine/map/map_style.h"

namespace nestova {

// The style's icons: one sheet and the place of each icon on it.
class NESTOVA_ENGINE_EXPORT MapSprites {
public:
    struct Entry {
        QRect rect;
        double pixelRatio = 1;
    };

    bool isEmpty() const { return m_entries.isEmpty(); }
    QStringList names() const { return m_entries.keys(); }
    // The icon `name` cut from the sheet; null when there is none.
    QImage image(const QString &name) const;

    // Reads the sprite index (JSON) and its sheet (PNG); fails with MapStyleError.
    static MapSprites parse(const QByteArray &indexJson, const QByteArray &sheetPng);

private:
    QImage m_sheet;
    QHash<QString, Entry> m_entries;
};

// A style ready to draw: the document, its vector source with the tile addresses, its sprites.
struct NESTOVA_ENGINE_EXPORT MapStyleBundle {
    MapStyle style;
    QString sourceName;  // the vector source that the drawn layers use
    StyleSource source;  // with its tile templates and zoom range
    MapSprites sprites;
};

// Reads the style at `url`, then its vector source's TileJSON and its sprites, through `loader`.
// The style and the tile description must come; sprites that cannot be read leave the bundle
// without icons. Fails with MapStyleError or the loader's failure. Unbounded: callers apply
// their own time-out.
NESTOVA_ENGINE_EXPORT QCoro::Task<std::shared_ptr<const MapStyleBundle>>
readMapStyle(std::shared_ptr<MapResourceLoader> loader, QUrl url);

} // namespace nestova
