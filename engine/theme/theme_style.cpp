/*
 * Turns a theme into the two forms the toolkit understands: a palette and the text of a style
 * sheet. The sheet is put together section by section from templates whose numbered placeholders
 * take colours and sizes of the theme, and the last text is kept for the next call with an equal
 * theme. The drop-down arrow and the tick are drawn in theme colours into image files first,
 * because the sheet can only name them by path. The kept sheet and the table of images are shared
 * static state without locks, so calls belong on the UI thread.
 */
#include "engine/theme/theme_style.h"

#include <optional>
#include <utility>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QPolygonF>
#include <QSaveFile>
#include <QStandardPaths>

namespace nestova {

namespace {

// Style sheets take images from files only. The images the sheet draws in theme colours are
// written once per name and colour into the user's cache folder, where later runs find them (a
// folder of their own per run would be left behind by every run that ends on a signal).
class StyleImages : public QObject {
public:
    // Leaves the folder unset when there is no cache location or it cannot be created; styleImage
    // then returns an empty path. mkpath also succeeds for a folder that already exists, so later
    // runs get the same one.
    explicit StyleImages(QObject *parent) : QObject(parent)
    {
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        // The version names how the glyphs are drawn: a change of drawing takes a new folder.
        if (!cache.isEmpty() && QDir().mkpath(cache + QStringLiteral("/style-images-1")))
            folder = QDir(cache + QStringLiteral("/style-images-1"));
    }
    std::optional<QDir> folder;
    // The key is the full path without its suffix, the value the path of the single-size PNG. Only
    // glyphs with both files in place are entered, so a failed one is tried again on the next
    // request.
    QHash<QString, QString> files; // by name, colour and size
};

// Null while there is no application object. The table is a child of that object and dies with it;
// the QPointer then turns null by itself, so a second application object in the same process gets
// a new table instead of a dangling pointer.
StyleImages *styleImages()
{
    static QPointer<StyleImages> images;
    if (!images && QCoreApplication::instance())
        images = new StyleImages(QCoreApplication::instance());
    return images;
}

// Writes `image` to `path` whole or not at all: another run may be reading or writing it too.
bool saveWhole(const QImage &image, const QString &path)
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary file that takes the final name only in commit(). When
    // encoding fails, commit() is not reached and the temporary file is dropped. The format is
    // named because a device carries no file suffix to tell it from.
    return file.open(QIODevice::WriteOnly) && image.save(&file, "PNG") && file.commit();
}

// A glyph drawn by `draw` in `color` on a `size` square, as a file for the style sheet, at one
// and two device pixels a pixel (empty when it could not be written: the widget then shows no
// glyph rather than failing).
QString styleImage(const QString &name, QRgb color, int size, void (*draw)(QPainter &))
{
    StyleImages *images = styleImages();
    if (!images || !images->folder)
        return {};
    // The colour goes in as eight hex digits, alpha first and padded with zeros, so a translucent
    // variant gets a file of its own. An arrow of 24 pixels in 0xFF6750A4 becomes
    // arrow_drop_down-ff6750a4-24.
    const QString base = images->folder->filePath(QStringLiteral("%1-%2-%3").arg(name).arg(color, 8, 16, QLatin1Char('0')).arg(size));
    if (const auto it = images->files.constFind(base); it != images->files.constEnd())
        return *it;
    // Qt looks for a file with @2x before the suffix on high-density screens, so the sheet names
    // only the plain file and both have to lie side by side.
    for (const int scale : {1, 2}) {
        const QString path = base + (scale == 1 ? QStringLiteral(".png") : QStringLiteral("@2x.png"));
        // A file from an earlier run is taken as it is, without drawing it again.
        if (QFileInfo::exists(path))
            continue;
        // The image grows with the scale and the painter scales along, so the draw functions work
        // in unscaled units: for size 24 at scale 2 the image is 48 by 48 and the point (7, 10)
        // lands on (14, 20).
        QImage image(QSize(size, size) * scale, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels, so it must be cleared before the glyph is drawn.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        // Pen and brush both carry the colour; a glyph that wants only one of them switches the
        // other off in its draw function.
        painter.setPen(QPen(QColor::fromRgba(color), 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter.setBrush(QColor::fromRgba(color));
        draw(painter);
        // Drawing has to be finished before the image is encoded.
        painter.end();
        // If only the second file fails, the first stays on disk; the next request skips it and
        // tries the missing one again.
        if (!saveWhole(image, path))
            return {};
    }
    return images->files[base] = base + QStringLiteral(".png");
}

// The downward triangle of drop-down fields.
QString dropDownArrow(QRgb color)
{
    return styleImage(QStringLiteral("arrow_drop_down"), color, 24, [](QPainter &painter) {
        // Without this the 2 pixel pen would widen the triangle beyond its 10 by 5 pixels. It is
        // centred on x = 12, the middle of the 24 pixel square that the down-arrow rule also
        // reserves.
        painter.setPen(Qt::NoPen);
        painter.drawPolygon(QPolygonF{QPointF(7, 10), QPointF(17, 10), QPointF(12, 15)});
    });
}

// The tick inside a checked box of 18 pixels (its 2 pixel border included).
QString checkMark(QRgb color)
{
    // The size is the indicator's content box: 18 pixels less a 2 pixel border on either side. The
    // points run from 2.5 to 11.5 across, and the pen with its square caps reaches about 1.4
    // pixels further, so the tick is not cut off at the edges.
    return styleImage(QStringLiteral("check"), color, 14, [](QPainter &painter) {
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(QPolygonF{QPointF(2.5, 7), QPointF(5.5, 10), QPointF(11.5, 4)});
    });
}

QColor withAlpha(QRgb color, double opacity)
{
    QColor c = QColor::fromRgba(color);
    // Multiplies the alpha the colour already has instead of replacing it, so a translucent colour
    // only gets fainter. An opaque colour at 0.38 ends up with alpha 97 of 255.
    c.setAlphaF(c.alphaF() * opacity);
    return c;
}

// Suits hover and pressed tints on transparent backgrounds. A rule's background replaces the
// earlier one rather than lying over it, so on a filled button such a tint would let the page show
// through; those states use lerpColor between fill and text colour instead.
QString cssAlpha(QRgb color, double opacity) { return ThemeStyle::css(withAlpha(color, opacity).rgba()); }

} // namespace

// Hands out the same 14 pixel tick the check boxes use. The path is empty when the image could not
// be written, so callers have to allow for that.
QString ThemeStyle::checkMarkImage(QRgb color) { return checkMark(color); }

QString ThemeStyle::css(QRgb color)
{
    // Alpha is written as 0..255, which Qt's style sheets accept, not as the 0..1 fraction of web
    // CSS: 0xFF6750A4 becomes rgba(103, 80, 164, 255). The text holds no percent sign, so a later
    // arg() call in a chain cannot mistake it for a placeholder.
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(qRed(color)).arg(qGreen(color)).arg(qBlue(color)).arg(qAlpha(color));
}

QPalette ThemeStyle::palette(const MaterialTheme &theme)
{
    const ColorScheme &s = theme.scheme;
    QPalette p;
    // Writes the colour to all colour groups at once, the disabled one included.
    auto set = [&p](QPalette::ColorRole role, QColor color) { p.setColor(QPalette::All, role, color); };
    set(QPalette::Window, QColor::fromRgba(theme.scaffoldBackground));
    set(QPalette::WindowText, QColor::fromRgba(theme.bodyTextColor));
    set(QPalette::Base, QColor::fromRgba(theme.input.filled ? theme.input.fillColor : s.surface));
    set(QPalette::AlternateBase, QColor::fromRgba(s.surfaceContainer));
    set(QPalette::Text, QColor::fromRgba(s.onSurface));
    set(QPalette::PlaceholderText, QColor::fromRgba(s.onSurfaceVariant));
    set(QPalette::Button, QColor::fromRgba(s.surfaceContainerHigh));
    set(QPalette::ButtonText, QColor::fromRgba(s.onSurface));
    set(QPalette::BrightText, QColor::fromRgba(s.error));
    set(QPalette::Highlight, QColor::fromRgba(s.primary));
    set(QPalette::HighlightedText, QColor::fromRgba(s.onPrimary));
    set(QPalette::Link, QColor::fromRgba(s.primary));
    set(QPalette::LinkVisited, QColor::fromRgba(s.tertiary));
    set(QPalette::ToolTipBase, QColor::fromRgba(s.inverseSurface));
    set(QPalette::ToolTipText, QColor::fromRgba(s.inverseOnSurface));
    set(QPalette::Light, QColor::fromRgba(s.surfaceBright));
    set(QPalette::Midlight, QColor::fromRgba(s.surfaceContainerHighest));
    set(QPalette::Mid, QColor::fromRgba(s.outlineVariant));
    set(QPalette::Dark, QColor::fromRgba(s.outline));
    set(QPalette::Shadow, QColor::fromRgba(s.shadow));
    // Has to come after the calls above, which would otherwise put the full colours back into the
    // disabled group.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, withAlpha(s.onSurface, 0.38));
    p.setColor(QPalette::Disabled, QPalette::Button, withAlpha(s.onSurface, 0.12));
    return p;
}

QString ThemeStyle::styleSheet(const MaterialTheme &t)
{
    // Every scaffold puts its theme's sheet on its page, mostly the same few themes: the text of
    // the last one is kept rather than written again (UI thread only).
    static std::optional<std::pair<MaterialTheme, QString>> last;
    // Only one entry is kept, so asking for themes A, B and A again builds three sheets. The
    // comparison looks at the theme alone: whatever sheetFor reads must come from the theme or be
    // constant, or an outdated text would be returned.
    if (!last || !(last->first == t))
        last.emplace(t, sheetFor(t));
    return last->second;
}

// Each arg() call fills the lowest numbers still open, at every place they occur, so the calls
// must follow the numbering, and a new placeholder in the middle shifts all later ones. Integers
// go in through calls of their own, which is why the chains are split. Names in braces, such as
// {buttonRadius}, are replaced after the numbers and take no part in the counting. Where two rules
// weigh the same, the later one wins, so the order of the sections matters as well.
QString ThemeStyle::sheetFor(const MaterialTheme &t)
{
    const ColorScheme &s = t.scheme;
    const auto c = [](QRgb color) { return css(color); };
    const int weightTitle = t.appBar.titleWeight;
    QString sheet;
    // The selectors match dynamic properties set on the widgets. Qt does not look at them again by
    // itself when one changes, so after a change of scrolledUnder, for example, the widget has to
    // be polished anew. The first call fills %1 to %5, and with the default title %6 and %7 give
    // 22px and weight 400.
    sheet += QStringLiteral(R"(
QWidget[role="page"] { background: %1; }
QWidget[role="appBar"] { background: %2; color: %3; }
QWidget[role="appBar"][scrolledUnder="true"] { border-bottom: 1px solid %4; }
QLabel[role="appBarTitle"] { color: %5; font-size: %6px; font-weight: %7; }
QFrame[role="card"] { background: %8; border: 1px solid %4; border-radius: %9px; }
QFrame[role="divider"] { background: %4; border: none; min-height: 1px; max-height: 1px; }
)")
                 .arg(c(t.scaffoldBackground), c(t.appBar.background), c(t.appBar.foreground), c(s.outlineVariant),
                      c(t.appBar.titleColor))
                 .arg(t.appBar.titleSize)
                 .arg(weightTitle)
                 .arg(c(t.card.color))
                 .arg(t.card.radius);

    // Two digits are read together, so %10 is the sheet's top radius and not %1 followed by a
    // zero. The drag handle's radius of 2 is half its height of 4, which makes its ends round.
    sheet += QStringLiteral(R"(
QFrame[role="dialog"] { background: %1; border-radius: %2px; border: 1px solid %3; }
QLabel[role="dialogTitle"] { color: %4; font-size: %5px; font-weight: %6; }
QLabel[role="dialogContent"] { color: %7; font-size: %8px; }
QFrame[role="sheet"] { background: %9; border-top-left-radius: %10px; border-top-right-radius: %10px; border: 1px solid %3; border-bottom: none; }
QFrame[role="dragHandle"] { background: %11; border-radius: 2px; min-width: 32px; max-width: 32px; min-height: 4px; max-height: 4px; }
QWidget[role="navigationBar"] { background: %12; }
)")
                 .arg(c(t.dialog.background))
                 .arg(t.dialog.radius)
                 .arg(c(s.outlineVariant), c(t.dialog.titleColor))
                 .arg(t.dialog.titleSize)
                 .arg(t.dialog.titleWeight)
                 .arg(c(t.dialog.contentColor))
                 .arg(t.dialog.contentSize)
                 .arg(c(t.bottomSheet.background))
                 .arg(t.bottomSheet.topRadius)
                 .arg(cssAlpha(s.onSurfaceVariant, 0.4), c(t.navigationBar.background));

    // The action button comes before the general QPushButton rule yet keeps its own look, because
    // a selector with a property outweighs the bare type; min-height: 0 lifts the 40 pixels set
    // there. The badge's radius of 9 is half its 18 pixel minimum height, so a single digit sits
    // in a round shape.
    sheet += QStringLiteral(R"(
QFrame[role="snackBar"] { background: %1; border-radius: %2px; }
QLabel[role="snackBarText"] { color: %3; font-size: 14px; }
QPushButton[role="snackBarAction"] { background: transparent; color: %4; border: none; font-weight: 600; padding: 6px 12px; min-height: 0; }
QPushButton[role="snackBarAction"]:hover { background: %5; }
QLabel[role="badge"] { background: %6; color: %7; border-radius: 9px; font-size: 11px; font-weight: 700; padding: 0 5px; min-height: 18px; }
QToolTip { background: %1; color: %3; border: none; border-radius: 4px; padding: 4px 8px; }
)")
                 .arg(c(s.inverseSurface))
                 .arg(t.snackBar.radius)
                 .arg(c(s.inverseOnSurface), c(s.inversePrimary), cssAlpha(s.inversePrimary, 0.12), c(s.error),
                      c(s.onError));

    // Buttons: filled by default, as the main action of a form or dialog.
    sheet += QStringLiteral(R"(
QPushButton { background: %1; color: %2; border: none; border-radius: {buttonRadius}px; padding: 0 24px; min-height: 40px; font-size: 14px; font-weight: 600; }
QPushButton:hover { background: %3; }
QPushButton:pressed { background: %4; }
QPushButton:disabled { background: %5; color: %6; }
QPushButton[variant="tonal"] { background: %7; color: %8; }
QPushButton[variant="tonal"]:hover { background: %9; }
QPushButton[variant="outlined"] { background: transparent; color: %1; border: 1px solid %10; }
QPushButton[variant="outlined"]:hover, QPushButton[variant="text"]:hover { background: %11; }
QPushButton[variant="text"] { background: transparent; color: %1; padding: 0 12px; }
QPushButton[variant="outlined"]:disabled, QPushButton[variant="text"]:disabled { background: transparent; color: %6; }
QPushButton[variant="fab"] { background: %12; color: %13; border-radius: {fabRadius}px; min-width: 56px; min-height: 56px; padding: 0; icon-size: 24px; }
QPushButton[variant="fab"]:hover { background: %14; }
QPushButton[variant="destructive"] { background: {error}; color: {onError}; }
QPushButton[variant="destructive"]:hover { background: {errorHover}; }
QToolButton { background: transparent; color: %15; border: none; border-radius: {buttonRadius}px; min-width: 40px; min-height: 40px; }
QToolButton:hover { background: %16; }
QToolButton:pressed { background: %17; }
QToolButton:checked { background: %7; color: %8; }
QToolButton[variant="icon"]::menu-indicator { image: none; width: 0; }
QLineEdit QToolButton { min-width: 0; min-height: 0; border-radius: 0; }
)")
                 .arg(c(s.primary), c(s.onPrimary), c(lerpColor(s.primary, s.onPrimary, 0.08)),
                      c(lerpColor(s.primary, s.onPrimary, 0.12)), cssAlpha(s.onSurface, 0.12), cssAlpha(s.onSurface, 0.38),
                      c(s.secondaryContainer), c(s.onSecondaryContainer),
                      c(lerpColor(s.secondaryContainer, s.onSecondaryContainer, 0.08)))
                 .arg(c(s.outline), cssAlpha(s.primary, 0.08), c(s.primaryContainer), c(s.onPrimaryContainer),
                      c(lerpColor(s.primaryContainer, s.onPrimaryContainer, 0.08)), c(s.onSurfaceVariant),
                      cssAlpha(s.onSurface, 0.08), cssAlpha(s.onSurface, 0.12))
                 .replace(QStringLiteral("{error}"), c(s.error))
                 .replace(QStringLiteral("{onError}"), c(s.onError))
                 .replace(QStringLiteral("{errorHover}"), c(lerpColor(s.error, s.onError, 0.08)))
                 .replace(QStringLiteral("{buttonRadius}"), QString::number(kButtonRadius))
                 .replace(QStringLiteral("{fabRadius}"), QString::number(kFabRadius));

    // Text fields.
    const QMargins pad = t.input.contentPadding;
    const QString fill = t.input.filled ? c(t.input.fillColor) : QStringLiteral("transparent");
    // This text follows "border: " in two templates. Without an outline it closes that declaration
    // with none and adds a second one for the bottom line, so both templates have to put a
    // semicolon right after it.
    const QString border = t.input.outlined ? QStringLiteral("1px solid %1").arg(c(s.outline))
                                            : QStringLiteral("none; border-bottom: 1px solid %1").arg(c(s.onSurfaceVariant));
    // Padding is written in CSS order, top, right, bottom, left, while QMargins is built from
    // left, top, right, bottom: the default {12, 16, 12, 16} gives 16px 12px 16px 12px. The
    // invalid rule weighs as much as the focus rule and stands after it, so a field in error keeps
    // its error frame while it has the focus.
    sheet += QStringLiteral(R"(
QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QDoubleSpinBox, QComboBox, QDateEdit, QTimeEdit {
  background: %1; color: %2; border: %3; border-radius: %4px; padding: %5px %6px %7px %8px;
  selection-background-color: %9; selection-color: %10; font-size: 14px; }
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QSpinBox:focus, QComboBox:focus { border: 2px solid %11; }
QLineEdit[invalid="true"], QTextEdit[invalid="true"], QPlainTextEdit[invalid="true"], QComboBox[invalid="true"] { border: 2px solid %12; }
QLineEdit:disabled, QTextEdit:disabled, QComboBox:disabled { color: %13; border-color: %14; }
QComboBox::drop-down { border: none; width: 28px; subcontrol-origin: padding; subcontrol-position: center right; }
QComboBox QAbstractItemView { background: %15; color: %2; border: 1px solid %14; border-radius: 8px; padding: 4px; selection-background-color: %16; selection-color: %17; }
QLabel[role="fieldError"] { color: %12; font-size: 12px; padding-left: %6px; }
QLabel[role="fieldLabel"] { color: %18; font-size: 13px; font-weight: 600; }
QLabel[role="fieldPrefix"] { color: %18; background: transparent; }
)")
                 .arg(fill, c(s.onSurface), border)
                 .arg(t.input.radius)
                 .arg(pad.top())
                 .arg(pad.right())
                 .arg(pad.bottom())
                 .arg(pad.left())
                 .arg(cssAlpha(s.primary, 0.3), c(s.onSurface), c(s.primary), c(s.error), cssAlpha(s.onSurface, 0.38),
                      cssAlpha(s.onSurface, 0.12), c(t.popupMenu.color), c(s.secondaryContainer), c(s.onSecondaryContainer),
                      c(s.onSurfaceVariant));

    const QString arrow = dropDownArrow(s.onSurfaceVariant);
    // The fading is part of the colour the glyph is drawn in, so the disabled arrow is a second
    // pair of files, its name starting with alpha 61 in hex for an opaque onSurface.
    const QString disabledArrow = dropDownArrow(withAlpha(s.onSurface, 0.38).rgba());
    if (!arrow.isEmpty())
        sheet += QStringLiteral("QComboBox::down-arrow { image: url(\"%1\"); width: 24px; height: 24px; }\n").arg(arrow);
    // Repeats no size, since the rule for the normal arrow applies to disabled boxes too. Each
    // rule is left out on its own when its image is missing.
    if (!disabledArrow.isEmpty())
        sheet += QStringLiteral("QComboBox::down-arrow:disabled { image: url(\"%1\"); }\n").arg(disabledArrow);

    // Lists, menus, scroll bars, checks, progress.
    sheet += QStringLiteral(R"(
QAbstractScrollArea { background: transparent; border: none; }
QAbstractScrollArea > QWidget > QWidget { background: transparent; }
QListView, QTreeView, QTableView { background: transparent; color: %1; border: none; outline: none; font-size: 14px; }
QListView::item { padding: 10px 16px; border-radius: 12px; margin: 1px 8px; }
QListView::item:hover { background: %2; }
QListView::item:selected { background: %3; color: %4; }
QMenu { background: %5; color: %1; border: 1px solid %6; border-radius: %7px; padding: 6px; }
QMenu::item { padding: 8px 20px; border-radius: 8px; }
QMenu::item:selected { background: %2; }
QMenu::separator { height: 1px; background: %6; margin: 4px 8px; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle { background: %8; border-radius: 3px; min-height: 32px; min-width: 32px; }
QScrollBar::handle:hover { background: %9; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QCheckBox, QRadioButton { color: %1; spacing: 10px; font-size: 14px; }
QProgressBar { background: %10; border: none; border-radius: 2px; max-height: 4px; min-height: 4px; }
QProgressBar::chunk { background: %11; border-radius: 2px; }
QTabBar::tab { background: transparent; color: %12; padding: 10px 16px; border: none; border-bottom: 2px solid transparent; font-weight: 600; }
QTabBar::tab:selected { color: %11; border-bottom: 2px solid %11; }
)")
                 .arg(c(s.onSurface), cssAlpha(s.onSurface, 0.08), c(s.secondaryContainer), c(s.onSecondaryContainer),
                      c(t.popupMenu.color), c(s.outlineVariant))
                 .arg(t.popupMenu.radius)
                 .arg(cssAlpha(s.onSurfaceVariant, 0.35), cssAlpha(s.onSurfaceVariant, 0.6), c(s.surfaceContainerHighest),
                      c(s.primary), c(s.onSurfaceVariant));
    // Check boxes: an outlined box in the muted text colour, filled with the primary colour and
    // ticked when checked (the toolkit's own box hardly shows on dark surfaces).
    sheet += QStringLiteral(R"(
QCheckBox::indicator { width: 14px; height: 14px; border: 2px solid %1; border-radius: 2px; background: transparent; }
QCheckBox::indicator:hover, QCheckBox::indicator:focus { border-color: %2; }
QCheckBox::indicator:checked { background: %3; border-color: %3; image: url("%4"); }
QCheckBox::indicator:disabled { border-color: %5; }
QCheckBox::indicator:checked:disabled { background: %5; border-color: transparent; image: url("%6"); }
)")
                 .arg(c(s.onSurfaceVariant), c(s.onSurface), c(s.primary), checkMark(s.onPrimary), cssAlpha(s.onSurface, 0.38),
                      checkMark(s.surface));
    // Multi-line inputs are scroll areas too: they keep the text fields' fill and frame over the
    // rule above (read-only text views stay bare).
    sheet += QStringLiteral(R"(
QTextEdit[readOnly="false"], QPlainTextEdit[readOnly="false"] { background: %1; border: %2; }
QTextEdit[readOnly="false"]:focus, QPlainTextEdit[readOnly="false"]:focus { border: 2px solid %3; }
QTextEdit[readOnly="false"][invalid="true"], QPlainTextEdit[readOnly="false"][invalid="true"] { border: 2px solid %4; }
QTextEdit[readOnly="false"]:disabled, QPlainTextEdit[readOnly="false"]:disabled { border-color: %5; }
)")
                 .arg(fill, border, c(s.primary), c(s.error), cssAlpha(s.onSurface, 0.12));

    // Text styles.
    sheet += QStringLiteral(R"(
QLabel { color: %1; }
QLabel[textStyle="display"] { color: %2; font-size: 32px; font-weight: 800; }
QLabel[textStyle="headline"] { color: %2; font-size: 24px; font-weight: 800; }
QLabel[textStyle="title"] { color: %1; font-size: 18px; font-weight: 700; }
QLabel[textStyle="subtitle"] { color: %1; font-size: 15px; font-weight: 600; }
QLabel[textStyle="body"] { color: %1; font-size: 14px; }
QLabel[textStyle="caption"] { color: %3; font-size: 12px; }
QLabel[textStyle="muted"] { color: %3; font-size: 14px; }
QLabel[textStyle="error"] { color: %4; font-size: 14px; }
)")
                 .arg(c(t.bodyTextColor), c(t.displayTextColor), c(s.onSurfaceVariant), c(s.error));
    // The plain QLabel rule stands near the end but does not undo the colours of titles, badges or
    // field labels, whose selectors name a property and weigh more. A label with both a role and a
    // textStyle takes the textStyle values where the two clash, as those rules come later.
    return sheet;
}

} // namespace nestova
