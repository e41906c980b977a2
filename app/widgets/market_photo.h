#pragma once

#include <QString>
#include <QWidget>

namespace nestova {

class NetworkImage;

// One listing photo (an item's, a store's), cropped to fill its area; without an address, or
// when the picture cannot be had, the listing placeholder: the chrome colour with a shopping bag.
class MarketPhoto : public QWidget {
    Q_OBJECT
public:
    explicit MarketPhoto(const QString &url = {}, QWidget *parent = nullptr);

    void setUrl(const QString &url);
    const QString &url() const { return m_url; }
    void setCornerRadius(int radius);
    // Whether the placeholder shows (no address, or it failed).
    bool showsPlaceholder() const;
    NetworkImage *image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void sync();

    QString m_url;
    int m_radius = 0;
    NetworkImage *m_image;
};

} // namespace nestova
