/*
 * Draws a header above the reply text and keeps the header in step with one moment request. The
 * first show starts load(), which puts its result in m_state and m_moment, and showState() derives
 * the header's text, icon, cursor and tooltip from those two. A left click reaches openMoment()
 * through the event filter, and a loaded moment is then pushed in the viewer. Both coroutines can
 * outlive the widget, so they work on copies and check a QPointer after waiting for a reply before
 * they touch members.
 */
#include "app/screens/moments/moment_reply_preview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QTextLayout>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/screens/chat/conversation_timeline.h"
#include "app/screens/moments/moments_viewer_screen.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/communication/social_api.h"
#include "app/utils/chat_markers.h"
#include "app/utils/url_path.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "app/widgets/page_text.h"

namespace nestova {

MomentReplyPreview::MomentReplyPreview(std::shared_ptr<SocialApi> api, QString body, bool mine, QWidget *parent)
    : QFrame(parent), m_api(std::move(api)), m_body(std::move(body)), m_mine(mine)
{
    setObjectName(QStringLiteral("momentReplyPreview"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kGap);
    m_header = new QFrame;
    m_header->setObjectName(QStringLiteral("momentReplyHeader"));
    m_header->setFixedHeight(kHeaderHeight);
    m_header->installEventFilter(this);
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(6);
    m_icon = new QLabel;
    m_icon->setFixedSize(16, 16);
    row->addWidget(m_icon);
    m_headerText = new QLabel;
    m_headerText->setObjectName(QStringLiteral("momentReplyHeaderText"));
    m_headerText->setTextFormat(Qt::PlainText);
    QFont headerFont = messageFont();
    headerFont.setPixelSize(13);
    headerFont.setWeight(QFont::DemiBold);
    m_headerText->setFont(headerFont);
    row->addWidget(m_headerText, 1);
    column->addWidget(m_header);
    m_reply = plainLabel(momentReplyText(m_body));
    m_reply->setObjectName(QStringLiteral("momentReplyText"));
    m_reply->setTextFormat(Qt::PlainText);
    m_reply->setWordWrap(true);
    m_reply->setFont(messageFont());
    m_reply->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    column->addWidget(m_reply, 1);
    const QString colour = m_mine ? QStringLiteral("#FFFFFF") : QStringLiteral("palette(window-text)");
    m_header->setStyleSheet(QStringLiteral("QFrame#momentReplyHeader { background: rgba(%1, 0.12); border-radius: 10px; }")
                                .arg(m_mine ? QStringLiteral("255,255,255") : QStringLiteral("127,127,127")));
    m_headerText->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour));
    m_reply->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour));
    showState();
}

QSize MomentReplyPreview::sizeFor(const QString &body, int maxWidth)
{
    // The outer max keeps the layout width at 1 or more when maxWidth is zero or negative. A
    // maxWidth of 400 gives 260, one of 200 gives 200.
    const int width = std::max(1, std::min(maxWidth, kWidth));
    QTextLayout layout(momentReplyText(body), messageFont());
    // The sum below mirrors the constructor's column: no margins, the fixed header, the gap, then
    // the text. A text 40 high gives 36 + 6 + 40 = 82, so a change to the column has to be made
    // here too.
    const int text = layOutMessageText(layout, width);
    return {width, kHeaderHeight + kGap + text};
}

QString MomentReplyPreview::headerText(State state, const QJsonObject &moment)
{
    switch (state) {
    case State::Loaded:
        return QStringLiteral("Replied to @") + moment.value(QStringLiteral("username")).toString() +
               QString::fromUtf8("\u2019s Moment");
    case State::Waiting:
        return kLoadingText;
    case State::Expired:
        return kExpiredText;
    case State::Unavailable:
        break;
    }
    return kUnavailableText;
}

QString MomentReplyPreview::headerText() const
{
    return m_headerText->text();
}

QString MomentReplyPreview::replyText() const
{
    return m_reply->text();
}

void MomentReplyPreview::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    showState();
    // Hiding and showing the preview again sends no second request, not even after a failed one.
    if (m_started)
        return;
    m_started = true;
    if (const std::optional<qint64> id = repliedMomentId(m_body))
        startDetached(load(*id));
    else {
        // A body that names no moment goes straight to Unavailable without a request, and
        // settled() is not emitted on this path.
        m_state = State::Unavailable;
        showState();
    }
}

void MomentReplyPreview::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // The labels' style sheets can follow the palette themselves, but the icon is a pixmap drawn
    // in one fixed colour and has to be made again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        showState();
}

QCoro::Task<> MomentReplyPreview::load(qint64 momentId)
{
    QPointer self(this);
    // The copy keeps the api alive for the running request even when the preview is deleted
    // meanwhile.
    auto api = m_api;
    State state = State::Unavailable;
    QJsonObject moment;
    try {
        const QJsonObject reply = co_await api->api().request(QStringLiteral("GET"), idPath(QStringLiteral("/social/moments"),
                                                                                                QString::number(momentId)));
        // A reply that arrives without an object under "moment" means Expired, while a request
        // that throws means Unavailable.
        const QJsonValue value = reply.value(QStringLiteral("moment"));
        if (value.isObject()) {
            state = State::Loaded;
            moment = value.toObject();
        } else {
            state = State::Expired;
        }
    } catch (...) {
        state = State::Unavailable;
    }
    // The request is not cancelled with the preview; its result is then dropped.
    if (!self)
        co_return;
    m_state = state;
    m_moment = moment;
    showState();
    Q_EMIT settled();
}

void MomentReplyPreview::showState()
{
    // The sparkle takes the text's colour of the theme the preview is shown in.
    m_headerText->ensurePolished();
    const QColor ink = m_mine ? QColor(Qt::white) : m_headerText->palette().color(m_headerText->foregroundRole());
    m_icon->setPixmap(AppFonts::icon(QStringLiteral("auto_awesome"), ink, 16).pixmap(16));
    m_headerText->setText(headerText(m_state, m_moment));
    m_header->setCursor(m_state == State::Loaded ? Qt::PointingHandCursor : Qt::ArrowCursor);
    m_header->setToolTip(m_state == State::Loaded ? m_headerText->text() : QString());
}

bool MomentReplyPreview::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_header && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        // The release is consumed in every state; openMoment() itself returns early unless the
        // moment is loaded.
        startDetached(openMoment());
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

QCoro::Task<> MomentReplyPreview::openMoment()
{
    if (m_state != State::Loaded)
        co_return;
    QPointer self(this);
    auto api = m_api;
    // Copied before the wait, so the record to open does not depend on the member afterwards.
    const QJsonObject moment = m_moment;
    QJsonObject user;
    try {
        user = co_await api->api().currentUser();
    } catch (...) {
        co_return; // nothing opens
    }
    // Asked again after the wait, as the preview may have been deleted or have left the screen
    // while the user was fetched.
    if (!self || !Navigator::isShown(this))
        co_return;
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    // The viewer gets a list of one, opened at index 0. The record is a fresh copy, so changes
    // made to it there do not reach m_moment.
    auto *viewer = new MomentsViewerScreen(user, QList<MomentRef>{std::make_shared<QJsonObject>(moment)}, 0);
    co_await navigator->push(viewer, QStringLiteral("MomentsViewerScreen"));
}

} // namespace nestova
