/*
 * Shows a list of photos one page at a time in a stacked layout, with a counter button over the
 * lower right corner. Dragging, arrow keys and sideways scrolling all change the page through one
 * clamped setter, which then updates the stack and the counter together. Clicking a photo, the
 * counter, or pressing Enter or Space passes a photo index to the caller's callback. The URL list,
 * the photo widgets and the stack share the same order, so one index serves all three.
 */
#include "app/widgets/store_photo_gallery.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedLayout>
#include <QWheelEvent>
#include <algorithm>

#include "app/widgets/market_photo.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"

namespace nestova {

namespace {

constexpr int kGalleryRadius = 18;
constexpr int kCounterInset = 12;
constexpr int kDragTurn = 40; // pixels of horizontal drag that turn a page

} // namespace

StorePhotoGallery::StorePhotoGallery(QStringList urls, std::function<void(int)> onOpen, QWidget *parent)
    : QWidget(parent), m_onOpen(std::move(onOpen)), m_pages(new QWidget(this)), m_stack(new QStackedLayout(m_pages)),
      m_counter(new QPushButton(this))
{
    setObjectName(QStringLiteral("storePhotoGallery"));
    setFocusPolicy(Qt::StrongFocus);
    m_counter->setObjectName(QStringLiteral("storeGalleryCounter"));
    m_counter->setProperty("variant", "tonal");
    m_counter->setCursor(Qt::PointingHandCursor);
    connect(m_counter, &QPushButton::clicked, this, &StorePhotoGallery::openCurrent);
    ThemeFollower::follow(m_counter, [this](const MaterialTheme &theme) {
        m_counter->setIcon(AppFonts::icon(QStringLiteral("photo_library"), QColor::fromRgba(theme.scheme.onSecondaryContainer), 18));
    });
    m_urls = std::move(urls);
    rebuild();
    fitHeight();
}

int StorePhotoGallery::heightFor(int windowWidth)
{
    // A 400 px window gives 240; 300 would give 180 and is raised to 190, and 500 would give 300
    // and is cut to 280.
    return std::clamp(int(windowWidth * 0.6), 190, 280);
}

void StorePhotoGallery::setUrls(const QStringList &urls)
{
    // An unchanged list returns early, which keeps the current page and the existing photo
    // widgets.
    if (urls.join(QLatin1Char(';')) == m_urls.join(QLatin1Char(';')))
        return;
    m_urls = urls;
    m_index = 0;
    rebuild();
}

void StorePhotoGallery::rebuild()
{
    for (MarketPhoto *photo : std::as_const(m_photos)) {
        // Old photos leave the stack at once, so its indexes match the new list, but are destroyed
        // only when control returns to the event loop. A photo whose event is still being handled
        // thus stays valid until then.
        m_stack->removeWidget(photo);
        photo->deleteLater();
    }
    m_photos.clear();
    for (const QString &url : std::as_const(m_urls)) {
        auto *photo = new MarketPhoto(url, m_pages);
        photo->setCornerRadius(kGalleryRadius);
        photo->setCursor(Qt::PointingHandCursor);
        // Mouse events on a photo go to the photo, not to the gallery, so the filter is what lets
        // the gallery see drags and clicks.
        photo->installEventFilter(this);
        m_stack->addWidget(photo);
        m_photos.append(photo);
    }
    // The inner max keeps the upper bound at 0 for an empty list; std::clamp needs its upper bound
    // to be no lower than its lower one.
    m_index = std::clamp(m_index, 0, std::max(0, int(m_urls.size()) - 1));
    sync();
}

void StorePhotoGallery::setCurrentIndex(int index)
{
    // Callers may pass an index one step out of range. With three photos, going on from index 2
    // asks for 3, gets 2 back and changes nothing, so paging stops at the ends without wrapping
    // round.
    const int clamped = std::clamp(index, 0, std::max(0, int(m_urls.size()) - 1));
    if (clamped == m_index)
        return;
    m_index = clamped;
    sync();
}

QString StorePhotoGallery::counterText() const
{
    return QString::number(m_index + 1) + QStringLiteral(" / ") + QString::number(m_urls.size());
}

MarketPhoto *StorePhotoGallery::photo(int index) const
{
    return m_photos.value(index);
}

void StorePhotoGallery::openCurrent()
{
    if (m_onOpen && !m_urls.isEmpty())
        m_onOpen(std::clamp(m_index, 0, int(m_urls.size()) - 1));
}

void StorePhotoGallery::sync()
{
    // With no photos the stack is empty and index 0 names no page, so the call is skipped.
    if (m_index < m_stack->count())
        m_stack->setCurrentIndex(m_index);
    m_counter->setText(counterText());
    m_counter->adjustSize();
    // The counter's width varies with its text, as from "9 / 12" to "10 / 12", so it has to be
    // placed again to keep its right margin. The null event marks a call that isn't a real resize
    // and skips the base handler.
    resizeEvent(nullptr);
}

void StorePhotoGallery::fitHeight()
{
    // The height follows the width of the enclosing window. While the gallery has no parent it is
    // its own window, and its own width is used instead.
    const QWidget *top = window();
    setFixedHeight(heightFor(top && top != this ? top->width() : width()));
}

void StorePhotoGallery::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The gallery may have been put into its window since construction, so the height is worked
    // out again on showing.
    fitHeight();
}

void StorePhotoGallery::resizeEvent(QResizeEvent *event)
{
    if (event)
        QWidget::resizeEvent(event);
    m_pages->setGeometry(rect());
    const QSize counter = m_counter->sizeHint();
    m_counter->setGeometry(width() - kCounterInset - counter.width(), height() - kCounterInset - counter.height(),
                           counter.width(), counter.height());
    m_counter->raise();
}

bool StorePhotoGallery::eventFilter(QObject *watched, QEvent *event)
{
    // Objects that aren't one of the current photos, including old ones awaiting deletion, give -1
    // and fall through to the base filter.
    const int index = m_photos.indexOf(static_cast<MarketPhoto *>(watched));
    if (index >= 0) {
        if (event->type() == QEvent::MouseButtonPress) {
            m_pressAt = static_cast<QMouseEvent *>(event)->position().toPoint();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            // Press at x = 200 and release at 150 gives -50, which turns to the next page; a shift
            // of less than 40 px either way counts as a click and opens the photo.
            const int dx = static_cast<QMouseEvent *>(event)->position().toPoint().x() - m_pressAt.x();
            if (dx <= -kDragTurn)
                setCurrentIndex(m_index + 1);
            else if (dx >= kDragTurn)
                setCurrentIndex(m_index - 1);
            else if (m_onOpen)
                m_onOpen(index);
            // The release stops here and never reaches the photo's own handler, whereas the press
            // is only noted and passes on.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void StorePhotoGallery::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Right)
        setCurrentIndex(m_index + 1);
    else if (event->key() == Qt::Key_Left)
        setCurrentIndex(m_index - 1);
    else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
        openCurrent();
    else
        QWidget::keyPressEvent(event);
}

void StorePhotoGallery::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    // Only a mainly sideways scroll turns a page, one page per event whatever its size.
    if (std::abs(delta.x()) > std::abs(delta.y()) && delta.x() != 0) {
        setCurrentIndex(m_index + (delta.x() < 0 ? 1 : -1));
        event->accept();
        return;
    }
    // Ignoring the event hands it to the parent, so a vertical scroll over the gallery can still
    // move the page around it.
    event->ignore();
}

} // namespace nestova
