/*
 * Asks the server whether a feature is enabled and, if so, adds a button that opens ExploreScreen.
 * Construction starts the request, and the answer decides whether the button is created; until
 * then the widget is an empty row. Both coroutines guard against the entry being destroyed while
 * they are pending.
 */
#include "app/screens/expansion/expansion_entry.h"

#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QPointer>
#include <QToolButton>

#include "app/screens/expansion/explore_screen.h"
#include "app/screens/expansion/feature_page.h"
#include "app/services/business/expansion_requests.h"
#include "app/utils/failure_details.h"
#include "app/utils/json_fields.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

ExpansionEntry::ExpansionEntry(std::shared_ptr<AccommodationApi> api, QWidget *parent) : QWidget(parent), m_api(std::move(api))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    startDetached(load());
}

QCoro::Task<> ExpansionEntry::load()
{
    // The entry can be destroyed while the request is pending, so members are not touched after
    // the wait until this pointer has been checked.
    QPointer self(this);
    auto api = m_api;
    bool enabled = false;
    try {
        const QJsonObject capabilities = co_await expansion::call(api, QStringLiteral("GET"), QStringLiteral("/capabilities"));
        enabled = isJsonTrue(capabilities, QStringLiteral("enabled"));
    } catch (const std::exception &failure) {
        // Hidden without a message; asked again the next time the entry is built.
        qCInfo(lcUi) << "capabilities not loaded:" << chatFailureDetails(failure);
    }
    if (!self)
        co_return;
    // load is public and may run again; a second positive answer keeps the existing button instead
    // of adding another.
    if (enabled && !m_button) {
        m_button = new QToolButton(this);
        m_button->setObjectName(QStringLiteral("exploreButton"));
        ThemeFollower::follow(m_button, [this](const MaterialTheme &) { paintIcon(); });
        m_button->setToolTip(kTooltip);
        m_button->setAccessibleName(kTooltip);
        m_button->setAutoRaise(true);
        connect(m_button, &QToolButton::clicked, this, &ExpansionEntry::open);
        layout()->addWidget(m_button);
    }
    // Also emitted after a failure or a negative answer, so it means the question is settled, not
    // that the button exists.
    Q_EMIT loaded();
}

void ExpansionEntry::paintIcon()
{
    if (!m_button)
        return;
    m_button->setIcon(AppFonts::icon(QStringLiteral("explore"), QColor::fromRgba(ThemeScope::of(this).appBar.foreground), 24));
    m_button->setIconSize(QSize(24, 24));
}

void ExpansionEntry::open()
{
    // The values go in as parameters because a coroutine copies those into its frame, whereas
    // captures would vanish with the temporary lambda.
    startDetached([](QPointer<ExpansionEntry> self, std::shared_ptr<AccommodationApi> api) -> QCoro::Task<> {
        if (self)
            co_await pushPage(self, new ExploreScreen(api));
    }(QPointer<ExpansionEntry>(this), m_api));
}

} // namespace nestova
