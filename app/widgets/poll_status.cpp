/*
 * Renders a poll's state as a small coloured chip. The text depends on the open flag and the
 * status string, the colours on the flag and the theme, so text and style are refreshed
 * separately: setState updates the text, and restyle runs on a flag change or from the theme
 * follower.
 */
#include "app/widgets/poll_status.h"

#include "app/config/campus_palette.h"
#include "app/widgets/theme_follower.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

PollStatus::PollStatus(bool open, const QString &status, QWidget *parent)
    : QLabel(textFor(open, status), parent), m_open(open)
{
    setObjectName(QStringLiteral("PollStatus"));
    QFont bold = font();
    bold.setBold(true);
    bold.setPixelSize(12);
    setFont(bold);
    setAlignment(Qt::AlignCenter);
    // The fixed height of 24 is twice the 12px corner radius set in restyle, which gives the chip
    // fully round ends.
    setFixedHeight(24);
    ThemeFollower::follow(this, [this](const MaterialTheme &) { restyle(); });
}

void PollStatus::setState(bool open, const QString &status)
{
    // The text is set before the early return because a closed poll can become cancelled while the
    // flag stays false.
    setText(textFor(open, status));
    if (open == m_open)
        return;
    m_open = open;
    restyle();
}

void PollStatus::restyle()
{
    const MaterialTheme theme = ThemeScope::of(this);
    const CampusPalette palette = CampusPalette::fromTheme(theme);
    const QColor background = QColor::fromRgba(m_open ? palette.selected() : palette.chrome());
    const QColor foreground = QColor::fromRgba(m_open ? theme.scheme.primary : palette.muted());
    setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 12px; padding: 0 10px; }")
                      .arg(background.name(QColor::HexArgb), foreground.name(QColor::HexArgb)));
}

QString PollStatus::textFor(bool open, const QString &status)
{
    if (open)
        return QStringLiteral("Voting open");
    // The status string matters only when the poll isn't open; with open true, even "cancelled"
    // gives "Voting open".
    if (status == QLatin1String("cancelled"))
        return QStringLiteral("Cancelled");
    return QStringLiteral("Closed");
}

} // namespace nestova
