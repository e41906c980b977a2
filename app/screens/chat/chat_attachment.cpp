/*
 * Shows one file attached to a chat message and loads, previews, opens and saves it.
 * ChatAttachmentState holds the message, the bytes and the preview; ChatAttachment is the widget
 * that builds or paints the look for the file's kind and passes clicks on to the state. Bytes come
 * from memory if kept, otherwise through the local cache, which is given a function that downloads
 * and decodes the file. Opening and downloading run through one shared BusyAction, and its
 * changes, like those of the preview, reach the widget as the changed signal. The state's
 * coroutines hold a shared pointer to it while they wait, so it must be owned by a
 * std::shared_ptr, and opening needs a view to have been set first.
 */
#include "app/screens/chat/chat_attachment.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/config/campus_palette.h"
#include "app/screens/chat/chat_video_screen.h"
#include "app/screens/chat/dm_audio_preview.h"
#include "app/screens/chat/dm_search_text.h"
#include "app/screens/shared/document_viewer_screen.h"
#include "app/services/communication/social_api.h"
#include "app/services/data/local_cache_service.h"
#include "app/services/media/document_save_service.h"
#include "app/utils/chat_file_kinds.h"
#include "app/utils/failure_details.h"
#include "app/utils/failures.h"
#include "app/utils/image_decoder.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/chat_video_preview.h"
#include "app/widgets/item_snack_bar.h"
#include "app/widgets/skeleton_block.h"
#include "app/widgets/zoomable_image_view.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"
#include "app/widgets/page_text.h"

namespace nestova {

class ChatAttachmentState;

namespace {

constexpr int kDocumentLineHeight = 20;

// The file route's answer: "data" holds the file in base64.
QCoro::Task<QByteArray> fetchAttachment(std::shared_ptr<SocialApi> source, QString scopeId, QString attachmentId)
{
    // The parameters are taken by value because the coroutine's frame has to own them across this
    // wait; references could point at captures of a lambda that is already gone.
    const QJsonObject reply = co_await source->downloadFile(scopeId, attachmentId);
    // The type is checked because toString() on a missing or non-string value gives an empty
    // string, which would pass on as an empty file instead of an error.
    const QJsonValue data = reply.value(QStringLiteral("data"));
    if (!data.isString())
        throw FormatException(QStringLiteral("The attachment reply holds no file data."));
    co_return QByteArray::fromBase64(data.toString().toLatin1());
}

// Callers hold a weak pointer and pass the result of lock(), so null is an expected input: it
// means the state has gone. The shared pointer taken here keeps the state alive until the load
// ends. Since this is a coroutine, the exception appears where the task is awaited, not at the
// call.
QCoro::Task<QByteArray> loadFrom(std::shared_ptr<ChatAttachmentState> state)
{
    if (!state)
        throw StateException(QStringLiteral("This attachment is no longer shown."));
    co_return co_await state->loadBytes();
}

// The full-screen photo page: zoomable from 1 to 5 times on the near-black backdrop.
QWidget *photoPage(const QImage &image)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget *body = nullptr;
    // A null image, as left by a failed decode, still opens the page, with a text in place of the
    // zoomable view.
    if (image.isNull()) {
        auto *text = new QLabel(QStringLiteral("This image could not be displayed."));
        text->setAlignment(Qt::AlignCenter);
        text->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeStyle::css(CampusPalette::of(page).onMedia())));
        body = text;
    } else {
        body = new ZoomableImageView(image, 1.0, 5.0);
    }
    body->setObjectName(QStringLiteral("chatPhotoBody"));
    auto *scaffold = new AppScaffold(body, page);
    scaffold->setAppBar(new AppBar(QStringLiteral("Photo")));
    scaffold->setBackgroundColor(CampusPalette::of(page).photoBackdrop());
    layout->addWidget(scaffold);
    return page;
}

} // namespace

// ---- ChatAttachmentState ----

ChatAttachmentState::ChatAttachmentState(std::shared_ptr<SocialApi> source, QString conversationId, QJsonObject message,
                                         std::optional<QByteArray> localBytes, QString userId,
                                         std::shared_ptr<LocalCacheService> cache)
    : m_source(std::move(source)), m_conversationId(std::move(conversationId)), m_message(std::move(message)),
      m_userId(std::move(userId)), m_cache(std::move(cache)), m_bytes(std::move(localBytes)),
      m_action(new BusyAction(this))
{
    // Start and end of the action are passed on as changed, which is how the view learns to swap
    // its download button for the busy mark.
    connect(m_action, &BusyAction::runningChanged, this, &ChatAttachmentState::changed);
}

