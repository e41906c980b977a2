/*
 * Shows ratings of a market item or store by wrapping the provider ratings panel and supplying the
 * requests it makes as hooks. The hooks load, save and delete through the marketplace client, each
 * passing the subject's id and the store flag. Each review also gets a trailing view from
 * reviewTrailer(), which compares reviewer and viewer ids as text.
 */
#include "app/screens/marketplace/market_ratings_panel.h"

#include <QVBoxLayout>

#include "app/screens/provider/provider_ratings_panel.h"
#include "app/services/business/marketplace_api.h"
#include "app/services/communication/social_api.h"
#include "app/widgets/safety_actions.h"

namespace nestova {

namespace {

// An id as text, whether the server sent it as text or as a number.
QString marketRatingIdText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    // Seventeen digits keep a large numeric id whole: 12345678 stays "12345678", where the default
    // six digits would give "1.23457e+07" and match nothing.
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    return QString();
}

} // namespace

QString MarketRatingsPanel::panelKey(bool store, const QString &subjectId)
{
    return QStringLiteral("market-ratings-") + (store ? QStringLiteral("true") : QStringLiteral("false")) +
           QLatin1Char('-') + subjectId;
}

QWidget *MarketRatingsPanel::reviewTrailer(std::shared_ptr<SocialApi> social, const QJsonObject &rating,
                                           const QJsonObject &page)
{
    const QString reviewer = marketRatingIdText(rating.value(QStringLiteral("reviewerId")));
    const QString viewer = marketRatingIdText(page.value(QStringLiteral("viewerId")));
    // Both ids were turned into text first, so a reviewer sent as 42 and a viewer sent as "42" are
    // equal and the viewer's own review gets no menu.
    if (reviewer.isEmpty() || reviewer == viewer)
        return nullptr;
    SafetyActions::Inputs inputs;
    inputs.api = std::move(social);
    inputs.targetType = QStringLiteral("market_rating");
    inputs.targetId = marketRatingIdText(rating.value(QStringLiteral("id")));
    inputs.ownerUserId = reviewer;
    // When the page names no viewer, currentUserId is left unset rather than set to an empty id.
    if (!viewer.isEmpty())
        inputs.currentUserId = viewer;
    auto *actions = new SafetyActions(std::move(inputs));
    actions->setObjectName(QStringLiteral("reviewSafetyActions"));
    return actions;
}

MarketRatingsPanel::MarketRatingsPanel(std::shared_ptr<MarketplaceApi> api, QString subjectId, QString subjectWord,
                                       bool store, ChangeCallback changed, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_subjectId(std::move(subjectId)), m_store(store)
{
    setObjectName(QStringLiteral("marketRatingsPanel"));
    auto social = std::make_shared<SocialApi>(m_api->api());
    // The hooks capture copies of the client, id and flag instead of this, so they do not depend
    // on the wrapper's lifetime. The id comes from m_subjectId because the parameter has been
    // moved from.
    ProviderRatingsHooks hooks;
    // Each hook returns the client's task at once; the client builds its request before it waits.
    hooks.loadPage = [api = m_api, id = m_subjectId, store](std::optional<QString> before) {
        return api->ratings(id, std::move(before), store);
    };
    hooks.saveRating = [api = m_api, id = m_subjectId, store](int stars, QString review) {
        return api->rate(id, stars, std::move(review), store);
    };
    hooks.deleteRating = [api = m_api, id = m_subjectId, store]() { return api->removeRating(id, store); };
    hooks.onRatingsChanged = std::move(changed);
    hooks.ratingTrailing = [social](const QJsonObject &rating, const QJsonObject &page) {
        return reviewTrailer(social, rating, page);
    };
    m_panel = new ProviderRatingsPanel(social, m_subjectId, false, std::move(subjectWord), std::move(hooks));
    // The flag keeps a store and an item with the same id apart: "market-ratings-true-7" and
    // "market-ratings-false-7".
    m_panel->setObjectName(panelKey(m_store, m_subjectId));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_panel);
}

} // namespace nestova
