#include "app/screens/expansion/creator_studio_screen.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/screens/expansion/feature_page.h"
#include "engine/app_fonts.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

constexpr int kCardMaxWidth = 560;

QLabel *centredText(const QString &text, const QString &name)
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
    const MaterialTheme theme = ThemeScope::of(this);
    const QString primary = QColor::fromRgba(theme.scheme.primary).name();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *holder = new QWidget;
    auto *centre = new QHBoxLayout(holder);
    centre->setContentsMargins(0, 24, 0, 0);
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("studioCard"));
    card->setProperty("role", "card");
    card->setMaximumWidth(kCardMaxWidth);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(12);
    auto *icon = new QLabel;
    icon->setFixedSize(64, 64);
    icon->setAlignment(Qt::AlignCenter);
    QColor tint = QColor::fromRgba(theme.scheme.primary);
    tint.setAlphaF(0.12);
    icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 16px;").arg(tint.name(QColor::HexArgb)));
    icon->setPixmap(AppFonts::icon(QStringLiteral("movie_creation"), QColor::fromRgba(theme.scheme.primary), 32).pixmap(32, 32));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel *soon = centredText(kComingSoon, QStringLiteral("comingSoon"));
    soon->setStyleSheet(QStringLiteral("color: %1; font-weight: 700;").arg(primary));
    column->addWidget(soon);
    QLabel *lead = centredText(kLead, QStringLiteral("studioLead"));
    lead->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 18px;"));
    column->addWidget(lead);
    QLabel *text = centredText(kText, QStringLiteral("studioText"));
    text->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(CampusPalette::of(this).muted()).name()));
    column->addWidget(text);
    column->addWidget(centredText(kNotYet, QStringLiteral("studioNotYet")));
    // Centred and at most kCardMaxWidth wide; its wrapped texts then get their full height.
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centre->addStretch(0);
    centre->addWidget(card, 1);
    centre->addStretch(0);

    m_page = new FeaturePage(kTitle, {holder}, this);
    layout->addWidget(m_page);
}

} // namespace nestova
