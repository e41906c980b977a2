#include "app/screens/chat/messages_screen.h"

#include <QAction>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/config/campus_palette.h"
#include "app/screens/chat/conversation_rows.h"
#include "app/screens/chat/conversation_screen.h"
#include "app/screens/chat/messages_screen_rows.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/screens/chat/new_message_screen.h"
#include "app/screens/user/profile_photo_screen.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/session_store.h"
#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "app/services/data/account_dm_store.h"
#include "app/services/data/background_task_service.h"
#include "app/services/data/chat_deletion_events.h"
#include "app/services/data/chat_preferences.h"
#include "app/services/data/local_cache_service.h"
#include "app/services/data/offline_queue_service.h"
#include "app/utils/account_verification.h"
#include "app/utils/chat_file_kinds.h"
#include "app/utils/chat_markers.h"
#include "app/utils/failure_details.h"
#include "app/utils/failures.h"
#include "app/utils/listing_marker.h"
#include "app/utils/paged_loader.h"
#include "app/utils/session_keys.h"
#include "app/utils/worker_task.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/script_font.h"
#include "app/widgets/skeleton_refresh_indicator.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/timeline_view.h"
#include "engine/app_fonts.h"
#include "engine/app_lifecycle.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/preferences.h"
#include "engine/snack_bar_host.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

const QString kInboxIdKey = QStringLiteral("id");
const QString kInboxOtherUserKey = QStringLiteral("otherUser");

QLabel *inboxCentredLabel(const QString &textStyle)
{
    auto *label = new QLabel;
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setProperty("textStyle", textStyle);
    return label;
}

// The text a queued send stands for: its markers read as the list reads them, else its body,
// else the label of its file.
QString queuedSendText(const QJsonObject &payload)
{
    const QJsonValue bodyValue = payload.value(QStringLiteral("body"));
    const QString body = bodyValue.isString() ? bodyValue.toString() : QString();
    QString text;
    if (sharedReelId(body))
        text = QStringLiteral("Shared a reel");
    else if (sharedListing(body))
        text = listingMessageLabel(body);
    else if (repliedMomentId(body))
        text = QStringLiteral("Replied to a Moment");
    else
        text = body;
    if (text.isEmpty()) {
        const QJsonValue fileName = payload.value(QStringLiteral("fileName"));
        text = chatAttachmentLabel(fileName.isString() ? std::optional<QString>(fileName.toString()) : std::nullopt);
    }
    return text;
}

// The label mapped through the chat markers, the first match winning.
QString mappedPreview(const QString &label)
{
    if (applicationListingId(label))
        return applicationMessageText(label);
    if (repliedMomentId(label))
        return QStringLiteral("Replied to a Moment");
    if (chatPollId(label))
        return QStringLiteral("Poll");
    if (sharedListing(label))
        return listingMessageLabel(label);
    if (sharedReelId(label))
        return QStringLiteral("Shared a reel");
    return label;
}

// The conversations whose chat is not among `erased`.
QList<QJsonObject> withoutErased(const QList<QJsonObject> &conversations, const QSet<QString> &erased)
{
    QList<QJsonObject> kept;
    kept.reserve(conversations.size());
    for (const QJsonObject &record : conversations)
        if (!erased.contains(MessagesScreen::chatId(record)))
            kept.append(record);
    return kept;
}

// The inbox is one list without pages: its whole load stands as its first page.
QCoro::Task<LoadedPage> wholeList(QCoro::Task<> loading)
{
    co_await std::move(loading);
    co_return LoadedPage{};
}

} // namespace

