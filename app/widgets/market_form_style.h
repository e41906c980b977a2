#pragma once

#include <QWidget>

#include "engine/theme/material_theme.h"

namespace nestova {

// The look of a market form, for everything inside it: text fields filled with the theme's lowest
// surface-container colour (its surface colour when it has none), 16 of inner space and corners of
// 12, edged 1 wide in the outline-variant colour, 2 wide in the primary colour while focused, and
// in the error colour (1 wide, 2 while focused) while the field shows an error; outlined and
// filled buttons at least 48 high with corners of 12 and no outline. Nothing else changes.
class MarketFormStyle : public QWidget {
    Q_OBJECT
public:
    // Holds `content` filling the whole area.
    explicit MarketFormStyle(QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    // The style sheet for a theme's colours, as applied.
    static QString styleSheetFor(const MaterialTheme &theme);

private:
    QWidget *m_content;
};

} // namespace nestova
