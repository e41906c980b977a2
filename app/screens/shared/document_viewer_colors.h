#pragma once

#include <QRgb>
#include <QString>

#include "engine/theme/material_theme.h"

class QWidget;

namespace nestova {

// The roles of the document colours that the viewer's parts use, and the style sheet of its frame.
struct DocumentColors {
    explicit DocumentColors(const MaterialTheme &theme);

    bool dark = false;
    QRgb surface = 0;
    QRgb onSurface = 0;
    QRgb primary = 0;
    QRgb onPrimary = 0;
    QRgb outline = 0;
    QRgb card = 0;     // surface-container-low, else surface
    QRgb subtitle = 0; // on-surface-variant, else on-surface

    // Changes whenever a colour does.
    quint64 key() const;
    QString styleSheet() const;
};

// Icons drawn in a colour of the document's scheme: set once, and drawn again in the new colour
// whenever the colours change (`refreshDocumentIcons`). Buttons take it as their icon, labels as
// their picture.
enum class DocumentIconRole { OnSurface, Subtitle, Primary, OnPrimary };
void setDocumentIcon(QWidget *widget, const QString &icon, DocumentIconRole role, int size, const DocumentColors &colors);
void refreshDocumentIcons(QWidget *root, const DocumentColors &colors);

// "#AARRGGBB" as a style sheet colour with `opacity` applied.
QString cssColor(QRgb color, double opacity = 1.0);

} // namespace nestova
