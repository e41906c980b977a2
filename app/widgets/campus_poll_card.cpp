/*
 * Draws one poll as a tappable card and works out its geometry apart from the widget.
 * PollCardLayout::of is the single source of sizes: heightForWidth calls it for a trial width and
 * place() for the real one, so both must get the same fonts, poll, deadline and audience text. New
 * contents go from setPoll through rebuild to place, which copies the rectangles to the child
 * widgets, while a theme change goes through restyle and leaves the layout alone. Text widths sit
 * in a locked cache shared by the PollCardFonts made from one base font.
 */
#include "app/widgets/campus_poll_card.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QMutex>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "app/config/campus_palette.h"
#include "app/utils/elided_text.h"
#include "app/widgets/poll_audience.h"
#include "app/widgets/poll_status.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/theme/theme_scope.h"
#include "app/widgets/page_text.h"

namespace nestova {

namespace {

constexpr int kPollCardPadding = 16;
constexpr int kCardIcon = 20;
constexpr int kCardRun = 24;
constexpr int kCardRunGap = 6;
constexpr int kCardItemGap = 8;
constexpr int kCardOwner = 30;
constexpr int kCardLine = 22;

// A missing key, a null or a value of another type gives an empty string, so a poll with gaps can
// still be laid out.
QString cardText(const QJsonObject &poll, const char *key)
{
    const QJsonValue value = poll.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// An empty string stays a value here; a missing, null or non-string id becomes nullopt.
std::optional<QString> cardInstitution(const QJsonObject &poll)
{
    const QJsonValue value = poll.value(QStringLiteral("institutionId"));
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// The layout and the button both take their text from here, so the width measured is that of the
// name shown.
QString cardOwnerText(const QJsonObject &poll)
{
    return QStringLiteral("@") + cardText(poll, "username");
}

} // namespace

// The short texts of a card (status chips, campus names, deadlines, actions, owners) recur from
// card to card: each is shaped once per font and its width kept. Cards are measured on the
// list's measuring threads as well as on the UI thread, hence the lock.
class PollTextWidths {
public:
    // The key holds the role number and the text but not the font, so within one instance a role
    // must stand for one font: the callers below use 0 for chip, 1 for small and 2 for owner.
    // Another font passed under a used role would get the old width back.
    int width(int role, const QFont &font, const QString &text)
    {
        {
            QMutexLocker lock(&m_mutex);
            const auto found = m_widths.constFind(qMakePair(role, text));
            if (found != m_widths.cend())
                return *found;
        }
        // Measured with the lock released, so shaping does not hold up other threads. Two threads
        // may both miss the same text; the second insert then replaces an equal value.
        const int width = QFontMetrics(font).horizontalAdvance(text);
        QMutexLocker lock(&m_mutex);
        if (m_widths.size() >= kMaxKept)
            m_widths.clear(); // owners and deadlines vary without end: keep the memory bounded
        m_widths.insert(qMakePair(role, text), width);
        return width;
    }

private:
    static constexpr qsizetype kMaxKept = 4096;
    QMutex m_mutex;
    QHash<QPair<int, QString>, int> m_widths;
};

// Fonts not made by `standard` may carry no cache; the text is then measured directly, with the
// same result.
int PollCardFonts::chipWidth(const QString &text) const
{
    return widths ? widths->width(0, chip, text) : QFontMetrics(chip).horizontalAdvance(text);
}

int PollCardFonts::smallWidth(const QString &text) const
{
    return widths ? widths->width(1, small, text) : QFontMetrics(small).horizontalAdvance(text);
}

int PollCardFonts::ownerWidth(const QString &text) const
{
    return widths ? widths->width(2, owner, text) : QFontMetrics(owner).horizontalAdvance(text);
}

// Each role differs from the base in size and weight alone, so the key of the base font is enough
// to tell which copies may share a cache.
PollCardFonts PollCardFonts::standard(const QFont &base)
{
    PollCardFonts fonts;
    fonts.chip = base;
    fonts.chip.setPixelSize(12);
    fonts.chip.setBold(true);
    fonts.small = base;
    fonts.small.setPixelSize(13);
    fonts.title = base;
    fonts.title.setPixelSize(17);
    fonts.title.setBold(true);
    fonts.body = base;
    fonts.body.setPixelSize(14);
    // Copied once small has its 13 px, so the order matters: owner differs from small in weight
    // only.
    fonts.owner = fonts.small;
    fonts.owner.setWeight(QFont::DemiBold);
    fonts.titleStep = QFontMetricsF(fonts.title).lineSpacing();
    fonts.bodyStep = QFontMetricsF(fonts.body).lineSpacing();
    // Every card and the list measuring them share the widths made from one base font.
    static QMutex sharedMutex;
    static QHash<QString, std::shared_ptr<PollTextWidths>> shared;
    QMutexLocker lock(&sharedMutex);
    // operator[] inserts a null pointer for a base font not met before, which is filled just
    // below. The reference points into the hash, so it must not be used after another insert; the
    // lock is held until the return.
    std::shared_ptr<PollTextWidths> &widths = shared[base.key()];
    if (!widths)
        widths = std::make_shared<PollTextWidths>();
    fonts.widths = widths;
    return fonts;
}

// Stacks the parts downwards with `y` as the running edge. It touches no widget, so a card can be
// measured before it is built.
PollCardLayout PollCardLayout::of(const PollCardFonts &fonts, const QJsonObject &poll, bool open, const QString &deadline,
                                  const QString &audience, int width)
{
    PollCardLayout layout;
    const int left = kPollCardPadding;
    // Held to at least 1: a card 20 wide would otherwise give 20 - 32 = -12 to the line breaking
    // and the rectangles.
    const int inner = std::max(width - 2 * kPollCardPadding, 1);
    int y = kPollCardPadding;

    // The top row wraps like a flow of its four items.
    QList<int> widths{kCardIcon, fonts.chipWidth(PollStatus::textFor(open, cardText(poll, "status"))) + 22,
                      std::min(fonts.smallWidth(audience) + 2, inner)};
    // The order of the widths is fixed, since the rectangles are read back by index below; the
    // optional one has to come last.
    if (CampusPollCard::isRestricted(poll))
        widths << std::min(fonts.smallWidth(CampusPollCard::kRestrictedText) + 2, inner);
    QList<QRect> items;
    int x = left;
    int runTop = y;
    for (int w : std::as_const(widths)) {
        // The first item of a row is placed whatever its width, so a wide one leaves no empty row
        // behind. At card width 320 the right edge is 16 + 288 = 304: the icon brings x to 44, an
        // 80 px chip to 132, and a 180 px audience would end at 312, so it moves to x 16 while
        // runTop goes from 16 to 46.
        if (x > left && x + w > left + inner) {
            x = left;
            runTop += kCardRun + kCardRunGap;
        }
        items << QRect(x, runTop, w, kCardRun);
        x += w + kCardItemGap;
    }
    layout.icon = items.value(0);
    layout.chip = items.value(1);
    layout.audience = items.value(2);
    // Without a fourth item value(3) returns a null QRect, which place() takes as nothing to
    // position.
    layout.restricted = items.value(3);
    y = runTop + kCardRun + 10;

    const qreal titleStep = fonts.titleStep > 0 ? fonts.titleStep : QFontMetricsF(fonts.title).lineSpacing();
    layout.titleLines = elidedLines(cardText(poll, "title"), fonts.title, inner, 3);
    // Rounded up so that a fractional step does not cut the last line: three lines at 20.3 px make
    // 60.9 and get 61.
    const int titleHeight = int(std::ceil(layout.titleLines.size() * titleStep));
    layout.title = QRect(left, y, inner, titleHeight);
    y += titleHeight + 4;
    const qreal bodyStep = fonts.bodyStep > 0 ? fonts.bodyStep : QFontMetricsF(fonts.body).lineSpacing();
    layout.descriptionLines = elidedLines(cardText(poll, "description"), fonts.body, inner, 2);
    const int bodyHeight = int(std::ceil(layout.descriptionLines.size() * bodyStep));
    layout.description = QRect(left, y, inner, bodyHeight);
    y += bodyHeight + 4;
    const int ownerWidth = std::min(fonts.ownerWidth(cardOwnerText(poll)) + 24, inner);
    // Starts 8 px left of the text edge because the button's style sheet pads its text by 8 px,
    // which brings the name back in line with the title.
    layout.owner = QRect(left - 8, y, ownerWidth, kCardOwner);
    y += kCardOwner + 6;
    layout.divider = QRect(left, y, inner, 1);
    y += 1 + 10;

    const int deadlineWidth = fonts.smallWidth(CampusPollCard::deadlinePrefix(open) + deadline) + 2;
    // rebuild() appends an arrow that is not part of this label; the extra 26 px are the room it
    // has.
    const int actionWidth = fonts.chipWidth(CampusPollCard::actionLabel(poll, open)) + 26;
    // With a 200 px deadline and a 110 px action the row needs 318. A card 480 wide has 448
    // inside, so they share a row and the action starts at 354; a card 320 wide has 288, so the
    // action drops to a row of its own and the card grows by 26 px.
    if (deadlineWidth + kCardItemGap + actionWidth <= inner) {
        layout.deadline = QRect(left, y, deadlineWidth, kCardLine);
        layout.action = QRect(left + inner - actionWidth, y, actionWidth, kCardLine);
        y += kCardLine;
    } else {
        layout.deadline = QRect(left, y, std::min(deadlineWidth, inner), kCardLine);
        y += kCardLine + 4;
        layout.action = QRect(left, y, std::min(actionWidth, inner), kCardLine);
        y += kCardLine;
    }
    y += kPollCardPadding;
    layout.height = y;
    return layout;
}

CampusPollCard::CampusPollCard(QJsonObject poll, bool open, QString deadline, std::function<void()> onTap,
                               std::function<void()> onOwnerTap, QWidget *parent)
    : QWidget(parent), m_fonts(PollCardFonts::standard(QFont(AppFonts::textFamily()))),
      m_onTap(std::move(onTap)), m_onOwnerTap(std::move(onOwnerTap))
{
    setObjectName(QStringLiteral("CampusPollCard"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_icon = new QLabel(this);
    m_restricted = new QLabel(kRestrictedText, this);
    m_restricted->setFont(m_fonts.small);
    m_title = plainLabel(this);
    m_title->setFont(m_fonts.title);
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_description = plainLabel(this);
    m_description->setFont(m_fonts.body);
    m_description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_owner = new QPushButton(this);
    m_owner->setFlat(true);
    m_owner->setFont(m_fonts.owner);
    m_owner->setCursor(Qt::PointingHandCursor);
    // The callback is looked up at click time, so setCallbacks can replace it without a new
    // connection.
    connect(m_owner, &QPushButton::clicked, this, [this] {
        if (m_onOwnerTap)
            m_onOwnerTap();
    });
    m_deadline = new QLabel(this);
    m_deadline->setFont(m_fonts.small);
    m_action = new QLabel(this);
    m_action->setFont(m_fonts.chip);
    // Mouse events on these pass through to the card, which makes its whole surface one tap
    // target. The owner button is left out so that it keeps its own clicks.
    for (QLabel *label : {m_icon, m_restricted, m_title, m_description, m_deadline, m_action})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_status = new PollStatus(open, cardText(poll, "status"), this);
    m_status->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_audience = new PollAudience(cardInstitution(poll), this);
    m_audience->setFont(m_fonts.small);
    m_audience->setAttribute(Qt::WA_TransparentForMouseEvents);
    ThemeFollower::follow(this, [this](const MaterialTheme &) { restyle(); });
    // Comes last because setPoll uses the child widgets made above, and because `poll` is still
    // read for the status and the institution before it is moved away.
    setPoll(std::move(poll), open, std::move(deadline));
}

QString CampusPollCard::deadlinePrefix(bool open)
{
    return open ? QStringLiteral("Closes ") : QStringLiteral("Deadline ");
}

// `open` wins over the status: an open poll reads "View & vote" even when its status is
// "cancelled".
QString CampusPollCard::actionLabel(const QJsonObject &poll, bool open)
{
    if (open)
        return QStringLiteral("View & vote");
    if (poll.value(QStringLiteral("status")).toString() == QLatin1String("cancelled"))
        return QStringLiteral("View poll");
    return QStringLiteral("View results");
}

// Only a JSON true counts; 1, "true" or a missing key means unrestricted. The layout and rebuild()
// both ask here, so the label is visible exactly when room was made for it.
bool CampusPollCard::isRestricted(const QJsonObject &poll)
{
    const QJsonValue value = poll.value(QStringLiteral("restrictToCampus"));
    return value.isBool() && value.toBool();
}

void CampusPollCard::setPoll(QJsonObject poll, bool open, QString deadline)
{
    m_poll = std::move(poll);
    m_open = open;
    m_deadlineText = std::move(deadline);
    // The chip and the audience are updated before rebuild(), since the layout it triggers may
    // read its text back from the audience view.
    m_status->setState(m_open, cardText(m_poll, "status"));
    m_audience->setInstitution(cardInstitution(m_poll));
    setAccessibleName(cardText(m_poll, "title"));
    rebuild();
}

void CampusPollCard::setCallbacks(std::function<void()> onTap, std::function<void()> onOwnerTap)
{
    m_onTap = std::move(onTap);
    m_onOwnerTap = std::move(onOwnerTap);
}

// The hint comes first so that the card lays itself out with the text the list measured, whatever
// the view holds at that moment.
QString CampusPollCard::audienceText() const
{
    if (!m_audienceHint.isEmpty())
        return m_audienceHint;
    return m_audience ? m_audience->text() : PollAudience::kUnknownText;
}

// Styles follow the theme only; a new poll changes texts and places (recycled cards stay cheap).
void CampusPollCard::restyle()
{
    const MaterialTheme theme = ThemeScope::of(this);
    const CampusPalette palette = CampusPalette::fromTheme(theme);
    // HexArgb keeps the alpha of the muted colour, which a plain name() would drop. The sheets
    // below set no font, so the labels keep the fonts the layout measured with.
    const QString muted = QColor::fromRgba(palette.muted()).name(QColor::HexArgb);
    const QString primary = QColor::fromRgba(theme.scheme.primary).name();
    m_icon->setPixmap(AppFonts::icon(QStringLiteral("poll"), QColor::fromRgba(theme.scheme.primary), kCardIcon)
                          .pixmap(kCardIcon, kCardIcon));
    m_restricted->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(muted));
    m_title->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(QColor::fromRgba(theme.scheme.onSurface).name()));
    m_description->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(muted));
    m_owner->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; padding: 0 8px; "
                                          "text-align: left; }")
                               .arg(primary));
    m_deadline->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(muted));
    m_action->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(primary));
    // The background and border are drawn by paintEvent from the theme, so they need a repaint of
    // their own.
    update();
}

