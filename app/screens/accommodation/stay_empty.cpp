/*
 * Builds a centred column of icon, title, message and button, and ties its colours to the theme.
 * The texts are set once at construction; a theme update redraws only the icon and the title's
 * style. The button runs the callback handed in, so the caller decides what a click does.
 */
#include "app/screens/accommodation/stay_empty.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"

namespace nestova {

StayEmpty::StayEmpty(const QString &icon, const QString &title, const QString &message, const QString &buttonLabel,
                     std::function<void()> action, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_iconLabel(new QLabel(this)), m_title(new QLabel(title, this)),
      m_message(new QLabel(message, this)), m_button(new QPushButton(buttonLabel, this))
{
    setObjectName(QStringLiteral("stayEmpty"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 50, 20, 50);
    column->setSpacing(12);
    m_iconLabel->setAlignment(Qt::AlignCenter);
    m_iconLabel->setFixedHeight(60);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    // Plain text shows any tags in the title literally; QLabel's default format would guess and
    // might render them.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setStyleSheet(QStringLiteral("font-size: 22px;"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setProperty("textStyle", "body");
    column->addWidget(m_iconLabel);
    column->addWidget(m_title);
    column->addWidget(m_message);
    column->addSpacing(8);
    column->addWidget(m_button, 0, Qt::AlignHCenter);
    connect(m_button, &QPushButton::clicked, this, [action = std::move(action)] {
        // Calling an empty std::function throws, so a view built without an action ignores the
        // click.
        if (action)
            action();
    });
    ThemeFollower::follow(this, [this](const MaterialTheme &theme) {
        m_iconLabel->setPixmap(AppFonts::icon(m_icon, QColor::fromRgba(theme.scheme.primary), 60).pixmap(60, 60));
        // setStyleSheet replaces the whole sheet, so the 22px size is repeated beside the colour
        // or it would be lost.
        m_title->setStyleSheet(QStringLiteral("font-size: 22px; color: %1;").arg(QColor::fromRgba(theme.scheme.onSurface).name()));
    });
}

QString StayEmpty::title() const
{
    return m_title->text();
}

QString StayEmpty::message() const
{
    return m_message->text();
}

} // namespace nestova
