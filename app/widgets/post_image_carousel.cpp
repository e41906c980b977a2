/*
 * Shows a post's photos in a pager with overlays, or a single photo without them. Each photo loads
 * itself and hands its zoom view back through a callback, which connects it to the carousel's zoom
 * and tap handling. Page and zoom live in a shared State object, so a rebuilt carousel can resume
 * from them. Page changes and crossings of the zoom threshold on the current photo lead to
 * refresh, which updates the lock, counter, arrows and overlay positions. An event filter on the
 * photos tells taps from swipes and double taps.
 */
#include "app/widgets/post_image_carousel.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/utils/clock_animation.h"
#include "app/widgets/loading_skeleton.h"
#include "app/widgets/network_image.h"
#include "app/widgets/photo_pager.h"
#include "app/widgets/zoomable_image_view.h"
#include "engine/app_fonts.h"
#include "engine/clock.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

constexpr int kCarouselInset = 12;
// The gap applies on both sides of a dot, so neighbouring dots are 6 pixels apart.
constexpr int kDotGap = 3;
constexpr int kDotCurrent = 8;
constexpr int kDotOther = 6;
constexpr int kArrowSize = 40;

// One photo: black with the media placeholder while loading, then the zoomable photo, or the
// grey failure tile.
class CarouselPhoto : public QWidget {
public:
    CarouselPhoto(const QString &url, std::function<void(ZoomableImageView *)> onLoaded, QWidget *parent)
        : QWidget(parent), m_onLoaded(std::move(onLoaded))
    {
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, Qt::black);
        setPalette(palette);
        m_stack = new QStackedLayout(this);
        // StackAll keeps the layers visible together, so the skeleton can show along with the
        // image widget; settle then hides what is no longer wanted.
        m_stack->setStackingMode(QStackedLayout::StackAll);
        m_image = new NetworkImage(this);
        m_image->setFit(NetworkImage::Fit::Contain);
        m_image->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_skeleton = new LoadingSkeleton(SkeletonLayout::media, 5, this);
        m_stack->addWidget(m_skeleton);
        m_stack->addWidget(m_image);
        // Connected before setUrl, so a result reported during that call isn't missed.
        connect(m_image, &NetworkImage::settled, this, [this] { settle(); });
        m_image->setUrl(url);
        if (url.isEmpty())
            settle();
    }
    bool failed() const { return m_failed; }

private:
    // Ends the loading phase by adding one more layer on top: the zoom view if an image is there,
    // otherwise the failure tile.
    void settle()
    {
        m_skeleton->hide();
        if (m_image->state() == NetworkImage::State::Shown && !m_image->image().isNull()) {
            auto *view = new ZoomableImageView(m_image->image(), 1.0, 4.0, this);
            m_image->hide();
            m_stack->addWidget(view);
            m_stack->setCurrentWidget(view);
            view->show();
            view->raise();
            // Called last, when the view is already in the stack and visible, because the callback
            // may set a kept zoom on it at once.
            m_onLoaded(view);
            return;
        }
        m_failed = true;
        m_image->hide();
        auto *tile = new QWidget(this);
        tile->setObjectName(QStringLiteral("carouselFailure"));
        tile->setAutoFillBackground(true);
        const CampusPalette colours = CampusPalette::of(this);
        QPalette palette = tile->palette();
        palette.setColor(QPalette::Window, QColor::fromRgba(colours.brokenImageTile()));
        palette.setColor(QPalette::WindowText, QColor::fromRgba(colours.brokenImageText()));
        tile->setPalette(palette);
        const QString textSheet =
            QStringLiteral("color: %1; background: transparent;").arg(ThemeStyle::css(colours.brokenImageText()));
        auto *layout = new QVBoxLayout(tile);
        layout->addStretch(1);
        auto *icon = new QLabel(AppFonts::iconGlyph(QStringLiteral("broken_image")), tile);
        icon->setFont(AppFonts::iconFont(48));
        icon->setStyleSheet(textSheet);
        icon->setAlignment(Qt::AlignCenter);
        auto *text = new QLabel(PostImageCarousel::kFailedText, tile);
        text->setAlignment(Qt::AlignCenter);
        text->setStyleSheet(textSheet);
        layout->addWidget(icon);
        layout->addSpacing(8);
        layout->addWidget(text);
        layout->addStretch(1);
        m_stack->addWidget(tile);
        m_stack->setCurrentWidget(tile);
        tile->show();
        tile->raise();
    }

    std::function<void(ZoomableImageView *)> m_onLoaded;
    QStackedLayout *m_stack;
    NetworkImage *m_image;
    LoadingSkeleton *m_skeleton;
    bool m_failed = false;
};

