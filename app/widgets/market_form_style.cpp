/*
 * Wraps a form in a plain widget that carries a style sheet made from the theme. Qt applies a
 * widget's sheet to its descendants too, so fields added to the form later get the same look
 * without being registered here.
 */
#include "app/widgets/market_form_style.h"

#include <QVBoxLayout>

#include "app/widgets/theme_follower.h"
#include "engine/theme/theme_style.h"

namespace nestova {

MarketFormStyle::MarketFormStyle(QWidget *content, QWidget *parent) : QWidget(parent), m_content(content)
{
    setObjectName(QStringLiteral("marketFormStyle"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A null `content` is accepted and leaves the wrapper empty; otherwise the layout makes the
    // wrapper its parent.
    if (content)
        layout->addWidget(content);
    ThemeFollower::styleSheet(this, &MarketFormStyle::styleSheetFor);
}

QString MarketFormStyle::styleSheetFor(const MaterialTheme &theme)
{
    const ColorScheme &s = theme.scheme;
    const auto c = [](QRgb color) { return ThemeStyle::css(color); };
    // Zero counts as "no colour given". Opaque black is 0xff000000, not zero, so it is kept.
    const QRgb fill = s.surfaceContainerLowest != 0 ? s.surfaceContainerLowest : s.surface;
    // The rules with both [invalid] and :focus are more specific than either alone, so a focused
    // field in error gets the 2 wide error edge, not the primary one.
    return QStringLiteral(R"(
QLineEdit, QTextEdit, QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: 12px; padding: 16px; }
QComboBox { background: %1; border: 1px solid %2; border-radius: 12px; }
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QComboBox:focus { border: 2px solid %3; }
QLineEdit[invalid="true"], QTextEdit[invalid="true"], QPlainTextEdit[invalid="true"], QComboBox[invalid="true"] { border: 1px solid %4; }
QLineEdit[invalid="true"]:focus, QTextEdit[invalid="true"]:focus, QPlainTextEdit[invalid="true"]:focus, QComboBox[invalid="true"]:focus { border: 2px solid %4; }
QPushButton { min-height: 48px; border-radius: 12px; border: none; }
QPushButton[variant="outlined"] { border: none; }
QPushButton[variant="text"] { min-height: 0px; }
)")
        .arg(c(fill), c(s.outlineVariant), c(s.primary), c(s.error));
}

} // namespace nestova
