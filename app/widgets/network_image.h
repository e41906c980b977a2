#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>
#include <memory>

#include "engine/async/generation.h"

namespace nestova {

class DecodedImageCache;
class RemoteContentCache;

// A picture from the server by its address, the one view of every server picture that is
// neither a person's photo nor a map. The bytes come through the app's RemoteContentCache (https
// only, without the user's token, size-capped, shared by every view); they are decoded on a
// worker thread at the size the view asks for, so a large photo never stalls the UI thread nor
// lives in memory at full size. While a new address loads, the old picture stays in place; an
// empty address shows the placeholder icon, an address that cannot be had or decoded shows the
// failure icon.
class NetworkImage : public QWidget {
    Q_OBJECT
public:
    enum class Fit { Cover, Contain };
    enum class State { Empty, Loading, Shown, Failed };

    explicit NetworkImage(QWidget *parent = nullptr, std::shared_ptr<RemoteContentCache> cache = nullptr);
    ~NetworkImage() override;

    // Shows the picture at `url` (none when empty). The same address again asks for nothing.
    void setUrl(const QString &url);
    const QString &url() const { return m_url; }

    // Pictures decoded ahead (a viewer's next photo): one kept there for this view's size is
    // shown at once, without fetching or decoding it again. Only for Contain views.
    void setDecodedCache(std::shared_ptr<DecodedImageCache> cache) { m_decoded = std::move(cache); }
    // The size in device pixels a picture is decoded for in this view.
    QSize targetSize() const;

    void setFit(Fit fit);
    void setCornerRadius(int radius);
    // Material icon names of the two states without a picture.
    void setPlaceholderIcon(const QString &name);
    void setFailureIcon(const QString &name);

    State state() const { return m_state; }
    // The icon shown instead of a picture (empty while a picture shows).
    QString shownIcon() const;
    // The decoded picture (null while none shows); at most the view's size in device pixels.
    const QImage &image() const { return m_image; }

    QSize sizeHint() const override;

    // Decodes `bytes` no larger than needed for `target` (device pixels) with `fit`: Cover fills
    // the target and crops the overflow, Contain fits inside it. A null image when the bytes are
    // not a picture. Safe on any thread.
    static QImage decode(const QByteArray &bytes, QSize target, Fit fit);

Q_SIGNALS:
    // The last asked address ended, with a picture or with the failure icon.
    void settled();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void request();

    std::shared_ptr<RemoteContentCache> m_cache; // kept from construction
    std::shared_ptr<DecodedImageCache> m_decoded;
    QString m_url;
    QImage m_image;
    QSize m_decodedFor;
    Fit m_fit = Fit::Cover;
    int m_radius = 0;
    QString m_placeholderIcon = QStringLiteral("image");
    QString m_failureIcon = QStringLiteral("image_not_supported");
    State m_state = State::Empty;
    Generation m_generation;
    bool m_pending = false; // an address waits for the view to be shown
};

} // namespace nestova
