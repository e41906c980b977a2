/*
 * Paints a user's avatar from a JSON object. The constructor settles once whether there is a
 * photo; paintEvent() draws the disc in both cases and the initial only when no photo child lies
 * over it. Theme colours are looked up at each paint rather than stored, so a repaint picks up the
 * current theme.
 */
#include "app/widgets/user_avatar.h"

#include <QPainter>
#include <QTextBoundaryFinder>

#include "app/widgets/cached_profile_photo.h"
#include "engine/app_fonts.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

UserAvatar::UserAvatar(const QJsonObject &user, std::optional<QColor> background, std::optional<QColor> foreground,
                       QWidget *parent)
    : QWidget(parent), m_initial(initialOf(user.value(QStringLiteral("username")))), m_background(background),
      m_foreground(foreground)
{
    setFixedSize(kDiameter, kDiameter);
    setAccessibleName(m_initial);
    const QJsonValue photoUrl = user.value(QStringLiteral("photoUrl"));
    if (photoUrl.isString()) {
        m_photo = new CachedProfilePhoto(photoUrl.toString(), CachedProfilePhoto::Fit::Cover, nullptr, nullptr, this);
        m_photo->setCircular(true);
        // No layout places the photo; the fixed size set above already makes rect() the full 40 x
        // 40 square.
        m_photo->setGeometry(rect());
    }
}

QString UserAvatar::initialOf(const QJsonValue &username)
{
    const QString text = username.isString() ? username.toString() : QString();
    if (text.isEmpty())
        return QStringLiteral("?");
    // One visible character can span several QChars: "e" plus a combining accent takes two, as
    // does an emoji outside the basic plane, so left(1) could cut it apart. Upper-casing may
    // lengthen the result: "ß" becomes "SS".
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = graphemes.toNextBoundary();
    return text.left(end > 0 ? end : text.size()).toUpper();
}

QColor UserAvatar::background() const
{
    return m_background ? *m_background : QColor::fromRgba(ThemeScope::of(this).scheme.primaryContainer);
}

QColor UserAvatar::foreground() const
{
    return m_foreground ? *m_foreground : QColor::fromRgba(ThemeScope::of(this).scheme.onPrimaryContainer);
}

void UserAvatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background());
    painter.drawEllipse(rect());
    if (m_photo)
        return;
    QFont font(AppFonts::textFamily());
    font.setPixelSize(20);
    painter.setFont(font);
    painter.setPen(foreground());
    painter.drawText(rect(), Qt::AlignCenter, m_initial);
}

} // namespace nestova
