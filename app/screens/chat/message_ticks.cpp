#include "app/screens/chat/message_ticks.h"

#include "app/config/campus_palette.h"
#include "engine/app_fonts.h"

namespace nestova {

MessageTicks::Mark MessageTicks::markFor(const QString &status)
{
    if (status == QLatin1String("queued"))
        return {QStringLiteral("schedule"), QStringLiteral("Queued")};
    if (status == QLatin1String("sending"))
        return {QStringLiteral("schedule"), QStringLiteral("Sending")};
    if (status == QLatin1String("failed"))
        return {QStringLiteral("error_outline"), QStringLiteral("Failed — tap to retry")};
    if (status == QLatin1String("delivered"))
        return {QStringLiteral("done_all"), QStringLiteral("Delivered")};
    if (status == QLatin1String("read"))
        return {QStringLiteral("done_all"), QStringLiteral("Read"), true};
    return {QStringLiteral("done"), QStringLiteral("Sent")};
}

MessageTicks::MessageTicks(const QString &status, QWidget *parent) : QLabel(parent)
{
    setFixedSize(kIconSize, kIconSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStatus(status);
}

void MessageTicks::setStatus(const QString &status)
{
    m_status = status;
    const Mark mark = markFor(status);
    const CampusPalette palette = CampusPalette::of(this);
    QColor colour = QColor::fromRgba(mark.read ? palette.readTick() : palette.onAccent());
    if (!mark.read)
        colour.setAlphaF(0.7);
    setPixmap(AppFonts::icon(mark.icon, colour, kIconSize).pixmap(kIconSize, kIconSize));
    setToolTip(mark.tooltip);
    setAccessibleName(QStringLiteral("Message ") + (status.isEmpty() ? QStringLiteral("sent") : status));
}

} // namespace nestova
