/*
 * Shows how many items a basket holds as a badge on a bag icon. Each trigger (construction, a
 * basket change, a return to the foreground) starts reload(), which fetches the cart, reduces it
 * to one number with basketCount() and repaints only if that number changed. Painting uses the
 * stored count alone and never waits for a load. The badge helpers are free functions that keep no
 * state.
 */
#include "app/widgets/market_basket_icon.h"

#include <QJsonArray>
#include <QFontMetrics>
#include <QPainter>
#include <QPointer>
#include <cmath>
#include <algorithm>

#include "app/config/campus_palette.h"
#include "app/services/business/market_order_api.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/app_lifecycle.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace MarketBadge {

QString label(qint64 count)
{
    if (count < 1)
        return {};
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

qint64 count(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    // The range is applied while the value is still a double, because casting a double too large
    // for qint64 is undefined.
    const double whole = std::trunc(value.toDouble());
    return qint64(std::clamp(whole, 0.0, double(kMaxCount)));
}

void paint(QPainter &painter, const QWidget *owner, const QRect &area, const QString &text)
{
    if (text.isEmpty())
        return;
    QFont font = owner->font();
    font.setPixelSize(9);
    font.setBold(true);
    const int height = 14;
    // The width never falls below the height, so a narrow single digit sits in a circle; wider
    // text gets 3 px on either side.
    const int width = std::max(height, QFontMetrics(font).horizontalAdvance(text) + 6);
    // QRect::right() is one less than left plus width, so the 1 is added back to make the pill
    // touch the edge.
    const QRectF pill(area.right() + 1 - width, area.top(), width, height);
    const CampusPalette palette = CampusPalette::of(owner);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(palette.countBadge()));
    painter.drawRoundedRect(pill, height / 2.0, height / 2.0);
    painter.setFont(font);
    painter.setPen(QColor::fromRgba(palette.onCountBadge()));
    painter.drawText(pill, Qt::AlignCenter, text);
    painter.restore();
}

} // namespace MarketBadge

MarketBasketIcon::MarketBasketIcon(std::shared_ptr<MarketOrderApi> api, QString kind, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_kind(std::move(kind))
{
    setObjectName(QStringLiteral("marketBasketIcon"));
    setFixedSize(kSide, kSide);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A repaint is enough here, since paintEvent() looks up the theme colours each time.
    ThemeFollower::follow(this, [this](const MaterialTheme &) { update(); });
    // Passing `this` as the context ends the connection with the icon, though the sender is
    // shared.
    connect(&AppLifecycle::shared(), &AppLifecycle::stateChanged, this, [this](AppLifecycle::State state) {
        if (state == AppLifecycle::State::Resumed)
            startDetached(reload());
    });
    connect(&MarketOrderApi::basketRevision(), &IntValueNotifier::changed, this, [this] { startDetached(reload()); });
    startDetached(reload());
}

MarketBasketIcon::~MarketBasketIcon() = default;

qint64 MarketBasketIcon::basketCount(const QJsonObject &cart, const QString &kind)
{
    // Quantities of 2.9, none and 3 give 2 + 1 + 3 = 6. Adding in double avoids integer overflow,
    // and the limits apply to the sum, not to single items.
    double total = 0;
    for (const QJsonValue &group : cart.value(QStringLiteral("groups")).toArray()) {
        const QJsonObject record = group.toObject();
        if (record.value(QStringLiteral("kind")).toString() != kind)
            continue;
        for (const QJsonValue &item : record.value(QStringLiteral("items")).toArray()) {
            const QJsonValue quantity = item.toObject().value(QStringLiteral("quantity"));
            total += quantity.isDouble() ? std::trunc(quantity.toDouble()) : 1.0;
        }
    }
    return qint64(std::clamp(total, 0.0, double(MarketBadge::kMaxCount)));
}

QCoro::Task<> MarketBasketIcon::reload()
{
    // A caller that arrives during a load returns at once, before any fresh figure is in. However
    // many arrive, the flag asks for just one more load.
    if (m_loading) {
        m_again = true;
        co_return;
    }
    // The icon may be deleted while the cart is awaited. The coroutine therefore works on its own
    // copies of the api pointer and the kind, and checks `self` before it touches a member again.
    QPointer self(this);
    m_loading = true;
    auto api = m_api;
    const QString kind = m_kind;
    std::optional<qint64> fresh;
    std::exception_ptr failure;
    try {
        auto loading = api->cart();
        const QJsonObject cart = co_await std::move(loading);
        fresh = basketCount(cart, kind);
    } catch (...) {
        // The badge keeps its figure; the next change or return to the foreground tries again.
        failure = std::current_exception();
    }
    if (!self || isCancelled(failure))
        co_return;
    // After an ordinary failure `fresh` is empty, so the old count stays while the flags below are
    // still reset.
    if (fresh && *fresh != m_count) {
        m_count = *fresh;
        setAccessibleName(m_count > 0 ? QString::number(m_count) + QStringLiteral(" in basket") : QString());
        update();
    }
    // Must be cleared before the repeat below; otherwise the new reload() would see a load in
    // progress, set m_again and return.
    m_loading = false;
    if (m_again) {
        m_again = false;
        startDetached(reload());
    }
}

void MarketBasketIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const MaterialTheme theme = ThemeScope::of(this);
    const int glyph = 20;
    // The 20 px glyph sits at the bottom left of the 24 px square, leaving 4 px above and to the
    // right for the badge to stand out.
    const QRect icon(0, kSide - glyph, glyph, glyph);
    painter.drawPixmap(icon, AppFonts::icon(QStringLiteral("shopping_bag"), QColor::fromRgba(theme.scheme.onSurfaceVariant), glyph)
                                 .pixmap(glyph, glyph));
    MarketBadge::paint(painter, this, rect(), badgeText());
}

} // namespace nestova