MessagesScreen::MessagesScreen(std::shared_ptr<SocialApi> api, bool embedded, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_tasks(BackgroundTaskService::shared()), m_live(&SocialLive::shared()),
      m_lifecycle(&AppLifecycle::shared()), m_embedded(embedded)
{
    setObjectName(QStringLiteral("messagesScreen"));
    m_loads = new PagedLoader([this](const QString &) { return wholeList(loadOnce()); }, this);
    m_loads->setOverlap(PagedLoader::Overlap::FollowUp);
    connect(m_loads, &PagedLoader::landed, this, [this] {
        leavePlaceholder();
        redraw();
    });
    connect(m_loads, &PagedLoader::failed, this, [this] {
        m_error = chatFailureDetails(m_loads->failure());
        qCInfo(lcUi) << "The inbox could not load:" << *m_error;
        leavePlaceholder();
        redraw();
    });
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The switch between the main and the archived view.
    auto *toggle = new QPushButton;
    toggle->setObjectName(QStringLiteral("archiveToggle"));
    toggle->setProperty("variant", "text");
    toggle->setCursor(Qt::PointingHandCursor);
    toggle->setMinimumHeight(48);
    auto *toggleRow = new QHBoxLayout(toggle);
    toggleRow->setContentsMargins(20, 0, 16, 0);
    toggleRow->setSpacing(16);
    m_archiveIcon = new QLabel;
    m_archiveIcon->setFixedSize(24, 24);
    m_archiveLabel = new QLabel;
    m_archiveLabel->setProperty("textStyle", "subtitle");
    toggleRow->addWidget(m_archiveIcon);
    toggleRow->addWidget(m_archiveLabel, 1);
    connect(toggle, &QPushButton::clicked, this, [this] { setShowArchived(!m_showArchived); });
    m_archiveToggle = toggle;
    column->addWidget(toggle);

    // The search over the loaded list.
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("inboxSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search chats..."));
    m_search->setAccessibleName(QStringLiteral("Search chats"));
    auto *searchIcon = m_search->addAction(QIcon(), QLineEdit::LeadingPosition);
    m_clearSearch = m_search->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_clearSearch->setToolTip(QStringLiteral("Clear search"));
    m_clearSearch->setText(QStringLiteral("Clear search"));
    m_clearSearch->setVisible(false);
    connect(m_clearSearch, &QAction::triggered, this, [this] { m_search->clear(); });
    connect(m_search, &QLineEdit::textChanged, this, [this] { redraw(); });
    auto *searchBox = new QWidget;
    auto *searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(12, 4, 12, 8);
    searchRow->addWidget(m_search);
    column->addWidget(searchBox);

    // The body: placeholder, the list (with the error above it), or the error alone.
    m_body = new QStackedWidget;
    auto *placeholder = new ScreenBase;
    placeholder->setSkeleton(SkeletonLayout::list, 5);
    m_placeholderPage = new QWidget;
    auto *skeletonColumn = new QVBoxLayout(m_placeholderPage);
    skeletonColumn->setContentsMargins(0, 0, 0, 0);
    skeletonColumn->addWidget(placeholder);
    skeletonColumn->addStretch(1);
    m_body->addWidget(m_placeholderPage);

    m_listPage = new QWidget;
    auto *listColumn = new QVBoxLayout(m_listPage);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(4);
    m_errorLabel = inboxCentredLabel(QStringLiteral("error"));
    m_errorLabel->setObjectName(QStringLiteral("inboxError"));
    m_pullLabel = inboxCentredLabel(QStringLiteral("muted"));
    m_pullLabel->setText(kPullToRefreshText);
    listColumn->addWidget(m_errorLabel);
    listColumn->addWidget(m_pullLabel);
    m_listOrEmpty = new QStackedWidget;
    m_list = new TimelineView(TimelineView::Order::Forward);
    m_list->setObjectName(QStringLiteral("inboxList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setBackgroundMeasuring(false); // every row has one height
    m_list->addKind(std::make_shared<InboxRowKind>(this));
    m_source = new InboxRowSource(this);
    m_list->setSource(m_source);
    m_refresher = new SkeletonRefreshIndicator(m_list, [self = QPointer<MessagesScreen>(this)]() -> QCoro::Task<> {
        if (self)
            co_await self->load();
    });
    m_listOrEmpty->addWidget(m_refresher);
    m_empty = new QWidget;
    auto *emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->addStretch(1);
    auto *emptyIcon = new QLabel;
    emptyIcon->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyIcon);
    m_emptyTitle = inboxCentredLabel(QStringLiteral("title"));
    m_emptyHint = inboxCentredLabel(QStringLiteral("muted"));
    emptyColumn->addWidget(m_emptyTitle);
    emptyColumn->addWidget(m_emptyHint);
    emptyColumn->addStretch(2);
    m_listOrEmpty->addWidget(m_empty);
    listColumn->addWidget(m_listOrEmpty, 1);
    m_body->addWidget(m_listPage);

    m_failure = new QWidget;
    auto *failureColumn = new QVBoxLayout(m_failure);
    failureColumn->addStretch(1);
    m_failureText = inboxCentredLabel(QStringLiteral("body"));
    m_failureText->setObjectName(QStringLiteral("inboxFailure"));
    failureColumn->addWidget(m_failureText);
    auto *failurePull = inboxCentredLabel(QStringLiteral("muted"));
    failurePull->setText(kPullToRefreshText);
    failureColumn->addWidget(failurePull);
    failureColumn->addStretch(2);
    m_body->addWidget(m_failure);
    column->addWidget(m_body, 1);

    auto *scaffold = new AppScaffold(content);
    if (!m_embedded) {
        auto *bar = new AppBar;
        bar->setObjectName(QStringLiteral("inboxAppBar"));
        auto *title = new QLabel(kTitle);
        title->setObjectName(QStringLiteral("inboxTitle"));
        title->setFont(ScriptFont::font(24));
        bar->setTitleWidget(title);
        scaffold->setAppBar(bar);
        // The bar is drawn in the primary colour with its text and icons on it.
        ThemeFollower::follow(this, [bar, title](const MaterialTheme &theme) {
            MaterialTheme onPrimary = theme;
            onPrimary.appBar.background = theme.scheme.primary;
            onPrimary.appBar.foreground = theme.scheme.onPrimary;
            onPrimary.appBar.titleColor = theme.scheme.onPrimary;
            ThemeScope::put(bar, onPrimary);
            title->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }").arg(ThemeStyle::css(theme.scheme.onPrimary)));
        });
    }
    auto *fab = new QPushButton;
    fab->setObjectName(QStringLiteral("newMessageButton"));
    fab->setProperty("variant", "fab");
    fab->setToolTip(QStringLiteral("New message"));
    fab->setAccessibleName(QStringLiteral("New message"));
    fab->setIconSize(QSize(24, 24));
    connect(fab, &QPushButton::clicked, this, [this] { startDetached(newMessage()); });
    scaffold->setFloatingActionButton(fab);
    m_newMessage = fab;
    outer->addWidget(scaffold);

    ThemeFollower::follow(this, [this, searchIcon, emptyIcon, fab](const MaterialTheme &theme) {
        const CampusPalette palette = CampusPalette::fromTheme(theme);
        const QColor muted = QColor::fromRgba(palette.muted());
        searchIcon->setIcon(AppFonts::icon(QStringLiteral("search"), muted, 20));
        m_clearSearch->setIcon(AppFonts::icon(QStringLiteral("clear"), muted, 20));
        emptyIcon->setPixmap(AppFonts::icon(QStringLiteral("chat_bubble_outline"), muted, 72).pixmap(72, 72));
        fab->setIcon(AppFonts::icon(QStringLiteral("add"), QColor::fromRgba(theme.scheme.onPrimaryContainer), 24));
        const QString archiveGlyph = m_showArchived ? QStringLiteral("chat_bubble_outline") : QStringLiteral("archive");
        m_archiveIconKey = archiveGlyph + QLatin1Char(' ') + QString::number(theme.scheme.onSurfaceVariant, 16);
        m_archiveIcon->setPixmap(AppFonts::icon(archiveGlyph, QColor::fromRgba(theme.scheme.onSurfaceVariant), 24).pixmap(24, 24));
    });

    // The list shows the page between its cards, in the page colour of the frame's theme (the
    // app's style sheet would give the viewport its own).
    QWidget *viewport = m_list->viewport();
    viewport->setObjectName(QStringLiteral("inboxViewport"));
    ThemeFollower::follow(viewport, [this, viewport](const MaterialTheme &theme) {
        m_pageColor = theme.scaffoldBackground;
        viewport->setStyleSheet(QStringLiteral("QWidget#inboxViewport { background: %1; }").arg(ThemeStyle::css(m_pageColor)));
        viewport->update();
    });

    connect(m_lifecycle.data(), &AppLifecycle::stateChanged, this, [this](AppLifecycle::State state) {
        if (state == AppLifecycle::State::Resumed)
            live();
    });
    connect(m_live.data(), &SocialLive::changed, this, &MessagesScreen::live);
    connect(&ChatDeletionEvents::changes(), &DeletionRecordNotifier::changed, this, &MessagesScreen::chatPurged);
    connect(m_tasks->queue().get(), &OfflineQueueService::changed, this, &MessagesScreen::outboxChanged);

    redraw();
    startDetached(load());
}

