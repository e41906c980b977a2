/*
 * Builds the credits dialog of a music track from its JSON map and opens it. The constructor
 * stacks the title, a scroll area around creditsText() and a Close button that pops this widget's
 * route. showMusicCredits() hands a new dialog to showDialog() and waits for it to end.
 */
#include "app/widgets/music_credits_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "engine/navigator.h"
#include "app/widgets/page_text.h"

namespace nestova {

MusicCreditsDialog::MusicCreditsDialog(const QJsonObject &track, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("musicCreditsDialog"));
    setAccessibleName(QStringLiteral("Music credits"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);
    m_title = plainLabel(track.value(QStringLiteral("title")).toString(), this);
    m_title->setObjectName(QStringLiteral("musicCreditsTitle"));
    m_title->setProperty("role", "dialogTitle");
    // Markup in the track's data is shown literally instead of being rendered.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    layout->addWidget(m_title);

    // Long licence notes scroll inside the dialog.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("musicCreditsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The selectors reach the viewport and the label in it, so the dialog's own background shows
    // through.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_text = plainLabel(creditsText(track));
    m_text->setObjectName(QStringLiteral("musicCreditsText"));
    m_text->setProperty("role", "dialogContent");
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setMinimumWidth(320);
    m_text->setMaximumWidth(440);
    // The label was made without a parent; the scroll area takes ownership here.
    scroll->setWidget(m_text);
    scroll->setMaximumHeight(320);
    // Measured at the label's minimum width, where wrapping makes the text tallest. Text 100 high
    // reserves 104, while text 500 high stops at 320 and scrolls.
    scroll->setMinimumHeight(std::min(320, m_text->heightForWidth(320) + 4));
    layout->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("closeMusicCredits"));
    m_close->setProperty("variant", "text");
    m_close->setDefault(true);
    buttons->addWidget(m_close);
    layout->addLayout(buttons);

    connect(m_close, &QPushButton::clicked, this, [this] {
        // Looked up at the click, because the dialog has no parent yet when showMusicCredits()
        // constructs it. Without a navigator the click does nothing.
        if (Navigator *navigator = Navigator::of(this))
            navigator->popRoute(this);
    });
}

QString MusicCreditsDialog::creditsText(const QJsonObject &track)
{
    // A missing or non-string field reads as empty, but the line break stays: an attribution "A"
    // without notes gives "A" and a trailing break.
    return track.value(QStringLiteral("attribution")).toString() + u'\n'
        + track.value(QStringLiteral("usageNotes")).toString();
}

QCoro::Task<> showMusicCredits(const QWidget *context, QJsonObject track)
{
    auto showing = showDialog(context, new MusicCreditsDialog(track));
    co_await std::move(showing);
}

} // namespace nestova
