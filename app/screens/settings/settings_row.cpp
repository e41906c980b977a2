/*
 * Lays out and paints one clickable row: an icon, two stacked texts and a trailing box with the
 * chevron. Clicks, focus and the pressed state come from the button base class, and the children
 * let the mouse through to it. Icon colours are baked into pixmaps by restyle, which runs again
 * when the theme or the enabled state changes, while the wash and the focus ring are drawn from
 * the current state at each paint.
 */
#include "app/screens/settings/settings_row.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <functional>

#include "app/config/campus_palette.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/theme/focus_ring.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {
constexpr int kRowIconSize = 22;
constexpr int kMinHeight = 60;
constexpr int kRowRadius = 12;
} // namespace

SettingsRow::SettingsRow(const QString &icon, const QString &title, const QString &subtitle, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon)
{
    setObjectName(QStringLiteral("settingsRow"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setProperty("cornerRadius", kRowRadius);
    // The button's own text is not painted, since paintEvent is replaced; the m_title label is
    // what the user sees.
    setText(title);
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 12, 10);
    layout->setSpacing(16);
    m_iconLabel = new QLabel(this);
    m_iconLabel->setFixedSize(kRowIconSize, kRowIconSize);
    layout->addWidget(m_iconLabel);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("settingsRowTitle"));
    m_title->setProperty("textStyle", "subtitle");
    m_title->setTextFormat(Qt::PlainText);
    m_subtitle = new QLabel(subtitle, this);
    m_subtitle->setObjectName(QStringLiteral("settingsRowSubtitle"));
    m_subtitle->setProperty("textStyle", "caption");
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    layout->addLayout(texts, 1);
    m_trailing = new QWidget(this);
    auto *trailing = new QHBoxLayout(m_trailing);
    trailing->setContentsMargins(0, 0, 0, 0);
    m_chevron = new QLabel(m_trailing);
    m_chevron->setFixedSize(kRowIconSize, kRowIconSize);
    trailing->addWidget(m_chevron);
    layout->addWidget(m_trailing);
    // A press on the icon or the texts has to reach the row itself. The chevron needs no entry,
    // because the attribute on m_trailing covers its children too.
    for (QWidget *child : {static_cast<QWidget *>(m_iconLabel), static_cast<QWidget *>(m_title),
                           static_cast<QWidget *>(m_subtitle), m_trailing})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    ThemeFollower::follow(this, [this](const MaterialTheme &) { restyle(); });
}

QString SettingsRow::title() const { return m_title->text(); }

QString SettingsRow::subtitle() const { return m_subtitle->text(); }

// The chevron leaves the layout first, because the widget that `wrap` returns takes its place
// there. `wrap` must not return null, as the result is used at once.
void SettingsRow::setChevronBadge(const std::function<QWidget *(QWidget *chevron)> &wrap)
{
    QLayout *trailing = m_trailing->layout();
    trailing->removeWidget(m_chevron);
    QWidget *badge = wrap(m_chevron);
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    trailing->addWidget(badge);
}

QSize SettingsRow::sizeHint() const
{
    const QSize content = layout() ? layout()->sizeHint() : QSize(200, kMinHeight);
    // Short content is raised to the minimum height and taller content keeps its own: 48 pixels
    // become 60, while 74 stay 74.
    return QSize(content.width(), std::max(kMinHeight, content.height()));
}

void SettingsRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const MaterialTheme theme = ThemeScope::of(this);
    // The row's outline is a rounded rectangle: the hover wash fills it, the focus ring follows it.
    if (isEnabled() && (underMouse() || isDown())) {
        QColor wash = QColor::fromRgba(theme.scheme.onSurface);
        // Pressed wins over hovered, so a hovered row that is held down gets 0.12. A press from
        // the keyboard shows the wash as well, wherever the pointer is.
        wash.setAlphaF(isDown() ? 0.12 : 0.06);
        painter.setPen(Qt::NoPen);
        painter.setBrush(wash);
        painter.drawRoundedRect(QRectF(rect()), kRowRadius, kRowRadius);
    }
    if (FocusRing::shows(this))
        FocusRing::paint(&painter, this);
}

void SettingsRow::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    // The theme's colours reach the row through its theme follower; the enabled state through here.
    if (event->type() == QEvent::EnabledChange)
        restyle();
}

void SettingsRow::restyle()
{
    const MaterialTheme theme = ThemeScope::of(this);
    const CampusPalette palette = CampusPalette::of(this);
    QColor icon = QColor::fromRgba(theme.scheme.primary);
    QColor chevron = QColor::fromRgba(palette.muted());
    if (!isEnabled()) {
        icon.setAlphaF(0.38);
        chevron.setAlphaF(0.38);
    }
    m_iconLabel->setPixmap(AppFonts::icon(m_icon, icon, kRowIconSize).pixmap(kRowIconSize, kRowIconSize));
    m_chevron->setPixmap(AppFonts::icon(QStringLiteral("chevron_right"), chevron, kRowIconSize).pixmap(kRowIconSize, kRowIconSize));
    // A label disabled explicitly stays disabled when its parent is enabled again, so this has to
    // run in both directions.
    m_title->setEnabled(isEnabled());
    m_subtitle->setEnabled(isEnabled());
}

} // namespace nestova
