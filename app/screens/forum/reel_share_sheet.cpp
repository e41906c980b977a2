#include "app/screens/forum/reel_share_sheet.h"

#include <QByteArray>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/screens/forum/create_post_screen.h"
#include "app/screens/moments/create_moment_screen.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/campus_api.h"
#include "app/services/business/listing_share.h"
#include "app/services/communication/social_api.h"
#include "app/services/data/background_task_service.h"
#include "app/services/data/local_cache_service.h"
#include "app/utils/campus_links.h"
#include "app/utils/chat_markers.h"
#include "app/utils/failure_details.h"
#include "app/utils/group_invite_post_image.h"
#include "app/utils/listing_marker.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/reel_share_icon.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"
#include "app/widgets/page_text.h"

namespace nestova {

namespace {

using namespace std::chrono_literals;

const QString kKind = QStringLiteral("kind");
const QString kGroup = QStringLiteral("group");
const QString kChannel = QStringLiteral("channel");
const QString kOtherUser = QStringLiteral("otherUser");
const QString kUnavailablePost = QStringLiteral("This post is unavailable.");
const QString kSharingOff = QStringLiteral("The author has turned off sharing for this post.");

QString textOf(const QJsonObject &map, const QString &key)
{
    const QJsonValue value = map.value(key);
    return value.isString() ? value.toString() : QString();
}

// A listing marker that can become a post or a moment: a stay, an item or a store.
std::optional<ListingReference> composableListing(const std::optional<QString> &link)
{
    if (!link)
        return std::nullopt;
    std::optional<ListingReference> listing = sharedListing(*link);
    if (listing && (listing->kind == QLatin1String("stay") || listing->kind == QLatin1String("market")
                    || listing->kind == QLatin1String("store")))
        return listing;
    return std::nullopt;
}

QString fallbackIcon(const QJsonObject &destination)
{
    const QString kind = textOf(destination, kKind);
    if (kind == kChannel)
        return QStringLiteral("campaign");
    if (kind == kGroup)
        return QStringLiteral("groups");
    return QStringLiteral("person");
}

// The round fallback picture: the symbol on a tonal circle.
class FallbackAvatar : public QLabel {
public:
    explicit FallbackAvatar(QString icon, QWidget *parent = nullptr) : QLabel(parent), m_icon(std::move(icon))
    {
        setFixedSize(40, 40);
        setAlignment(Qt::AlignCenter);
        ThemeFollower::follow(this, [this](const MaterialTheme &theme) {
            setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 20px; }")
                              .arg(ThemeStyle::css(theme.scheme.secondaryContainer)));
            setPixmap(AppFonts::icon(m_icon, QColor::fromRgba(theme.scheme.onSecondaryContainer), 22).pixmap(22, 22));
        });
    }

private:
    QString m_icon;
};

} // namespace

