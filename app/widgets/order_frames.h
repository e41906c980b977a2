#pragma once

#include <QStringList>

class QWidget;

namespace nestova {

class NetworkImage;

// The page pieces shared by the basket, the order request, the orders list, the order page, the
// in-chat order card and the seller dashboard.
class OrderFrames {
public:
    static constexpr int kMaxWidth = 840;
    static constexpr int kPhotoSide = 52;

    // `child` centred and at most 840 px wide, as tall as the page.
    static QWidget *page(QWidget *child);
    // `child` centred and at most 840 px wide, only as tall as it is: bars at a page's foot.
    static QWidget *footer(QWidget *child);
    // A listing's thumbnail: its first image cropped to a 52 px square with rounded corners, a
    // shopping bag when it has no image, and the image-not-supported icon when it cannot load.
    static NetworkImage *photo(const QStringList &images);
};

} // namespace nestova