// The fallback covers a missing, non-string or empty fileName. The same text serves as title, as
// name for saving and as input for the kind checks, so changing it can change how an unnamed file
// is treated.
QString ChatAttachmentState::name() const
{
    const QString name = m_message.value(QStringLiteral("fileName")).toString();
    return name.isEmpty() ? QStringLiteral("Attachment") : name;
}

bool ChatAttachmentState::image() const
{
    return isChatPhoto(name());
}

// Bytes given to the constructor or kept from an earlier load are returned at once, without the
// need for an attachment id or a cache. Otherwise a missing cache is an error, even though
// m_source could fetch the file.
QCoro::Task<QByteArray> ChatAttachmentState::loadBytes()
{
    auto self = shared_from_this();
    if (m_bytes) {
        // A copy: co_return of an lvalue moves from it, which would empty the kept bytes.
        QByteArray kept = *m_bytes;
        co_return kept;
    }
    const QString attachmentId = m_message.value(QStringLiteral("attachmentId")).toString();
    if (!m_cache)
        throw StateException(QStringLiteral("The attachment cache is not available."));
    // The fetch function captures copies and not this, so it does not depend on the state's
    // lifetime if the cache calls it later.
    auto loading = m_cache->attachment(m_userId, m_conversationId, attachmentId,
                                       [source = m_source, scope = m_conversationId, attachmentId] {
                                           return fetchAttachment(source, scope, attachmentId);
                                       });
    // A preview and a download can both be waiting here at the same time. That is why m_bytes is
    // tested again afterwards: the first result to arrive is kept, and the later caller still gets
    // its own copy.
    QByteArray bytes = co_await std::move(loading);
    // Videos are loaded again from the device cache each time: never held here.
    if (!isChatVideo(name()) && !m_bytes)
        m_bytes = bytes;
    co_return bytes;
}

bool ChatAttachmentState::busy() const
{
    return m_action->isRunning();
}

// The text is dropped when the view is gone or not shown, so a late result does not put a message
// on a page the user has left.
void ChatAttachmentState::report(const QString &text)
{
    if (m_view && Navigator::isShown(m_view))
        showSnackBar(m_view, itemSnackBar(text));
}

QCoro::Task<> ChatAttachmentState::open()
{
    auto self = shared_from_this();
    if (!m_view)
        co_return;
    // The lambda holds a plain this; the self pointer in this frame is what keeps the object alive
    // until the action has ended.
    auto running = m_action->run([this] { return openNow(); });
    co_await std::move(running);
}