// The dots above the pager; it lets the pointer through to the photos.
class CarouselDots : public QWidget {
public:
    explicit CarouselDots(const PostImageCarousel *carousel, QWidget *parent) : QWidget(parent), m_carousel(carousel)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Count and page are read from the carousel at paint time, so the dots hold no copy that
        // could go stale; they need an update when either changes.
        const int dots = m_carousel->dotCount();
        if (dots == 0)
            return;
        const int current = m_carousel->currentIndex();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The row is measured first so it can be centred: three dots take 8 + 6 + 6 plus 3 * 6 of
        // gaps, 38 in all, so in a width of 100 the row starts at 31 and the first dot at 34.
        int total = 0;
        for (int i = 0; i < dots; ++i)
            total += (i == current ? kDotCurrent : kDotOther) + 2 * kDotGap;
        double x = (width() - total) / 2.0;
        const double centreY = height() / 2.0;
        for (int i = 0; i < dots; ++i) {
            const int size = i == current ? kDotCurrent : kDotOther;
            x += kDotGap;
            painter.setBrush(i == current ? QColor(255, 255, 255) : QColor(255, 255, 255, 128));
            painter.drawEllipse(QRectF(x, centreY - size / 2.0, size, size));
            x += size + kDotGap;
        }
    }

private:
    const PostImageCarousel *m_carousel;
};

} // namespace

// A null state is replaced by a fresh one, so m_state can be dereferenced without a check
// elsewhere, as currentIndex does.
PostImageCarousel::PostImageCarousel(QStringList imageUrls, int height, std::function<void()> onDoubleTap,
                                     std::shared_ptr<State> state, QWidget *parent)
    : QWidget(parent), m_urls(std::move(imageUrls)), m_height(height), m_onDoubleTap(std::move(onDoubleTap)),
      m_state(state ? std::move(state) : std::make_shared<State>())
{
    setFixedHeight(m_height);
    // With no photos or just one, the pager and overlay pointers stay null; methods that use them
    // test m_pager first.
    if (m_urls.isEmpty())
        return;
    if (m_urls.size() == 1) {
        m_single = buildSingleImage();
        return;
    }
    m_pager = new PhotoPager(this);
    m_pager->setSlideCurve(cubicBezierCurve(0.215, 0.61, 0.355, 1.0));
    for (int i = 0; i < m_urls.size(); ++i)
        m_pager->addPage(buildZoomableImage(m_urls[i], i));
    // A kept page may lie beyond a list that has become shorter: page 7 with 5 photos becomes 4.
    // The early returns above guarantee that the upper bound isn't negative.
    m_state->page = std::clamp(m_state->page, 0, int(m_urls.size()) - 1);
    // The page is restored before the signal is connected, because onPageChanged calls refresh,
    // which needs the counter and arrows created below.
    m_pager->setCurrentIndex(m_state->page);
    connect(m_pager, &PhotoPager::currentChanged, this, &PostImageCarousel::onPageChanged);
    m_counter = new QLabel(this);
    m_counter->setObjectName(QStringLiteral("carouselCounter"));
    const CampusPalette colours = CampusPalette::of(this);
    m_counter->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 12px;"
                                            " padding: 4px 10px; font-size: 12px; font-weight: 600; }")
                                 .arg(ThemeStyle::css(colours.onMedia()), ThemeStyle::css(colours.mediaCountPill())));
    m_dots = new CarouselDots(this, this);
    m_previous = carouselArrow(false);
    m_next = carouselArrow(true);
    refresh();
}

// Defined here because the header only forward-declares ClockTimer, and destroying the unique_ptr
// needs the complete type.
PostImageCarousel::~PostImageCarousel() = default;


QWidget *PostImageCarousel::buildSingleImage()
{
    QWidget *photo = buildZoomableImage(m_urls.first(), 0);
    photo->setParent(this);
    photo->setGeometry(rect());
    // Changing a widget's parent hides it, so it has to be shown explicitly.
    photo->show();
    return photo;
}