MessagesScreen::~MessagesScreen() = default;

// ---- Loading ----

QCoro::Task<QString> MessagesScreen::resolveUserId()
{
    std::optional<QString> userId = SessionStore::userId();
    if (userId && !userId->isEmpty())
        co_return *userId;
    auto api = m_api;
    const QJsonObject user = co_await api->api().currentUser();
    const QString id = rowIdText(user.value(kInboxIdKey));
    if (id.isEmpty())
        throw TypeException(QStringLiteral("The signed-in user has no id"));
    co_return id;
}

QCoro::Task<> MessagesScreen::load()
{
    QPointer<PagedLoader> loads(m_loads);
    auto pending = loads->reload();
    co_await std::move(pending);
}

bool MessagesScreen::loading() const
{
    return m_body->currentWidget() == m_placeholderPage;
}

bool MessagesScreen::loadBusy() const
{
    return m_loads->isReloading();
}

bool MessagesScreen::reloadQueued() const
{
    return m_loads->isFollowUpAsked();
}

void MessagesScreen::leavePlaceholder()
{
    if (loading())
        m_body->setCurrentWidget(m_listPage); // redraw() picks the list or the failure
}

QCoro::Task<> MessagesScreen::loadOnce()
{
    QPointer self(this);
    auto api = m_api;
    // Held weakly across the waits: a load that outlives its screen must not keep the outbox
    // service alive past the app's end.
    const std::weak_ptr<BackgroundTaskService> outbox = m_tasks;
    const QString userId = co_await resolveUserId();
    if (!self)
        co_return;
    m_userId = userId;

    // The device's copy is read while the chat preferences load. Only the cache is held across
    // the read, never the service itself.
    std::optional<QCoro::Task<QJsonArray>> cachedRead;
    const auto readCachedList = [&] {
        if (const std::shared_ptr<LocalCacheService> cache = BackgroundTaskService::cacheOf(outbox))
            cachedRead.emplace(cache->getCachedDMConversations(userId));
    };
    if (m_conversations.isEmpty())
        readCachedList();

    if (!m_preferences || m_preferencesUser != userId) {
        // Opening the store fails the load; a record that cannot be read leaves the inbox without
        // pins and archive marks until the next load.
        auto preferences = std::make_shared<ChatPreferences>(userId, AccountDmStore::forUser(userId));
        m_preferences = preferences;
        m_preferencesUser = userId;
        try {
            co_await preferences->load();
        } catch (...) {
            qCWarning(lcStorage) << "Chat preferences could not be loaded:" << chatFailureDetails(std::current_exception());
            if (self && m_preferences == preferences)
                m_preferences.reset();
        }
        if (!self)
            co_return;
    }

    // The device's copy serves the first paint only. Thousands of chats are read, listed and
    // indexed on a worker, never on the UI thread.
    if (m_conversations.isEmpty()) {
        try {
            if (!cachedRead)
                readCachedList();
            if (!cachedRead)
                co_return;
            const QJsonArray cached = co_await std::move(*cachedRead);
            if (self && !cached.isEmpty() && m_conversations.isEmpty()) {
                auto indexing = runOnWorker([cached] {
                    QList<QJsonObject> list;
                    list.reserve(cached.size());
                    for (const QJsonValue &value : cached)
                        if (value.isObject())
                            list.append(value.toObject());
                    return indexed(std::move(list));
                });
                Indexed list = co_await std::move(indexing);
                if (self && m_conversations.isEmpty()) {
                    setConversations(std::move(list));
                    leavePlaceholder();
                    redraw();
                }
            }
        } catch (...) {
            qCInfo(lcStorage) << "The inbox opened without its cached list:" << chatFailureDetails(std::current_exception());
        }
        if (!self)
            co_return;
    }

    const QList<QJsonObject> server = co_await api->conversations();
    if (!self)
        co_return;
    // The server's list is shown first; the device's copy is written after that frame. A chat
    // erased while the worker ran is left out once more here.
    struct Shown {
        Indexed indexed;
        QJsonArray stored;
    };
    const QSet<QString> erased = m_erased;
    auto sorting = runOnWorker([server, erased] {
        Shown shown;
        for (const QJsonObject &record : server)
            shown.stored.append(record);
        shown.indexed = indexed(withoutErased(server, erased));
        return shown;
    });
    Shown shown = co_await std::move(sorting);
    if (!self)
        co_return;
    if (m_erased != erased)
        shown.indexed = indexed(withoutErased(shown.indexed.conversations, m_erased));
    setConversations(std::move(shown.indexed));
    m_error.reset();
    leavePlaceholder();
    redraw();
    try {
        if (const std::shared_ptr<LocalCacheService> cache = BackgroundTaskService::cacheOf(outbox))
            co_await cache->cacheDMConversations(userId, shown.stored);
    } catch (...) {
        qCInfo(lcStorage) << "The inbox list was not cached:" << chatFailureDetails(std::current_exception());
    }
}