QCoro::Task<> ChatAttachmentState::openNow()
{
    auto self = shared_from_this();
    // A QPointer turns null if the widget is deleted during a wait, so it is tested again after
    // each load or decode. The local copy also makes the whole open use the view it began with,
    // even if m_view is changed meanwhile.
    QPointer<QWidget> view = m_view;
    try {
        const QString fileName = name();
        // The pushed screen gets a loader with a weak pointer, so it does not keep the state alive
        // by itself. If the state has gone when the screen asks for the bytes, loadFrom throws and
        // the screen's load fails.
        auto loader = [weak = weak_from_this()]() -> QCoro::Task<QByteArray> {
            return loadFrom(weak.lock());
        };
        if (isChatVideo(fileName)) {
            if (Navigator *navigator = Navigator::of(view))
                co_await navigator->push(new ChatVideoScreen(fileName, loader), QStringLiteral("ChatVideoScreen"));
        } else if (!isChatPhoto(fileName)) {
            if (Navigator *navigator = Navigator::of(view))
                co_await navigator->push(new DocumentViewerScreen(loader, fileName), QStringLiteral("DocumentViewerScreen"));
        } else {
            // This is also the retry after a failed preview: no bytes were kept then, so they are
            // loaded again and the bubble's preview is decoded before the page opens. If bytes are
            // present, both steps are skipped.
            if (!m_bytes) {
                co_await loadBytes();
                co_await decodePreview();
            }
            if (view && m_bytes) {
                // The page needs a decode of its own: the preview image is small and made to cover
                // its box, while this one is sized for the screen and contained whole.
                auto decoding = ImageDecoder::decodeOffThread(*m_bytes, ImageDecoder::screenTarget(), ImageFit::Contain);
                const QImage image = co_await std::move(decoding);
                if (view)
                    if (Navigator *navigator = Navigator::of(view))
                        co_await navigator->push(photoPage(image), QStringLiteral("ChatPhoto"));
            }
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // A cancelled task is not a failure to show to the user, so it goes on to the caller
        // without a log line or message.
        if (isCancelled(failure))
            throw;
        qCInfo(lcMedia, "An attachment did not open");
        report(chatFailureDetails(failure));
    }
}

// Unlike open(), this needs no view: the file can be saved without one, and only the message at
// the end is lost.
QCoro::Task<> ChatAttachmentState::download()
{
    auto self = shared_from_this();
    auto running = m_action->run([this] { return downloadNow(); });
    co_await std::move(running);
}

QCoro::Task<> ChatAttachmentState::downloadNow()
{
    auto self = shared_from_this();
    try {
        const QByteArray bytes = co_await loadBytes();
        DocumentSaveService saver;
        // An empty result means that nothing was saved but nothing threw either; the user then
        // gets no message.
        const std::optional<QUrl> saved = co_await saver.save(bytes, name());
        if (saved)
            report(kFileSaved);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (isCancelled(failure))
            throw;
        qCInfo(lcMedia, "An attachment was not saved");
        report(chatFailureDetails(failure));
    }
}

// Runs once per state: a second widget on the same state finds a value other than none and uses
// the preview already there. A failed preview is not restarted here but by a tap, through
// openNow().
void ChatAttachmentState::startImagePreview()
{
    if (m_preview != Preview::none)
        return;
    // Set before the task is created, because a QCoro task runs at once up to its first real wait.
    // A load that fails straight away would otherwise have its failed state overwritten with
    // loading.
    m_preview = Preview::loading;
    startDetached(runImagePreview());
}

QCoro::Task<> ChatAttachmentState::runImagePreview()
{
    auto self = shared_from_this();
    try {
        co_await loadBytes();
        co_await decodePreview();
    } catch (const std::exception &e) {
        qCInfo(lcMedia, "A photo preview did not load: %s", e.what());
    }
    // True also when openNow() has begun the decode meanwhile; returning leaves the state to that
    // decode.
    if (m_previewDecoded)
        co_return; // the decode tells its own end
    // Reached only when no decode has begun. After a failed load m_bytes is still empty, which
    // gives failed, the state whose painting asks the user to tap again.
    m_preview = m_bytes ? Preview::ready : Preview::failed;
    Q_EMIT changed();
}

QCoro::Task<> ChatAttachmentState::decodePreview()
{
    auto self = shared_from_this();
    // At most one preview decode is begun per state. A second caller returns immediately, possibly
    // before the first one has its image.
    if (!m_bytes || m_previewDecoded)
        co_return;
    // Set before the wait and not after it: the preview task and a tap can both arrive here, and
    // the second has to find the flag already set.
    m_previewDecoded = true;
    // Decoded off the UI thread at the preview's own size (twice over for sharp high-density
    // screens), not the photo's: a camera photo would otherwise cost tens of megabytes per row.
    auto decoding = ImageDecoder::decodeOffThread(*m_bytes, QSize(kPreviewWidth * 2, kPreviewHeight * 2), ImageFit::Cover);
    m_previewImage = co_await std::move(decoding);
    // Ready means that the decode has ended, not that there is a picture: paintEvent tests the
    // image for null and writes a text in that case.
    m_preview = Preview::ready;
    Q_EMIT changed();
}

// ---- ChatAttachment ----

ChatAttachment::Kind ChatAttachment::kindOf(const QString &name)
{
    // The first match wins, so the order decides for a name that passes more than one test.
    // Whatever passes none, including a name without a known ending, becomes a document.
    if (isChatAudio(name))
        return Kind::audio;
    if (isChatVideo(name))
        return Kind::video;
    if (isChatPhoto(name))
        return Kind::photo;
    return Kind::document;
}

QString ChatAttachment::documentDetails(const QString &name, double fileSize)
{
    const qint64 kb = qint64(std::floor(std::max(0.0, fileSize) / 1024.0 + 0.5));
    return chatDocumentType(name) + QStringLiteral(" · ") + QString::number(kb) + QStringLiteral(" KB · Tap to view");
}

// One decimal is kept: 1572864 bytes give "1.5 MB", and a clip of 30000 bytes shows as "0.0 MB".
// Negative sizes count as 0.
QString ChatAttachment::videoSizeLabel(double fileSize)
{
    return QString::number(std::max(0.0, fileSize) / 1024.0 / 1024.0, 'f', 1) + QStringLiteral(" MB");
}

int ChatAttachment::heightOf(Kind kind, int labelLines)
{
    switch (kind) {
    case Kind::audio:
        return DmAudioPreview::kHeight;
    case Kind::video:
        return 190;
    case Kind::photo:
        return ChatAttachmentState::kPreviewHeight;
    case Kind::document:
        // Room for a label of two lines whatever it needs: the label's width depends on the
        // bubble and the buttons, and a clipped line reads worse than a little space.
        Q_UNUSED(labelLines);
        // Comes to 74: the row's margins of 8 above and below, two label lines of 20, and 18 for
        // the gap and the details line. It has to follow the constructor's margins and the label's
        // maximum height if those change.
        return 8 + 2 * kDocumentLineHeight + 18 + 8;
    }
    // Each Kind returns inside the switch, so this serves only a value outside the enum. Leaving
    // out a default case lets compilers warn when a new Kind is not handled.
    return 0;
}

int ChatAttachment::widthOf(Kind kind)
{
    switch (kind) {
    case Kind::audio:
        return 240;
    case Kind::video:
        return 250;
    case Kind::photo:
        return ChatAttachmentState::kPreviewWidth;
    case Kind::document:
        return 240;
    }
    return 0;
}

// The kind is read from m_state because the state parameter has already been moved from; this
// relies on m_state being declared before m_kind. The state must not be null. The kind is fixed
// from here on, and only a photo gets no child widgets, as paintEvent draws it.
ChatAttachment::ChatAttachment(std::shared_ptr<ChatAttachmentState> state, bool own, QString searchQuery,
                               QWidget *parent)
    : QWidget(parent), m_state(std::move(state)), m_own(own), m_searchQuery(std::move(searchQuery)),
      m_kind(kindOf(m_state->name()))
{
    m_state->setView(this);
    const QString name = m_state->name();
    const CampusPalette palette = CampusPalette::of(this);
    switch (m_kind) {
    case Kind::audio: {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        std::weak_ptr<ChatAttachmentState> weak = m_state;
        layout->addWidget(new DmAudioPreview([weak] { return loadFrom(weak.lock()); }, name, own));
        break;
    }
    case Kind::video: {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        std::weak_ptr<ChatAttachmentState> weak = m_state;
        auto *preview = new ChatVideoPreview(
            [weak] { return loadFrom(weak.lock()); },
            [weak] {
                // The play callback runs from a child widget, outside mouseReleaseEvent, so it
                // needs its own busy test to ignore a click while an open or download is running.
                if (auto state = weak.lock(); state && !state->busy())
                    startDetached(state->open());
            },
            videoSizeLabel(m_state->message().value(QStringLiteral("fileSize")).toDouble()));
        layout->addWidget(preview);
        break;
    }
    case Kind::photo:
        setFixedSize(ChatAttachmentState::kPreviewWidth, ChatAttachmentState::kPreviewHeight);
        setCursor(Qt::PointingHandCursor);
        m_state->startImagePreview();
        break;
    case Kind::document: {
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 8, 0, 8);
        row->setSpacing(10);
        // Others' bubbles take the theme's surface: in dark themes the dark navy and violet of the
        // light bubbles would not read there, so the texts follow the theme's text colour.
        const ColorScheme scheme = ThemeScope::of(this).scheme;
        const bool dark = ThemeScope::of(this).isDark();
        // Three cases: on the user's own bubble the accent's contrast colour, on others' bubbles
        // the theme's primary colour in dark themes and the own-bubble colour in light ones. The
        // label below is chosen in the same way.
        const QColor iconColour =
            QColor::fromRgba(own ? palette.onAccent() : dark ? scheme.primary : palette.ownBubble());
        auto *icon = new QLabel;
        icon->setPixmap(AppFonts::icon(QStringLiteral("description"), iconColour, 28).pixmap(28, 28));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *label = new DmSearchText(chatAttachmentLabel(name), m_searchQuery);
        label->setObjectName(QStringLiteral("attachmentLabel"));
        label->setWordWrap(true);
        // Two lines at most, matching the room that heightOf() reserves; a longer name is cut off
        // there.
        label->setMaximumHeight(2 * kDocumentLineHeight);
        QFont semi = label->font();
        semi.setPixelSize(14);
        semi.setWeight(QFont::DemiBold);
        label->setFont(semi);
        label->setStyleSheet(QStringLiteral("color: %1;")
                                 .arg(QColor::fromRgba(own    ? palette.onAccent()
                                                       : dark ? scheme.onSurface
                                                              : palette.othersBubbleText())
                                          .name()));
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        texts->addWidget(label);
        m_details = plainLabel(documentDetails(name, m_state->message().value(QStringLiteral("fileSize")).toDouble()));
        m_details->setObjectName(QStringLiteral("attachmentDetails"));
        QFont small = m_details->font();
        small.setPixelSize(11);
        m_details->setFont(small);
        // The details are toned down through alpha: 179 of 255 is about 70 percent, 138 about 54
        // and 153 exactly 60. The download icon uses the same values.
        QColor detailColour = own ? QColor(255, 255, 255, 179) : QColor(0, 0, 0, 138);
        if (!own && dark) {
            detailColour = QColor::fromRgba(scheme.onSurface);
            detailColour.setAlpha(153);
        }
        // HexArgb keeps the alpha in the text, so white at 179 becomes "#b3ffffff"; the plain
        // name() would drop it and give solid white.
        m_details->setStyleSheet(QStringLiteral("color: %1;").arg(detailColour.name(QColor::HexArgb)));
        texts->addWidget(m_details);
        row->addLayout(texts, 1);
        m_busyMark = new SkeletonBlock(18, 18);
        m_busyMark->setFixedSize(18, 18);
        row->addWidget(m_busyMark, 0, Qt::AlignVCenter);
        m_download = new QToolButton;
        m_download->setObjectName(QStringLiteral("downloadFile"));
        m_download->setToolTip(QStringLiteral("Download file"));
        m_download->setAccessibleName(QStringLiteral("Download file"));
        m_download->setAutoRaise(true);
        QColor downloadColour = own ? QColor(255, 255, 255, 179) : QColor(0, 0, 0, 138);
        if (!own && dark) {
            downloadColour = QColor::fromRgba(scheme.onSurface);
            downloadColour.setAlpha(153);
        }
        m_download->setIcon(AppFonts::icon(QStringLiteral("download"), downloadColour, 20));
        m_download->setIconSize(QSize(20, 20));
        // No busy test is needed here, since refresh() hides the button while an action runs. The
        // captured shared pointer is released with the connection when the button is destroyed.
        connect(m_download, &QToolButton::clicked, this, [state = m_state] { startDetached(state->download()); });
        row->addWidget(m_download, 0, Qt::AlignVCenter);
        break;
    }
    }
    connect(m_state.get(), &ChatAttachmentState::changed, this, &ChatAttachment::refresh);
    // Brings the widget up to date by hand, because startImagePreview() may already have emitted
    // changed before the connection above existed.
    refresh();
}

