#include "app/screens/accommodation/application_message.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

#include "app/config/brand_colors.h"
#include "app/config/campus_palette.h"
#include "app/screens/accommodation/applications_screen.h"
#include "app/utils/chat_markers.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/theme/theme_style.h"
#include "app/widgets/page_text.h"

namespace nestova {

namespace {

constexpr int kBubbleMargin = 12;
constexpr int kBubbleGap = 8;
constexpr int kBubbleIcon = 24;

QFont bubbleFont(bool bold)
{
    QFont font(AppFonts::textFamily());
    font.setPixelSize(14);
    font.setBold(bold);
    return font;
}

int bubbleTextHeight(const QString &text, int width)
{
    if (text.isEmpty())
        return 0;
    return QFontMetrics(bubbleFont(false))
        .boundingRect(QRect(0, 0, std::max(1, width), 1 << 20), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text)
        .height();
}

} // namespace

QSize ApplicationMessage::sizeFor(const QString &body, int maxWidth)
{
    const int width = std::max(2 * kBubbleMargin + 40, std::min(maxWidth, kWidth));
    const int inner = width - 2 * kBubbleMargin;
    const QString text = applicationMessageText(body);
    const int textHeight = bubbleTextHeight(text, inner);
    const int linkHeight = QFontMetrics(bubbleFont(true)).height();
    return QSize(width, kBubbleMargin + kBubbleIcon + (textHeight ? kBubbleGap + textHeight : 0) + kBubbleGap + linkHeight +
                            kBubbleMargin);
}

ApplicationMessage::ApplicationMessage(std::shared_ptr<SocialApi> api, QString body, bool own, QWidget *parent)
    : QFrame(parent), m_api(std::move(api)), m_body(std::move(body)), m_own(own), m_icon(new QLabel(this)),
      m_text(plainLabel(this)), m_link(new QLabel(kLinkText, this))
{
    setObjectName(QStringLiteral("applicationMessage"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("View application"));
    m_icon->setFixedSize(kBubbleIcon, kBubbleIcon);
    m_text->setObjectName(QStringLiteral("applicationMessageText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setFont(bubbleFont(false));
    m_text->setText(applicationMessageText(m_body));
    m_link->setObjectName(QStringLiteral("applicationMessageLink"));
    m_link->setFont(bubbleFont(true));
    for (QLabel *label : {m_icon, m_text, m_link})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    ThemeFollower::follow(this, [this](const MaterialTheme &theme) {
        QColor accent, text;
        if (m_own) {
            accent = text = QColor(Qt::white);
        } else if (theme.isDark()) {
            accent = QColor::fromRgba(theme.scheme.primary);
            text = QColor::fromRgba(theme.scheme.onSurface);
        } else {
            accent = QColor::fromRgba(brand::kViolet);
            text = QColor::fromRgba(CampusPalette::fromTheme(theme).othersBubbleText());
        }
        m_icon->setPixmap(AppFonts::icon(QStringLiteral("assignment"), accent, kBubbleIcon).pixmap(kBubbleIcon, kBubbleIcon));
        m_text->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }").arg(accent == text ? accent.name() : text.name()));
        m_link->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }").arg(accent.name()));
        setStyleSheet(QStringLiteral("QFrame#applicationMessage { background: transparent; border-radius: 12px; }"));
    });
    // The timeline places the bubble at the size sizeFor gives for its width.
    resize(sizeFor(m_body));
}

void ApplicationMessage::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    const int inner = width() - 2 * kBubbleMargin;
    const int textHeight = bubbleTextHeight(m_text->text(), inner);
    int y = kBubbleMargin;
    m_icon->setGeometry(kBubbleMargin, y, kBubbleIcon, kBubbleIcon);
    y += kBubbleIcon;
    m_text->setVisible(textHeight > 0);
    if (textHeight) {
        y += kBubbleGap;
        m_text->setGeometry(kBubbleMargin, y, inner, textHeight);
        y += textHeight;
    }
    y += kBubbleGap;
    m_link->setGeometry(kBubbleMargin, y, inner, QFontMetrics(m_link->font()).height());
}

void ApplicationMessage::activate()
{
    const std::optional<QString> listingId = applicationListingId(m_body);
    if (!listingId)
        return;
    startDetached(openStayApplications(this, m_api, *listingId));
}

void ApplicationMessage::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        activate();
}

void ApplicationMessage::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        activate();
        return;
    }
    QFrame::keyPressEvent(event);
}

} // namespace nestova