// Creates the photo without a parent; addPage or buildSingleImage then takes it over. The callback
// captures the index, which ties the view's zoom to the right entry in the state.
QWidget *PostImageCarousel::buildZoomableImage(const QString &url, int index)
{
    auto *photo = new CarouselPhoto(
        url,
        [this, index](ZoomableImageView *view) {
            m_views.insert(index, view);
            view->setDoubleClickHandler([this] { handleDoubleTap(); });
            view->installEventFilter(this);
            // Connected before the kept zoom is applied, so that the change can reach onScale and
            // mark the photo as zoomed.
            connect(view, &ZoomableImageView::scaleChanged, this, [this, index](double scale) { onScale(index, scale); });
            if (const double kept = m_state->zoom.value(index, 1.0); kept > 1.0)
                view->setScale(kept);
        },
        nullptr);
    // The photo is watched as well as its view, because before loading and after a failure there
    // is no view to receive the taps.
    photo->installEventFilter(this);
    photo->setProperty("photoIndex", index);
    return photo;
}

QToolButton *PostImageCarousel::carouselArrow(bool next)
{
    auto *button = new QToolButton(this);
    button->setObjectName(next ? QStringLiteral("carouselNext") : QStringLiteral("carouselPrevious"));
    button->setToolTip(next ? kNextTooltip : kPreviousTooltip);
    button->setAccessibleName(button->toolTip());
    button->setFixedSize(kArrowSize, kArrowSize);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(AppFonts::icon(next ? QStringLiteral("chevron_right") : QStringLiteral("chevron_left"), Qt::white, 28));
    button->setIconSize(QSize(28, 28));
    // The radius of 20 is half of kArrowSize, which makes the button a circle.
    button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 20px; }")
                              .arg(ThemeStyle::css(CampusPalette::of(this).mediaScrim())));
    connect(button, &QToolButton::clicked, this, next ? &PostImageCarousel::next : &PostImageCarousel::previous);
    return button;
}

void PostImageCarousel::onPageChanged(int page)
{
    // currentIndex reads this value, so it must be stored before refresh works out the counter,
    // arrows and lock.
    m_state->page = page;
    refresh();
}

bool PostImageCarousel::isImageZoomed(int index) const
{
    return m_zoomed.value(index, false);
}

void PostImageCarousel::setZoom(int index, double scale)
{
    // Does nothing until the photo has loaded. The carousel's own records aren't touched here;
    // they follow from the view's scaleChanged signal.
    if (ZoomableImageView *view = zoomView(index))
        view->setScale(scale);
}

void PostImageCarousel::onScale(int index, double scale)
{
    // The exact scale is kept on every change, but the rest runs only when the threshold is
    // crossed: going from 1.0 to 1.5 marks the photo as zoomed, while 1.5 to 2.0 just updates the
    // number.
    m_state->zoom.insert(index, scale);
    const bool zoomed = scale > kZoomedAbove;
    if (zoomed == isImageZoomed(index))
        return;
    m_zoomed.insert(index, zoomed);
    // A change on another photo needs no refresh now; its flag is read when that page becomes
    // current.
    if (index == currentIndex())
        refresh();
}

void PostImageCarousel::handleDoubleTap()
{
    if (m_onDoubleTap)
        m_onDoubleTap();
}

void PostImageCarousel::next()
{
    // The arrow test doubles as the range check. The state isn't changed here: it follows when the
    // pager emits currentChanged.
    if (m_pager && hasNextArrow())
        m_pager->setCurrentIndex(currentIndex() + 1, kArrowMs);
}

void PostImageCarousel::previous()
{
    if (m_pager && hasPreviousArrow())
        m_pager->setCurrentIndex(currentIndex() - 1, kArrowMs);
}

QString PostImageCarousel::counterText() const
{
    if (photoCount() < 2)
        return {};
    return QStringLiteral("%1/%2").arg(currentIndex() + 1).arg(photoCount());
}

int PostImageCarousel::dotCount() const
{
    // Above kMaxDots the count is 0 and nothing is drawn, so 11 photos have the counter alone.
    return photoCount() >= 2 && photoCount() <= kMaxDots ? photoCount() : 0;
}

bool PostImageCarousel::hasPreviousArrow() const
{
    return photoCount() > 1 && currentIndex() > 0;
}

bool PostImageCarousel::hasNextArrow() const
{
    return photoCount() > 1 && currentIndex() < photoCount() - 1;
}