// Taking the view again on each change means that, of several widgets sharing one state, the last
// to refresh is the one used for messages and navigation. Only documents create the busy mark and
// the download button, hence the null tests.
void ChatAttachment::refresh()
{
    m_state->setView(this);
    if (m_busyMark)
        m_busyMark->setVisible(m_state->busy());
    if (m_download)
        m_download->setVisible(!m_state->busy());
    update();
}

void ChatAttachment::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    // A release outside the widget counts as a change of mind and opens nothing.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    // Audio and video are left out because their child widgets handle their own controls. While an
    // action runs, the click is ignored.
    if ((m_kind == Kind::photo || m_kind == Kind::document) && !m_state->busy())
        startDetached(m_state->open());
}

void ChatAttachment::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (m_kind != Kind::photo)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 12, 12);
    // The clip is set before the switch so that the placeholder, the failure tile and the picture
    // all get the same rounded corners.
    painter.setClipPath(clip);
    const ColorScheme scheme = ThemeScope::of(this).scheme;
    const CampusPalette palette = CampusPalette::of(this);
    const QColor textColour = QColor::fromRgba(m_own ? palette.onAccent() : scheme.onSurface);
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
    switch (m_state->preview()) {
    case ChatAttachmentState::Preview::none:
    case ChatAttachmentState::Preview::loading:
        painter.fillRect(rect(), QColor::fromRgba(SkeletonBlock::fillColor(scheme, 0.6)));
        break;
    case ChatAttachmentState::Preview::failed:
        painter.fillRect(rect(), QColor::fromRgba(palette.brokenImageTile()));
        painter.setPen(textColour);
        painter.drawText(rect().adjusted(12, 0, -12, 0), Qt::AlignCenter | Qt::TextWordWrap,
                         QStringLiteral("Could not load photo. Tap to retry."));
        break;
    case ChatAttachmentState::Preview::ready: {
        const QImage &image = m_state->previewImage();
        if (image.isNull()) {
            const QRect box(0, (height() - 100) / 2, 180, 100);
            painter.fillRect(box, QColor::fromRgba(palette.brokenImageTile()));
            painter.setPen(textColour);
            painter.drawText(box, Qt::AlignCenter, QStringLiteral("Image unavailable"));
            break;
        }
        // Cover: fill the box, cut what overflows, centred.
        const QSize scaled = image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, image);
        break;
    }
    }
}

} // namespace nestova
