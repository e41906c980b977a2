/*
 * Builds a panel that stands in for a list with nothing to show: an icon, a title and a text in
 * one column, with a button below when there is something to do. The constructor makes all of it
 * once; afterwards only the icon is redrawn, as its colour comes from the theme. The title and
 * text are not stored apart from their labels, so the getters read them back from there.
 */
#include "app/widgets/market_empty.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"

namespace nestova {

MarketEmpty::MarketEmpty(const QString &icon, const QString &title, const QString &text, const QString &label,
                         std::function<void()> action, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_iconLabel(new QLabel(this)), m_title(new QLabel(title, this)), m_text(new QLabel(text, this))
{
    setObjectName(QStringLiteral("marketEmpty"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 40, 24, 40);
    column->setSpacing(0);
    m_iconLabel->setAlignment(Qt::AlignCenter);
    m_iconLabel->setFixedHeight(44);
    column->addWidget(m_iconLabel);
    column->addSpacing(16);
    m_title->setObjectName(QStringLiteral("marketEmptyTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    m_title->setProperty("textStyle", "headline");
    column->addWidget(m_title);
    column->addSpacing(8);
    m_text->setObjectName(QStringLiteral("marketEmptyText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    m_text->setProperty("textStyle", "body");
    column->addWidget(m_text);
    // An empty std::function tests false: then neither the gap nor the button is made, m_button
    // stays null and `label` goes unused.
    if (action) {
        column->addSpacing(16);
        m_button = new QPushButton(label, this);
        m_button->setObjectName(QStringLiteral("marketEmptyButton"));
        connect(m_button, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
        column->addWidget(m_button, 0, Qt::AlignHCenter);
    }
    // The colour is part of the pixmap, so a new theme needs a newly drawn icon; this callback is
    // the only place that sets it.
    ThemeFollower::follow(this, [this](const MaterialTheme &theme) {
        m_iconLabel->setPixmap(AppFonts::icon(m_icon, QColor::fromRgba(theme.scheme.primary), 44).pixmap(44, 44));
    });
}

QString MarketEmpty::title() const
{
    return m_title->text();
}

QString MarketEmpty::text() const
{
    return m_text->text();
}

} // namespace nestova
