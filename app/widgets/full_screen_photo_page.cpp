/*
 * Shows photos in a pager, where each slot goes from a skeleton to either a zoomable photo or a
 * broken-picture mark. Setting the loader or turning the page calls ensureLoaded, which starts
 * load for the current slot and its neighbours. A load waits for its answer and, if that still
 * counts, ends in showPhoto or showBroken; both reveal their widget through showContentOf. A
 * slot's stack holds the mark from the start and gains a zoom view when a photo arrives, and the
 * zoom pointer tells the two outcomes apart.
 */
#include "app/widgets/full_screen_photo_page.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/config/campus_palette.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/photo_pager.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/zoomable_image_view.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "app/utils/failure_details.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

constexpr int kGlyphSize = 48;
constexpr int kTileSize = 80;
constexpr int kTileRadius = 12;
constexpr int kTextGap = 12;
constexpr int kTextPixels = 14;

// The broken-picture mark: the broken-image glyph on its tile, the sentence (if any) on one line
// under it, centred at their own size and shrunk as a whole when the room is smaller than that.
class BrokenPhotoMark : public QWidget {
public:
    BrokenPhotoMark(const QString &text, const CampusPalette &palette) : m_text(text)
    {
        setObjectName(QStringLiteral("photoBroken"));
        m_tileColour = QColor::fromRgba(palette.brokenImageTile());
        m_glyphColour = QColor::fromRgba(palette.brokenImageIcon());
        m_textColour = QColor::fromRgba(palette.onMedia());
        m_textColour.setAlphaF(0.7);
        m_icon = new QLabel(this);
        m_icon->setObjectName(QStringLiteral("photoBrokenIcon"));
        m_icon->setAlignment(Qt::AlignCenter);
        if (!m_text.isEmpty()) {
            m_label = new QLabel(m_text, this);
            m_label->setObjectName(QStringLiteral("photoBrokenText"));
            m_label->setAlignment(Qt::AlignCenter);
            m_label->setWordWrap(false);
        }
        setMinimumSize(0, 0);
        arrange();
    }

    double scale() const { return m_scale; }

protected:
    void resizeEvent(QResizeEvent *) override { arrange(); }

    // The tile is painted here, behind the icon label that carries the glyph, and takes its place
    // and size from that label.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_tileColour);
        const double radius = kTileRadius * m_scale;
        painter.drawRoundedRect(QRectF(m_icon->geometry()), radius, radius);
    }

private:
    // Measures the mark at full size, finds the one factor that fits both width and height, and
    // applies it to tile, glyph, gap and text. The factor never exceeds 1. With no text in a room
    // of 40 by 200 it is 0.5: the tile is 40, the glyph 24 and the top 80.
    void arrange()
    {
        QFont base = font();
        base.setPixelSize(kTextPixels);
        const QFontMetrics metrics(base);
        const bool hasText = m_label != nullptr;
        const int naturalWidth = std::max(kTileSize, hasText ? metrics.horizontalAdvance(m_text) + 2 : 0);
        const int naturalHeight = kTileSize + (hasText ? kTextGap + metrics.height() : 0);
        m_scale = std::max(0.0, std::min({1.0, double(width()) / naturalWidth, double(height()) / naturalHeight}));
        // At least one pixel even in an empty room, as a pixmap of size zero would be null.
        const int tile = std::max(1, int(kTileSize * m_scale));
        const int glyph = std::max(1, int(kGlyphSize * m_scale));
        m_icon->setPixmap(AppFonts::icon(QStringLiteral("broken_image"), m_glyphColour, glyph).pixmap(glyph, glyph));
        int textHeight = 0;
        int gap = 0;
        int textWidth = 0;
        if (hasText) {
            QFont shrunk = base;
            shrunk.setPixelSize(std::max(1, int(kTextPixels * m_scale)));
            // In the label's own sheet, so that the app's sheet does not put the size back.
            m_label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;")
                                       .arg(ThemeStyle::css(m_textColour.rgba()))
                                       .arg(shrunk.pixelSize()));
            const QFontMetrics shrunkMetrics(shrunk);
            gap = int(kTextGap * m_scale);
            // Font metrics do not shrink exactly in step with the factor, so the text box is also
            // held within the widget.
            textWidth = std::min(width(), shrunkMetrics.horizontalAdvance(m_text) + 2);
            textHeight = std::min(height(), shrunkMetrics.height());
        }
        const int top = std::max(0, (height() - (tile + gap + textHeight)) / 2);
        m_icon->setGeometry((width() - tile) / 2, top, tile, tile);
        if (m_label)
            m_label->setGeometry((width() - textWidth) / 2, top + tile + gap, textWidth, textHeight);
        update();
    }

    QString m_text;
    QColor m_tileColour;
    QColor m_glyphColour;
    QColor m_textColour;
    QLabel *m_icon;
    QLabel *m_label = nullptr;
    double m_scale = 1.0;
};

} // namespace

