/*
 * Shows a label whose text is worked out from two parts that arrive separately: the institution id
 * and the loaded list. Painting triggers the load, and a change to either part runs textFor again.
 */
#include "app/widgets/poll_audience.h"

#include <QLoggingCategory>
#include <QPointer>

#include "app/config/campus_palette.h"
#include "app/widgets/theme_follower.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"

namespace nestova {

PollAudience::PollAudience(std::optional<QString> institutionId, QWidget *parent)
    : QLabel(parent), m_id(std::move(institutionId))
{
    setObjectName(QStringLiteral("PollAudience"));
    setText(textFor(m_id, m_institutions));
    ThemeFollower::follow(this, [this](const MaterialTheme &theme) {
        setStyleSheet(QStringLiteral("QLabel { color: %1; }")
                          .arg(QColor::fromRgba(CampusPalette::fromTheme(theme).muted()).name(QColor::HexArgb)));
    });
}

QString PollAudience::textFor(const std::optional<QString> &institutionId,
                           const std::optional<QList<CampusInstitution>> &institutions)
{
    if (institutionId && *institutionId == QLatin1String("all"))
        return kAllText;
    // An unloaded list and an id without a match both fall through to the unknown text.
    if (institutionId && institutions)
        for (const CampusInstitution &institution : *institutions)
            if (institution.id == *institutionId)
                return institution.name;
    return kUnknownText;
}

void PollAudience::setInstitution(std::optional<QString> institutionId)
{
    if (institutionId == m_id)
        return;
    m_id = std::move(institutionId);
    setText(textFor(m_id, m_institutions));
    // A repaint is requested even if the text stays the same, since moving from "all" to a real id
    // relies on paintEvent to start the load.
    update();
}

void PollAudience::paintEvent(QPaintEvent *event)
{
    requestOnce();
    QLabel::paintEvent(event);
}

void PollAudience::requestOnce()
{
    if (m_requested || (m_id && *m_id == QLatin1String("all")))
        return;
    // Set before the load starts, so repaints during the wait don't start a second one; it also
    // stays set after a failure.
    m_requested = true;
    // The guard is a parameter because the coroutine frame keeps its own copy, while a capture
    // would die with the temporary lambda.
    startDetached([](QPointer<PollAudience> self) -> QCoro::Task<> {
        QList<CampusInstitution> institutions;
        try {
            institutions = co_await CampusInstitution::load();
        } catch (const std::exception &failure) {
            qCWarning(lcUi) << "poll audience: institutions not loaded:" << failure.what();
            co_return;
        }
        if (!self)
            co_return;
        self->m_institutions = std::move(institutions);
        // Reads the id as it is now, which setInstitution may have changed during the load.
        self->setText(textFor(self->m_id, self->m_institutions));
    }(QPointer(this)));
}

} // namespace nestova
