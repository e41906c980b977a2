/*
 * Makes the invitation picture for a channel or group and shows it in place of a pulsing block.
 * The constructor starts produce() detached; it awaits load() for the encoded picture, decodes the
 * bytes off the UI thread, then moves m_state from Loading to Shown or Failed. The state decides
 * what is painted, while m_ready keeps the ready callback to one scheduling, whichever path
 * reaches ready() first. The widget may be destroyed during a wait, so produce() and load() test a
 * QPointer before they touch members again.
 */
#include "app/widgets/moment_invite_cover.h"

#include <QPainter>
#include <QPointer>

#include "app/config/campus_palette.h"
#include "app/services/communication/social_api.h"
#include "app/utils/failure_details.h"
#include "app/utils/group_invite_post_image.h"
#include "app/utils/image_decoder.h"
#include "app/utils/url_path.h"
#include "app/widgets/skeleton_block.h"
#include "app/widgets/skeleton_pulse.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/async/wait_for.h"
#include "engine/frame_callbacks.h"
#include "engine/log_categories.h"

namespace nestova {

namespace {

// Width over height: a block 800 high is 450 wide.
constexpr double kCoverStoryAspect = 9.0 / 16.0;

// The name the server gives the channel or group, or none.
QCoro::Task<std::optional<QString>> lookUpInviteName(std::shared_ptr<SocialApi> api, QString path, QString key)
{
    std::optional<QJsonObject> reply;
    try {
        reply = co_await waitFor(api->api().request(QStringLiteral("GET"), path), MomentInviteCover::kLookupBound);
    } catch (const std::exception &e) {
        qCInfo(lcUi).noquote() << "an invite cover keeps its default title:" << chatFailureDetails(e);
        co_return std::nullopt;
    }
    if (!reply) {
        qCInfo(lcUi) << "an invite cover keeps its default title: the lookup took too long";
        co_return std::nullopt;
    }
    // A missing key or a value of another type becomes an empty object here, so the isString()
    // test also catches replies of the wrong shape. An empty string still counts as a name.
    const QJsonValue name = reply->value(key).toObject().value(QStringLiteral("name"));
    if (!name.isString())
        co_return std::nullopt;
    co_return name.toString();
}

} // namespace

MomentInviteCover::MomentInviteCover(std::shared_ptr<SocialApi> api, std::optional<QString> inviteToken,
                                     std::optional<QString> channelId, std::function<void()> onReady, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_token(std::move(inviteToken)), m_channelId(std::move(channelId)),
      m_onReady(std::move(onReady))
{
    // Taps reach the viewer's frame navigation under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_placeholder = new SkeletonPulse(new SkeletonBlock(std::nullopt, SkeletonBlock::kFillHeight), this);
    // QCoro tasks run from the call up to their first wait, so the members and the placeholder
    // that produce() deletes must be set before this.
    startDetached(produce());
}

MomentInviteCover::~MomentInviteCover() = default;

QString MomentInviteCover::failureIcon() const
{
    return isChannel() ? QStringLiteral("campaign") : QStringLiteral("groups");
}

QCoro::Task<QByteArray> MomentInviteCover::load()
{
    QPointer self(this);
    const bool channel = isChannel();
    QString title = channel ? kChannelTitle : kGroupTitle;
    // The token may be dereferenced because isChannel() is false only when there is one.
    const QString path = channel ? idPath(QStringLiteral("/social/channels"), m_channelId.value_or(QString()))
                                 : idPath(QStringLiteral("/social/groups/invites"), *m_token);
    const std::optional<QString> name =
        co_await lookUpInviteName(m_api, path, channel ? QStringLiteral("channel") : QStringLiteral("group"));
    if (name)
        title = *name;
    // Only this store needs the widget; the drawing below works on locals and goes on without it.
    if (self)
        self->m_title = title;
    co_return groupInvitePostImage(title, channel, true);
}

QCoro::Task<> MomentInviteCover::produce()
{
    QPointer self(this);
    QByteArray bytes;
    bool failed = false;
    try {
        bytes = co_await load();
    } catch (const std::exception &e) {
        qCWarning(lcUi).noquote() << "an invite cover could not be drawn:" << chatFailureDetails(e);
        failed = true;
    }
    if (!self)
        co_return;
    QImage picture;
    if (!failed) {
        // The cover is drawn by the app at story size; it is decoded as it is.
        auto decoding = ImageDecoder::decodeOffThread(bytes, QSize(), ImageFit::Contain);
        picture = co_await std::move(decoding);
        if (!self)
            co_return;
    }
    // Bytes that do not decode give a null image rather than an exception, so this joins them to
    // the failure path.
    if (!failed && picture.isNull()) {
        qCWarning(lcUi) << "an invite cover could not be decoded";
        failed = true;
    }
    delete m_placeholder;
    // resizeEvent() tests this pointer, so it must not outlive the block.
    m_placeholder = nullptr;
    if (failed) {
        m_state = State::Failed;
        update();
        // Called here because the Failed branch of paintEvent() does not call ready(); the Shown
        // branch does.
        ready();
        co_return;
    }
    m_cover = bytes;
    m_picture = std::move(picture);
    m_state = State::Shown;
    update();
    // Shown at once when the view is not on screen to paint it (the ready step waits a frame).
    if (!isVisible())
        ready();
}

void MomentInviteCover::ready()
{
    if (m_ready)
        return;
    // Set when the callback is scheduled, not when it runs, so repaints before the next frame
    // queue no second one.
    m_ready = true;
    afterNextFrame(this, [this] {
        if (m_onReady)
            m_onReady();
    });
}

// Fits the picture inside the widget and centres it. A 1080x1920 picture in a 400x600 widget
// becomes 337x600 at x = 31.
QRect MomentInviteCover::pictureRect(QSize picture) const
{
    const QSize fitted = picture.scaled(size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void MomentInviteCover::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_placeholder) {
        const int h = height();
        // The height leads and the width follows from the aspect, capped at the widget's width:
        // 600x800 gives a 450x800 block, centred at x = 75.
        const int w = std::min(width(), int(h * kCoverStoryAspect));
        m_placeholder->setGeometry(pictureRect(QSize(w, h)));
    }
}

void MomentInviteCover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // While loading, neither branch runs and the placeholder child is all that shows.
    if (m_state == State::Shown) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(pictureRect(m_picture.size()), m_picture);
        ready();
        return;
    }
    if (m_state == State::Failed) {
        painter.setFont(AppFonts::iconFont(kIconSize));
        painter.setPen(QColor::fromRgba(CampusPalette::of(this).brokenImageIcon()));
        painter.drawText(rect(), Qt::AlignCenter, AppFonts::iconGlyph(failureIcon()));
    }
}

} // namespace nestova
