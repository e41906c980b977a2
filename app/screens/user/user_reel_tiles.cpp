/*
 * Draws the square tiles of a posts grid and turns a click on one into a call with its post's id.
 * The kind packs a post into a grid item under its id, hands out tiles through create, and bind
 * then reads the same PostRef back out of the variant, so the two ends must agree on that type.
 * Binding may happen repeatedly on one tile: it resets the picture, caption and count, then lays
 * them out again.
 */
#include "app/screens/user/user_reel_tiles.h"

#include <QJsonArray>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <cmath>

#include "app/widgets/elided_label.h"
#include "app/widgets/network_image.h"
#include "app/widgets/post_view_count.h"
#include "app/widgets/row_state_store.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

QString tileText(const QJsonObject &map, const QString &key)
{
    const QJsonValue value = map.value(key);
    return value.isString() ? value.toString() : QString();
}

// A tile's picture: the first of `imageUrls` when that is a non-empty list, else `imageUrl`.
QString tilePicture(const QJsonObject &post)
{
    // A non-empty list decides alone: if its first entry is not a string the result is empty, and
    // the tile falls back to the caption.
    const QJsonValue urls = post.value(QStringLiteral("imageUrls"));
    if (urls.isArray() && !urls.toArray().isEmpty())
        return urls.toArray().first().toString();
    return tileText(post, QStringLiteral("imageUrl"));
}

// One square tile of the grid.
class ReelTile : public GridCard {
public:
    ReelTile(std::function<void(const QString &)> open, QWidget *parent) : GridCard(parent), m_open(std::move(open))
    {
        setCursor(Qt::PointingHandCursor);
        // Promises Qt that paintEvent covers the whole tile, which its fillRect over rect() does;
        // a partial fill would leave stale pixels.
        setAttribute(Qt::WA_OpaquePaintEvent);
        m_image = new NetworkImage(this);
        m_image->setFit(NetworkImage::Fit::Cover);
        m_image->setFailureIcon(QStringLiteral("image"));
        // Clicks pass through the children to the tile, which handles the release itself.
        m_image->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_caption = new ElidedLabel(QString(), 5, this);
        m_caption->setAlignment(Qt::AlignCenter);
        m_caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void bind(const QString &id, const QVariant &data, RowStateStore &) override
    {
        const PostRef post = data.value<PostRef>();
        const QJsonObject map = post ? post->map() : QJsonObject();
        setObjectName(id);
        const QString picture = tilePicture(map);
        m_image->setVisible(!picture.isEmpty());
        m_image->setUrl(picture);
        m_caption->setVisible(picture.isEmpty());
        m_caption->setText(picture.isEmpty() ? tileText(map, QStringLiteral("caption")) : QString());
        // Null on the first bind; later it removes the count of the post shown before.
        delete m_count;
        m_count = new PostViewCount(UserReelTileKind::viewCountOf(map.value(QStringLiteral("viewCount"))), this);
        m_count->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A child added to a parent that is already visible stays hidden until it is shown.
        m_count->show();
        place();
    }

    QString caption() const { return m_caption->isVisible() ? m_caption->text() : QString(); }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgba(ThemeScope::of(this).scheme.surfaceContainerHighest));
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A release outside the tile cancels the tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_open)
            m_open(cardId());
    }

private:
    void place()
    {
        m_image->setGeometry(rect());
        m_caption->setGeometry(rect().adjusted(8, 8, -8, -8));
        if (m_count) {
            const QSize size = m_count->sizeHint();
            // Measured from the bottom: in a tile 120 high, a count 16 high starts at 120 - 6 - 16
            // = 98.
            m_count->setGeometry(UserReelTileKind::kViewCountInset, height() - UserReelTileKind::kViewCountInset - size.height(), size.width(), size.height());
            m_count->raise();
        }
    }

    std::function<void(const QString &)> m_open;
    NetworkImage *m_image;
    ElidedLabel *m_caption;
    QPointer<PostViewCount> m_count;
};

} // namespace

UserReelTileKind::UserReelTileKind(std::function<void(const QString &)> open) : m_open(std::move(open)) {}

GridCard *UserReelTileKind::create(QWidget *parent) const
{
    return new ReelTile(m_open, parent);
}

GridItem UserReelTileKind::item(const PostRef &post)
{
    // The post must not be null, since its id becomes the key for later updates.
    return GridItem{post->id(), QVariant::fromValue(post)};
}

void UserReelTileKind::configure(CardGridView *grid)
{
    grid->setBackgroundMeasuring(false); // square tiles: nothing to measure
    grid->setSpacing(kSpacing);
    grid->setSideMargin(0);
    grid->setColumnRule([](int) { return kColumns; });
}

double UserReelTileKind::viewCountOf(const QJsonValue &value)
{
    QString text;
    // Numbers are rounded to whole ones, so 1234.6 becomes "1235", while text such as " 42 " is
    // only trimmed.
    if (value.isDouble())
        text = QString::number(value.toDouble(), 'f', 0);
    else if (value.isString())
        text = value.toString().trimmed();
    bool ok = false;
    const double number = text.toDouble(&ok);
    // Text like "inf" parses successfully, so finiteness is tested as well as ok.
    return ok && std::isfinite(number) ? number : 0;
}

} // namespace nestova
