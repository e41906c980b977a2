#pragma once

#include <QString>

#include "app/widgets/network_image.h"

namespace nestova {

// A stay's photo from its address, scaled to cover its area and cropped. With no address, while
// the picture is still arriving, and when it cannot be had, it shows the same placeholder: a pale
// lavender area with a 60 px grey building icon, in the same colours whatever the theme.
class StayPhoto : public NetworkImage {
    Q_OBJECT
public:
    static constexpr int kIconSize = 60;

    explicit StayPhoto(QWidget *parent = nullptr, std::shared_ptr<RemoteContentCache> cache = nullptr);

    // The photo at `url`, or the placeholder for none.
    void setPhoto(const QString &url) { setUrl(url); }
    // Only the top corners rounded (a photo at the top of a card).
    void setTopCornerRadius(int radius);
    // Whether the placeholder shows now (no picture of the current address yet).
    bool showsPlaceholder() const { return state() != State::Shown || image().isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_topRadius = 0;
};

} // namespace nestova