ZoomableImageView *PostImageCarousel::zoomView(int index) const
{
    // Gives null for an index not yet loaded, and also for a view that has been deleted, since the
    // hash holds guarded pointers.
    return m_views.value(index);
}

bool PostImageCarousel::failed(int index) const
{
    QWidget *photo = m_pager ? m_pager->page(index) : (index == 0 ? m_single : nullptr);
    // CarouselPhoto has no Q_OBJECT macro, so qobject_cast can't be used; a null photo passes
    // through the cast as null and counts as not failed.
    auto *carouselPhoto = dynamic_cast<CarouselPhoto *>(photo);
    return carouselPhoto && carouselPhoto->failed();
}

void PostImageCarousel::refresh()
{
    if (!m_pager)
        return;
    // The lock follows the current photo, so it has to be worked out again on a page change as
    // well as on a zoom change.
    m_pager->setLocked(isImageZoomed(currentIndex()));
    m_counter->setText(counterText());
    // The label is resized to its new text before layoutOverlays, which uses its width to align it
    // to the right; "10/10" is wider than "9/10".
    m_counter->adjustSize();
    m_previous->setVisible(hasPreviousArrow());
    m_next->setVisible(hasNextArrow());
    layoutOverlays();
    update();
}

void PostImageCarousel::layoutOverlays()
{
    if (m_single)
        m_single->setGeometry(rect());
    if (!m_pager)
        return;
    m_pager->setGeometry(rect());
    // Right-aligned by its current width: in a carousel 400 wide, a counter 50 wide goes to x =
    // 338.
    m_counter->move(width() - kCarouselInset - m_counter->width(), kCarouselInset);
    const int middle = (height() - kArrowSize) / 2;
    m_previous->move(kCarouselInset, middle);
    m_next->move(width() - kCarouselInset - kArrowSize, middle);
    // The strip is as tall as the largest dot: at a height of 300 it starts at 280 and ends 12
    // above the bottom edge.
    m_dots->setGeometry(0, height() - kCarouselInset - kDotCurrent, width(), kDotCurrent);
    // The overlays are siblings of the pager, so they are raised to stay above it.
    m_dots->raise();
    m_dots->update();
    m_counter->raise();
    m_previous->raise();
    m_next->raise();
}

void PostImageCarousel::resizeEvent(QResizeEvent *)
{
    layoutOverlays();
}

void PostImageCarousel::paintEvent(QPaintEvent *)
{
}

// Watches presses and releases without consuming them, so the photo and the pager can still pan
// and swipe; only a double click stops here.
bool PostImageCarousel::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        // Qt sends press, release, double click, release. Clearing the flag keeps the last release
        // from counting as a tap, and stopping the timer cancels the tap that the first release
        // started.
        m_pressed = false;
        if (m_tapTimer)
            m_tapTimer->stop();
        handleDoubleTap();
        // Consuming the event keeps it from the view's own double-click handler, which would call
        // the owner a second time.
        return true;
    case QEvent::MouseButtonPress:
        m_pressed = static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
        // Global coordinates are used because the page slides under the pointer in a swipe, which
        // would distort a distance measured in local ones.
        m_pressAt = static_cast<QMouseEvent *>(event)->globalPosition();
        break;
    case QEvent::MouseButtonRelease: {
        // The distance is the sum of both axes: 3 across and 2 down is 5 and still a tap, 3 and 3
        // is 6 and not.
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A tap, not the end of a swipe or a pan.
        const bool tap = m_pressed && mouse->button() == Qt::LeftButton &&
                         (mouse->globalPosition() - m_pressAt).manhattanLength() < 6;
        m_pressed = false;
        // A tap waits for the double-click interval: a second tap makes it a double tap instead.
        if (tap && m_onTap) {
            // The timer is created on the first tap that needs it and then reused, so the
            // connection is made once.
            if (!m_tapTimer) {
                m_tapTimer = Clock::current().createTimer();
                m_tapTimer->setSingleShot(true);
                // The handler is tested again on timeout because setOnTap may have cleared it
                // during the wait.
                connect(m_tapTimer.get(), &ClockTimer::timeout, this, [this] {
                    if (m_onTap)
                        m_onTap();
                });
            }
            m_tapTimer->start(std::chrono::milliseconds(QApplication::doubleClickInterval()));
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace nestova
