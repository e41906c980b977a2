/*
 * Shows a shared reel as a small card and opens it in the full-screen viewer when the card is
 * clicked. The post is read when the widget is first shown; read() stores the result in m_post and
 * m_state, and render() turns these two into what is visible. The load state, the "gone" message
 * and the card share one column, and m_state decides which of them appears. Reads run as
 * coroutines, so each takes a ticket from m_generation and an outdated answer is dropped. A click
 * fetches the feed and puts the shared reel in front of it.
 */
#include "app/screens/forum/shared_reel_preview.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/screens/forum/full_screen_reels_view.h"
#include "app/services/communication/social_api.h"
#include "app/utils/post_record.h"
#include "app/widgets/inline_load_state.h"
#include "app/widgets/network_image.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "app/widgets/page_text.h"

namespace nestova {

namespace {

Q_LOGGING_CATEGORY(lcSharedReel, "nestova.ui.sharedreel")

QString mapText(const std::optional<QJsonObject> &map, const QString &key)
{
    // An absent map, a missing key and a value that is not a string all give an empty string, so
    // callers need no checks of their own.
    if (!map)
        return {};
    const QJsonValue value = map->value(key);
    return value.isString() ? value.toString() : QString();
}

} // namespace

SharedReelPreview::SharedReelPreview(std::shared_ptr<SocialApi> api, QString postId, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_postId(std::move(postId))
{
    // Uses the member because the postId argument has already been moved from.
    setObjectName(QStringLiteral("sharedReel-") + m_postId);
    setFixedSize(kWidth, kHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_loadState = new InlineLoadState(SkeletonLayout::media, 2, this);
    m_loadState->setPlaceholderBox(QSize(180, 120));
    m_loadState->setRetryText(kRetryText);
    m_loadState->setRetryAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_loadState->retryButton()->setObjectName(QStringLiteral("sharedReelRetry"));
    m_loadState->retryButton()->setFlat(true);
    connect(m_loadState, &InlineLoadState::retryRequested, this, [this] { startDetached(read()); });
    column->addWidget(m_loadState, 0, Qt::AlignTop);

    m_message = new QLabel(kGoneText, this);
    m_message->setObjectName(QStringLiteral("sharedReelGone"));
    m_message->setWordWrap(true);
    column->addWidget(m_message, 0, Qt::AlignTop);

    m_loaded = new QWidget(this);
    m_loaded->setObjectName(QStringLiteral("sharedReelCard"));
    m_loaded->setCursor(Qt::PointingHandCursor);
    m_loaded->setFixedWidth(kWidth);
    auto *card = new QVBoxLayout(m_loaded);
    card->setContentsMargins(0, 0, 0, 0);
    card->setSpacing(0);
    m_image = new NetworkImage(m_loaded);
    m_image->setObjectName(QStringLiteral("sharedReelImage"));
    m_image->setFixedSize(kWidth, kImageHeight);
    m_image->setFit(NetworkImage::Fit::Cover);
    m_image->setCornerRadius(14);
    m_image->setPlaceholderIcon(QStringLiteral("broken_image"));
    m_image->setFailureIcon(QStringLiteral("broken_image"));
    // Mouse events pass through the image and travel up to this widget, whose mouseReleaseEvent()
    // handles the click.
    m_image->setAttribute(Qt::WA_TransparentForMouseEvents);
    card->addWidget(m_image);
    card->addSpacing(8);
    m_author = plainLabel(m_loaded);
    m_author->setObjectName(QStringLiteral("sharedReelAuthor"));
    // Names and captions come from the post, so markup in them must appear as typed and not be
    // rendered.
    m_author->setTextFormat(Qt::PlainText);
    QFont bold(AppFonts::textFamily());
    bold.setBold(true);
    m_author->setFont(bold);
    card->addWidget(m_author);
    m_caption = plainLabel(m_loaded);
    m_caption->setObjectName(QStringLiteral("sharedReelCaption"));
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setWordWrap(true);
    card->addWidget(m_caption);
    auto *label = new QLabel(kReelLabel, m_loaded);
    label->setObjectName(QStringLiteral("sharedReelLabel"));
    QFont small(AppFonts::textFamily());
    small.setPointSize(11);
    small.setBold(true);
    label->setFont(small);
    card->addWidget(label);
    card->addStretch(1);
    column->addWidget(m_loaded, 1);
    column->addStretch(1);
    render();
}

SharedReelPreview::~SharedReelPreview() = default;

QPushButton *SharedReelPreview::retryButton() const
{
    return m_loadState->retryButton();
}

QString SharedReelPreview::authorText() const
{
    return QStringLiteral("@") + mapText(m_post, QStringLiteral("username"));
}

QString SharedReelPreview::captionText() const
{
    return mapText(m_post, QStringLiteral("caption"));
}

void SharedReelPreview::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget can be shown many times, but only the first show reads the post. Since read() sets
    // the flag as well, calling it before the first show also prevents a second request.
    if (!m_started) {
        m_started = true;
        startDetached(read());
    }
}

QCoro::Task<> SharedReelPreview::read()
{
    m_started = true;
    const quint64 ticket = m_generation.next();
    m_state = State::Loading;
    render();
    // The widget may be destroyed while the request runs. The guard detects that, and the local
    // pointer keeps the api alive until the answer arrives.
    QPointer<SharedReelPreview> self(this);
    std::shared_ptr<SocialApi> api = m_api;
    std::optional<QJsonObject> post;
    bool failed = false;
    try {
        post = co_await api->post(m_postId);
    } catch (const std::exception &failure) {
        qCDebug(lcSharedReel) << "shared reel not read:" << failure.what();
        failed = true;
    }
    // The guard must be tested first, because m_generation is itself a member of the widget. A
    // newer read() makes this ticket stale, and its answer is then the one that counts.
    if (!self || !m_generation.isCurrent(ticket))
        co_return;
    m_post = post;
    // An exception leads to the retry state, while an answer without a post leads to the "gone"
    // message, which has no retry. After a failure m_post is empty too.
    m_state = failed ? State::Failed : post ? State::Loaded : State::Missing;
    render();
}

void SharedReelPreview::render()
{
    if (m_state == State::Failed)
        m_loadState->showFailed();
    else
        m_loadState->showLoading();
    m_loadState->setVisible(m_state == State::Loading || m_state == State::Failed);
    m_message->setVisible(m_state == State::Missing);
    m_loaded->setVisible(m_state == State::Loaded);
    if (m_state == State::Loaded) {
        m_image->setUrl(mapText(m_post, QStringLiteral("imageUrl")));
        m_author->setText(authorText());
        const QString caption = captionText();
        const QFontMetrics metrics(m_caption->font());
        // At most two lines, the second cut with an ellipsis.
        QString shown = caption;
        // The tall rectangle lets the text wrap freely at the card's width so its full height can
        // be measured. With a line spacing of 16 the limit is 32, so a caption of three lines,
        // about 48 high, is cut.
        if (metrics.boundingRect(QRect(0, 0, kWidth, 10000), Qt::TextWordWrap, caption).height() > 2 * metrics.lineSpacing()) {
            QString cut;
            for (const QString &word : caption.split(QLatin1Char(' '))) {
                // Words are added while the text still fits together with the ellipsis, so
                // appending it afterwards cannot start a third line. If even the first piece is
                // too tall, only the ellipsis remains.
                const QString tried = cut.isEmpty() ? word : cut + QLatin1Char(' ') + word;
                if (metrics.boundingRect(QRect(0, 0, kWidth, 10000), Qt::TextWordWrap, tried + QStringLiteral("…")).height() >
                    2 * metrics.lineSpacing())
                    break;
                cut = tried;
            }
            shown = cut + QStringLiteral("…");
        }
        m_caption->setText(shown);
        m_caption->setToolTip(caption);
        m_caption->setVisible(!caption.isEmpty());
    }
}

void SharedReelPreview::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_state == State::Loaded &&
        m_loaded->geometry().contains(event->position().toPoint()))
        startDetached(open());
}

