/*
 * Lays out one centred card that tells the user the video editor is still to come. The constructor
 * builds the whole widget tree once and hands it to a FeaturePage, which fills the screen. Colours
 * are kept apart from that structure: a theme callback on the card sets them, so a theme change
 * repaints the card without rebuilding it.
 */
#include "app/screens/expansion/creator_studio_screen.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/screens/expansion/feature_page.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

constexpr int kCardMaxWidth = 560;

// With wrapping on, the label takes the column's width and centres its lines within it.
QLabel *studioCentredText(const QString &text, const QString &name)
{
    auto *label = new QLabel(text);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

} // namespace

CreatorStudioScreen::CreatorStudioScreen(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    // Centred and at most kCardMaxWidth wide; its wrapped texts then get their full height.
    auto *holder = new CentredColumn(kCardMaxWidth, QMargins(0, 24, 0, 0));
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("studioCard"));
    card->setProperty("role", "card");
    holder->columnLayout()->addWidget(card);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(12);
    auto *icon = new QLabel;
    // A fixed square gives the tinted background its shape; the 32-pixel icon centred in it leaves
    // 16 pixels on each side.
    icon->setFixedSize(64, 64);
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel *soon = studioCentredText(kComingSoon, QStringLiteral("comingSoon"));
    column->addWidget(soon);
    QLabel *lead = studioCentredText(kLead, QStringLiteral("studioLead"));
    // This sheet names no colour, so it can be set once here and stays out of the theme callback.
    lead->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 18px;"));
    column->addWidget(lead);
    QLabel *text = studioCentredText(kText, QStringLiteral("studioText"));
    column->addWidget(text);
    column->addWidget(studioCentredText(kNotYet, QStringLiteral("studioNotYet")));
    // The captured labels are all inside the card, so the pointers hold for as long as the card
    // does. A label recoloured here must not be removed from the card on its own.
    ThemeFollower::follow(card, [icon, soon, text](const MaterialTheme &theme) {
        QColor tint = QColor::fromRgba(theme.scheme.primary);
        // The same primary colour is used twice: at 12 percent opacity behind the icon and at full
        // strength for the icon itself, so the two keep matching in any theme.
        tint.setAlphaF(0.12);
        icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 16px;").arg(ThemeStyle::css(tint.rgba())));
        icon->setPixmap(AppFonts::icon(QStringLiteral("movie_creation"), QColor::fromRgba(theme.scheme.primary), 32).pixmap(32, 32));
        soon->setStyleSheet(QStringLiteral("color: %1; font-weight: 700;").arg(ThemeStyle::css(theme.scheme.primary)));
        text->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeStyle::css(CampusPalette::fromTheme(theme).muted())));
    });

    m_page = new FeaturePage(kTitle, {holder}, this);
    layout->addWidget(m_page);
}

} // namespace nestova
