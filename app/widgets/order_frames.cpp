/*
 * Wraps content in a centred column of limited width, as a full-height page or a footer bar, and
 * makes listing thumbnails. page and footer both go through limited and differ only in the flag
 * they pass.
 */
#include "app/widgets/order_frames.h"

#include <QVBoxLayout>

#include "app/widgets/centred_column.h"
#include "app/widgets/network_image.h"

namespace nestova {

namespace {

CentredColumn *limited(QWidget *child, bool fullHeight)
{
    auto *frame = new CentredColumn(OrderFrames::kMaxWidth, QMargins());
    frame->columnLayout()->setSpacing(0);
    // Stretch 1 gives a page's child the free height; a footer's child gets 0, and the Maximum
    // policy caps the frame at its size hint.
    frame->columnLayout()->addWidget(child, fullHeight ? 1 : 0);
    if (!fullHeight)
        frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    return frame;
}

} // namespace

QWidget *OrderFrames::page(QWidget *child)
{
    return limited(child, true);
}

QWidget *OrderFrames::footer(QWidget *child)
{
    return limited(child, false);
}

NetworkImage *OrderFrames::photo(const QStringList &images)
{
    auto *view = new NetworkImage;
    view->setFixedSize(kPhotoSide, kPhotoSide);
    view->setCornerRadius(8);
    view->setFit(NetworkImage::Fit::Cover);
    view->setPlaceholderIcon(QStringLiteral("shopping_bag_outlined"));
    view->setFailureIcon(QStringLiteral("image_not_supported_outlined"));
    view->setUrl(images.isEmpty() ? QString() : images.first());
    return view;
}

} // namespace nestova
