/*
 * Fetches a user's badges and adds a chip to its row when one of them names no target. The
 * constructor starts load() detached, so the widget is empty at first and may even be destroyed
 * before the answer comes. While the widget lives, loaded() is emitted after a failed request as
 * well as after a successful one.
 */
#include "app/widgets/verification_badges.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>

#include "app/services/business/accommodation_api.h"
#include "app/services/business/expansion_requests.h"
#include "app/utils/failure_details.h"
#include "app/utils/url_path.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/theme/theme_style.h"

namespace nestova {

VerificationBadges::VerificationBadges(std::shared_ptr<AccommodationApi> api, QString userId,
                                       std::optional<QString> targetId, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_userId(std::move(userId)), m_targetId(std::move(targetId))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    startDetached(load());
}

QCoro::Task<> VerificationBadges::load()
{
    // The coroutine can outlive the widget, so what the request needs is copied into locals, and
    // no member is touched after the await until self has been checked.
    QPointer self(this);
    auto api = m_api;
    const QString path = idPath(QStringLiteral("/badges"), m_userId);
    bool verified = false;
    try {
        const QJsonObject answer = co_await expansion::call(api, QStringLiteral("GET"), path);
        for (const QJsonObject &badge : expansion::itemsOf(answer)) {
            const QJsonValue target = badge.value(QLatin1String("target_id"));
            // An absent or null target_id marks a badge of the account itself; one such badge in
            // the list is enough.
            verified = verified || target.isUndefined() || target.isNull();
        }
    } catch (const std::exception &failure) {
        // No badge and no message: the owner's page goes on without it.
        qCInfo(lcUi) << "badges not loaded:" << chatFailureDetails(failure);
    }
    if (!self)
        co_return;
    m_loading = false;
    // load() is public and can run again; the m_chip test prevents a second chip.
    if (verified && !m_chip)
        showChip();
    Q_EMIT loaded();
}

void VerificationBadges::showChip()
{
    auto *chip = new QFrame(this);
    chip->setObjectName(QStringLiteral("verifiedChip"));
    chip->setToolTip(kTooltip);
    chip->setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(chip);
    row->setContentsMargins(8, 4, 10, 4);
    row->setSpacing(6);
    auto *icon = new QLabel(chip);
    // The border colour and the icon's pixmap are both fixed when made, so both are made anew in
    // the callback.
    ThemeFollower::follow(chip, [chip, icon](const MaterialTheme &theme) {
        // The name selector limits the border to the chip: QLabel derives from QFrame, so a plain
        // QFrame rule would frame the icon and text too.
        chip->setStyleSheet(QStringLiteral("QFrame#verifiedChip { border: 1px solid %1; border-radius: 8px; }")
                                .arg(ThemeStyle::css(theme.scheme.outlineVariant)));
        icon->setPixmap(AppFonts::icon(QStringLiteral("verified"), QColor::fromRgba(theme.scheme.primary), 18).pixmap(18, 18));
    });
    row->addWidget(icon);
    // The target only picks the wording; the request does not depend on it.
    auto *text = new QLabel(m_targetId ? kOwnerText : kAccountText, chip);
    text->setObjectName(QStringLiteral("verifiedChipText"));
    text->setProperty("textStyle", "caption");
    row->addWidget(text);
    layout()->addWidget(chip);
    // The stretch takes the spare width, leaving the chip at its natural size.
    static_cast<QHBoxLayout *>(layout())->addStretch(1);
    m_chip = chip;
}

} // namespace nestova
