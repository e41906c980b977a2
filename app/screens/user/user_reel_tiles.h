#pragma once

#include <QString>
#include <functional>

#include "app/utils/post_record.h"
#include "app/widgets/card_grid_view.h"

namespace nestova {

// The square tiles of a user's posts grid: the post's first picture cropped to fill (an image
// outline when it cannot be had), or its caption when it has none, with its view count in the
// lower left corner. A tap tells `open` the post's id.
class UserReelTileKind : public CardKind {
public:
    static constexpr int kSpacing = 2;
    static constexpr int kColumns = 3;
    static constexpr int kViewCountInset = 6;

    explicit UserReelTileKind(std::function<void(const QString &postId)> open);

    int measure(const QVariant &data, int width) const override { return width; }
    GridCard *create(QWidget *parent) const override;

    // The grid's item of a post.
    static GridItem item(const PostRef &post);
    // Three columns, 2 px apart, edge to edge; square tiles need no measuring.
    static void configure(CardGridView *grid);
    // The number in the text of a view count: a number, or a number written as text; 0 otherwise.
    static double viewCountOf(const QJsonValue &value);

private:
    std::function<void(const QString &)> m_open;
};

} // namespace nestova
