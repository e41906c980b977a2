#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QWidget>
#include <memory>

class QPainter;

namespace nestova {

class MarketOrderApi;

// The figures behind the basket and order badges, and how a badge draws them.
namespace MarketBadge {
// Counts are held between 0 and this.
constexpr qint64 kMaxCount = 1'000'000;
// The badge's text: empty below 1 (no badge), the count up to 99, "99+" above.
QString label(qint64 count);
// A reply's number with its fraction dropped, held between 0 and kMaxCount; 0 when it is not a number.
qint64 count(const QJsonValue &value);
// The pill with `text` over the top right corner of `area`.
void paint(QPainter &painter, const QWidget *owner, const QRect &area, const QString &text);
} // namespace MarketBadge

// The shopping-bag outline of the basket of one kind ("product" or "service") with the number of
// its items as a badge. It does not react to taps: hosts place it inside their own basket button.
//
// It loads the basket once when made, again on every basket change anywhere in the app
// (MarketOrderApi::basketRevision) and whenever the app comes back to the foreground; it never
// polls. One load runs at a time: asks that arrive meanwhile collapse into one more load. A
// failed load keeps the figure it had.
class MarketBasketIcon : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 24;

    MarketBasketIcon(std::shared_ptr<MarketOrderApi> api, QString kind, QWidget *parent = nullptr);
    ~MarketBasketIcon() override;

    // The number of items in `cart`'s groups of `kind`: each item's quantity with its fraction
    // dropped (1 without one), held between 0 and 1,000,000.
    static qint64 basketCount(const QJsonObject &cart, const QString &kind);

    const QString &kind() const { return m_kind; }
    qint64 count() const { return m_count; }
    bool isLoading() const { return m_loading; }
    bool isBadgeVisible() const { return m_count > 0; }
    QString badgeText() const { return MarketBadge::label(m_count); }

    QCoro::Task<> reload();

    QSize sizeHint() const override { return QSize(kSide, kSide); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::shared_ptr<MarketOrderApi> m_api;
    QString m_kind;
    qint64 m_count = 0;
    bool m_loading = false;
    bool m_again = false;
};

} // namespace nestova