MessagesScreen::Indexed MessagesScreen::indexed(QList<QJsonObject> conversations)
{
    Indexed out;
    out.chatIds.reserve(conversations.size());
    out.searchKeys.reserve(conversations.size());
    for (const QJsonObject &record : std::as_const(conversations)) {
        out.chatIds << chatId(record);
        const QJsonObject other = record.value(kInboxOtherUserKey).toObject();
        const QJsonValue displayName = other.value(QStringLiteral("displayName"));
        const QJsonValue username = other.value(QStringLiteral("username"));
        out.searchKeys << ((displayName.isString() ? displayName.toString() : QString()) + QLatin1Char(' ') +
                           (username.isString() ? username.toString() : QString()))
                              .toLower();
    }
    out.conversations = std::move(conversations);
    return out;
}

void MessagesScreen::setConversations(QList<QJsonObject> conversations)
{
    setConversations(indexed(std::move(conversations)));
}

void MessagesScreen::setConversations(Indexed indexed)
{
    m_conversations = std::move(indexed.conversations);
    m_chatIds = std::move(indexed.chatIds);
    m_searchKeys = std::move(indexed.searchKeys);
}

void MessagesScreen::live()
{
    startDetached(load());
}

void MessagesScreen::outboxChanged()
{
    redraw();
}

