/*
 * Builds an invitation card in one of two layouts, chosen once in the constructor by the postStyle
 * flag. Both builders take their picture and text lines from the same helpers and end in a button
 * that runs the owner's callback; the compact layout also runs it on a tap above the divider.
 * Colours are read while building and the parameters have no setter, so a change of theme colours
 * or of the busy flag takes a new card.
 */
#include "app/screens/chat/chat_invite_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/config/deployment_settings.h"
#include "app/widgets/cached_profile_photo.h"
#include "engine/app_fonts.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

constexpr QRgb kChannelDeep = 0xFF2E1065;   // dark violet
constexpr QRgb kChannelMid = 0xFF4C1D95;
constexpr QRgb kChannelBorder = 0xFF7C3AED; // violet
constexpr QRgb kChannelPale = 0xFFDDD6FE;   // pale violet

// Makes a label without a parent; the layout it is added to gives it one. Plain text format shows
// markup characters in a group or channel name literally instead of rendering them.
QLabel *textLine(const QString &text, int pixelSize, bool bold, int maxLines, const QColor &colour)
{
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    label->setWordWrap(maxLines > 1);
    label->setTextFormat(Qt::PlainText);
    // HexArgb keeps the alpha, which the post subtitle needs: white at alpha 178 becomes
    // #b2ffffff, while the default name() would drop the transparency.
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name(QColor::HexArgb)));
    // Caps the height at whole lines: a line spacing of 18 px and two lines give 36 px. Longer
    // text is cut off there without an ellipsis, which is why the full text is also set as the
    // tooltip.
    if (maxLines > 1)
        label->setMaximumHeight(QFontMetrics(font).lineSpacing() * maxLines);
    label->setToolTip(text);
    return label;
}

// An address written without a scheme parses as a path and has an empty host, so the address
// itself is returned then.
QString siteHost()
{
    const QString address = DeploymentSettings::current().siteAddress;
    const QString host = QUrl(address).host();
    return host.isEmpty() ? address : host;
}

} // namespace

ChatInviteCard::ChatInviteCard(Params params, QWidget *parent) : QFrame(parent), m_params(std::move(params))
{
    // The style sheets of both builders select on this name. QLabel is a QFrame too, so a plain
    // QFrame selector would draw the card's border and background around each label inside it.
    setObjectName(QStringLiteral("chatInviteCard"));
    if (m_params.postStyle)
        buildPost();
    else
        buildCompact();
}

// Makes the icon in either case: without a photo address it is the result itself, otherwise it is
// handed to the photo widget, which is returned in its place. The two results carry different
// object names.
QWidget *ChatInviteCard::makePicture(int size)
{
    const ColorScheme scheme = ThemeScope::of(this).scheme;
    // Only the channel post has the fixed violet background, so only there the icon takes violet
    // tones; elsewhere it follows the theme.
    const bool channelPost = m_params.postStyle && !m_params.isGroup;
    auto *icon = new QLabel;
    icon->setAlignment(Qt::AlignCenter);
    icon->setFixedSize(size, size);
    const QColor back = QColor::fromRgba(channelPost ? kChannelMid : scheme.primaryContainer);
    const QColor fore = QColor::fromRgba(channelPost ? kChannelPale : scheme.onPrimaryContainer);
    icon->setPixmap(AppFonts::icon(m_params.isGroup ? QStringLiteral("groups") : QStringLiteral("campaign"), fore, size / 2)
                        .pixmap(size / 2, size / 2));
    // Half the size makes a group's square a circle (52 px gives a radius of 26); a channel keeps
    // 12 px corners. The photo follows the same split through setCircular.
    icon->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                            .arg(back.name(), QString::number(m_params.isGroup ? size / 2 : 12)));
    if (m_params.photoUrl.isEmpty()) {
        icon->setObjectName(QStringLiteral("inviteCardIcon"));
        return icon;
    }
    auto *photo = new CachedProfilePhoto(m_params.photoUrl, CachedProfilePhoto::Fit::Cover, icon);
    photo->setObjectName(QStringLiteral("inviteCardPhoto"));
    photo->setFixedSize(size, size);
    photo->setCircular(m_params.isGroup);
    return photo;
}