ReelShareSheet::ReelShareSheet(std::shared_ptr<SocialApi> api, QString reelPostId, Options options, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_reelPostId(std::move(reelPostId)), m_options(std::move(options)),
      m_tasks(m_options.tasks), m_debounce(Clock::current().createTimer()), m_sending(new BusyAction(this))
{
    setObjectName(QStringLiteral("ReelShareSheet"));
    m_debounce->setSingleShot(true);
    connect(m_debounce.get(), &ClockTimer::timeout, this, [this] { startDetached(load()); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 12);
    layout->setSpacing(12);

    // Header: the share symbol in a rounded tile and the title.
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *badge = new QWidget;
    badge->setObjectName(QStringLiteral("shareBadge"));
    badge->setFixedSize(40, 40);
    auto *badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(7, 7, 7, 7);
    auto *icon = new ReelShareIcon(Qt::white, 26, badge);
    badgeLayout->addWidget(icon);
    ThemeFollower::follow(badge, [badge, icon](const MaterialTheme &theme) {
        badge->setStyleSheet(QStringLiteral("QWidget#shareBadge { background: %1; border-radius: 12px; }")
                                 .arg(ThemeStyle::css(theme.scheme.primary)));
        icon->setColor(QColor::fromRgba(theme.scheme.onPrimary));
    });
    header->addWidget(badge);
    m_title = new QLabel(titleText());
    m_title->setProperty("textStyle", "title");
    QFont bold = m_title->font();
    bold.setBold(true);
    bold.setPixelSize(18);
    m_title->setFont(bold);
    header->addWidget(m_title, 1);
    layout->addLayout(header);

    if (offersCompose()) {
        auto *composeRow = new QHBoxLayout;
        composeRow->setSpacing(12);
        m_post = new QPushButton(QStringLiteral("Post"));
        m_moment = new QPushButton(QStringLiteral("Moment"));
        for (QPushButton *button : {m_post, m_moment}) {
            button->setProperty("variant", "outlined");
            button->setMinimumHeight(40);
            composeRow->addWidget(button, 1);
        }
        ThemeFollower::follow(m_post, [this](const MaterialTheme &theme) {
            m_post->setIcon(AppFonts::icon(QStringLiteral("post_add"), QColor::fromRgba(theme.scheme.primary), 20));
            m_moment->setIcon(AppFonts::icon(QStringLiteral("auto_awesome"), QColor::fromRgba(theme.scheme.primary), 20));
        });
        connect(m_post, &QPushButton::clicked, this, [this] { startDetached(composeInvite(false)); });
        connect(m_moment, &QPushButton::clicked, this, [this] { startDetached(composeInvite(true)); });
        layout->addLayout(composeRow);
    }

    m_search = new QLineEdit;
    m_search->setPlaceholderText(searchHint());
    m_search->setAccessibleName(searchHint());
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumHeight(40);
    ThemeFollower::follow(m_search, [this](const MaterialTheme &theme) {
        const QIcon glass = AppFonts::icon(QStringLiteral("search"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 20);
        const QList<QAction *> actions = m_search->actions();
        if (actions.isEmpty())
            m_search->addAction(glass, QLineEdit::LeadingPosition);
        else
            actions.first()->setIcon(glass);
    });
    connect(m_search, &QLineEdit::textChanged, this, [this] { searchChanged(); });
    layout->addWidget(m_search);

    if (m_options.forwardMessage || m_options.channelsTab || m_options.groupsTab) {
        m_tabs = new QTabBar;
        m_tabs->setExpanding(true);
        m_tabs->setDrawBase(false);
        m_tabs->addTab(QStringLiteral("Users"));
        m_tabs->addTab(m_options.channelsTab ? QStringLiteral("Channels") : QStringLiteral("Groups"));
        connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) { selectTab(index); });
        layout->addWidget(m_tabs);
    }

    m_errorRow = new FailureView(FailureView::Form::box, QString());
    connect(m_errorRow, &FailureView::retryRequested, this, [this] { startDetached(load()); });
    m_errorRow->hide();
    layout->addWidget(m_errorRow);

    m_base = new ScreenBase;
    m_base->setObjectName(QStringLiteral("shareDestinationsBody"));
    m_base->setSkeleton(SkeletonLayout::list, 5);
    auto *scroll = new QScrollArea(m_base);
    scroll->hide(); // shown by the base once the first list lands
    m_scroll = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    m_listHolder = new QWidget;
    m_list = new QVBoxLayout(m_listHolder);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(2);
    scroll->setWidget(m_listHolder);
    layout->addWidget(m_base, 1);

    connect(m_sending, &BusyAction::runningChanged, this, [this] {
        if (!m_closed)
            refreshSending();
    });
    rebuild();
    startDetached(load());
}

ReelShareSheet::~ReelShareSheet()
{
    m_debounce->stop();
}

QCoro::Task<> ReelShareSheet::open(const QWidget *context, std::shared_ptr<SocialApi> api, QString reelPostId,
                                   Options options)
{
    auto *sheet = new ReelShareSheet(std::move(api), std::move(reelPostId), std::move(options));
    ModalOptions modal;
    modal.heightFraction = kHeightFraction;
    co_await showBottomSheet(context, sheet, modal);
}

QString ReelShareSheet::titleText() const
{
    if (m_options.forwardMessage)
        return QStringLiteral("Forward message");
    if (!m_options.link)
        return QStringLiteral("Share reel to DM");
    return m_options.title.value_or(QStringLiteral("Share group invite"));
}

QString ReelShareSheet::searchHint() const
{
    if (m_options.forwardMessage || m_options.groupsTab)
        return QStringLiteral("Search users or groups");
    if (m_options.channelsTab)
        return QStringLiteral("Search people or channels");
    return QStringLiteral("Search people");
}

QStringList ReelShareSheet::tabLabels() const
{
    QStringList labels;
    for (int i = 0; m_tabs && i < m_tabs->count(); ++i)
        labels << m_tabs->tabText(i);
    return labels;
}

bool ReelShareSheet::offersCompose() const
{
    return m_options.groupName || m_options.channelName || composableListing(m_options.link).has_value();
}

bool ReelShareSheet::matchesTab(const QJsonObject &destination) const
{
    const QString kind = textOf(destination, kKind);
    if (m_channelsSelected)
        return kind == kChannel;
    if (m_groupsSelected)
        return kind == kGroup;
    return kind != kGroup && kind != kChannel;
}

QList<QJsonObject> ReelShareSheet::shownItems() const
{
    QList<QJsonObject> shown;
    for (const QJsonObject &item : m_items)
        if (matchesTab(item))
            shown << item;
    return shown;
}

QStringList ReelShareSheet::shownTitles() const
{
    QStringList titles;
    for (const QJsonObject &item : shownItems())
        titles << destinationTitle(item);
    return titles;
}

QString ReelShareSheet::emptyText() const
{
    if (m_channelsSelected)
        return QStringLiteral("No channels you can post to.");
    if (m_groupsSelected)
        return QStringLiteral("No groups found.");
    return QStringLiteral("No users found.");
}

QString ReelShareSheet::destinationTitle(const QJsonObject &destination)
{
    const QString kind = textOf(destination, kKind);
    const QString other = textOf(destination.value(kOtherUser).toObject(), QStringLiteral("username"));
    if (kind == kGroup || kind == kChannel) {
        const QString name = textOf(destination, QStringLiteral("name"));
        return name.isEmpty() ? other : name;
    }
    return QLatin1Char('@') + (other.isEmpty() ? textOf(destination, QStringLiteral("username")) : other);
}

bool ReelShareSheet::blockedDestination(const QJsonObject &destination)
{
    return destination.value(QStringLiteral("adminsOnlyMessages")).toBool()
           && destination.value(QStringLiteral("role")).toString() != QLatin1String("admin");
}

QString ReelShareSheet::destinationSubtitle(const QJsonObject &destination)
{
    if (textOf(destination, kKind) != kGroup)
        return {};
    return blockedDestination(destination) ? QStringLiteral("Only admins can send messages") : QStringLiteral("Group");
}

QWidget *ReelShareSheet::destinationPhoto(const QJsonObject &destination)
{
    QString address;
    for (const QJsonValue &value : {destination.value(QStringLiteral("pictureUrl")), destination.value(QStringLiteral("photoUrl")),
                                    destination.value(kOtherUser).toObject().value(QStringLiteral("photoUrl"))}) {
        if (!value.isUndefined() && !value.isNull()) {
            address = value.isString() ? value.toString() : QString();
            break;
        }
    }
    auto *fallback = new FallbackAvatar(fallbackIcon(destination));
    if (address.isEmpty())
        return fallback;
    auto service = tasks();
    auto *photo = new CachedProfilePhoto(address, CachedProfilePhoto::Fit::Cover, fallback, service ? service->cache() : nullptr);
    photo->setCircular(true);
    photo->setFixedSize(40, 40);
    return photo;
}

std::shared_ptr<BackgroundTaskService> ReelShareSheet::tasks()
{
    if (!m_tasks)
        m_tasks = BackgroundTaskService::shared();
    return m_tasks;
}

bool ReelShareSheet::isOpen() const
{
    return Navigator::isShown(this);
}

void ReelShareSheet::close()
{
    if (Navigator *navigator = Navigator::of(this))
        navigator->popRoute(this);
}

void ReelShareSheet::selectTab(int index)
{
    if (m_tabs && m_tabs->currentIndex() != index) {
        m_tabs->setCurrentIndex(index); // emits currentChanged, which comes back here
        return;
    }
    m_channelsSelected = m_options.channelsTab && index == 1;
    m_groupsSelected = !m_options.channelsTab && index == 1;
    startDetached(load());
}

bool ReelShareSheet::loading() const
{
    return m_base->state() == ScreenBase::State::loading;
}

bool ReelShareSheet::sending() const
{
    return m_sending->isRunning();
}

quint64 ReelShareSheet::generation() const
{
    return m_base->latestLoad();
}

QPushButton *ReelShareSheet::retryButton() const
{
    return m_errorRow->retryButton();
}

void ReelShareSheet::searchChanged()
{
    m_debounce->stop();
    m_base->nextLoad();
    m_debounce->start(kSearchDebounce);
}

QCoro::Task<> ReelShareSheet::load()
{
    const quint64 ticket = m_base->nextLoad();
    const QString query = m_search->text().trimmed();
    const QString lowered = query.toLower();
    m_error.reset();
    m_base->showLoading();
    rebuild();

    QPointer self(this);
    auto api = m_api;
    auto rest = api->sharedApi();
    const bool channels = m_channelsSelected;
    const bool withGroups = m_options.forwardMessage.has_value() || m_options.groupsTab;
    const auto current = [&] { return self && self->isOpen() && self->m_base->isCurrent(ticket); };
    std::exception_ptr failure;
    try {
        QList<QJsonObject> collected;
        if (channels) {
            std::optional<QString> cursor;
            bool stopped = false;
            while (true) {
                QueryParams params{{QStringLiteral("mine"), QStringLiteral("true")}};
                if (cursor)
                    params.append({QStringLiteral("before"), *cursor});
                const QJsonObject page
                    = co_await rest->request(QStringLiteral("GET"), QStringLiteral("/social/channels"), RequestOptions().withQuery(params));
                if (!current()) {
                    stopped = true;
                    break;
                }
                for (const QJsonValue &value : page.value(QStringLiteral("items")).toArray()) {
                    QJsonObject channel = value.toObject();
                    if (!channel.value(QStringLiteral("name")).toVariant().toString().toLower().contains(lowered))
                        continue;
                    channel.insert(kKind, kChannel);
                    collected << channel;
                }
                const QJsonValue next = page.value(QStringLiteral("nextCursor"));
                if (!next.isString() || next.toString().isEmpty() || (cursor && next.toString() == *cursor))
                    break;
                cursor = next.toString();
            }
            if (stopped)
                co_return;
        } else {
            if (query.size() < 2)
                collected = co_await api->conversations();
            else
                collected = co_await api->search(query);
            if (!current())
                co_return;
            if (withGroups) {
                const QJsonObject reply = co_await rest->request(QStringLiteral("GET"), QStringLiteral("/social/groups"));
                if (!current())
                    co_return;
                for (const QJsonValue &value : reply.value(QStringLiteral("groups")).toArray()) {
                    const QJsonObject group = value.toObject();
                    if (group.value(QStringLiteral("name")).toVariant().toString().toLower().contains(lowered))
                        collected << group;
                }
            }
        }
        if (current())
            m_items = collected;
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!current())
        co_return;
    if (failure)
        m_error = chatFailureDetails(failure);
    m_base->showContent(m_scroll);
    rebuild();
}

QCoro::Task<> ReelShareSheet::share(QJsonObject destination)
{
    auto sending = m_sending->run([this, destination] { return send(destination); });
    co_await std::move(sending);
}

QCoro::Task<> ReelShareSheet::send(QJsonObject destination)
{
    QPointer self(this);
    auto api = m_api;
    auto rest = api->sharedApi();
    auto service = tasks();
    const Options options = m_options;
    const QString reelPostId = m_reelPostId;
    std::exception_ptr failure;
    try {
        if (textOf(destination, kKind) == kChannel) {
            CampusApi campus(api);
            co_await campus.publish(textOf(destination, QStringLiteral("id")), options.link.value_or(QString()));
            if (!self || !isOpen())
                co_return;
            SnackBar bar;
            bar.text = QStringLiteral("Invite shared to channel.");
            bar.duration = 4000ms;
            showSnackBar(this, bar);
            m_closed = true;
            close();
            co_return;
        }

        // The author's sharing rule applies again to a forwarded reel marker.
        std::optional<QString> reelToCheck;
        if (options.forwardMessage)
            reelToCheck = sharedReelId(textOf(*options.forwardMessage, QStringLiteral("body"))).value_or(QString());
        else if (!options.link)
            reelToCheck = reelPostId;
        if (reelToCheck && !reelToCheck->isEmpty()) {
            const std::optional<QJsonObject> post = co_await api->post(*reelToCheck);
            if (!post)
                throw AccommodationException(kUnavailablePost);
            if (post->value(QStringLiteral("allowShare")) == QJsonValue(false)
                && post->value(QStringLiteral("isOwn")) != QJsonValue(true))
                throw AccommodationException(kSharingOff);
        }

        if (textOf(destination, kKind) != kGroup && !destination.contains(kOtherUser))
            destination = co_await api->start(textOf(destination, QStringLiteral("id")));

        const QJsonObject user = co_await rest->currentUser();
        const QString userId = user.value(QStringLiteral("id")).toVariant().toString();
        co_await service->initialize(userId);

        std::optional<QByteArray> bytes;
        std::optional<QString> fileName;
        if (options.forwardMessage) {
            const QJsonValue name = options.forwardMessage->value(QStringLiteral("fileName"));
            if (name.isString())
                fileName = name.toString();
            const QString attachmentId = textOf(*options.forwardMessage, QStringLiteral("attachmentId"));
            if (!attachmentId.isEmpty()) {
                const QString scope = options.conversationId.value_or(QString());
                auto cache = options.cache ? options.cache : service->cache();
                std::shared_ptr<SocialApi> files = options.attachmentApi ? std::shared_ptr<SocialApi>(options.attachmentApi) : api;
                auto loader = [files, scope, attachmentId]() -> QCoro::Task<QByteArray> {
                    const QJsonObject reply = co_await files->downloadFile(scope, attachmentId);
                    co_return QByteArray::fromBase64(reply.value(QStringLiteral("data")).toString().toLatin1());
                };
                bytes = co_await cache->attachment(userId, scope, attachmentId, loader);
            }
        }

        QString body;
        const QJsonValue forwardedBody = options.forwardMessage ? options.forwardMessage->value(QStringLiteral("body")) : QJsonValue();
        if (forwardedBody.isString())
            body = forwardedBody.toString();
        else if (options.link)
            body = *options.link;
        else
            body = reelMessage(reelPostId);

        co_await service->sendDMTextMessage(textOf(destination, QStringLiteral("id")), body, userId, bytes, fileName);
        if (!self || !isOpen())
            co_return;
        QString done;
        if (options.forwardMessage)
            done = QStringLiteral("Message queued for forwarding.");
        else if (!options.link)
            done = QStringLiteral("Reel queued for sharing.");
        else
            done = options.successMessage.value_or(QStringLiteral("Invite queued for sharing."));
        SnackBar bar;
        bar.text = done;
        bar.duration = 4000ms;
        showSnackBar(this, bar);
        m_closed = true;
        close();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!self || !isOpen())
        co_return;
    qCInfo(lcUi) << "share failed:" << chatFailureDetails(failure);
    m_error = chatFailureDetails(failure);
}

QCoro::Task<> ReelShareSheet::composeInvite(bool moment)
{
    if (sending())
        co_return;
    m_error.reset();
    auto composing = m_sending->run([this, moment] { return compose(moment); });
    co_await std::move(composing);
}

QCoro::Task<> ReelShareSheet::compose(bool moment)
{
    QPointer self(this);
    auto api = m_api;
    auto rest = api->sharedApi();
    auto service = tasks();
    const Options options = m_options;
    std::exception_ptr failure;
    try {
        QJsonObject user;
        if (moment)
            user = co_await rest->currentUser();
        QString text;
        QList<QByteArray> photos;
        if (const std::optional<ListingReference> listing = composableListing(options.link)) {
            const ListingShareData share = co_await prepareListingShare(api, listing->kind, listing->id);
            text = share.text;
            photos = share.photos;
        } else {
            const bool isChannel = options.channelName.has_value();
            text = inviteShareCaption(options.link.value_or(QString()), isChannel);
            const QString name = options.groupName ? *options.groupName : options.channelName.value_or(QString());
            photos << groupInvitePostImage(name, isChannel, moment);
        }
        if (!self || !isOpen())
            co_return;
        QPointer<Navigator> navigator = Navigator::of(this);
        m_closed = true;
        close();
        if (!navigator)
            co_return;
        QWidget *page = moment ? static_cast<QWidget *>(new CreateMomentScreen(user, text, photos, service))
                               : new CreatePostScreen(api, text, photos);
        co_await navigator->push(page, moment ? QStringLiteral("CreateMomentScreen") : QStringLiteral("CreatePostScreen"));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!self || !isOpen())
        co_return;
    m_error = chatFailureDetails(failure);
}

void ReelShareSheet::rebuild()
{
    refreshSending();
    rebuildList();
}

void ReelShareSheet::refreshSending()
{
    if (m_post) {
        m_post->setEnabled(!sending());
        m_moment->setEnabled(!sending());
    }
    m_errorRow->setVisible(m_error.has_value());
    m_errorRow->setMessage(m_error.value_or(QString()));
    const QList<QJsonObject> shown = loading() ? QList<QJsonObject>() : shownItems();
    for (int i = 0; i < m_sendButtons.size() && i < shown.size(); ++i)
        m_sendButtons[i]->setEnabled(!sending() && !blockedDestination(shown[i]));
}

void ReelShareSheet::rebuildList()
{
    clearLayout(m_list);
    m_sendButtons.clear();
    if (loading())
        return; // the base shows the placeholder
    const QList<QJsonObject> shown = shownItems();
    if (shown.isEmpty()) {
        auto *empty = new QLabel(emptyText());
        empty->setProperty("textStyle", "muted");
        empty->setContentsMargins(4, 12, 4, 12);
        m_list->addWidget(empty);
    }
    for (const QJsonObject &item : shown) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("shareDestination"));
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(4, 6, 4, 6);
        rowLayout->setSpacing(12);
        rowLayout->addWidget(destinationPhoto(item));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *title = plainLabel(destinationTitle(item));
        title->setProperty("textStyle", "body");
        texts->addWidget(title);
        const QString subtitle = destinationSubtitle(item);
        if (!subtitle.isEmpty()) {
            auto *line = plainLabel(subtitle);
            line->setProperty("textStyle", "muted");
            texts->addWidget(line);
        }
        rowLayout->addLayout(texts, 1);
        auto *send = new QToolButton;
        send->setToolTip(QStringLiteral("Share"));
        send->setAccessibleName(QStringLiteral("Share"));
        send->setAutoRaise(true);
        send->setFixedSize(40, 40);
        send->setIconSize(QSize(22, 22));
        send->setEnabled(!sending() && !blockedDestination(item));
        ThemeFollower::follow(send, [send](const MaterialTheme &theme) {
            send->setIcon(AppFonts::icon(QStringLiteral("send"), QColor::fromRgba(theme.scheme.primary), 22));
        });
        connect(send, &QToolButton::clicked, this, [this, item] { startDetached(share(item)); });
        rowLayout->addWidget(send);
        m_sendButtons << send;
        m_list->addWidget(row);
    }
    m_list->addStretch(1);
}

} // namespace nestova
