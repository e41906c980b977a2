/*
 * Loads a map style and what is needed to draw it, in one coroutine that fetches step by step. The
 * style document comes first, since it names the tile source and the sprite address; a TileJSON
 * document is fetched only when the style lists no tile templates itself. A failure up to there
 * ends the coroutine with an exception, while one in the sprite step is logged and leaves the
 * icons empty. Icons stay on one shared sheet and are cut out on request.
 */
#include "engine/map/map_style_reader.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcMapStyle)

namespace nestova {

QImage MapSprites::image(const QString &name) const
{
    const auto it = m_entries.find(name);
    if (it == m_entries.end() || m_sheet.isNull())
        return {};
    QImage icon = m_sheet.copy(it->rect);
    // An icon 40 pixels wide with a pixelRatio of 2 is drawn 20 units wide.
    icon.setDevicePixelRatio(it->pixelRatio);
    return icon;
}

MapSprites MapSprites::parse(const QByteArray &indexJson, const QByteArray &sheetPng)
{
    const QJsonDocument document = QJsonDocument::fromJson(indexJson);
    if (!document.isObject())
        throw MapStyleError(QStringLiteral("The sprite index is not a JSON object."));
    MapSprites sprites;
    if (!sprites.m_sheet.loadFromData(sheetPng, "PNG"))
        throw MapStyleError(QStringLiteral("The sprite sheet is not a PNG image."));
    const QJsonObject root = document.object();
    const QRect bounds = sprites.m_sheet.rect();
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QJsonObject e = it.value().toObject();
        const QRect rect(e.value(QStringLiteral("x")).toInt(), e.value(QStringLiteral("y")).toInt(),
                         e.value(QStringLiteral("width")).toInt(), e.value(QStringLiteral("height")).toInt());
        // A missing or non-integer number reads as 0, so an entry without a size is empty and
        // skipped, as is one that reaches past the sheet.
        if (rect.isEmpty() || !bounds.contains(rect))
            continue;
        sprites.m_entries.insert(it.key(), Entry{rect, e.value(QStringLiteral("pixelRatio")).toDouble(1)});
    }
    return sprites;
}

namespace {

QUrl withSuffix(const QUrl &base, const QString &suffix)
{
    QUrl url = base;
    // Only the path grows, so a query stays behind the suffix: /sprite?k=1 becomes
    // /sprite.json?k=1.
    url.setPath(base.path() + suffix);
    return url;
}

} // namespace

// Both parameters are taken by value because the coroutine uses them after it has been suspended.
QCoro::Task<std::shared_ptr<const MapStyleBundle>> readMapStyle(std::shared_ptr<MapResourceLoader> loader, QUrl url)
{
    auto bundle = std::make_shared<MapStyleBundle>();
    const QByteArray document = co_await loader->fetch(url);
    bundle->style = parseMapStyle(document, url);
    bundle->sourceName = bundle->style.vectorSourceName();
    if (!bundle->sourceName.isEmpty()) {
        bundle->source = bundle->style.sources.value(bundle->sourceName);
        if (bundle->source.tiles.isEmpty()) {
            if (!bundle->source.url.isValid())
                throw MapStyleError(QStringLiteral("The map's tile source has no address."));
            // A copy, since applyTileJson writes to the source while this address serves as its
            // base.
            const QUrl tileJsonUrl = bundle->source.url;
            const QByteArray tileJson = co_await loader->fetch(tileJsonUrl);
            applyTileJson(bundle->source, tileJson, tileJsonUrl);
        }
    }
    if (bundle->style.sprite.isValid()) {
        try {
            const QUrl indexUrl = withSuffix(bundle->style.sprite, QStringLiteral(".json"));
            const QByteArray index = co_await loader->fetch(indexUrl);
            const QUrl sheetUrl = withSuffix(bundle->style.sprite, QStringLiteral(".png"));
            const QByteArray sheet = co_await loader->fetch(sheetUrl);
            bundle->sprites = MapSprites::parse(index, sheet);
        } catch (const std::exception &e) {
            // Icons are extras: the map draws without them.
            qCInfo(lcMapStyle, "Map sprites not loaded: %s", e.what());
        }
    }
    co_return std::shared_ptr<const MapStyleBundle>(std::move(bundle));
}

} // namespace nestova