void ChatInviteCard::buildCompact()
{
    const MaterialTheme theme = ThemeScope::of(this);
    const ColorScheme &scheme = theme.scheme;
    const CampusPalette palette = CampusPalette::of(this);
    setFixedSize(kCompactWidth, kCompactHeight);
    setStyleSheet(QStringLiteral("QFrame#chatInviteCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                      .arg(QColor::fromRgba(scheme.surface).name(), QColor::fromRgba(scheme.outlineVariant).name()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Set in this layout only. It stays null in a post card, and mouseReleaseEvent tests for that
    // before using it.
    m_upper = new QWidget;
    m_upper->setObjectName(QStringLiteral("inviteCardUpper"));
    m_upper->setCursor(m_params.busy ? Qt::ArrowCursor : Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(m_upper);
    row->setContentsMargins(12, 12, 12, 10);
    row->setSpacing(12);
    m_picture = makePicture(52);
    row->addWidget(m_picture, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QColor onSurface = QColor::fromRgba(scheme.onSurface);
    const QColor muted = QColor::fromRgba(palette.muted());
    auto *title = textLine(m_params.title, 15, true, 2, onSurface);
    title->setObjectName(QStringLiteral("inviteCardTitle"));
    texts->addWidget(title);
    texts->addWidget(textLine(m_params.subtitle, 13, false, 2, muted));
    auto *host = new QLabel;
    QFont small = host->font();
    small.setPixelSize(11);
    host->setFont(small);
    // Margins (24), picture (52) and gap (12) leave at most 192 of the 280 px. Eliding at 180
    // keeps a long host on one line within that.
    host->setText(QFontMetrics(small).elidedText(siteHost(), Qt::ElideRight, kCompactWidth - 100));
    host->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(muted.name()));
    texts->addWidget(host);
    row->addLayout(texts, 1);
    column->addWidget(m_upper);

    auto *divider = new QFrame;
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(QColor::fromRgba(scheme.outlineVariant).name()));
    column->addWidget(divider);

    m_action = new QPushButton(m_params.actionLabel);
    m_action->setObjectName(QStringLiteral("inviteCardAction"));
    m_action->setProperty("variant", "text");
    QFont bold = m_action->font();
    bold.setBold(true);
    m_action->setFont(bold);
    m_action->setEnabled(!m_params.busy);
    m_action->setMinimumHeight(40);
    // The callback may be unset, and calling an empty std::function throws, so it is tested here
    // as well as the busy flag.
    connect(m_action, &QPushButton::clicked, this, [this] {
        if (!m_params.busy && m_params.onAction)
            m_params.onAction();
    });
    column->addWidget(m_action);
}

// Unlike the compact card this one has no fixed size: its height follows the text, up to three
// title lines and four subtitle lines.
void ChatInviteCard::buildPost()
{
    const MaterialTheme theme = ThemeScope::of(this);
    const ColorScheme &scheme = theme.scheme;
    const CampusPalette palette = CampusPalette::of(this);
    const bool group = m_params.isGroup;
    // A group post uses theme colours. A channel post keeps its violet gradient under every theme,
    // so the text on it must use fixed light colours too.
    if (group)
        setStyleSheet(QStringLiteral("QFrame#chatInviteCard { background: %1; border: 1px solid %2; border-radius: 16px; }")
                          .arg(QColor::fromRgba(scheme.surfaceContainerLow).name(), QColor::fromRgba(scheme.outline).name()));
    else
        setStyleSheet(QStringLiteral("QFrame#chatInviteCard { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, "
                                     "stop:1 %2); border: 1px solid %3; border-radius: 16px; }")
                          .arg(QColor::fromRgba(kChannelDeep).name(), QColor::fromRgba(kChannelMid).name(),
                               QColor::fromRgba(kChannelBorder).name()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    m_picture = makePicture(56);
    row->addWidget(m_picture);
    auto *kicker = new QLabel(group ? QStringLiteral("GROUP INVITATION") : QStringLiteral("CHANNEL"));
    kicker->setObjectName(QStringLiteral("inviteCardKicker"));
    QFont kickerFont = kicker->font();
    kickerFont.setPixelSize(11);
    kickerFont.setWeight(QFont::ExtraBold);
    kickerFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    kicker->setFont(kickerFont);
    kicker->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                              .arg(QColor::fromRgba(group ? scheme.primary : kChannelPale).name()));
    row->addWidget(kicker, 1);
    column->addLayout(row);

    const QColor titleColour = group ? QColor::fromRgba(scheme.onSurface) : QColor(Qt::white);
    // Alpha 178 of 255 is about 70 percent white, letting the gradient show through.
    QColor subtitleColour = group ? QColor::fromRgba(palette.muted()) : QColor(255, 255, 255, 178);
    auto *title = textLine(m_params.title, 22, true, 3, titleColour);
    title->setObjectName(QStringLiteral("inviteCardTitle"));
    column->addWidget(title);
    auto *subtitle = textLine(m_params.subtitle, 14, false, 4, subtitleColour);
    column->addWidget(subtitle);

    m_action = new QPushButton(m_params.actionLabel);
    m_action->setObjectName(QStringLiteral("inviteCardAction"));
    m_action->setMinimumHeight(48);
    m_action->setEnabled(!m_params.busy);
    if (group) {
        m_action->setProperty("variant", "outlined");
    } else {
        // The 24 px radius is half the 48 px minimum height, which rounds the ends fully. The
        // disabled background is the pale violet again (221, 214, 254) at alpha 120.
        m_action->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 24px; "
                                               "font-weight: 700; } QPushButton:disabled { background: %3; }")
                                    .arg(QColor::fromRgba(kChannelPale).name(), QColor::fromRgba(kChannelDeep).name(),
                                         QColor(221, 214, 254, 120).name(QColor::HexArgb)));
    }
    connect(m_action, &QPushButton::clicked, this, [this] {
        if (!m_params.busy && m_params.onAction)
            m_params.onAction();
    });
    column->addWidget(m_action);
}

// Plain labels ignore mouse events, so a release over the title or host text travels up to the
// card. The position is then in card coordinates, the same ones m_upper->geometry() uses, and
// needs no mapping.
void ChatInviteCard::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    // Only the compact card's upper area reacts to a tap; the post card itself does not.
    if (m_params.postStyle || m_params.busy || !m_params.onAction || event->button() != Qt::LeftButton || !m_upper)
        return;
    if (m_upper->geometry().contains(event->position().toPoint()))
        m_params.onAction();
}

} // namespace nestova
