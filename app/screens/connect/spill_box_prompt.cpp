/*
 * Builds the card of one channel update from its JSON fields, which the static readers turn into
 * mode, open state and question. The constructor fixes the texts once from m_update, and a theme
 * callback supplies colours and icons. The text getters and activate() test the same fields and
 * m_isAdmin, so the button's label and its action follow the same cases. The card has no way to
 * replace its update; a changed one needs a new card.
 */
#include "app/screens/connect/spill_box_prompt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/screens/connect/spill_box_compose_screen.h"
#include "app/widgets/icon_badge.h"
#include "app/widgets/spill_box_icon.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_style.h"
#include "app/utils/whole_number.h"
#include "app/widgets/page_text.h"

namespace nestova {

namespace {

constexpr QRgb kPromptAccentDark = 0xFFB6A5F1;
constexpr QRgb kPromptAccentLight = 0xFF4F3E94;

int promptPendingCount(const QJsonObject &update)
{
    const QJsonValue value = update.value(QStringLiteral("spillboxPendingCount"));
    return value.isDouble() ? wholeNumber<int>(value.toDouble()) : 0;
}

// A glyph of the icon font as a widget, so that it can carry a badge like the painted icon.
QLabel *promptGlyph(const QString &name, int size)
{
    auto *label = new QLabel;
    label->setFixedSize(size, size);
    label->setProperty("iconName", name);
    return label;
}

} // namespace

bool SpillBoxPrompt::isQuestionMode(const QJsonObject &update)
{
    return update.value(QStringLiteral("spillboxMode")).toString() == QLatin1String("question");
}

// Only a JSON true opens the prompt: a missing field, null, 1 or the string "true" compares
// unequal and reads as closed.
bool SpillBoxPrompt::isAccepting(const QJsonObject &update)
{
    return update.value(QStringLiteral("spillboxAccepting")) == QJsonValue(true);
}

QString SpillBoxPrompt::questionOf(const QJsonObject &update)
{
    // An empty string still counts as a question, so the body steps in only when the field is
    // missing or not a string.
    const QJsonValue question = update.value(QStringLiteral("spillboxQuestion"));
    return question.isString() ? question.toString() : update.value(QStringLiteral("body")).toString();
}

QRgb SpillBoxPrompt::accentColor(const MaterialTheme &theme)
{
    // A fully transparent primary is taken as not set; both house colours have alpha FF.
    if (qAlpha(theme.scheme.primary) != 0)
        return theme.scheme.primary;
    return CampusPalette::fromTheme(theme).isDark ? kPromptAccentDark : kPromptAccentLight;
}

SpillBoxPrompt::SpillBoxPrompt(CampusApi api, QString channelId, QJsonObject update, bool isAdmin,
                               std::function<void()> onOpen, QWidget *parent)
    : QFrame(parent), m_api(std::move(api)), m_channelId(std::move(channelId)), m_update(std::move(update)),
      m_isAdmin(isAdmin), m_onOpen(std::move(onOpen))
{
    setObjectName(QStringLiteral("spillBoxPrompt"));
    const bool question = isQuestionMode(m_update);
    const bool accepting = isAccepting(m_update);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    // The casts give both branches of the conditional one type; the theme callback casts back to
    // find out which glyph it has.
    QWidget *glyph = question ? static_cast<QWidget *>(promptGlyph(QStringLiteral("help_outline"), 20))
                              : static_cast<QWidget *>(new SpillBoxIcon(20));
    m_icon = new IconBadge(glyph);
    const int pending = promptPendingCount(m_update);
    // With 3 pending an admin gets "3"; a member, or an admin with 0 pending, gets an empty text.
    m_icon->setCount(m_isAdmin && pending > 0 ? QString::number(pending) : QString());
    header->addWidget(m_icon);
    m_title = new QLabel(titleText());
    m_title->setObjectName(QStringLiteral("promptTitle"));
    header->addWidget(m_title, 1);
    // m_closed stays null on an open prompt, so code that uses it must test it first, as the theme
    // callback does.
    if (!accepting) {
        m_closed = new QLabel(QStringLiteral("Closed"));
        m_closed->setObjectName(QStringLiteral("promptClosed"));
        header->addWidget(m_closed);
    }
    column->addLayout(header);

    m_question = plainLabel(questionOf(m_update));
    m_question->setObjectName(QStringLiteral("promptQuestion"));
    m_question->setWordWrap(true);
    m_question->setStyleSheet(QStringLiteral("QLabel { font-size: 20px; font-weight: 600; }"));
    column->addWidget(m_question);
    m_hint = new QLabel(hintText());
    m_hint->setObjectName(QStringLiteral("promptHint"));
    m_hint->setWordWrap(true);
    column->addWidget(m_hint);

    m_button = new QPushButton(buttonText());
    m_button->setObjectName(QStringLiteral("promptButton"));
    m_button->setProperty("variant", "tonal");
    m_button->setIconSize(QSize(20, 20));
    // A closed prompt blocks members only; admins can still open the inbox.
    m_button->setEnabled(m_isAdmin || accepting);
    connect(m_button, &QPushButton::clicked, this, [this] { activate(); });
    column->addWidget(m_button, 0, Qt::AlignLeft);

    ThemeFollower::follow(this, [this, glyph, question](const MaterialTheme &theme) {
        const QColor accent = QColor::fromRgba(accentColor(theme));
        const CampusPalette palette = CampusPalette::fromTheme(theme);
        // The painted icon takes a new colour, while a font glyph is a pixmap with the colour
        // baked in and has to be rendered again.
        if (auto *painted = qobject_cast<SpillBoxIcon *>(glyph))
            painted->setColor(accent);
        else if (auto *label = qobject_cast<QLabel *>(glyph))
            label->setPixmap(AppFonts::icon(label->property("iconName").toString(), accent, 20).pixmap(20, 20));
        m_title->setStyleSheet(QStringLiteral("QLabel { font-weight: bold; color: %1; }").arg(ThemeStyle::css(accent.rgba())));
        const QString muted = QStringLiteral("QLabel { color: %1; }").arg(ThemeStyle::css(palette.muted()));
        if (m_closed)
            m_closed->setStyleSheet(muted);
        m_hint->setStyleSheet(muted);
        const QColor onButton = QColor::fromRgba(theme.scheme.onSecondaryContainer);
        if (m_isAdmin && !question) {
            // The painted mark, drawn once into the button's icon.
            QPixmap mark(40, 40);
            // A new pixmap has undefined pixels, so it is cleared before painting. Its 40 pixels
            // are twice the button's icon size of 20.
            mark.fill(Qt::transparent);
            QPainter painter(&mark);
            SpillBoxIconPainter(onButton).paint(painter, QSizeF(40, 40));
            painter.end();
            m_button->setIcon(QIcon(mark));
        } else {
            // An admin gets here only in question mode, so help_outline marks that case and
            // edit_note serves members in both modes.
            m_button->setIcon(AppFonts::icon(m_isAdmin ? QStringLiteral("help_outline") : QStringLiteral("edit_note"), onButton, 20));
        }
    });
}

QString SpillBoxPrompt::titleText() const
{
    return isQuestionMode(m_update) ? QStringLiteral("Question") : QStringLiteral("SpillBox");
}

QString SpillBoxPrompt::hintText() const
{
    return isQuestionMode(m_update) ? QStringLiteral("Your response is visible only to channel admins.")
                                    : QStringLiteral("Spill anonymously.");
}

QString SpillBoxPrompt::buttonText() const
{
    const bool question = isQuestionMode(m_update);
    if (m_isAdmin)
        return question ? QStringLiteral("View responses") : QStringLiteral("Open SpillBox");
    if (isAccepting(m_update))
        return question ? QStringLiteral("Respond") : QStringLiteral("Send a spill");
    return question ? QStringLiteral("Responses closed") : QStringLiteral("SpillBox closed");
}

// The push is awaited in a small detached coroutine that takes the task as a parameter. Parameters
// live in the coroutine's frame, whereas a capture would die with the temporary lambda.
void SpillBoxPrompt::activate()
{
    if (m_isAdmin) {
        if (m_onOpen)
            m_onOpen();
        return;
    }
    // The disabled button does not cover this case alone, because activate() is public and can be
    // called without a click.
    if (!isAccepting(m_update))
        return;
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    // Created only once a navigator is found, so an early return leaves no page without an owner.
    // toString() gives the optional prompt id a value even if the field is missing, so the
    // composer is in answer mode with its limit of 2000.
    auto *composer = new SpillBoxComposeScreen(m_api, m_channelId, m_update.value(QStringLiteral("spillboxPromptId")).toString(),
                                               questionOf(m_update), isQuestionMode(m_update));
    // The composer confirms a sent answer itself; its result is not needed here.
    startDetached([](QCoro::Task<QVariant> pushing) -> QCoro::Task<> { co_await std::move(pushing); }(
        navigator->push(composer, QStringLiteral("SpillBoxComposeScreen"))));
}

} // namespace nestova
