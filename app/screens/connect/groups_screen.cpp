/*
 * Lists the user's groups, with the cached list filling the wait for the server's. load() runs the
 * paged loader, whose fetchGroups() finds the user, shows cached rows if there are none yet, then
 * fetches and caches the fresh list; the landed and failed handlers move the outcome into m_groups
 * or m_error. rebuild() draws the rows from these two. Live changes and returning from a pushed
 * page load again, while deletion records remove a group at once and keep its id in m_deleted,
 * which filters later lists.
 */
#include "app/screens/connect/groups_screen.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/screens/chat/conversation_screen.h"
#include "app/screens/connect/group_editor.h"
#include "app/services/business/session_store.h"
#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "app/services/data/chat_deletion_events.h"
#include "app/services/data/deletion_record_notifier.h"
#include "app/services/data/local_cache_service.h"
#include "app/utils/chat_markers.h"
#include "app/utils/failure_details.h"
#include "app/utils/paged_loader.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/skeleton_refresh_indicator.h"
#include "app/widgets/theme_follower.h"
#include "engine/theme/theme_style.h"
#include "app/widgets/user_avatar.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "app/utils/whole_number.h"
#include "app/widgets/page_text.h"

namespace nestova {

namespace {

// A group's card: tapping it (or Return) opens the group.
class GroupRowCard : public QFrame {
public:
    // Takes a callback for opening, and accepts focus by Tab and click so that the key handler
    // below can be reached.
    GroupRowCard(std::function<void()> onOpen, QWidget *parent = nullptr) : QFrame(parent), m_open(std::move(onOpen))
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A release outside the card does not open it, so a press can be abandoned by sliding off.
        // The callback runs before the base handler, so it must not delete the card directly;
        // rebuild() uses deleteLater() for the rows.
        if (event->button() == Qt::LeftButton && rect().contains(event->pos()) && m_open)
            m_open();
        QFrame::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Space works like Return. A handled key is not passed to the base class, which would
        // ignore it and let the scroll area around the list react.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && m_open) {
            m_open();
            return;
        }
        QFrame::keyPressEvent(event);
    }

private:
    std::function<void()> m_open;
};

} // namespace

GroupsScreen::GroupsScreen(std::shared_ptr<SocialApi> api, QWidget *parent)
    : QWidget(parent), m_api(api ? std::move(api) : std::make_shared<SocialApi>()), m_cache(LocalCacheService::shared())
{
    setObjectName(QStringLiteral("GroupsScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("groupsList"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget;
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(16, 12, 16, 24);
    column->setSpacing(8);
    auto *top = new QHBoxLayout;
    top->addStretch(1);
    m_create = new QPushButton(QStringLiteral("Create group"));
    m_create->setObjectName(QStringLiteral("createGroup"));
    m_create->setToolTip(QStringLiteral("New group"));
    m_create->setCursor(Qt::PointingHandCursor);
    m_create->setMinimumHeight(40);
    connect(m_create, &QPushButton::clicked, this, [this] { startDetached(create()); });
    top->addWidget(m_create);
    column->addLayout(top);
    m_base = new ScreenBase;
    m_base->setObjectName(QStringLiteral("groupsBody"));
    m_base->setSkeleton(SkeletonLayout::list, 5);
    m_base->setLoader([this] { return load(); });
    m_list = new QWidget;
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(8);
    column->addWidget(m_base);
    column->addStretch(1);
    // The argument the loader passes is not used: fetchGroups() asks for the same list each time.
    m_loader = new PagedLoader([this](QString) { return fetchGroups(); }, this);
    // Reloads can overlap, as live changes, a closed page, the error line and a pull to refresh
    // can each ask for one. isReloadPending() reports the follow-up of this mode.
    m_loader->setOverlap(PagedLoader::Overlap::FollowUp);
    connect(m_loader, &PagedLoader::landed, this, [this] {
        m_groups.clear();
        // The reply may have been put together before a deletion arrived, so deleted ids are left
        // out here. If group "7" is deleted during the fetch, the reply can still hold "7", but
        // its row does not come back.
        for (const QJsonObject &group : m_loader->items())
            if (!m_deleted.contains(group.value(QStringLiteral("id")).toString()))
                m_groups << group;
        m_error.reset();
        // Comes before rebuild(), which draws no rows while m_base is in its loading state.
        m_base->showContent(m_list);
        rebuild();
    });
    // m_groups is left untouched, so rows from the cache or an earlier load stay visible below the
    // error line.
    connect(m_loader, &PagedLoader::failed, this, [this] {
        m_error = chatFailureDetails(m_loader->failure());
        qCWarning(lcUi) << "groups: load failed:" << *m_error;
        m_base->showContent(m_list);
        rebuild();
    });
    m_scroll->setWidget(m_content);
    m_refresher = new SkeletonRefreshIndicator(m_scroll, [self = QPointer(this)]() -> QCoro::Task<> {
        if (self)
            co_await self->load();
    });
    outer->addWidget(m_refresher, 1);

    // Set up after the widgets above exist, since the callback uses them. The rows carry theme
    // colours in their style sheets and icons, so a theme change has to rebuild them.
    ThemeFollower::follow(this, [this](const MaterialTheme &theme) {
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor::fromRgba(theme.scaffoldBackground));
        setPalette(pal);
        m_content->setAutoFillBackground(true);
        m_content->setPalette(pal);
        m_create->setIcon(AppFonts::icon(QStringLiteral("group_add"), QColor::fromRgba(theme.scheme.onPrimary), 20));
        m_create->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 20px; "
                                               "padding: 0 18px; font-weight: 600; }")
                                    .arg(ThemeStyle::css(theme.scheme.primary), ThemeStyle::css(theme.scheme.onPrimary)));
        rebuild();
    });

    connect(&SocialLive::shared(), &SocialLive::changed, this, [this] { refresh(); });
    connect(&ChatDeletionEvents::changes(), &DeletionRecordNotifier::changed, this, [this] { deleted(); });
    rebuild();
    startDetached(load());
}

