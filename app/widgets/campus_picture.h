#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

namespace nestova {

class CachedProfilePhoto;

// The picture of a channel (a circle `size` across) or the cover of an event (a banner `size`
// high across the full width): a primary-to-violet gradient holding the cached picture, or a
// white megaphone or calendar icon while there is none.
class CampusPicture : public QWidget {
    Q_OBJECT
public:
    CampusPicture(QString pictureUrl, qreal size, bool circular, QWidget *parent = nullptr);

    const QString &pictureUrl() const { return m_url; }
    bool isCircular() const { return m_circular; }
    // The cached picture, when there is a URL; null otherwise.
    CachedProfilePhoto *photo() const;
    // The icon's name ("campaign" or "event") and pixel size that stand in for the picture.
    QString iconName() const;
    int iconSize() const;

    // A banner at the top of a rounded card rounds its top corners with the card.
    void setTopRadius(qreal radius);
    // A banner standing alone rounds all four corners, its picture too.
    void setCornerRadius(qreal radius);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_url;
    qreal m_size;
    bool m_circular;
    qreal m_radius = 0;
    bool m_topCornersOnly = false;
    QPointer<CachedProfilePhoto> m_photo;
};

} // namespace nestova
