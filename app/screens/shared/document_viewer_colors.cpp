/*
 * Turns a Material theme into the colours, style sheet and icons that the document viewer draws
 * with. DocumentColors is a snapshot: its constructor copies values out of the scheme, so a caller
 * builds a new one from the current theme and compares key() to learn whether something changed.
 * Icons carry their own recipe instead, as setDocumentIcon leaves name, role and size on the
 * widget as dynamic properties and refreshDocumentIcons reads them back to draw the same icon in
 * new colours.
 */
#include "app/screens/shared/document_viewer_colors.h"

#include <QColor>
#include <QAbstractButton>
#include <QHashFunctions>
#include <QLabel>

#include "engine/app_fonts.h"

namespace nestova {

// The opacity scales the colour's own alpha instead of replacing it, and adding 0.5 before the cut
// to int rounds to the nearest step of 0 to 255: an opaque colour at 0.12 gives 30.6 + 0.5, so
// alpha 31.
QString cssColor(QRgb color, double opacity)
{
    const QColor c = QColor::fromRgba(color);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(int(c.alpha() * opacity + 0.5));
}

DocumentColors::DocumentColors(const MaterialTheme &theme)
{
    const ColorScheme &s = theme.scheme;
    dark = s.isDark();
    surface = s.surface;
    onSurface = s.onSurface;
    primary = s.primary;
    onPrimary = s.onPrimary;
    outline = s.outline;
    // A value of 0 counts as a role the scheme does not fill, which is why these two have a
    // fallback.
    card = s.surfaceContainerLow ? s.surfaceContainerLow : s.surface;
    subtitle = s.onSurfaceVariant ? s.onSurfaceVariant : s.onSurface;
}

void setDocumentIcon(QWidget *widget, const QString &icon, DocumentIconRole role, int size, const DocumentColors &colors)
{
    widget->setProperty("documentIcon", icon);
    widget->setProperty("documentIconRole", int(role));
    widget->setProperty("documentIconSize", size);
    const QRgb color = role == DocumentIconRole::Primary     ? colors.primary
                       : role == DocumentIconRole::OnPrimary ? colors.onPrimary
                       : role == DocumentIconRole::Subtitle  ? colors.subtitle
                                                             : colors.onSurface;
    const QIcon drawn = AppFonts::icon(icon, QColor::fromRgba(color), size);
    if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        button->setIcon(drawn);
        button->setIconSize(QSize(size, size));
    } else if (auto *label = qobject_cast<QLabel *>(widget)) {
        label->setPixmap(drawn.pixmap(size, size));
    }
}

void refreshDocumentIcons(QWidget *root, const DocumentColors &colors)
{
    // The search goes through the whole tree below root but leaves out root itself, so icons
    // belong on its descendants.
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        const QVariant icon = widget->property("documentIcon");
        if (icon.isValid())
            setDocumentIcon(widget, icon.toString(), DocumentIconRole(widget->property("documentIconRole").toInt()),
                            widget->property("documentIconSize").toInt(), colors);
    }
}

quint64 DocumentColors::key() const
{
    // applyTheme in the viewer stops when this hash is unchanged, so a colour added to the struct
    // must be hashed here too, or a theme that differs in that colour alone is not drawn.
    return qHashMulti(0, dark, surface, onSurface, primary, onPrimary, outline, card, subtitle);
}

QString DocumentColors::styleSheet() const
{
    // Multi-argument arg() fills the lowest-numbered markers still left. The first call takes %1
    // to %8; as there is no %9, the second call's seven values go to %10 to %16, and onPrimary
    // ends up in %17. Adding a marker in between shifts the values after it.
    return QStringLiteral(R"(
#documentAppBar { background: %1; border: none; }
#documentTitle { color: %2; font-size: 16px; font-weight: 600; }
#documentSubtitle { color: %3; font-size: 12px; }
#documentErrorText { color: %3; font-size: 16px; }
#documentFileName { color: %2; font-size: 18px; font-weight: 600; }
#documentKindLine, #documentUnsupportedNote { color: %3; font-size: 14px; }
#documentFileTile { background: %4; border-radius: 20px; }
#documentDownloadButton, #documentRetryButton { background: %5; color: %17; padding: 0 24px; }
#documentDownloadButton:disabled { background: %6; color: %7; }
#documentSearchBar { background: %1; border: 1px solid %8; border-radius: 14px; }
#documentSearchField { background: transparent; border: none; color: %2; padding: 4px 2px; font-size: 15px; }
#documentSearchField:focus { border: none; }
#documentSearchStatus { color: %3; font-size: 12px; font-weight: 600; }
#documentPageField { background: transparent; color: %2; border: 1px solid %3; border-radius: 8px; font-size: 14px; padding: 4px 6px; }
#documentPageField:focus { border: 2px solid %5; }
#documentTextPanel { background: %1; border: 1px solid %10; border-radius: 12px; }
#documentTextView { background: transparent; border: none; color: %2; padding: 0; selection-background-color: %11; }
#documentTable { background: %12; color: %2; border: 1px solid %13; gridline-color: %13; selection-background-color: %11; selection-color: %2; }
#documentTable QHeaderView { background: %12; }
#documentTable QHeaderView::section { background: %14; color: %2; font-weight: 800; border: none; border-right: 1px solid %13; border-bottom: 1px solid %13; padding: 8px 10px; }
#documentTable QTableCornerButton::section { background: %14; border: none; }
QPushButton[role="sheetChip"] { background: transparent; color: %2; border: 1px solid %15; border-radius: 8px; min-height: 32px; padding: 0 14px; font-weight: 500; }
QPushButton[role="sheetChip"]:checked { background: %16; border-color: %16; }
)")
        .arg(cssColor(card), cssColor(onSurface), cssColor(subtitle), cssColor(primary, 0.10), cssColor(primary),
             cssColor(onSurface, 0.12), cssColor(onSurface, 0.38), cssColor(subtitle, 0.18))
        .arg(cssColor(subtitle, 0.20), cssColor(primary, 0.30), cssColor(surface), cssColor(subtitle, 0.22),
             cssColor(primary, 0.12), cssColor(outline), cssColor(primary, 0.18))
        .arg(cssColor(onPrimary));
}

} // namespace nestova