GroupsScreen::~GroupsScreen() = default;

std::shared_ptr<LocalCacheService> GroupsScreen::cache() const
{
    return m_cache;
}

// Returns no list: the outcome arrives through the landed and failed handlers set in the
// constructor.
QCoro::Task<> GroupsScreen::load()
{
    auto pending = m_loader->reload();
    co_await std::move(pending);
}

// True only while the body is in its loading state. A reload behind rows that are already shown is
// told by isInFlight() instead.
bool GroupsScreen::isLoading() const
{
    return m_base->state() == ScreenBase::State::loading;
}

bool GroupsScreen::isInFlight() const
{
    return m_loader->isRunning();
}

bool GroupsScreen::isReloadPending() const
{
    return m_loader->isFollowUpAsked();
}

QWidget *GroupsScreen::skeleton() const
{
    return isLoading() ? m_base->skeleton() : nullptr;
}

// Runs as the loader's fetch. An exception from the user lookup or the list request passes to the
// loader, while trouble with the cache is only logged, so a broken cache costs the early rows and
// not the page.
QCoro::Task<LoadedPage> GroupsScreen::fetchGroups()
{
    QPointer self(this);
    const std::shared_ptr<SocialApi> api = m_api;
    const std::shared_ptr<LocalCacheService> cache = m_cache;
    // The id is looked up once and then kept. The stored session is tried first; the server is
    // asked only if that holds none. The cache is keyed by this id, and deleted() compares records
    // with it.
    if (!m_userId) {
        std::optional<QString> stored = SessionStore::userId();
        if (!stored || stored->isEmpty()) {
            const QJsonObject user = co_await api->api().currentUser();
            stored = user.value(QStringLiteral("id")).toString();
        }
        if (!self)
            co_return LoadedPage{};
        m_userId = stored;
    }
    const QString userId = *m_userId;
    // The cache is read only while there are no rows, so a reload never puts older cached data
    // over a list on show.
    if (m_groups.isEmpty()) {
        try {
            const QJsonArray cached = co_await cache->getCachedGroups(userId);
            // The checks are repeated because the page or the list may have changed while the
            // cache was being read.
            if (self && !cached.isEmpty() && m_groups.isEmpty()) {
                for (const QJsonValue &value : cached)
                    if (!m_deleted.contains(value.toObject().value(QStringLiteral("id")).toString()))
                        m_groups << value.toObject();
                m_base->showContent(m_list);
                rebuild();
            }
        } catch (...) {
            // Cancellation must stop the whole fetch, so it is passed on and not treated as a
            // cache failure.
            rethrowIfCancelled(std::current_exception());
            qCWarning(lcUi) << "groups: the cached list could not be read";
        }
        if (!self)
            co_return LoadedPage{};
    }
    // From here on only local copies are used, so no further check of self is needed if the page
    // goes during the waits. The list is cached unfiltered, which is why cached rows are checked
    // against m_deleted when read.
    QList<QJsonObject> fetched = co_await api->list(QStringLiteral("/social/groups"), QStringLiteral("groups"));
    QJsonArray stored;
    for (const QJsonObject &group : std::as_const(fetched))
        stored.append(group);
    try {
        co_await cache->cacheGroups(userId, stored);
    } catch (...) {
        rethrowIfCancelled(std::current_exception());
        qCWarning(lcUi) << "groups: the list could not be cached";
    }
    co_return LoadedPage{std::move(fetched), QString()};
}

