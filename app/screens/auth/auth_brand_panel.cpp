/*
 * Lays out a branded column from top to bottom: wordmark, badge, heading and text. The panel
 * paints its own background in `paintEvent` with the colour from `panelColor`, and the labels stay
 * transparent so that this fill shows through. Text colours are worked out once in the
 * constructor, while the background colour is looked up again at each paint.
 */
#include "app/screens/auth/auth_brand_panel.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/screens/auth/campus_wordmark.h"
#include "engine/app_fonts.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

constexpr int kBadgeSize = 210;
constexpr int kBadgeIcon = 110;

// A faint white disc with the verified-user icon.
class VerifiedBadge final : public QWidget {
public:
    explicit VerifiedBadge(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(kBadgeSize, kBadgeSize);
        setAccessibleName(QStringLiteral("Verified user"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The alpha is 255 * 0.08 = 20.4, rounded to 20, so the panel colour shows through the
        // disc.
        painter.setBrush(QColor(255, 255, 255, qRound(255 * 0.08)));
        painter.drawEllipse(rect());
        painter.setFont(AppFonts::iconFont(kBadgeIcon));
        // The disc was drawn without an outline, but text is drawn with the pen, so a visible pen
        // has to be set before the glyph.
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, AppFonts::iconGlyph(QStringLiteral("verified_user")));
    }
};

} // namespace

AuthBrandPanel::AuthBrandPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("authBrandPanel"));
    // Texts on the panel's accent fill, the same in every theme.
    QColor onAccent = QColor::fromRgba(CampusPalette::of(this).onAccent());
    const QString textColour = ThemeStyle::css(onAccent.rgba());
    // The opaque colour has already been turned into text above, so lowering the alpha here
    // affects only the second colour, used by `brandText`.
    onAccent.setAlphaF(0.7f);
    setStyleSheet(QStringLiteral("QLabel { background: transparent; color: %1; }"
                                 "QLabel#brandHeading { font-size: 28px; font-weight: 800; }"
                                 "QLabel#brandText { font-size: 16px; color: %2; }")
                      .arg(textColour, ThemeStyle::css(onAccent.rgba())));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(48, 48, 48, 48);
    layout->setSpacing(0);
    layout->addWidget(new CampusWordmark(true, 28, this), 0, Qt::AlignLeft);
    // This stretch and the equal one after the badge share the spare height, which keeps the badge
    // midway between the wordmark and the heading.
    layout->addStretch(1);
    layout->addWidget(new VerifiedBadge(this), 0, Qt::AlignHCenter);
    layout->addStretch(1);
    auto *heading = new QLabel(QStringLiteral("Secure campus access, community, and marketplace"), this);
    heading->setObjectName(QStringLiteral("brandHeading"));
    heading->setWordWrap(true);
    layout->addWidget(heading);
    layout->addSpacing(14);
    auto *text = new QLabel(QStringLiteral("<div style=\"line-height:150%\">Create your profile and keep one login for "
                                           "accommodation, community, marketplace, and services. Verify your email "
                                           "later in Settings.</div>"),
                            this);
    text->setObjectName(QStringLiteral("brandText"));
    // The line height comes from the HTML wrapper, since Qt style sheets have no such property for
    // labels.
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    layout->addWidget(text);
}

QColor AuthBrandPanel::panelColor() const
{
    const MaterialTheme theme = ThemeScope::of(this);
    // A primary colour with zero alpha counts as not set. A dark theme then gets 0xFFB6A5F1 and
    // any other theme 0xFF4F3E94, both fully opaque.
    if (qAlpha(theme.scheme.primary) != 0)
        return QColor::fromRgba(theme.scheme.primary);
    return QColor::fromRgba(theme.isDark() ? 0xFFB6A5F1 : 0xFF4F3E94);
}

void AuthBrandPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), panelColor());
}

} // namespace nestova
