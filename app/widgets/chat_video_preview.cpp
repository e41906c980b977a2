/*
 * Makes and paints the still picture of a video card. The constructor starts prepare(), a
 * coroutine that waits for its turn in the shared queue, loads the bytes, opens them in a player
 * of its own, waits for a frame and keeps a screenshot of it. Its steps leave their results in
 * m_renderer, m_thumbnailImage and m_loading, from which paintEvent() picks what to draw. The card
 * may be destroyed while the coroutine is suspended, so a guarded pointer is checked before
 * members are touched again. A failure is logged and leaves the card with an icon.
 */
#include "app/widgets/chat_video_preview.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <chrono>
#include <exception>

#include "engine/log_categories.h"
#include "app/config/campus_palette.h"
#include "app/services/media/mpv_player.h"
#include "app/services/media/mpv_software_renderer.h"
#include "app/services/media/video_preview_queue.h"
#include "app/utils/image_decoder.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/async/latch.h"
#include "engine/async/wait_for.h"
#include "engine/motion.h"

namespace nestova {

namespace {

using namespace std::chrono_literals;

constexpr QRgb kCardBackground = 0xFF20242C;
// Limits for four waits that prepare() makes one after another, 40 s in all. One that does not end
// in time skips the waits after it, so a player that stalls in one of them is given up.
constexpr auto kReadyBound = 10s;
constexpr auto kOpenBound = 15s;
constexpr auto kFrameBound = 10s;
constexpr auto kSnapshotBound = 5s;

// Completes the card's link of the queue on every path out of a preparation.
struct TurnRelease {
    std::shared_ptr<Latch> mine;
    ~TurnRelease() { mine->set(); }
};

// The pointer is guarded because the player may have gone with its card; that gives an empty
// result instead of a screenshot.
QCoro::Task<std::optional<QImage>> snapshotOf(QPointer<MpvPlayer> player)
{
    if (!player)
        co_return std::nullopt;
    co_return player->screenshot();
}

QCoro::Task<> outputReady(QPointer<MpvSoftwareRenderer> renderer)
{
    // The software output takes frames as soon as it exists.
    if (!renderer)
        throw std::runtime_error("the video output is gone");
    co_return;
}

void logSkipped(const char *what, std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        qCInfo(lcMedia) << what << e.what();
    } catch (...) {
        qCInfo(lcMedia) << what;
    }
}

void drawCover(QPainter &painter, const QRectF &target, const QImage &image)
{
    // Scales the image to cover the target and takes the middle part, in image pixels. For 1920 ×
    // 1080 on 250 × 190 the scaled width is about 338, so 44 is cut at each side: the source
    // starts near x = 249, is 1421 wide and keeps the full height of 1080.
    const QSizeF scaled = QSizeF(image.size()).scaled(target.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF source((scaled.width() - target.width()) / 2 * image.width() / scaled.width(),
                        (scaled.height() - target.height()) / 2 * image.height() / scaled.height(),
                        target.width() * image.width() / scaled.width(), target.height() * image.height() / scaled.height());
    painter.drawImage(target, image, source);
}

} // namespace

ChatVideoPreview::ChatVideoPreview(Loader loader, std::function<void()> onTap, QString caption, QWidget *parent)
    : QAbstractButton(parent), m_loader(std::move(loader)), m_caption(std::move(caption))
{
    setFixedSize(250, 190);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Play video, ") + m_caption);
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
    // A stand-in for the shared skeleton pulse while the picture is made.
    auto *pulse = new QVariantAnimation(this);
    // Start and end are equal so that the endless loop joins without a jump.
    pulse->setStartValue(0.6);
    pulse->setKeyValueAt(0.5, 1.0);
    pulse->setEndValue(0.6);
    pulse->setDuration(1200);
    pulse->setLoopCount(-1);
    connect(pulse, &QVariantAnimation::valueChanged, this, [this, pulse](const QVariant &value) {
        m_pulse = value.toDouble();
        // The first tick after loading ends stops the animation, so an idle card gets no more
        // repaints from it.
        if (!m_loading)
            pulse->stop();
        update();
    });
    // With reduced motion m_pulse stays at its initial 1.0 and the placeholder is steady.
    if (!Motion::reduced())
        pulse->start();
    startDetached(prepare());
}

ChatVideoPreview::~ChatVideoPreview()
{
    // The renderer was built on the player, so it goes first.
    delete m_renderer;
    if (m_player) {
        // Released once this card is gone: its preparation then finds the card gone.
        m_player->setParent(nullptr);
        m_player->deleteLater();
    }
}

QCoro::Task<> ChatVideoPreview::prepare()
{
    // The turn is taken before the first suspension, so cards are served in the order they were
    // built. Each waits for the latch of the one before and sets its own when it finishes.
    const VideoPreviewQueue::Turn turn = VideoPreviewQueue::shared().take();
    TurnRelease release{turn.mine};
    QPointer<ChatVideoPreview> self(this);
    co_await waitFor(*turn.previous);
    if (!self)
        co_return;

    QByteArray bytes;
    std::exception_ptr failure;
    try {
        // The copy lives in the coroutine frame: m_loader dies with the card, possibly while the
        // load is still suspended.
        const Loader loader = m_loader;
        auto loading = loader();
        bytes = co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    QPointer<MpvPlayer> player;
    if (!failure) {
        try {
            MpvPlayerOptions options;
            options.title = QStringLiteral("Video preview");
            options.videoOutput = true;
            options.muted = true;
            auto creating = MpvPlayer::create(options);
            std::unique_ptr<MpvPlayer> made = co_await std::move(creating);
            // A card that went meanwhile drops its late player; its engine ends off the UI thread.
            if (!self)
                co_return;
            player = made.release();
            player->setParent(this);
            m_player = player;
            co_await player->setVolume(0);
            if (self) {
                auto *renderer = new MpvSoftwareRenderer(player, this);
                // In device pixels: at a ratio of 2 the frame is 500 × 380, sharp on the 250 × 190
                // card.
                renderer->setSize(size() * devicePixelRatioF());
                connect(renderer, &MpvSoftwareRenderer::frameReady, this, qOverload<>(&QWidget::update));
                m_renderer = renderer;
                update();

                QCoro::Task<WaitResult> ready = waitFor(outputReady(m_renderer), kReadyBound);
                const bool isReady = co_await std::move(ready) == WaitResult::Done;
                if (self && isReady && player) {
                    const QString uri = player->addMemoryMedium(bytes, QStringLiteral(".mp4"));
                    QCoro::Task<WaitResult> opening = waitFor(player->open(uri, false), kOpenBound);
                    const bool opened = co_await std::move(opening) == WaitResult::Done;
                    if (opened && self && m_renderer) {
                        QPointer<MpvSoftwareRenderer> renderer = m_renderer;
                        QCoro::Task<WaitResult> frame = waitFor(renderer->waitForFrame(), kFrameBound);
                        const bool drawn = co_await std::move(frame) == WaitResult::Done;
                        if (drawn && self && renderer && renderer->hasFrame()) {
                            // The inner optional is empty when the player has gone, the outer one
                            // when the bounded wait gave no result, so both are checked.
                            QCoro::Task<std::optional<std::optional<QImage>>> shot = waitFor(snapshotOf(player), kSnapshotBound);
                            const auto snapshot = co_await std::move(shot);
                            if (snapshot && *snapshot && self) {
                                // The still is decoded again from the encoded bytes, off the UI
                                // thread, so thumbnail() and thumbnailImage() hold the same
                                // picture and are set together or not at all.
                                const QByteArray png = VideoPreviewQueue::encodeThumbnail(**snapshot);
                                QImage decoded;
                                if (!png.isEmpty()) {
                                    auto decoding = ImageDecoder::decodeOffThread(png, QSize(), ImageFit::Contain);
                                    decoded = co_await std::move(decoding);
                                }
                                if (!decoded.isNull() && self) {
                                    m_thumbnail = png;
                                    m_thumbnailImage = decoded;
                                }
                            }
                        }
                    }
                }
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure)
        logSkipped("a video preview was skipped:", failure);

    if (self) {
        m_loading = false;
        delete m_renderer;
        update();
        if (player && m_player == player) {
            // Cleared before the release suspends, so hasPlayer() is already false. If the card
            // goes meanwhile, the guarded pointer is null and the delete below does nothing.
            m_player = nullptr;
            try {
                co_await player->release();
            } catch (...) {
                logSkipped("a preview player could not be released:", std::current_exception());
            }
            delete player.data();
        }
        // Checked again because the release may have suspended. The signal tells that the attempt
        // is over, not that there is a picture.
        if (self)
            Q_EMIT prepared();
    }
}

void ChatVideoPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF card = rect();
    QPainterPath clip;
    clip.addRoundedRect(card, 14, 14);
    painter.setClipPath(clip);
    const QColor onMedia = QColor::fromRgba(CampusPalette::of(this).onMedia());
    painter.fillRect(card, QColor::fromRgba(kCardBackground));

    // Best picture first: the finished still, then a live frame from the renderer, then the pulse
    // while loading, and the icon when nothing could be made.
    if (!m_thumbnailImage.isNull()) {
        drawCover(painter, card, m_thumbnailImage);
    } else if (m_renderer && m_renderer->hasFrame()) {
        drawCover(painter, card, m_renderer->frame());
    } else if (m_loading) {
        painter.setOpacity(0.14 * m_pulse / 1.0);
        painter.setBrush(onMedia);
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(0, 0, card.width(), 190), 6, 6);
        painter.setOpacity(1.0);
    } else {
        QColor faint = onMedia;
        faint.setAlpha(70);
        painter.setPen(faint);
        painter.setFont(AppFonts::iconFont(56));
        painter.drawText(card, Qt::AlignCenter, AppFonts::iconGlyph(QStringLiteral("videocam")));
    }

    QLinearGradient shade(0, card.height() / 2, 0, card.height());
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor(0, 0, 0, 128));
    painter.fillRect(card, shade);

    const QRectF circle(card.center().x() - 27, card.center().y() - 27, 54, 54);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 128));
    painter.drawEllipse(circle);
    painter.setPen(onMedia);
    painter.setFont(AppFonts::iconFont(36));
    painter.drawText(circle, Qt::AlignCenter, AppFonts::iconGlyph(QStringLiteral("play_arrow")));

    painter.setFont(AppFonts::iconFont(16));
    const QRectF camera(10, card.height() - 26, 16, 16);
    painter.drawText(camera, Qt::AlignCenter, AppFonts::iconGlyph(QStringLiteral("videocam")));
    QFont text = font();
    text.setPixelSize(12);
    text.setWeight(QFont::Medium);
    painter.setFont(text);
    painter.drawText(QRectF(32, card.height() - 28, card.width() - 42, 20), Qt::AlignLeft | Qt::AlignVCenter, m_caption);

    if (hasFocus()) {
        painter.setClipping(false);
        QColor ring = onMedia;
        ring.setAlpha(200);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        // Inset by 1 because the 2 wide pen is centred on the path: its outer edge then meets the
        // card's edge.
        painter.drawRoundedRect(card.adjusted(1, 1, -1, -1), 14, 14);
    }
}

} // namespace nestova