void GroupsScreen::refresh()
{
    startDetached(load());
}

// Acts only on a record of this user, of kind "conversation" or "channel", with a string id.
// Anything else, or a record that comes before the user's id is known, changes nothing.
void GroupsScreen::deleted()
{
    const std::optional<QJsonObject> &record = ChatDeletionEvents::changes().value();
    if (!record || !m_userId || record->value(QStringLiteral("userId")).toString() != *m_userId)
        return;
    const QString kind = record->value(QStringLiteral("kind")).toString();
    const QJsonValue conversationId = record->value(QStringLiteral("conversationId"));
    if ((kind != QLatin1String("conversation") && kind != QLatin1String("channel")) || !conversationId.isString())
        return;
    const QString id = conversationId.toString();
    // Remembered as well as removed: a fetch already running or the cached list may still contain
    // the group. Nothing here takes an id out of the set again.
    m_deleted.insert(id);
    m_groups.removeIf([&id](const QJsonObject &group) { return group.value(QStringLiteral("id")).toString() == id; });
    rebuild();
}

// Takes the group by value because the row it came from can be rebuilt while the conversation is
// open. The reload afterwards renews the last message and unread count on the card.
QCoro::Task<> GroupsScreen::open(QJsonObject group)
{
    QPointer self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    auto *page = new ConversationScreen(m_api, std::make_shared<QJsonObject>(group));
    co_await navigator->push(page, QStringLiteral("ConversationScreen"));
    if (self)
        co_await load();
}

QCoro::Task<> GroupsScreen::create()
{
    QPointer self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    co_await navigator->push(new GroupEditor(m_api), QStringLiteral("GroupEditor"));
    if (self)
        co_await load();
}

// The poll test comes first: a poll's marker is itself a non-empty string and would otherwise be
// shown raw. A missing, empty or non-string message gives the no-message text.
QString GroupsScreen::subtitle(const QJsonObject &group)
{
    const QJsonValue last = group.value(QStringLiteral("lastMessage"));
    if (last.isString() && chatPollId(last.toString()))
        return kPollText;
    if (last.isString() && !last.toString().isEmpty())
        return last.toString();
    return kNoMessageText;
}

