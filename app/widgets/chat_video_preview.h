#pragma once

#include <QAbstractButton>
#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <functional>

#include "app/services/media/mpv_player.h"
#include "app/services/media/mpv_software_renderer.h"

namespace nestova {


// The 250 × 190 px card of a video attachment in a chat: the video's first frame as a still
// picture, a play symbol and a caption. It makes the picture itself, one card at a time across
// the app, in a muted player that it releases as soon as the picture exists.
class ChatVideoPreview : public QAbstractButton {
    Q_OBJECT
public:
    using Loader = std::function<QCoro::Task<QByteArray>()>;

    ChatVideoPreview(Loader loader, std::function<void()> onTap, QString caption, QWidget *parent = nullptr);
    ~ChatVideoPreview() override;

    bool isLoading() const { return m_loading; }
    QByteArray thumbnail() const { return m_thumbnail; }
    QImage thumbnailImage() const { return m_thumbnailImage; }
    bool hasPlayer() const { return m_player != nullptr; }
    QString caption() const { return m_caption; }

    QSize sizeHint() const override { return {250, 190}; }

Q_SIGNALS:
    void prepared();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> prepare();

    const Loader m_loader;
    const QString m_caption;
    QPointer<MpvPlayer> m_player;
    QPointer<MpvSoftwareRenderer> m_renderer;
    QByteArray m_thumbnail;
    QImage m_thumbnailImage;
    bool m_loading = true;
    double m_pulse = 1.0;
};

} // namespace nestova