QCoro::Task<> SharedReelPreview::open()
{
    if (!m_post)
        co_return;
    QPointer<SharedReelPreview> self(this);
    std::shared_ptr<SocialApi> api = m_api;
    // Copied before the wait, since a later read() may replace m_post or the widget may be gone by
    // then.
    const QJsonObject shared = *m_post;
    const QString sharedId = m_postId;
    QJsonObject page;
    try {
        page = co_await api->posts();
    } catch (const std::exception &failure) {
        qCDebug(lcSharedReel) << "the feed did not open after a shared reel:" << failure.what();
        co_return;
    }
    // The user may have moved on while the feed loaded; the viewer must not then appear over
    // another screen.
    if (!self || !Navigator::isShown(this))
        co_return;
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    const PostPage feed = PostPage::fromJson(page, std::nullopt);
    // The shared reel goes first because the viewer is opened at index 0, and its copy in the feed
    // is skipped. Sharing B with a feed of A, B, C gives B, A, C.
    QList<PostRef> posts{PostRecord::make(shared)};
    for (const PostRef &post : feed.posts)
        if (post->id() != sharedId)
            posts.append(post);
    FullScreenReelsOptions options;
    options.nextCursor = feed.nextCursor;
    co_await navigator->push(new FullScreenReelsView(api, posts, 0, options), QStringLiteral("FullScreenReelsView"));
}

} // namespace nestova