// The title and description are not set here: their line breaks depend on the width, so place()
// sets them.
void CampusPollCard::rebuild()
{
    m_restricted->setVisible(isRestricted(m_poll));
    m_owner->setText(cardOwnerText(m_poll));
    m_deadline->setText(deadlinePrefix(m_open) + m_deadlineText);
    m_action->setText(actionLabel(m_poll, m_open) + QStringLiteral("  \u2192"));
    place();
    update();
}

// Runs the whole layout for a width the card need not have, and leaves m_layout, which paintEvent
// uses, as it was.
int CampusPollCard::heightForWidth(int width) const
{
    return PollCardLayout::of(m_fonts, m_poll, m_open, m_deadlineText, audienceText(), width).height;
}

QSize CampusPollCard::sizeHint() const
{
    return QSize(480, heightForWidth(480));
}

void CampusPollCard::place()
{
    m_layout = PollCardLayout::of(m_fonts, m_poll, m_open, m_deadlineText, audienceText(), width());
    const PollCardLayout &layout = m_layout;
    // Trims the 24 px row to the 20 px height of the icon, centred.
    m_icon->setGeometry(layout.icon.adjusted(0, 2, 0, -2));
    if (m_status)
        m_status->setGeometry(layout.chip);
    if (m_audience)
        m_audience->setGeometry(layout.audience);
    if (!layout.restricted.isEmpty())
        m_restricted->setGeometry(layout.restricted);
    // The lines arrive already broken and elided, so the label shows just the rows whose height
    // was reserved.
    m_title->setText(layout.titleLines.join(QLatin1Char('\n')));
    m_title->setGeometry(layout.title);
    m_description->setText(layout.descriptionLines.join(QLatin1Char('\n')));
    m_description->setGeometry(layout.description);
    m_owner->setGeometry(layout.owner);
    m_deadline->setGeometry(layout.deadline);
    m_action->setGeometry(layout.action);
    // The action starts at the left padding only when it has a row of its own. In a shared row the
    // deadline and the gap lie before it, so it starts further right and is aligned to the right
    // edge.
    m_action->setAlignment(layout.action.left() == kPollCardPadding ? Qt::AlignLeft | Qt::AlignVCenter
                                                                 : Qt::AlignRight | Qt::AlignVCenter);
}

void CampusPollCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Line breaks and places depend on the width alone, so a change of height needs no new layout.
    if (event->size().width() != event->oldSize().width())
        place();
}

void CampusPollCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const MaterialTheme theme = ThemeScope::of(this);
    const CampusPalette palette = CampusPalette::fromTheme(theme);
    QPainterPath path;
    // The half pixel inset puts the 1 px border on pixel centres and keeps it inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    painter.fillPath(path, QColor::fromRgba(theme.scheme.surface));
    painter.setPen(QPen(QColor::fromRgba(hasFocus() ? theme.scheme.primary : palette.border()), 1));
    painter.drawPath(path);
    painter.fillRect(m_layout.divider, QColor::fromRgba(palette.border()));
}

void CampusPollCard::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    // Dragging off the card before letting go cancels the tap, as the release then lies outside
    // rect().
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
}

void CampusPollCard::keyPressEvent(QKeyEvent *event)
{
    // Gives keyboard users the same action as a tap. Without a callback the key goes on to QWidget
    // like any other.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && m_onTap) {
        m_onTap();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace nestova
