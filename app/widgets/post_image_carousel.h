#pragma once

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QToolButton;

namespace nestova {

class ClockTimer;
class PhotoPager;
class ZoomableImageView;

// The photos of one post at a fixed height: one zoomable photo, or a pager over several with a
// counter ("2/5"), dots for 2 to 10 photos and previous / next arrows. Each photo zooms 1 to 4
// times; while the current photo is zoomed the pager stays on it. A double tap on any photo goes
// to the owner; a single tap to `onTap` when given.
class PostImageCarousel : public QWidget {
    Q_OBJECT
public:
    static inline const QString kFailedText = QStringLiteral("Failed to load image");
    static inline const QString kPreviousTooltip = QStringLiteral("Previous image");
    static inline const QString kNextTooltip = QStringLiteral("Next image");
    static constexpr int kArrowMs = 240;
    static constexpr double kZoomedAbove = 1.01;
    static constexpr int kMaxDots = 10;

    // What outlives the view (a feed keeps it by post id while the row is recycled).
    struct State {
        int page = 0;
        QHash<int, double> zoom; // photo index → scale
    };

    PostImageCarousel(QStringList imageUrls, int height, std::function<void()> onDoubleTap,
                      std::shared_ptr<State> state = nullptr, QWidget *parent = nullptr);
    ~PostImageCarousel() override;

    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }
    void setBorderRadius(int radius) { m_radius = radius; }

    void onPageChanged(int page);
    bool isImageZoomed(int index) const;
    // Zooms photo `index` (as a pinch would); the pager locks while the current one is zoomed.
    void setZoom(int index, double scale);
    void handleDoubleTap();
    void next();
    void previous();

    int currentIndex() const { return m_state->page; }
    int photoCount() const { return int(m_urls.size()); }
    const QStringList &imageUrls() const { return m_urls; }
    QString counterText() const;
    int dotCount() const;
    bool hasPreviousArrow() const;
    bool hasNextArrow() const;
    PhotoPager *pager() const { return m_pager; }
    // The zoomable view of photo `index` once it has loaded (null before, or when it failed).
    ZoomableImageView *zoomView(int index) const;
    // Whether photo `index` shows the failure tile.
    bool failed(int index) const;
    const std::shared_ptr<State> &state() const { return m_state; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildZoomableImage(const QString &url, int index);
    QWidget *buildSingleImage();
    QToolButton *carouselArrow(bool next);
    void refresh();
    void layoutOverlays();
    void onScale(int index, double scale);

    QStringList m_urls;
    int m_height;
    int m_radius = 0;
    std::function<void()> m_onDoubleTap;
    std::function<void()> m_onTap;
    std::shared_ptr<State> m_state;
    PhotoPager *m_pager = nullptr;
    QWidget *m_single = nullptr;
    QLabel *m_counter = nullptr;
    QWidget *m_dots = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_next = nullptr;
    QHash<int, QPointer<ZoomableImageView>> m_views;
    QHash<int, bool> m_failed;
    QHash<int, bool> m_zoomed;
    bool m_pressed = false;
    std::unique_ptr<ClockTimer> m_tapTimer;
    QPointF m_pressAt;
};

} // namespace nestova