// An empty result means no badge. For example 0 and -1 give none, 99 gives "99" and 100 gives
// "99+"; a count sent as a string gives none either.
QString GroupsScreen::badgeText(const QJsonValue &unreadCount)
{
    if (!unreadCount.isDouble())
        return {};
    const qint64 count = wholeNumber<qint64>(unreadCount.toDouble());
    if (count <= 0)
        return {};
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

QList<QWidget *> GroupsScreen::rows() const
{
    QList<QWidget *> found;
    // The prefix with its hyphen picks out group cards and leaves out the error line and the empty
    // note, named "groupsError" and "groupsEmpty".
    for (int k = 0; k < m_rows->count(); ++k)
        if (QWidget *widget = m_rows->itemAt(k)->widget(); widget && widget->objectName().startsWith(QLatin1String("group-")))
            found << widget;
    return found;
}

QWidget *GroupsScreen::row(const QJsonObject &group)
{
    const MaterialTheme theme = ThemeScope::of(this);
    const CampusPalette campus = CampusPalette::fromTheme(theme);
    QPointer self(this);
    // The card keeps its own copy of the record and a guarded pointer to the page, so a late click
    // on a page that has gone does nothing.
    auto *card = new GroupRowCard([self, group] {
        if (self)
            startDetached(self->open(group));
    });
    card->setObjectName(QStringLiteral("group-") + group.value(QStringLiteral("id")).toString());
    // Bound to the card's name, since QLabel is a QFrame and a general rule would frame the labels
    // inside as well.
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
                            .arg(card->objectName(), ThemeStyle::css(theme.scheme.surface), ThemeStyle::css(campus.border())));
    auto *line = new QHBoxLayout(card);
    line->setContentsMargins(12, 10, 12, 10);
    line->setSpacing(12);
    line->addWidget(new UserAvatar(group.value(QStringLiteral("otherUser")).toObject()));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = plainLabel(group.value(QStringLiteral("name")).toString());
    name->setObjectName(QStringLiteral("groupName"));
    name->setStyleSheet(QStringLiteral("QLabel { font-size: 15px; font-weight: 600; border: none; }"));
    auto *note = new QLabel;
    note->setObjectName(QStringLiteral("groupSubtitle"));
    note->setProperty("textStyle", "muted");
    note->setStyleSheet(QStringLiteral("QLabel { border: none; color: %1; }").arg(ThemeStyle::css(campus.muted())));
    note->setMinimumWidth(40);
    // The label's own text width is ignored, so a long message cannot widen the card beyond the
    // list, which has no horizontal scroll bar. The tooltip carries the full text.
    note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    const QString text = subtitle(group);
    note->setText(text);
    note->setToolTip(text);
    texts->addWidget(name);
    texts->addWidget(note);
    line->addLayout(texts, 1);
    const QString badge = badgeText(group.value(QStringLiteral("unreadCount")));
    if (!badge.isEmpty()) {
        auto *count = new QLabel(badge);
        count->setObjectName(QStringLiteral("groupUnread"));
        count->setAlignment(Qt::AlignCenter);
        count->setMinimumWidth(22);
        // The height is twice the 10 px corner radius in the style below, which gives the badge
        // round ends.
        count->setFixedHeight(20);
        count->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 10px; padding: 0 6px; "
                                            "font-size: 12px; font-weight: 600; border: none; }")
                                 .arg(ThemeStyle::css(theme.scheme.primary), ThemeStyle::css(theme.scheme.onPrimary)));
        line->addWidget(count);
    }
    auto *chevron = new QLabel;
    chevron->setStyleSheet(QStringLiteral("QLabel { border: none; }"));
    chevron->setPixmap(AppFonts::icon(QStringLiteral("chevron_right"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 22)
                           .pixmap(22, 22));
    line->addWidget(chevron);
    return card;
}

// Draws the error line, the empty note and the cards from the current state. The first two can
// appear together, when a load fails and no group is known.
void GroupsScreen::rebuild()
{
    // Elided texts follow the card's width; the rows are few, so they are built again whole.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // Cleared before the early return, so that neither member refers to a widget awaiting
    // deletion.
    m_errorButton = nullptr;
    m_empty = nullptr;
    if (isLoading())
        return;
    if (m_error) {
        m_errorButton = new QPushButton(*m_error);
        m_errorButton->setObjectName(QStringLiteral("groupsError"));
        m_errorButton->setFlat(true);
        m_errorButton->setCursor(Qt::PointingHandCursor);
        m_errorButton->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; color: %1; padding: 6px 0; }")
                                         .arg(ThemeStyle::css(ThemeScope::of(this).scheme.error)));
        connect(m_errorButton, &QPushButton::clicked, this, [this] { startDetached(load()); });
        m_rows->addWidget(m_errorButton);
    }
    if (m_groups.isEmpty()) {
        m_empty = new QLabel(kEmptyText);
        m_empty->setObjectName(QStringLiteral("groupsEmpty"));
        m_empty->setAlignment(Qt::AlignCenter);
        m_empty->setWordWrap(true);
        m_empty->setProperty("textStyle", "muted");
        m_empty->setContentsMargins(0, 32, 0, 0);
        m_rows->addWidget(m_empty);
    }
    for (const QJsonObject &group : std::as_const(m_groups))
        m_rows->addWidget(row(group));
}

} // namespace nestova
