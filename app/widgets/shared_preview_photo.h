#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>

#include "app/widgets/network_image.h"
#include "engine/async/generation.h"

namespace nestova {

class SkeletonPulse;

// Fetches the bytes of a shared listing's photo by its address (through the account's cache).
using SharedPhotoLoader = std::function<QCoro::Task<QByteArray>(QString)>;

// The photo of a shared listing's card. With a loader its bytes come through the loader (the
// chat's cache of that message); without one the network image view fetches the address (never
// with the user's token). While the bytes come a pulsing placeholder shows; a photo that cannot
// be had or decoded shows the fallback icon and never fails the card.
class SharedPreviewPhoto : public QWidget {
    Q_OBJECT
public:
    enum class State { Loading, Shown, Fallback, Network };

    SharedPreviewPhoto(QString address, QString fallbackIcon, SharedPhotoLoader loader,
                       NetworkImage::Fit fit = NetworkImage::Fit::Cover, QWidget *parent = nullptr);

    // New inputs: the photo loads again only when the address changed or a loader came or went.
    void setInputs(QString address, SharedPhotoLoader loader);

    const QString &address() const { return m_address; }
    State state() const { return m_state; }
    bool hasLoader() const { return bool(m_loader); }
    // How many times the bytes were asked of a loader.
    int loads() const { return m_loads; }
    // The view of the no-loader form (null with a loader).
    NetworkImage *networkImage() const { return m_network; }
    const QImage &image() const { return m_image; }
    // Rounds the two top corners (a photo band at the top of a card).
    void setTopCornerRadius(int radius);

Q_SIGNALS:
    void settled();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void start();
    QCoro::Task<> loadBytes(QString address, SharedPhotoLoader loader, quint64 generation);
    void setState(State state);

    QString m_address;
    QString m_fallbackIcon;
    SharedPhotoLoader m_loader;
    NetworkImage::Fit m_fit;
    State m_state = State::Loading;
    QImage m_image;
    QPixmap m_scaled;
    SkeletonPulse *m_pulse = nullptr;
    NetworkImage *m_network = nullptr;
    Generation m_generation;
    int m_loads = 0;
    int m_topRadius = 0;
};

} // namespace nestova