FullScreenPhotoPage::FullScreenPhotoPage(int count, int initialIndex, Options options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    // The photo pages keep their navy and their light marks whatever the theme.
    const CampusPalette palette = CampusPalette::of(this);
    m_bar = new AppBar(m_options.title);
    m_bar->setAutomaticallyImplyLeading(false);
    m_close = new QToolButton;
    m_close->setObjectName(QStringLiteral("photoClose"));
    m_close->setIcon(AppFonts::icon(QStringLiteral("close"), QColor::fromRgba(palette.onMedia()), 24));
    m_close->setToolTip(m_options.closeText);
    m_close->setAccessibleName(m_options.closeText);
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->popRoute(this);
    });
    m_bar->setLeading(m_close);
    m_bar->setStyleSheet(QStringLiteral("QWidget[role=\"appBar\"] { background: %1; } QLabel { color: %2; }")
                             .arg(ThemeStyle::css(palette.photoBackdrop()), ThemeStyle::css(palette.onMedia())));

    m_pager = new PhotoPager;
    for (int i = 0; i < std::max(0, count); ++i) {
        Slot slot;
        slot.base = new ScreenBase;
        slot.base->setSkeleton(SkeletonLayout::media, 2, true);
        auto *content = new QStackedWidget;
        slot.mark = new BrokenPhotoMark(m_options.brokenText, palette);
        content->addWidget(slot.mark);
        slot.content = content;
        m_pager->addPage(slot.base);
        m_slots.append(slot);
    }
    // std::clamp needs a low bound no higher than the high one, so a page without slots skips
    // this. The index is set before the signal is connected, so it neither emits currentChanged
    // here nor asks for a load; setLoader starts the first ones.
    if (!m_slots.isEmpty())
        m_pager->setCurrentIndex(std::clamp(initialIndex, 0, int(m_slots.size()) - 1));
    connect(m_pager, &PhotoPager::currentChanged, this, [this](int index) {
        ensureLoaded(index);
        Q_EMIT currentChanged(index);
    });

    m_scaffold = new AppScaffold(m_pager, this);
    m_scaffold->setAppBar(m_bar);
    m_scaffold->setBackgroundColor(palette.photoBackdrop());
    layout->addWidget(m_scaffold);
}

int FullScreenPhotoPage::currentIndex() const
{
    return m_pager->currentIndex();
}

void FullScreenPhotoPage::setTitle(const QString &title)
{
    m_options.title = title;
    m_bar->setTitle(title);
}

// Starts loading around the page on show. Slots already started are passed over, so a later loader
// serves only the rest.
void FullScreenPhotoPage::setLoader(Loader loader)
{
    m_loader = std::move(loader);
    if (!m_slots.isEmpty())
        ensureLoaded(currentIndex());
}

// Any base state other than content, and an index out of range, reads as loading. Once content is
// up, a zoom view means a photo and its absence the broken mark.
FullScreenPhotoPage::PhotoState FullScreenPhotoPage::photoState(int index) const
{
    if (index < 0 || index >= m_slots.size())
        return PhotoState::loading;
    const Slot &slot = m_slots.at(index);
    if (slot.base->state() != ScreenBase::State::content)
        return PhotoState::loading;
    return slot.zoom ? PhotoState::photo : PhotoState::broken;
}

