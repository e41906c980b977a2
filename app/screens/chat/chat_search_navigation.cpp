/*
 * Shows how far a search has come and offers buttons to step between its matches. State enters
 * through setInputs(), which stores the whole set and derives the text, the busy mark and the
 * enabled buttons from it. The click handlers read the stored set when clicked, so new actions
 * need no new connections. Colours follow the theme separately, through applyColours().
 */
#include "app/screens/chat/chat_search_navigation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "app/widgets/button_loading_indicator.h"
#include "engine/app_fonts.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

ChatSearchNavigation::ChatSearchNavigation(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("chatSearchNavigation"));
    const ColorScheme scheme = ThemeScope::of(this).scheme;
    // The buttons do not exist yet, so this call sets only the style sheet; the buttons get their
    // first icons below.
    applyColours();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 4, 8, 4);
    row->setSpacing(4);
    m_label = new QLabel;
    m_label->setObjectName(QStringLiteral("chatSearchCount"));
    row->addWidget(m_label, 1);
    m_busy = new ButtonLoadingIndicator(QStringLiteral("Loading"));
    m_busy->setFixedSize(16, 16);
    row->addWidget(m_busy);
    const auto button = [&](const QString &icon, const QString &tip) {
        auto *b = new QToolButton;
        b->setAutoRaise(true);
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        b->setIcon(AppFonts::icon(icon, QColor::fromRgba(scheme.onSurface), 22));
        b->setIconSize(QSize(22, 22));
        row->addWidget(b);
        return b;
    };
    m_previous = button(QStringLiteral("keyboard_arrow_up"), QStringLiteral("Previous match"));
    m_next = button(QStringLiteral("keyboard_arrow_down"), QStringLiteral("Next match"));
    connect(m_previous, &QToolButton::clicked, this, [this] {
        if (m_inputs.previous && !m_inputs.busy)
            m_inputs.previous();
    });
    connect(m_next, &QToolButton::clicked, this, [this] {
        if (m_inputs.next && !m_inputs.busy)
            m_inputs.next();
    });
    // Starts as an empty search: "No matches", no busy mark and both buttons disabled.
    setInputs({});
}

void ChatSearchNavigation::applyColours()
{
    const ColorScheme scheme = ThemeScope::of(this).scheme;
    const QString key = QColor::fromRgba(scheme.surfaceContainerLow).name() + QColor::fromRgba(scheme.onSurface).name();
    if (key == m_colourKey)
        return;
    // Stored before setStyleSheet(), which sends a style change back into changeEvent(); the
    // nested call then finds the same key and returns instead of recursing.
    m_colourKey = key;
    setStyleSheet(QStringLiteral("QFrame#chatSearchNavigation { background: %1; } QLabel { background: transparent; color: %2; }")
                      .arg(QColor::fromRgba(scheme.surfaceContainerLow).name(), QColor::fromRgba(scheme.onSurface).name()));
    for (QToolButton *button : {m_previous, m_next})
        if (button)
            button->setIcon(AppFonts::icon(button == m_previous ? QStringLiteral("keyboard_arrow_up")
                                                                : QStringLiteral("keyboard_arrow_down"),
                                           QColor::fromRgba(scheme.onSurface), 22));
}

void ChatSearchNavigation::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyColours(); // a new theme (the colour key stops the change this causes)
}

QString ChatSearchNavigation::text(int total, int position, bool moreHistory)
{
    // An empty result is settled first, so it reads "No matches" whatever the position is.
    if (total == 0)
        return moreHistory ? QStringLiteral("No matches") + QStringLiteral(" in loaded messages")
                           : QStringLiteral("No matches");
    if (position < 0)
        return kFindingText;
    // Positions count from 0 and the text from 1: position 0 of 12 reads "1 of 12", while -1 with
    // 12 matches gave the finding text above.
    QString text = QString::number(position + 1) + QStringLiteral(" of ") + QString::number(total);
    if (moreHistory)
        text += QStringLiteral(" \u00b7 more history available");
    return text;
}

void ChatSearchNavigation::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    m_label->setText(text(m_inputs.total, m_inputs.position, m_inputs.moreHistory));
    m_busy->setVisible(m_inputs.busy);
    // An empty function counts as false, so a direction without an action is disabled even when
    // the search is idle.
    m_previous->setEnabled(m_inputs.previous && !m_inputs.busy);
    m_next->setEnabled(m_inputs.next && !m_inputs.busy);
}

} // namespace nestova
