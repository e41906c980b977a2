/*
 * Builds a notice of an icon above a title and a text, both of which wrap. The labels take their
 * look from style properties, but the icon is a pixmap with its colour fixed in it. restyle()
 * therefore renders it at construction and again when changeEvent() reports a change that may
 * bring another colour.
 */
#include "app/widgets/verified_account_card.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "app/config/moments_theme.h"
#include "engine/app_fonts.h"

namespace nestova {

namespace {
constexpr int kCardIconSize = 40;
}

VerifiedAccountCard::VerifiedAccountCard(QWidget *parent) : QFrame(parent)
{
    setProperty("role", "card");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(kCardIconSize, kCardIconSize);
    layout->addWidget(m_icon, 0, Qt::AlignLeft);
    layout->addSpacing(16);
    auto *title = new QLabel(kTitle, this);
    title->setProperty("textStyle", "title");
    title->setWordWrap(true);
    layout->addWidget(title);
    layout->addSpacing(8);
    auto *text = new QLabel(kText, this);
    text->setProperty("textStyle", "body");
    text->setWordWrap(true);
    layout->addWidget(text);
    restyle();
}

QRgb VerifiedAccountCard::iconColor() const
{
    // The catalogue theme's primary colour, or the house primary of the brightness.
    return MomentsTheme::of(this).primaryColor();
}

void VerifiedAccountCard::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // ParentChange counts because the icon's colour is looked up for this widget, and a new parent
    // can change the outcome.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        restyle();
}

void VerifiedAccountCard::restyle()
{
    // Sets only the child's pixmap, which sends the card no style or palette change, so
    // changeEvent() is not entered again.
    m_icon->setPixmap(AppFonts::icon(QStringLiteral("verified_user"), QColor::fromRgba(iconColor()), kCardIconSize)
                          .pixmap(kCardIconSize, kCardIconSize));
}

} // namespace nestova
