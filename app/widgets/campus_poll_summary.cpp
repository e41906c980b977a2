/*
 * Builds the head of a poll's page: chips, question, details, owner, deadline and a note on the
 * totals, on a rounded surface. The constructor reads the poll once into child widgets in a
 * column, and a theme callback colours them. Wording and the restricted rule come from
 * CampusPollCard, so page and list agree. Unlike the card, it leaves line breaking and heights to
 * labels and layouts, so nothing is measured by hand.
 */
#include "app/widgets/campus_poll_summary.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/widgets/campus_poll_card.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/poll_audience.h"
#include "app/widgets/poll_status.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/theme/theme_scope.h"
#include "app/widgets/page_text.h"

namespace nestova {

CampusPollSummary::CampusPollSummary(const QJsonObject &poll, bool open, const QString &deadline,
                                     std::function<void()> onOwnerTap, QWidget *parent)
    : QWidget(parent), m_onOwnerTap(std::move(onOwnerTap))
{
    setObjectName(QStringLiteral("CampusPollSummary"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(8);

    auto *top = new QWidget;
    auto *flow = new FlowLayout(8, 6, false, top);
    auto *icon = new QLabel;
    flow->addWidget(icon);
    m_status = new PollStatus(open, poll.value(QStringLiteral("status")).toString());
    flow->addWidget(m_status);
    const QJsonValue institution = poll.value(QStringLiteral("institutionId"));
    // Same rule as on the card: anything but a string becomes nullopt, while an empty string is
    // passed on as a value.
    m_audience = new PollAudience(institution.isString() ? std::optional<QString>(institution.toString()) : std::nullopt);
    m_audience->setMinimumHeight(24);
    flow->addWidget(m_audience);
    // The label is created for restricted polls alone, so later code has to test m_restricted
    // before using it.
    if (CampusPollCard::isRestricted(poll)) {
        m_restricted = new QLabel(CampusPollCard::kRestrictedText);
        m_restricted->setMinimumHeight(24);
        flow->addWidget(m_restricted);
    }
    column->addWidget(top);

    m_title = plainLabel(poll.value(QStringLiteral("title")).toString());
    m_title->setWordWrap(true);
    // Selecting text makes the label handle the mouse itself, which suits this view because the
    // owner button is the only tap target set up here.
    m_title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Changes a copy of the label's own font, so the family stays and only size and weight differ.
    QFont headline = m_title->font();
    headline.setPixelSize(22);
    headline.setBold(true);
    m_title->setFont(headline);
    column->addWidget(m_title);
    m_description = plainLabel(poll.value(QStringLiteral("description")).toString());
    m_description->setWordWrap(true);
    m_description->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_description);
    m_owner = new QPushButton(QStringLiteral("Created by @") + poll.value(QStringLiteral("username")).toString());
    m_owner->setFlat(true);
    m_owner->setCursor(Qt::PointingHandCursor);
    // The button is there even without a callback; a click then does nothing.
    connect(m_owner, &QPushButton::clicked, this, [this] {
        if (m_onOwnerTap)
            m_onOwnerTap();
    });
    auto *ownerRow = new QHBoxLayout;
    ownerRow->setContentsMargins(0, 0, 0, 0);
    ownerRow->addWidget(m_owner);
    // The stretch takes up the rest of the row, so the button keeps its natural width and a click
    // beside the name does not open the profile.
    ownerRow->addStretch(1);
    column->addLayout(ownerRow);
    m_deadline = new QLabel(CampusPollCard::deadlinePrefix(open) + deadline);
    m_deadline->setWordWrap(true);
    column->addWidget(m_deadline);
    auto *note = new QLabel(kTotalsNote);
    note->setWordWrap(true);
    column->addWidget(note);

    // The icon and the note are captured as pointers because they are locals of the constructor,
    // while the other widgets are reached through members.
    ThemeFollower::follow(this, [this, icon, note](const MaterialTheme &theme) {
        const CampusPalette palette = CampusPalette::fromTheme(theme);
        const QString muted = QColor::fromRgba(palette.muted()).name(QColor::HexArgb);
        icon->setPixmap(AppFonts::icon(QStringLiteral("poll"), QColor::fromRgba(theme.scheme.primary), 26).pixmap(26, 26));
        if (m_restricted)
            m_restricted->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(muted));
        m_title->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(QColor::fromRgba(theme.scheme.onSurface).name()));
        m_description->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(muted));
        m_deadline->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(QColor::fromRgba(theme.scheme.onSurface).name()));
        // This sheet also sets the font size, so it is the theme callback that makes the note
        // small.
        note->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 12px; }").arg(muted));
        m_owner->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; padding: 4px 0; "
                                              "font-weight: 600; text-align: left; }")
                                   .arg(QColor::fromRgba(theme.scheme.primary).name()));
        // The style sheets cover the children only; the surface and border come from paintEvent,
        // which has to run again to pick up the new theme.
        update();
    });
}

void CampusPollSummary::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const MaterialTheme theme = ThemeScope::of(this);
    QPainterPath path;
    // The half pixel inset keeps the 1 px border sharp and inside the widget. The surface is
    // filled first, so that the border is drawn over its edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 22, 22);
    painter.fillPath(path, QColor::fromRgba(theme.scheme.surface));
    painter.setPen(QPen(QColor::fromRgba(CampusPalette::fromTheme(theme).border()), 1));
    painter.drawPath(path);
}

} // namespace nestova