ZoomableImageView *FullScreenPhotoPage::zoomView(int index) const
{
    return (index >= 0 && index < m_slots.size()) ? m_slots.at(index).zoom : nullptr;
}

QWidget *FullScreenPhotoPage::brokenMark(int index) const
{
    return (index >= 0 && index < m_slots.size()) ? m_slots.at(index).mark : nullptr;
}

double FullScreenPhotoPage::brokenMarkScale(int index) const
{
    // The cast holds because the constructor gives each slot a BrokenPhotoMark.
    auto *mark = static_cast<const BrokenPhotoMark *>(brokenMark(index));
    return mark ? mark->scale() : 1.0;
}

// The widget must already be in the slot's stack, which cannot switch to one it does not hold. The
// switch comes first, so the base reveals the right widget.
void FullScreenPhotoPage::showContentOf(Slot &slot, QWidget *shown)
{
    auto *stack = static_cast<QStackedWidget *>(slot.content);
    stack->setCurrentWidget(shown);
    slot.base->showContent(stack); // the same content each time: the base keeps it
}

void FullScreenPhotoPage::showPhoto(int index, const QImage &image)
{
    if (index < 0 || index >= m_slots.size())
        return;
    if (image.isNull()) {
        showBroken(index);
        return;
    }
    Slot &slot = m_slots[index];
    // Copies of one QImage share a cache key until one is changed, so showing the same picture
    // again keeps the current view instead of building a new one.
    if (slot.zoom && slot.zoom->image().cacheKey() == image.cacheKey()) {
        showContentOf(slot, slot.zoom);
        return;
    }
    // Deleting the old view also takes it out of the stack; a null pointer is left alone.
    delete slot.zoom;
    slot.zoom = new ZoomableImageView(image, m_options.minZoom, m_options.maxZoom);
    slot.zoom->setObjectName(QStringLiteral("photoZoom"));
    static_cast<QStackedWidget *>(slot.content)->addWidget(slot.zoom);
    showContentOf(slot, slot.zoom);
}

void FullScreenPhotoPage::showBroken(int index)
{
    if (index < 0 || index >= m_slots.size())
        return;
    Slot &slot = m_slots[index];
    delete slot.zoom;
    // Must be null from here on, since photoState and zoomView read it.
    slot.zoom = nullptr;
    showContentOf(slot, slot.mark);
}

void FullScreenPhotoPage::ensureLoaded(int index)
{
    // Without a loader no slot is marked as started, so setLoader can still begin the loads.
    if (!m_loader)
        return;
    // On page 0 of 5 this starts 0 and 1; turning to page 1 then adds only 2.
    for (int i = index - 1; i <= index + 1; ++i) {
        if (i < 0 || i >= m_slots.size() || m_slots.at(i).started)
            continue;
        // Marked before the load starts, so that a call made meanwhile cannot start it twice.
        m_slots[i].started = true;
        startDetached(load(i));
    }
}

QCoro::Task<> FullScreenPhotoPage::load(int index)
{
    // The page may be destroyed while the load waits, and the coroutine outlives it, so no member
    // is touched after the wait until this pointer is checked.
    QPointer self(this);
    ScreenBase *base = m_slots.at(index).base;
    auto pending = base->guard(m_loader(index));
    const LoadAnswer<QImage> answer = co_await std::move(pending);
    if (!self || !answer.current)
        co_return;
    if (answer.failure)
        qCDebug(lcMedia).noquote() << "a full-screen photo was not loaded:" << chatFailureDetails(answer.failure);
    // A failure, a missing value and a null image all end in the broken mark.
    if (answer.failure || !answer.value || answer.value->isNull())
        showBroken(index);
    else
        showPhoto(index, *answer.value);
}

} // namespace nestova
