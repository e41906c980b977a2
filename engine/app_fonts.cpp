/*
 * Registers the text, emoji, icon and brand fonts once per process and turns icon names into
 * glyphs and cached icons. load() fills one shared state with the family names, the icon code
 * points and the paths that failed; brandFont(), iconGlyph() and iconFont() call it themselves,
 * whereas textFamily() and iconFamily() just read the state and give the default names before it
 * has run. icon() builds on the glyph and font lookups and keeps what it draws.
 */
#include "engine/app_fonts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>

namespace nestova {

namespace {

struct Loaded {
    bool done = false;
    QStringList failures;
    QString textFamily = QStringLiteral("Roboto");
    QString iconFamily = QStringLiteral("Material Icons");
    QHash<QString, char32_t> codepoints;
};

// Built on first use, so it does not depend on the order in which static objects are initialised.
Loaded &loaded()
{
    static Loaded state;
    return state;
}

// Returns the first family in the file, or an empty string on failure, with the path noted when
// the font is refused. Callers then keep their default family.
QString addFont(const QString &path, Loaded &state)
{
    const int id = QFontDatabase::addApplicationFont(path);
    if (id < 0) {
        state.failures << path;
        return {};
    }
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.first();
}

void readCodepoints(Loaded &state)
{
    QFile file(QString::fromLatin1(AppFonts::kIconCodepointsFile));
    if (!file.open(QIODevice::ReadOnly)) {
        state.failures << file.fileName();
        return;
    }
    // An entry such as "home": e88a gives the name home and the code point U+E88A. Upper-case hex
    // digits do not match, and a repeated name keeps its last value.
    static const QRegularExpression entry(QStringLiteral(R"re("([a-z0-9_]+)":\s*([0-9a-f]+))re"));
    const QString text = QString::fromUtf8(file.readAll());
    for (auto it = entry.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        state.codepoints.insert(match.captured(1), char32_t(match.captured(2).toUInt(nullptr, 16)));
    }
}

} // namespace

QStringList AppFonts::load()
{
    Loaded &state = loaded();
    if (state.done)
        return state.failures;
    // Set before the work, so a load with failures is not tried again; later calls return the same
    // list.
    state.done = true;
    const QDir roboto(QString::fromLatin1(kRobotoFolder));
    for (const char *face : {"Regular", "Italic", "Light", "Medium", "MediumItalic", "Bold", "BoldItalic", "Black"}) {
        const QString family = addFont(roboto.filePath(QStringLiteral("Roboto-%1.ttf").arg(QLatin1String(face))), state);
        if (!family.isEmpty())
            state.textFamily = family;
    }
    const QString emoji = addFont(QString::fromLatin1(kEmojiFile), state);
    const QString icons = addFont(QString::fromLatin1(kIconFontFile), state);
    if (!icons.isEmpty())
        state.iconFamily = icons;
    readCodepoints(state);

    // A brand font dropped into its folder takes over the brand family; until then the family
    // name is an alias of the text font, whose Black face gives the heavy brand weight.
    const QDir brand(QString::fromLatin1(kBrandFontFolder));
    for (const QString &file : brand.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files))
        addFont(brand.filePath(file), state);
    if (!QFontDatabase::families().contains(QString::fromLatin1(kBrandFamily)))
        QFont::insertSubstitution(QString::fromLatin1(kBrandFamily), state.textFamily);

    // Emoji come from the colour font even where the text font or a system font has a
    // monochrome glyph of their own.
    if (!emoji.isEmpty())
        QFont::insertSubstitution(state.textFamily, emoji);
    // Without a QApplication, as in a console program, there is no widget font to set.
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        QFont font(state.textFamily);
        font.setPixelSize(14);
        QApplication::setFont(font);
    }
    return state.failures;
}

QString AppFonts::textFamily() { return loaded().textFamily; }

QString AppFonts::iconFamily() { return loaded().iconFamily; }

QFont AppFonts::brandFont(int pixelSize, int weight)
{
    load();
    QFont font(QString::fromLatin1(kBrandFamily));
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    return font;
}

QString AppFonts::iconGlyph(const QString &name)
{
    load();
    // Only the part before the first comma counts.
    QString bare = name.section(QLatin1Char(','), 0, 0).trimmed();
    auto it = loaded().codepoints.constFind(bare);
    // The full name is tried first, then the name without its style suffix: "home_outlined" falls
    // back to "home" if it has no entry of its own.
    for (const QLatin1String style : {QLatin1String("_outlined"), QLatin1String("_rounded"), QLatin1String("_sharp")}) {
        if (it != loaded().codepoints.constEnd())
            break;
        if (bare.endsWith(style))
            it = loaded().codepoints.constFind(bare.chopped(style.size()));
    }
    if (it == loaded().codepoints.constEnd())
        return {};
    // Goes through UCS-4 because a code point above U+FFFF needs two QChars.
    const char32_t cp = *it;
    return QString::fromUcs4(&cp, 1);
}

QFont AppFonts::iconFont(int pixelSize)
{
    load();
    QFont font(iconFamily());
    font.setPixelSize(pixelSize);
    // Keeps a glyph the icon font lacks from being taken from some other font.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QIcon AppFonts::icon(const QString &name, const QColor &color, int pixelSize)
{
    // Pages ask for the same few icons each time they are built and painted: each is drawn once
    // (pixmaps belong to the UI thread, so only it asks).
    static QHash<QString, QIcon> drawn;
    const QString key = name + QLatin1Char('|') + QString::number(color.rgba(), 16) + QLatin1Char('|') +
                        QString::number(pixelSize);
    if (const auto found = drawn.constFind(key); found != drawn.cend())
        return *found;
    // Bounds the cache by starting afresh. Icons already handed out stay valid, since QIcon shares
    // its data by reference count.
    if (drawn.size() >= 1024)
        drawn.clear();
    const QString glyph = iconGlyph(name);
    QIcon icon;
    // One pixmap for normal and one for high-density screens: size 24 gives 24 and 48 real pixels.
    // The ratio is set before painting, so the drawing below uses the same logical coordinates for
    // both.
    for (const qreal dpr : {1.0, 2.0}) {
        QPixmap pixmap(QSize(pixelSize, pixelSize) * dpr);
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(iconFont(pixelSize));
        painter.setPen(color);
        painter.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter, glyph);
        painter.end();
        icon.addPixmap(pixmap);
    }
    // An unknown name gives a transparent icon, which is not kept and so takes no room in the
    // cache.
    if (!glyph.isEmpty())
        drawn.insert(key, icon);
    return icon;
}

} // namespace nestova