void MessagesScreen::chatPurged()
{
    const std::optional<QJsonObject> &record = ChatDeletionEvents::changes().value();
    if (record && m_userId && record->value(QStringLiteral("userId")).toString() == *m_userId) {
        const QString kind = record->value(QStringLiteral("kind")).toString();
        const QJsonValue conversationId = record->value(QStringLiteral("conversationId"));
        if ((kind == QLatin1String("conversation") || kind == QLatin1String("channel")) && conversationId.isString()) {
            const QString id = conversationId.toString();
            m_erased.insert(id);
            QList<QJsonObject> kept = withoutErased(m_conversations, QSet<QString>{id});
            if (kept.size() != m_conversations.size())
                setConversations(std::move(kept));
            if (m_preferences)
                m_preferences->forget(id);
            redraw();
        }
    }
    startDetached(load());
}

// ---- Rows ----

QString MessagesScreen::chatId(const QJsonObject &record)
{
    return rowIdText(record.value(kInboxIdKey));
}

int MessagesScreen::unreadCount(const QJsonObject &record)
{
    const QJsonValue value = record.value(QStringLiteral("unreadCount"));
    if (!value.isDouble())
        return 0;
    const double count = std::trunc(value.toDouble());
    if (!std::isfinite(count) || count <= 0)
        return 0;
    return count > 1e9 ? 1'000'000'000 : int(count);
}

