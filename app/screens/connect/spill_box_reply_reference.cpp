/*
 * Lays out a small card with a caption and the answered question, and runs one callback for a
 * click or a key press anywhere on the widget. The frame itself handles the input, and the inner
 * card only carries the look, which a theme callback refreshes.
 */
#include "app/screens/connect/spill_box_reply_reference.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/theme/theme_style.h"
#include "app/widgets/page_text.h"

namespace nestova {

// Only the presence of both keys counts; a null question still passes and then shows as empty
// text.
bool SpillBoxReplyReference::appliesTo(const QJsonObject &update)
{
    return update.contains(QStringLiteral("spillboxReplyPromptId")) && update.contains(QStringLiteral("spillboxReplyQuestion"));
}

SpillBoxReplyReference::SpillBoxReplyReference(QJsonObject update, std::function<void()> onOpen, QWidget *parent)
    : QFrame(parent), m_update(std::move(update)), m_onOpen(std::move(onOpen)), m_caption(new QLabel), m_question(plainLabel())
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 10);
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("spillReplyCard"));
    outer->addWidget(card);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(10, 8, 8, 8);
    row->setSpacing(8);
    auto *reply = new QLabel;
    row->addWidget(reply, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    // A missing or unknown mode falls to the SpillBox caption.
    m_caption->setText(m_update.value(QStringLiteral("spillboxReplyMode")).toString() == QLatin1String("question")
                           ? QStringLiteral("Reply to question")
                           : QStringLiteral("Reply to SpillBox"));
    m_caption->setStyleSheet(QStringLiteral("QLabel { font-size: 12px; font-weight: bold; }"));
    m_question->setText(m_update.value(QStringLiteral("spillboxReplyQuestion")).toString());
    m_question->setWordWrap(true);
    // Caps the question at three lines; with a line spacing of 16 that is 16 * 3 + 2 = 50 pixels.
    m_question->setMaximumHeight(m_question->fontMetrics().lineSpacing() * 3 + 2);
    column->addWidget(m_caption);
    column->addWidget(m_question);
    row->addLayout(column, 1);
    auto *chevron = new QLabel;
    row->addWidget(chevron);
    setCursor(Qt::PointingHandCursor);
    // Without a focus policy the widget would not get the key presses handled below.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(m_caption->text());
    ThemeFollower::follow(card, [card, reply, chevron](const MaterialTheme &theme) {
        const CampusPalette palette = CampusPalette::fromTheme(theme);
        // The selector names the card because QLabel is a QFrame too: a plain QFrame rule would
        // also draw the border around the labels inside.
        card->setStyleSheet(QStringLiteral("QFrame#spillReplyCard { background: %1; border: 1px solid %2; border-radius: 10px; }")
                                .arg(ThemeStyle::css(theme.scaffoldBackground), ThemeStyle::css(palette.border())));
        const QColor icon = QColor::fromRgba(theme.scheme.onSurfaceVariant);
        reply->setPixmap(AppFonts::icon(QStringLiteral("reply"), icon, 18).pixmap(18, 18));
        chevron->setPixmap(AppFonts::icon(QStringLiteral("chevron_right"), icon, 20).pixmap(20, 20));
    });
}

void SpillBoxReplyReference::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release to the widget that took the press, even outside it, so the rect test
    // lets the user cancel by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()) && m_onOpen)
        m_onOpen();
    QFrame::mouseReleaseEvent(event);
}

void SpillBoxReplyReference::keyPressEvent(QKeyEvent *event)
{
    // A handled key stops here; without a callback it goes on to the base class like other keys.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && m_onOpen) {
        m_onOpen();
        return;
    }
    QFrame::keyPressEvent(event);
}

} // namespace nestova