QString MessagesScreen::unreadBadgeText(int count)
{
    if (count <= 0)
        return QString();
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

QList<int> MessagesScreen::visibleIndexes() const
{
    const QString query = m_search->text().trimmed().toLower();
    QList<int> pinned;
    QList<int> others;
    others.reserve(m_conversations.size());
    const bool anyArchived = m_preferences && !m_preferences->archivedIds().isEmpty();
    const bool anyPinned = m_preferences && !m_preferences->pinnedIds().isEmpty();
    for (int k = 0; k < m_conversations.size(); ++k) {
        const QString &id = m_chatIds[k];
        const bool archived = anyArchived && m_preferences->isArchived(id);
        if (archived != m_showArchived)
            continue;
        if (!query.isEmpty() && !m_searchKeys[k].contains(query))
            continue;
        // Unpinned chats compare equal, so they keep the loaded order after the pinned ones.
        if (anyPinned && m_preferences->isPinned(id))
            pinned.append(k);
        else
            others.append(k);
    }
    if (pinned.size() > 1) {
        const ChatPreferences &preferences = *m_preferences;
        std::stable_sort(pinned.begin(), pinned.end(), [this, &preferences](int a, int b) {
            return preferences.compare(m_conversations[a], m_conversations[b]) < 0;
        });
    }
    pinned.append(others);
    return pinned;
}

QList<QJsonObject> MessagesScreen::visibleRows() const
{
    QList<QJsonObject> rows;
    for (int k : visibleIndexes())
        rows.append(m_conversations[k]);
    return rows;
}

QString MessagesScreen::previewLabel(const QJsonObject &record) const
{
    QString label;
    bool fromOutbox = false;
    if (m_userId) {
        const QList<QueuedTask> queued = m_tasks->queue()->tasksFor(*m_userId, chatId(record));
        for (auto it = queued.crbegin(); it != queued.crend(); ++it) {
            const QueuedTask &task = *it;
            if ((task.type() != TaskType::dmTextMessage && task.type() != TaskType::dmFileUpload) ||
                task.status() == TaskStatus::completed)
                continue;
            label = (task.status() == TaskStatus::failed ? QStringLiteral("Not sent") : QStringLiteral("Queued")) +
                    QStringLiteral(" · ") + queuedSendText(task.map());
            fromOutbox = true;
            break;
        }
    }
    if (!fromOutbox) {
        const QJsonValue last = record.value(QStringLiteral("lastMessage"));
        label = last.isString() ? last.toString() : QStringLiteral("Start chatting");
    }
    return mappedPreview(label);
}

MessagesScreen::ChatCard MessagesScreen::chatCard(const QJsonObject &record) const
{
    ChatCard card;
    card.id = chatId(record);
    card.otherUser = record.value(kInboxOtherUserKey).toObject();
    const QJsonValue username = card.otherUser.value(QStringLiteral("username"));
    card.title = username.isString() ? username.toString() : QStringLiteral("User");
    card.verified = accountIsVerified(card.otherUser);
    card.preview = previewLabel(record);
    card.unread = unreadCount(record);
    card.badge = unreadBadgeText(card.unread);
    card.pinned = m_preferences && m_preferences->isPinned(card.id);
    card.archived = m_preferences && m_preferences->isArchived(card.id);
    const QJsonValue photo = card.otherUser.value(QStringLiteral("photoUrl"));
    card.photoUrl = photo.isString() ? photo.toString() : QString();
    return card;
}

// ---- Drawing ----

QString MessagesScreen::bodyState() const
{
    if (loading())
        return QStringLiteral("loading");
    if (!m_error || !m_conversations.isEmpty())
        return m_listOrEmpty->currentWidget() == m_empty ? QStringLiteral("empty") : QStringLiteral("list");
    return QStringLiteral("failure");
}

QString MessagesScreen::errorText() const
{
    if (m_body->currentWidget() == m_failure)
        return m_failureText->text();
    return m_errorLabel->isHidden() ? QString() : m_errorLabel->text();
}

QStringList MessagesScreen::emptyTexts() const
{
    QStringList texts{m_emptyTitle->text()};
    if (!m_emptyHint->isHidden())
        texts << m_emptyHint->text();
    return texts;
}

void MessagesScreen::redraw()
{
    m_archiveLabel->setText(m_showArchived ? QStringLiteral("Back to chats") : QStringLiteral("Archived chats"));
    m_archiveToggle->setAccessibleName(m_archiveLabel->text());
    // Drawn again only when the view or the colour changed, not on every keystroke of a search.
    const QString archiveGlyph = m_showArchived ? QStringLiteral("chat_bubble_outline") : QStringLiteral("archive");
    const QRgb archiveColour = ThemeScope::of(this).scheme.onSurfaceVariant;
    const QString archiveKey = archiveGlyph + QLatin1Char(' ') + QString::number(archiveColour, 16);
    if (archiveKey != m_archiveIconKey) {
        m_archiveIconKey = archiveKey;
        m_archiveIcon->setPixmap(AppFonts::icon(archiveGlyph, QColor::fromRgba(archiveColour), 24).pixmap(24, 24));
    }
    m_search->parentWidget()->setVisible(!m_conversations.isEmpty());
    m_clearSearch->setVisible(!m_search->text().isEmpty());

    if (loading()) {
        // The placeholder stays until the first list or failure.
    } else if (!m_error || !m_conversations.isEmpty()) {
        m_body->setCurrentWidget(m_listPage);
        m_errorLabel->setVisible(m_error.has_value());
        m_pullLabel->setVisible(m_error.has_value());
        m_errorLabel->setText(m_error.value_or(QString()));
        QList<int> visible = visibleIndexes();
        const bool none = visible.isEmpty();
        const TimelineAnchor anchor = m_list->anchor();
        m_source->setRows(m_conversations, m_chatIds, std::move(visible),
                          [this](const QString &id) { return m_list->isLive(id); });
        m_list->restore(anchor);
        if (none) {
            m_listOrEmpty->setCurrentWidget(m_empty);
            const bool searching = !m_search->text().trimmed().isEmpty();
            m_emptyTitle->setText(searching ? QStringLiteral("No chats found") : QStringLiteral("No chats yet"));
            m_emptyHint->setText(QStringLiteral("Tap + to start a conversation"));
            m_emptyHint->setVisible(!searching);
        } else {
            m_listOrEmpty->setCurrentWidget(m_refresher);
        }
    } else {
        m_body->setCurrentWidget(m_failure);
        m_failureText->setText(*m_error);
    }
    emit redrawn();
}

void MessagesScreen::setShowArchived(bool archived)
{
    if (archived == m_showArchived)
        return;
    m_showArchived = archived;
    redraw();
}

// ---- Actions ----

void MessagesScreen::showSnackBar(const QString &text)
{
    nestova::showSnackBar(this, SnackBar{text, std::chrono::milliseconds(4000), {}, {}, std::nullopt});
}

QCoro::Task<> MessagesScreen::preference(QJsonObject record, QString action)
{
    if (!m_preferences)
        co_return;
    QPointer self(this);
    auto preferences = m_preferences;
    const QString id = chatId(record);
    try {
        if (action == QLatin1String("pin"))
            co_await preferences->pin(id, !preferences->isPinned(id));
        else if (action == QLatin1String("archive"))
            co_await preferences->archive(id, !preferences->isArchived(id));
        else
            co_return;
    } catch (...) {
        if (!self)
            co_return;
        QString text = kPreferenceFailedText;
        try {
            std::rethrow_exception(std::current_exception());
        } catch (const StateException &failure) {
            if (failure.message() == kPinLimitText)
                text = kPinLimitText;
        } catch (...) {
        }
        qCInfo(lcStorage) << "A chat preference was not saved:" << chatFailureDetails(std::current_exception());
        showSnackBar(text);
        co_return;
    }
    if (self)
        redraw();
}

QCoro::Task<> MessagesScreen::chatOptions(QJsonObject record)
{
    QPointer self(this);
    const ChatCard card = chatCard(record);
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("chatOptionsSheet"));
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(8, 8, 8, 16);
    layout->setSpacing(4);
    const QRgb iconColor = ThemeScope::of(this).scheme.onSurfaceVariant;
    const auto entry = [&](const QString &icon, const QString &text, const QString &value) {
        auto *button = new QToolButton;
        button->setObjectName(QStringLiteral("chatOption-") + value);
        button->setIcon(AppFonts::icon(icon, QColor::fromRgba(iconColor), 24));
        button->setIconSize(QSize(24, 24));
        button->setText(text);
        button->setAccessibleName(text);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setMinimumHeight(56);
        button->setStyleSheet(QStringLiteral("QToolButton { text-align: left; padding: 8px 16px; border-radius: 12px; font-size: 15px; }"));
        connect(button, &QToolButton::clicked, sheet, [sheet, value] {
            if (Navigator *navigator = Navigator::of(sheet))
                navigator->popRoute(sheet, value);
        });
        layout->addWidget(button);
    };
    entry(QStringLiteral("push_pin_outlined"), card.pinned ? QStringLiteral("Unpin chat") : QStringLiteral("Pin chat"),
          QStringLiteral("pin"));
    entry(QStringLiteral("archive"), card.archived ? QStringLiteral("Unarchive chat") : QStringLiteral("Archive chat"),
          QStringLiteral("archive"));
    const QVariant chosen = co_await showBottomSheet(this, sheet);
    if (!self || !chosen.isValid())
        co_return;
    co_await preference(record, chosen.toString());
}

QCoro::Task<> MessagesScreen::newMessage()
{
    QPointer self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    co_await navigator->push(new NewMessageScreen(m_api), QStringLiteral("NewMessageScreen"));
    if (self)
        co_await load();
}

QCoro::Task<> MessagesScreen::openConversation(QJsonObject record)
{
    QPointer self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    ConversationScreen::Options options;
    options.tasks = m_tasks;
    auto *page = new ConversationScreen(m_api, std::make_shared<QJsonObject>(std::move(record)), std::move(options));
    co_await navigator->push(page, QStringLiteral("ConversationScreen"));
    if (self)
        co_await load();
}

QCoro::Task<> MessagesScreen::openPhoto(QString photoUrl)
{
    if (photoUrl.isEmpty())
        co_return;
    if (Navigator *navigator = Navigator::of(this))
        co_await navigator->push(new ProfilePhotoScreen(photoUrl), QStringLiteral("ProfilePhotoScreen"));
}

} // namespace nestova
