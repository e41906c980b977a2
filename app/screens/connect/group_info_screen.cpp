/*
 * Shows the details of one group or private channel and runs the actions a member can take there.
 * load() fetches the record into m_group, and rebuild() discards the page's widgets and creates
 * them again from m_group, m_error, m_deleted and the search state. Requests that change something
 * go through act(), which runs them on m_acting, so busy() holds back a second one until the first
 * ends. A record with a string privateChannelId is treated as a channel, which changes paths,
 * texts and offered actions. Coroutines that use the screen after a suspension first test a
 * QPointer to it.
 */
#include "app/screens/connect/group_info_screen.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/screens/chat/conversation_screen.h"
#include "app/screens/connect/campus_editor.h"
#include "app/screens/connect/group_editor.h"
#include "app/screens/connect/group_member_picker.h"
#include "app/screens/connect/group_settings_screen.h"
#include "app/screens/forum/reel_share_sheet.h"
#include "app/screens/user/profile_photo_screen.h"
#include "app/screens/user/public_user_profile_screen.h"
#include "app/services/business/campus_api.h"
#include "app/services/communication/social_api.h"
#include "app/services/data/chat_deletion_events.h"
#include "app/utils/failure_details.h"
#include "app/utils/url_path.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/confirm_dialog.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/user_avatar.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/clipboard.h"
#include "engine/frame_callbacks.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/snack_bar_host.h"
#include "engine/theme/theme_scope.h"
#include "app/widgets/page_text.h"

namespace nestova {

namespace {

// A snack bar shown for 4 seconds.
SnackBar groupSnack(const QString &text)
{
    SnackBar bar;
    bar.text = text;
    bar.duration = std::chrono::milliseconds(4000);
    return bar;
}

// Side length in pixels. The round background takes half of it, 48, as its corner radius, so both
// change together.
constexpr int kGroupPhotoSize = 96;

// A missing, null or non-string value gives an empty string, so callers need only test isEmpty().
// A number is not converted: 5 also gives an empty string.
QString groupTextOf(const QJsonObject &record, const char *key)
{
    const QJsonValue value = record.value(QString::fromLatin1(key));
    return value.isString() ? value.toString() : QString();
}

// The fallback is for display. The search in rebuildMembers() reads the raw username instead, so
// typing "user" does not find a member merely because this name stands in.
QString groupMemberName(const QJsonObject &member)
{
    const QString name = groupTextOf(member, "username");
    return name.isEmpty() ? QStringLiteral("User") : name;
}

// Opens a picture full screen on a click.
class GroupPictureTap : public QObject {
public:
    // The picture becomes the parent, so the filter dies with it and nobody has to keep a pointer.
    // That matters because rebuild() creates a new picture and a new filter each time.
    GroupPictureTap(QWidget *picture, QString url) : QObject(picture), m_url(std::move(url))
    {
        picture->installEventFilter(this);
        picture->setCursor(Qt::PointingHandCursor);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Events other than a button release go on to the picture untouched.
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        // The cast holds because the filter is installed on a widget alone. The navigator and the
        // address are passed as arguments, not captured: a coroutine copies its parameters into
        // its frame, while captures would vanish with the temporary lambda at the end of this
        // statement.
        if (Navigator *navigator = Navigator::of(static_cast<QWidget *>(watched)))
            startDetached([](QPointer<Navigator> shown, QString url) -> QCoro::Task<> {
                // The pointer is tested again inside the coroutine, since the navigator is held
                // weakly through the QPointer and may be gone.
                if (shown)
                    co_await shown->push(new ProfilePhotoScreen(url), QStringLiteral("ProfilePhotoScreen"));
            }(navigator, m_url));
        // The release is consumed here even when no navigator was found, so the picture itself
        // does not get it.
        return true;
    }

private:
    QString m_url;
};

} // namespace

// A null api is replaced by a newly made SocialApi, so the other methods use m_api without a null
// test. The bar, the options button, m_base and m_column have to exist before the first rebuild(),
// which uses them unchecked, and m_acting before the first group is shown.
GroupInfoScreen::GroupInfoScreen(std::shared_ptr<BackgroundTaskService> tasks, std::shared_ptr<SocialApi> api,
                                 QString groupId, QWidget *parent)
    : QWidget(parent), m_tasks(std::move(tasks)), m_api(api ? std::move(api) : std::make_shared<SocialApi>()),
      m_groupId(std::move(groupId))
{
    setObjectName(QStringLiteral("groupInfoScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scaffold = new AppScaffold;
    m_bar = new AppBar(QStringLiteral("Group info"));
    m_options = m_bar->addAction(QStringLiteral("more_vert"), QStringLiteral("Group options"), [this] { showOptions(); });
    m_options->setObjectName(QStringLiteral("groupOptions"));
    scaffold->setAppBar(m_bar);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("groupInfoScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    auto *holder = new QWidget;
    auto *centre = new QHBoxLayout(holder);
    centre->setContentsMargins(0, 0, 0, 0);
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("groupInfoContent"));
    m_body->setMaximumWidth(kMaxWidth);
    m_body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The body has stretch 1000 against 1 on each side, so it takes nearly the whole width of a
    // narrow window. Once it reaches kMaxWidth, the two side stretches share the rest equally and
    // keep it centred.
    centre->addStretch(1);
    centre->addWidget(m_body, 1000);
    centre->addStretch(1);
    m_scroll->setWidget(holder);
    auto *bodyLayout = new QVBoxLayout(m_body);
    bodyLayout->setContentsMargins(12, 16, 12, 24);
    m_base = new ScreenBase;
    m_base->setObjectName(QStringLiteral("groupInfoBody"));
    m_base->setSkeleton(SkeletonLayout::profile, 5);
    // The loader is the same load() that the constructor starts below, so a load begun by m_base
    // follows the same rules for stale answers and deletion.
    m_base->setLoader([this] { return load(); });
    bodyLayout->addWidget(m_base);
    auto *inner = new QWidget;
    m_column = new QVBoxLayout(inner);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(12);
    // This widget is handed over once and stays. rebuild() only empties and refills m_column
    // inside it, then shows the same content again.
    m_base->showContent(inner);
    m_acting = new BusyAction(this);
    // Both the start and the end of an action redraw the page, which is how the options button
    // follows busy().
    connect(m_acting, &BusyAction::runningChanged, this, [this] { rebuild(); });
    scaffold->setBody(m_scroll);
    outer->addWidget(scaffold);

    // Passing this as the context object ends the connection when the screen is destroyed, so the
    // lambda cannot run on a dead screen.
    connect(&ChatDeletionEvents::changes(), &DeletionRecordNotifier::changed, this, [this] { deleted(); });
    ThemeFollower::follow(this, [this](const MaterialTheme &) { rebuild(); });
    // At this point neither a group nor an error is set, so the first pass shows the loading
    // state. load() replaces it when the answer comes.
    rebuild();
    startDetached(load());
}

GroupInfoScreen::~GroupInfoScreen() = default;

// The test is for a string, so a null or absent privateChannelId means an ordinary group. Other
// methods rely on this before they read the id for a channel path.
bool GroupInfoScreen::privateChannel() const
{
    return m_group && m_group->value(QStringLiteral("privateChannelId")).isString();
}

// Answers false until both the group and the user's own id are known. A user can be channel admin
// without being the owner, so this is separate from isAdmin().
bool GroupInfoScreen::channelOwner() const
{
    if (!m_group || !m_userId)
        return false;
    const QJsonValue owner = m_group->value(QStringLiteral("privateChannelOwnerId"));
    return owner.isString() && owner.toString() == *m_userId;
}

// Reads the role at the top of the record, which is the current user's own. The entries in the
// member list carry their own role field, read elsewhere.
bool GroupInfoScreen::isAdmin() const
{
    return m_group && m_group->value(QStringLiteral("role")).toString() == QLatin1String("admin");
}

// Entries that are not objects are dropped, and with no group the list is empty. The member counts
// are taken from this list, so they match what can be shown as rows.
QList<QJsonObject> GroupInfoScreen::members() const
{
    QList<QJsonObject> list;
    if (m_group)
        for (const QJsonValue &item : m_group->value(QStringLiteral("members")).toArray())
            if (item.isObject())
                list << item.toObject();
    return list;
}

// The methods that change the group or open a member test this on entry, and leave() and
// deleteGroup() test it again after their question. load() does not, because mutate() calls it
// while its own action is still running.
bool GroupInfoScreen::busy() const
{
    return m_acting->isRunning();
}

// Fetches the record and redraws. A failure is stored as text for rebuild() and is not thrown to
// the caller, except for a cancellation, which is passed on.
QCoro::Task<> GroupInfoScreen::load()
{
    if (m_deleted)
        co_return;
    QPointer self(this);
    auto pending = m_base->guard(fetchGroup());
    LoadAnswer<QJsonObject> answer = co_await std::move(pending);
    // This runs before the screen is tested, which is fine because it touches only the local
    // answer.
    rethrowIfCancelled(answer.failure);
    // Three things can have happened during the wait: the screen was destroyed, the answer is no
    // longer the current one, or the group was deleted. Writing m_group in the last case would
    // bring a deleted group back onto the page.
    if (!self || !answer.current || m_deleted)
        co_return;
    // The old m_group is kept on failure. rebuild() looks at m_error only when there is no group,
    // so a failed refresh leaves the earlier details visible, while a failed first load shows the
    // error.
    if (answer.failure) {
        m_error = chatFailureDetails(answer.failure);
    } else {
        m_group = std::move(*answer.value);
        m_error.reset();
    }
    rebuild();
}

// Gets the user's own id first, if it is not known yet, and then the group. That order means
// m_userId is set whenever load() has stored a group, so the owner and "You" checks have something
// to compare with.
QCoro::Task<QJsonObject> GroupInfoScreen::fetchGroup()
{
    QPointer self(this);
    const std::shared_ptr<SocialApi> api = m_api;
    const QString path = idPath(QStringLiteral("/social/groups"), m_groupId);
    // The id is fetched once and kept, so later loads make a single request.
    if (!m_userId) {
        const QJsonObject me = co_await api->api().currentUser();
        if (!self)
            co_return QJsonObject();
        // Another load may have filled in the id during the wait, and then its value stays.
        if (!m_userId) {
            const QJsonValue id = me.value(QStringLiteral("id"));
            // Ids are compared as strings throughout, so a numeric id such as 42 is stored as
            // "42".
            m_userId = id.isString() ? id.toString() : QString::number(id.toInteger());
        }
    }
    // Nothing after this wait touches the screen; the result is built from the local reply alone,
    // so no further test of self is needed.
    const QJsonObject reply = co_await api->api().request(QStringLiteral("GET"), path);
    co_return reply.value(QStringLiteral("group")).toObject();
}

// Runs one action on m_acting and turns its outcome into a value: nullopt for success, a message
// for failure. Callers therefore need no try block, but they must look at the result, since an
// ordinary failure is not thrown.
QCoro::Task<std::optional<QString>> GroupInfoScreen::act(std::function<QCoro::Task<>()> action)
{
    std::exception_ptr failure;
    try {
        auto running = m_acting->run(std::move(action));
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancellation is thrown on from here, so it is not shown to the user as an error message.
    rethrowIfCancelled(failure);
    if (!failure)
        co_return std::nullopt;
    co_return chatFailureDetails(failure);
}

// Reacts to the latest deletion record. It does nothing before the user's own id is known, and
// nothing a second time once m_deleted is set.
void GroupInfoScreen::deleted()
{
    const std::optional<QJsonObject> &last = ChatDeletionEvents::changes().value();
    if (!last || m_deleted || !m_userId)
        return;
    const QString kind = last->value(QStringLiteral("kind")).toString();
    // The record must name this user, this group's id and a kind of "conversation" or "channel".
    // The comparison uses m_groupId even for a channel, not privateChannelId.
    if (last->value(QStringLiteral("userId")).toString() != *m_userId ||
        last->value(QStringLiteral("conversationId")).toString() != m_groupId ||
        (kind != QLatin1String("conversation") && kind != QLatin1String("channel")))
        return;
    // The flag goes up before the redraw so that rebuild() takes its deleted branch. From then on
    // load() returns at once or drops its answer, so the state is final for this screen.
    m_deleted = true;
    m_group.reset();
    rebuild();
    Navigator *navigator = Navigator::of(this);
    // The screen closes itself only when it is on top and something lies beneath it. With another
    // page above it, it stays and shows the deleted text when the user comes back.
    if (navigator && navigator->isTopRoute(this) && navigator->canPop())
        navigator->popRoute(this);
}

// The screen can be gone by the time the answer arrives, so callers test their own QPointer along
// with the result.
QCoro::Task<bool> GroupInfoScreen::confirm(QString question)
{
    auto asking = askToConfirm(this, {QStringLiteral("groupConfirm"), question});
    co_return co_await std::move(asking);
}

// Sends one change to the group and reloads it on success. The path is the part after the group or
// channel id, and a failure is shown as an error while the old details stay.
QCoro::Task<> GroupInfoScreen::mutate(QString method, QString path, std::optional<QJsonObject> body)
{
    if (busy())
        co_return;
    QPointer self(this);
    const std::shared_ptr<SocialApi> api = m_api;
    // Existing members of a channel are addressed through the channel, and the trailing slash
    // decides it. "/members/7" on a channel goes below /social/channels with the channel id, while
    // "/members" without an id, as addMember() sends it, goes below /social/groups.
    const QString url = privateChannel() && path.startsWith(QLatin1String("/members/"))
                            ? idPath(QStringLiteral("/social/channels"), m_group->value(QStringLiteral("privateChannelId")).toString(), path)
                            : idPath(QStringLiteral("/social/groups"), m_groupId, path);
    // The reload is part of the action, so the page stays busy until the new record is in and
    // nobody acts on outdated roles. If the request throws, the reload is skipped. The request
    // itself goes ahead without the screen, since api is held by value.
    auto acting = act([self, api, method, url, body]() -> QCoro::Task<> {
        RequestOptions options;
        if (body)
            options.withBody(*body);
        co_await api->api().request(method, url, std::move(options));
        if (self)
            co_await self->load();
    });
    const std::optional<QString> failed = co_await std::move(acting);
    if (self && failed)
        co_await showAppError(this, *failed);
}

// Decides which actions a member's sheet offers. An admin opening another admin gets Message, View
// profile, Remove admin role and Remove member; a plain member gets just the first two, and on
// their own row only View profile.
QStringList GroupInfoScreen::memberEntries(const QJsonObject &member) const
{
    QStringList entries;
    const QString id = member.value(QStringLiteral("id")).toString();
    const bool own = m_userId && id == *m_userId;
    if (!own)
        entries << QStringLiteral("Message");
    entries << QStringLiteral("View profile");
    const QJsonValue owner = m_group ? m_group->value(QStringLiteral("privateChannelOwnerId")) : QJsonValue();
    // The channel owner's role and membership cannot be changed from here, even by another admin.
    // In an ordinary group the owner id is no string, so an admin gets both entries for each
    // member, including their own row.
    if (isAdmin() && !(owner.isString() && owner.toString() == id)) {
        entries << (member.value(QStringLiteral("role")).toString() == QLatin1String("admin") ? QStringLiteral("Remove admin role")
                                                                                             : QStringLiteral("Make admin"));
        entries << QStringLiteral("Remove member");
    }
    return entries;
}

// Shows a bottom sheet for one member, waits for the chosen entry and carries it out. The member
// is passed by value, so the choice applies to the person who was tapped even if m_group is
// replaced meanwhile.
QCoro::Task<> GroupInfoScreen::openMember(QJsonObject member)
{
    if (busy())
        co_return;
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("groupMemberSheet"));
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(4);
    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(new UserAvatar(member));
    auto *name = new QLabel(QStringLiteral("@") + groupTextOf(member, "username"));
    name->setObjectName(QStringLiteral("groupMemberSheetName"));
    name->setTextFormat(Qt::PlainText);
    name->setProperty("textStyle", "title");
    head->addWidget(name, 1);
    column->addLayout(head);
    const ColorScheme &scheme = ThemeScope::of(this).scheme;
    for (const QString &entry : memberEntries(member)) {
        auto *button = new QPushButton(entry);
        button->setObjectName(QStringLiteral("groupMemberAction"));
        button->setProperty("variant", "text");
        const bool danger = entry == QLatin1String("Remove member");
        // The entry text is the key here and is also what the branches after the sheet compare
        // with. Changing a text in memberEntries() means changing it in both places, or the icon
        // or the action is lost.
        static const QHash<QString, QString> icons{{QStringLiteral("Message"), QStringLiteral("chat_bubble_outline")},
                                                   {QStringLiteral("View profile"), QStringLiteral("person_outline")},
                                                   {QStringLiteral("Make admin"), QStringLiteral("admin_panel_settings")},
                                                   {QStringLiteral("Remove admin role"), QStringLiteral("remove_moderator")},
                                                   {QStringLiteral("Remove member"), QStringLiteral("person_remove")}};
        const QColor colour = QColor::fromRgba(danger ? scheme.error : scheme.onSurface);
        button->setIcon(AppFonts::icon(icons.value(entry), colour, 22));
        button->setIconSize(QSize(22, 22));
        button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding-left: 12px; min-height: 44px; color: %1; }")
                                  .arg(colour.name()));
        // The sheet closes with the entry text as its result, which is what the wait below
        // receives.
        connect(button, &QPushButton::clicked, sheet, [sheet, entry] {
            if (Navigator *navigator = Navigator::of(sheet))
                navigator->popRoute(sheet, entry);
        });
        column->addWidget(button);
    }
    QPointer self(this);
    auto showing = showBottomSheet(this, sheet);
    // Closing the sheet without a choice gives no text, and toString() then returns an empty
    // string, which ends the method.
    const QString choice = (co_await std::move(showing)).toString();
    if (!self || choice.isEmpty())
        co_return;
    const QString id = member.value(QStringLiteral("id")).toString();
    if (choice == QLatin1String("Remove member")) {
        const bool yes = co_await confirm(QStringLiteral("Remove this member?"));
        if (self && yes)
            co_await mutate(QStringLiteral("DELETE"), QStringLiteral("/members/") + pathSegment(id), std::nullopt);
    } else if (choice == QLatin1String("Make admin") || choice == QLatin1String("Remove admin role")) {
        // The entry shown was chosen from the member's present role, so the new role is simply its
        // opposite: "Make admin" sends "admin", "Remove admin role" sends "member".
        const QString role = choice == QLatin1String("Make admin") ? QStringLiteral("admin") : QStringLiteral("member");
        const bool yes = co_await confirm(QStringLiteral("Change this member’s role?"));
        if (self && yes) {
            const QJsonObject body{{QStringLiteral("role"), role}};
            co_await mutate(QStringLiteral("PATCH"), QStringLiteral("/members/") + pathSegment(id), body);
        }
    } else if (choice == QLatin1String("View profile")) {
        if (Navigator *navigator = Navigator::of(this))
            co_await navigator->push(new PublicUserProfileScreen(m_api, id), QStringLiteral("PublicUserProfileScreen"));
    } else if (choice == QLatin1String("Message")) {
        co_await message(member);
    }
}

// Starts a conversation with the member and opens it. The push is awaited inside the action, so
// the group page counts as busy until that push completes, and an error from either step ends in
// the same message.
QCoro::Task<> GroupInfoScreen::message(QJsonObject member)
{
    if (busy())
        co_return;
    QPointer self(this);
    const std::shared_ptr<SocialApi> api = m_api;
    auto acting = act([self, api, member]() -> QCoro::Task<> {
        const QJsonObject conversation = co_await api->start(member.value(QStringLiteral("id")).toString());
        if (self)
            if (Navigator *navigator = Navigator::of(self)) {
                ConversationScreen::Options options;
                options.tasks = self->m_tasks;
                co_await navigator->push(new ConversationScreen(api, std::make_shared<QJsonObject>(conversation), options),
                                         QStringLiteral("ConversationScreen"));
            }
    });
    const std::optional<QString> failed = co_await std::move(acting);
    if (self && failed)
        co_await showAppError(this, *failed);
}

// Lets the user pick a person and adds them through mutate(), which also reloads the list.
QCoro::Task<> GroupInfoScreen::addMember()
{
    if (busy())
        co_return;
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    QPointer self(this);
    const QVariant chosen = co_await navigator->push(new GroupMemberPicker(m_api), QStringLiteral("GroupMemberPicker"));
    // Leaving the picker without a choice gives a result that is not a JSON object, so the type
    // test also covers going back.
    if (!self || chosen.typeId() != QMetaType::QJsonObject)
        co_return;
    const QJsonObject body{{QStringLiteral("userId"), chosen.toJsonObject().value(QStringLiteral("id"))}};
    co_await mutate(QStringLiteral("POST"), QStringLiteral("/members"), body);
}

// Opens the editor that fits the kind of group. The admin test is repeated here and does not rest
// on the button being hidden, because the menu and the description row both lead to this method.
QCoro::Task<> GroupInfoScreen::editGroup()
{
    if (busy() || !isAdmin() || !m_group)
        co_return;
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    QPointer self(this);
    QWidget *editor;
    QString name;
    if (privateChannel()) {
        // CampusEditor gets a channel record built from the group's fields. The id comes from
        // privateChannelId and the picture changes its key from photoUrl to pictureUrl; a new
        // field for the editor has to be mapped here too.
        QJsonObject channel{{QStringLiteral("id"), m_group->value(QStringLiteral("privateChannelId"))},
                            {QStringLiteral("name"), m_group->value(QStringLiteral("name"))},
                            {QStringLiteral("description"), m_group->value(QStringLiteral("description"))},
                            {QStringLiteral("pictureUrl"), m_group->value(QStringLiteral("photoUrl"))}};
        editor = new CampusEditor(CampusApi(m_api), false, channel);
        name = QStringLiteral("CampusEditor");
    } else {
        editor = new GroupEditor(m_api, *m_group);
        name = QStringLiteral("GroupEditor");
    }
    // The result of the editor is ignored and the group is loaded again in any case, so the page
    // is fresh whether or not something was saved.
    co_await navigator->push(editor, name);
    if (self)
        co_await load();
}

// Like editGroup(), this reloads after the page closes, since settings such as adminsOnlyMessages
// decide which sections rebuild() creates.
QCoro::Task<> GroupInfoScreen::openSettings()
{
    if (busy())
        co_return;
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    QPointer self(this);
    co_await navigator->push(new GroupSettingsScreen(m_api, m_groupId), QStringLiteral("GroupSettingsScreen"));
    if (self)
        co_await load();
}

// Does nothing unless the record holds a string inviteLink, the same test that decides whether the
// menu entry and the row are shown.
QCoro::Task<> GroupInfoScreen::shareInvite()
{
    if (!m_group || !m_group->value(QStringLiteral("inviteLink")).isString())
        co_return;
    ReelShareSheet::Options options;
    options.tasks = m_tasks;
    options.link = m_group->value(QStringLiteral("inviteLink")).toString();
    options.channelsTab = true;
    options.groupsTab = false;
    // A group without a name is shared as "Campus group", so the sheet does not get an empty name.
    const QString name = groupTextOf(*m_group, "name");
    options.groupName = name.isEmpty() ? QStringLiteral("Campus group") : name;
    co_await ReelShareSheet::open(this, m_api, QString(), options);
}

// The confirmation appears only after the text has been set. A clipboard that throws leads to a
// log entry and no snack bar.
void GroupInfoScreen::copyInvite()
{
    if (!m_group || !m_group->value(QStringLiteral("inviteLink")).isString())
        return;
    try {
        platform<Clipboard>().setText(m_group->value(QStringLiteral("inviteLink")).toString());
    } catch (const std::exception &failure) {
        qCWarning(lcUi) << "invite link not copied:" << failure.what();
        return;
    }
    showSnackBar(this, groupSnack(QStringLiteral("Invite link copied")));
}

// Used by the options menu: opens the search, then scrolls to the member section.
QCoro::Task<> GroupInfoScreen::searchMembers()
{
    setSearchOpen(true);
    QPointer self(this);
    // setSearchOpen() has just replaced the widgets, and their positions are not settled until a
    // layout pass. Waiting a frame lets the scroll below aim at the real place. The header is
    // tested afterwards because another rebuild may have removed it.
    co_await nextFrame();
    if (!self || !m_membersHeader)
        co_return;
    m_scroll->ensureWidgetVisible(m_membersHeader, 0, 16);
    if (m_searchField)
        m_searchField->setFocus();
}

// Opening and closing both clear the query, so a closed search cannot leave the list filtered and
// a reopened one starts with every member.
void GroupInfoScreen::setSearchOpen(bool open)
{
    m_searchOpen = open;
    m_query.clear();
    rebuild();
    if (open && m_searchField)
        m_searchField->setFocus();
}

// Only the rows are redrawn, not the whole page. A full rebuild() would destroy the field the user
// is typing in. The text is trimmed and put in lower case once here, so "  AnN " is searched as
// "ann".
void GroupInfoScreen::setSearchQuery(const QString &text)
{
    m_query = text.trimmed().toLower();
    rebuildMembers();
    Q_EMIT changed();
}

// Asks first, then removes the user from the group or stops following the channel. On success the
// page closes without a reload; on failure it stays open with a snack bar.
QCoro::Task<> GroupInfoScreen::leave()
{
    if (busy() || !m_group)
        co_return;
    // The kind is read before the question and kept, so the question and the request speak of the
    // same thing.
    const bool channel = privateChannel();
    QPointer self(this);
    const QString question = channel ? QStringLiteral("Leave this channel?") : QStringLiteral("Leave this group?");
    const bool yes = co_await confirm(question);
    // The group can be deleted or another action started while the question is open. The channel
    // branch below reads m_group directly, so it must be tested again here.
    if (!self || !yes || !m_group || busy())
        co_return;
    const std::shared_ptr<SocialApi> api = m_api;
    QString path;
    QJsonObject body;
    QString method;
    // A channel is left by setting "following" to false on it, an ordinary group by deleting the
    // user's own member entry.
    if (channel) {
        method = QStringLiteral("PUT");
        path = idPath(QStringLiteral("/social/channels"), m_group->value(QStringLiteral("privateChannelId")).toString(),
                      QStringLiteral("/follow"));
        body = QJsonObject{{QStringLiteral("following"), false}};
    } else {
        method = QStringLiteral("DELETE");
        path = idPath(QStringLiteral("/social/groups"), m_groupId,
                      QStringLiteral("/members/") + pathSegment(m_userId.value_or(QString())));
    }
    // Only local values are captured, not the screen, so the request does not depend on the page
    // still being there.
    auto acting = act([api, method, path, body, channel]() -> QCoro::Task<> {
        if (channel)
            co_await api->api().request(method, path, RequestOptions().withBody(body));
        else
            co_await api->api().request(method, path);
    });
    const std::optional<QString> failed = co_await std::move(acting);
    if (!self)
        co_return;
    // kLeftGroup is handed to whoever opened this page. deleteGroup() closes with the same value,
    // so both count as no longer being in the group.
    if (!failed) {
        popWith(kLeftGroup);
        co_return;
    }
    showSnackBar(this, groupSnack(*failed));
}

// Follows the same steps as leave(): ask, test the state again, send, then close or show the
// failure. The test for who may delete is made in rebuild(), which creates the row, not here.
QCoro::Task<> GroupInfoScreen::deleteGroup()
{
    if (busy() || !m_group)
        co_return;
    const bool channel = privateChannel();
    QPointer self(this);
    const QString question =
        channel ? QStringLiteral("Permanently delete this channel?") : QStringLiteral("Permanently delete this group?");
    const bool yes = co_await confirm(question);
    if (!self || !yes || !m_group || busy())
        co_return;
    const std::shared_ptr<SocialApi> api = m_api;
    // For a channel the delete request goes to the channel's own id, not to the group id this
    // screen was opened with.
    const QString path = channel ? idPath(QStringLiteral("/social/channels"),
                                          m_group->value(QStringLiteral("privateChannelId")).toString())
                                 : idPath(QStringLiteral("/social/groups"), m_groupId);
    auto acting = act([api, path]() -> QCoro::Task<> { co_await api->api().request(QStringLiteral("DELETE"), path); });
    const std::optional<QString> failed = co_await std::move(acting);
    if (!self)
        co_return;
    if (!failed) {
        popWith(kLeftGroup);
        co_return;
    }
    showSnackBar(this, groupSnack(*failed));
}

// Names this screen as the route to close, and does nothing when the screen is not inside a
// navigator.
void GroupInfoScreen::popWith(const QVariant &value)
{
    if (Navigator *navigator = Navigator::of(this))
        navigator->popRoute(this, value);
}

// The deleted state is tested first because deleted() clears m_group, after which privateChannel()
// would answer false and give the ordinary title.
QString GroupInfoScreen::titleText() const
{
    if (m_deleted)
        return QStringLiteral("Group deleted");
    return privateChannel() ? QStringLiteral("Private channel") : QStringLiteral("Group info");
}

// A group with 12 listed members reads "Group · 12 members", a channel "Private channel · 12
// members".
QString GroupInfoScreen::headerLine() const
{
    return (privateChannel() ? QStringLiteral("Private channel") : QStringLiteral("Group")) + QStringLiteral(" · ") +
           QString::number(members().size()) + QStringLiteral(" members");
}

QString GroupInfoScreen::membersHeaderText() const
{
    return QString::number(members().size()) + QStringLiteral(" members");
}

// Builds the texts of the options menu from the user's role and the invite link. showOptions()
// picks the action by comparing these texts, so they have to match there.
QStringList GroupInfoScreen::menuEntries() const
{
    QStringList entries{QStringLiteral("Search members")};
    if (isAdmin())
        entries << (privateChannel() ? QStringLiteral("Edit channel") : QStringLiteral("Edit group"));
    if (m_group && m_group->value(QStringLiteral("inviteLink")).isString())
        entries << QStringLiteral("Share invite link") << QStringLiteral("Copy invite link");
    return entries;
}

void GroupInfoScreen::showOptions()
{
    if (!m_group || busy())
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("groupOptionsMenu"));
    // The menu is made anew for each opening and deletes itself on closing, so it does not pile up
    // under the screen.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const QString &entry : menuEntries()) {
        QAction *action = menu->addAction(entry);
        // The final branch takes whatever is not named above it, which is "Edit group" or "Edit
        // channel". A new menu entry needs its own test, or it would open the editor.
        connect(action, &QAction::triggered, this, [this, entry] {
            if (entry == QLatin1String("Search members"))
                startDetached(searchMembers());
            else if (entry == QLatin1String("Share invite link"))
                startDetached(shareInvite());
            else if (entry == QLatin1String("Copy invite link"))
                copyInvite();
            else
                startDetached(editGroup());
        });
    }
    // Lines up the right edges of menu and button and puts the menu below it. With a button 40
    // wide and a menu 180 wide, x is 40 - 180 = -140 from the button's left edge.
    menu->popup(m_options->mapToGlobal(QPoint(m_options->width() - menu->sizeHint().width(), m_options->height())));
}

// Returns the titles of the current action rows in the order they were created, taken from the
// property set on each button. Rows already destroyed are skipped through the QPointer.
QStringList GroupInfoScreen::actionTexts() const
{
    QStringList texts;
    for (const QPointer<QWidget> &row : m_actionRows)
        if (row)
            texts << row->property("actionText").toString();
    return texts;
}

// Reads the full names from the row property and not from the labels, whose text may be shortened.
// With a search active, only matching members have rows and so appear here.
QStringList GroupInfoScreen::listedMembers() const
{
    QStringList names;
    if (m_memberRows)
        for (int i = 0; i < m_memberRows->count(); ++i)
            if (QWidget *row = m_memberRows->itemAt(i)->widget())
                names << row->property("memberName").toString();
    return names;
}

// Wraps a block in a rounded panel and takes it over: adding it to the layout makes the frame its
// parent.
QWidget *GroupInfoScreen::section(QWidget *content)
{
    const ColorScheme &scheme = ThemeScope::of(this).scheme;
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("groupInfoSection"));
    // The selector names this one frame, so the background and corners do not spread to the
    // widgets inside it.
    frame->setStyleSheet(QStringLiteral("QFrame#groupInfoSection { background: %1; border-radius: 16px; }")
                             .arg(QColor::fromRgba(scheme.surface).name()));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(content);
    return frame;
}

// Recreates the page for one of four states, tested in this order: deleted, failed without a
// group, loading, loaded. Each path ends with the changed() signal, so listeners read the new
// widgets and not the old ones.
void GroupInfoScreen::rebuild()
{
    m_bar->setTitle(titleText());
    // The menu stays off until a group is loaded, while an action runs, and after deletion.
    m_options->setEnabled(m_group.has_value() && !busy() && !m_deleted);
    // These point into the widgets that clearLayout() is about to remove, so they are reset first.
    // The early returns below leave them null, and the methods that use them test for that.
    m_membersHeader = nullptr;
    m_memberRows = nullptr;
    m_searchField = nullptr;
    m_actionRows.clear();
    clearLayout(m_column);
    const ColorScheme &scheme = ThemeScope::of(this).scheme;
    const QColor onSurface = QColor::fromRgba(scheme.onSurface);
    const QColor errorColour = QColor::fromRgba(scheme.error);

    if (m_deleted) {
        auto *text = new QLabel(QStringLiteral("This group has been deleted."));
        text->setObjectName(QStringLiteral("groupInfoDeleted"));
        text->setAlignment(Qt::AlignCenter);
        m_column->addSpacing(48);
        m_column->addWidget(text);
        m_column->addStretch(1);
        // An earlier pass may have switched m_base to its loading view. Showing the existing
        // content again brings m_column back into view without making a new widget.
        m_base->showContent(m_base->content());
        Q_EMIT changed();
        return;
    }
    if (!m_group) {
        if (m_error) {
            auto *retry = new QPushButton(*m_error);
            retry->setObjectName(QStringLiteral("groupInfoError"));
            retry->setProperty("variant", "text");
            // The error text is itself the button that tries again. A successful load clears
            // m_error.
            connect(retry, &QPushButton::clicked, this, [this] { startDetached(load()); });
            m_column->addSpacing(48);
            m_column->addWidget(retry, 0, Qt::AlignHCenter);
        } else {
            // No group and no error means the first answer is still awaited.
            m_base->showLoading();
            Q_EMIT changed();
            return;
        }
        m_column->addStretch(1);
        m_base->showContent(m_base->content());
        Q_EMIT changed();
        return;
    }

    const QJsonObject &group = *m_group;
    const bool admin = isAdmin();
    const bool channel = privateChannel();
    // The icon and the labels in these rows let mouse events pass through, so a click on them
    // reaches the button beneath. Both helpers capture locals by reference and are therefore only
    // valid during this call.
    const auto glyph = [&](const QString &icon, const QColor &colour) {
        auto *label = new QLabel;
        label->setPixmap(AppFonts::icon(icon, colour, 24).pixmap(24, 24));
        label->setFixedSize(28, 28);
        label->setAlignment(Qt::AlignCenter);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        return label;
    };
    // A row that starts an action: an icon, a title, an optional subtitle; disabled while busy.
    const auto actionRow = [&](const QString &key, const QString &icon, const QString &title, const QString &subtitle,
                               std::optional<QColor> colour, std::function<void()> onClick) {
        auto *button = new QPushButton;
        button->setObjectName(key);
        // actionTexts() reads this property, because the button has no text of its own; the title
        // is in a child label.
        button->setProperty("actionText", title);
        button->setProperty("variant", "text");
        // The theme's button height would squeeze the row; the row keeps its own.
        button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border-radius: 12px; min-height: %1px; }")
                                  .arg(subtitle.isEmpty() ? 48 : 60));
        button->setCursor(Qt::PointingHandCursor);
        // Buttons are registered with m_acting so that it can switch them while an action runs.
        // New rows are created on each rebuild, so each must be registered again.
        m_acting->addControl(button);
        auto *row = new QHBoxLayout(button);
        row->setContentsMargins(12, 6, 12, 6);
        row->setSpacing(16);
        row->addWidget(glyph(icon, colour.value_or(onSurface)));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *titleLabel = new QLabel(title);
        titleLabel->setTextFormat(Qt::PlainText);
        titleLabel->setWordWrap(true);
        titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (colour)
            titleLabel->setStyleSheet(QStringLiteral("color: %1;").arg(colour->name()));
        texts->addWidget(titleLabel);
        if (!subtitle.isEmpty()) {
            auto *sub = new QLabel(subtitle);
            sub->setTextFormat(Qt::PlainText);
            sub->setWordWrap(true);
            sub->setProperty("textStyle", "muted");
            sub->setAttribute(Qt::WA_TransparentForMouseEvents);
            texts->addWidget(sub);
        }
        row->addLayout(texts, 1);
        connect(button, &QPushButton::clicked, this, std::move(onClick));
        // The list is emptied at the start of rebuild(), so it holds the rows of the present page
        // in display order.
        m_actionRows.append(button);
        return button;
    };

    // Header: picture, name, kind and count.
    {
        auto *header = new QWidget;
        auto *column = new QVBoxLayout(header);
        column->setContentsMargins(8, 16, 8, 16);
        column->setSpacing(6);
        const QJsonValue photo = group.value(QStringLiteral("photoUrl"));
        auto *icon = new QLabel;
        icon->setFixedSize(kGroupPhotoSize, kGroupPhotoSize);
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(AppFonts::icon(QStringLiteral("groups"), QColor::fromRgba(scheme.onPrimaryContainer), 48).pixmap(48, 48));
        icon->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                                .arg(QColor::fromRgba(scheme.primaryContainer).name())
                                .arg(kGroupPhotoSize / 2));
        QWidget *picture = icon;
        // Without an address the icon label itself is the picture and cannot be clicked. With one,
        // the icon is handed to the photo widget, and only then is the tap filter attached.
        if (photo.isString() && !photo.toString().isEmpty()) {
            auto *cached = new CachedProfilePhoto(photo.toString(), CachedProfilePhoto::Fit::Cover, icon);
            cached->setFixedSize(kGroupPhotoSize, kGroupPhotoSize);
            cached->setCircular(true);
            new GroupPictureTap(cached, photo.toString());
            picture = cached;
        }
        picture->setObjectName(QStringLiteral("groupInfoPicture"));
        column->addWidget(picture, 0, Qt::AlignHCenter);
        auto *name = plainLabel(groupTextOf(group, "name"));
        name->setObjectName(QStringLiteral("groupInfoName"));
        name->setTextFormat(Qt::PlainText);
        name->setWordWrap(true);
        name->setAlignment(Qt::AlignHCenter);
        name->setProperty("textStyle", "headline");
        column->addWidget(name);
        auto *line = new QLabel(headerLine());
        line->setObjectName(QStringLiteral("groupInfoLine"));
        line->setAlignment(Qt::AlignHCenter);
        line->setProperty("textStyle", "muted");
        column->addWidget(line);
        m_column->addWidget(section(header));
    }

    // Description.
    {
        const QString description = groupTextOf(group, "description");
        // An existing description wins; otherwise an admin is invited to add one and others are
        // told there is none. For an admin the text sits in a row that opens the editor, for
        // others in a plain block.
        const QString text = !description.isEmpty() ? description
                             : admin               ? QStringLiteral("Add group description")
                                                   : QStringLiteral("No group description");
        const QString subtitle = channel ? QStringLiteral("Channel description") : QStringLiteral("Group description");
        QWidget *block;
        if (admin) {
            block = actionRow(QStringLiteral("groupInfoDescription"), QStringLiteral("edit"), text, subtitle, std::nullopt,
                              [this] { startDetached(editGroup()); });
        } else {
            block = new QWidget;
            block->setObjectName(QStringLiteral("groupInfoDescription"));
            auto *column = new QVBoxLayout(block);
            column->setContentsMargins(12, 6, 12, 6);
            auto *body = new QLabel(text);
            body->setTextFormat(Qt::PlainText);
            body->setWordWrap(true);
            column->addWidget(body);
            auto *sub = new QLabel(subtitle);
            sub->setProperty("textStyle", "muted");
            column->addWidget(sub);
        }
        m_column->addWidget(section(block));
    }

    if (admin && !channel)
        m_column->addWidget(section(actionRow(QStringLiteral("groupInfoSettings"), QStringLiteral("settings"),
                                              QStringLiteral("Group settings"), QString(), std::nullopt,
                                              [this] { startDetached(openSettings()); })));

    // Comparing with a JSON true is strict: a missing field, the number 1 or the string "true"
    // does not bring up this section.
    if (group.value(QStringLiteral("adminsOnlyMessages")) == QJsonValue(true)) {
        auto *rule = new QWidget;
        rule->setObjectName(QStringLiteral("groupInfoPostingRule"));
        auto *row = new QHBoxLayout(rule);
        row->setContentsMargins(12, 6, 12, 6);
        row->setSpacing(16);
        row->addWidget(glyph(QStringLiteral("lock_outline"), onSurface));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(new QLabel(QStringLiteral("Only admins can send messages")));
        auto *sub = new QLabel(QStringLiteral("Members can read and react"));
        sub->setProperty("textStyle", "muted");
        texts->addWidget(sub);
        row->addLayout(texts, 1);
        m_column->addWidget(section(rule));
    }

    // Members.
    {
        auto *block = new QWidget;
        auto *column = new QVBoxLayout(block);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        auto *header = new QWidget;
        header->setObjectName(QStringLiteral("groupMembersHeader"));
        auto *headerRow = new QHBoxLayout(header);
        headerRow->setContentsMargins(12, 4, 4, 4);
        auto *count = new QLabel(membersHeaderText());
        count->setObjectName(QStringLiteral("groupMembersCount"));
        count->setProperty("textStyle", "title");
        headerRow->addWidget(count, 1);
        auto *searchButton = new QToolButton;
        searchButton->setObjectName(QStringLiteral("groupMembersSearch"));
        searchButton->setAutoRaise(true);
        searchButton->setToolTip(QStringLiteral("Search members"));
        searchButton->setIcon(AppFonts::icon(QStringLiteral("search"), onSurface, 22));
        searchButton->setIconSize(QSize(22, 22));
        connect(searchButton, &QToolButton::clicked, this, [this] { setSearchOpen(!m_searchOpen); });
        headerRow->addWidget(searchButton);
        column->addWidget(header);
        m_membersHeader = header;
        if (m_searchOpen) {
            auto *searchRow = new QHBoxLayout;
            searchRow->setContentsMargins(12, 0, 4, 4);
            auto *field = new QLineEdit;
            field->setObjectName(QStringLiteral("groupMembersSearchField"));
            field->setPlaceholderText(QStringLiteral("Search members"));
            // Typing goes to setSearchQuery(), which leaves this field alone and redraws only the
            // rows below.
            connect(field, &QLineEdit::textChanged, this, [this](const QString &text) { setSearchQuery(text); });
            searchRow->addWidget(field, 1);
            auto *close = new QToolButton;
            close->setObjectName(QStringLiteral("groupMembersSearchClose"));
            close->setAutoRaise(true);
            close->setToolTip(QStringLiteral("Close member search"));
            close->setIcon(AppFonts::icon(QStringLiteral("close"), onSurface, 20));
            close->setIconSize(QSize(20, 20));
            connect(close, &QToolButton::clicked, this, [this] { setSearchOpen(false); });
            searchRow->addWidget(close);
            column->addLayout(searchRow);
            m_searchField = field;
        }
        // Adding is offered in ordinary groups only, to admins or, when allowMemberAdd is exactly
        // true, to everyone in the group. A channel gets no such row even for its admin.
        if (!channel && (admin || group.value(QStringLiteral("allowMemberAdd")) == QJsonValue(true)))
            column->addWidget(actionRow(QStringLiteral("groupInfoAdd"), QStringLiteral("person_add"),
                                        QStringLiteral("Add members"), QString(), std::nullopt,
                                        [this] { startDetached(addMember()); }));
        if (group.value(QStringLiteral("inviteLink")).isString())
            column->addWidget(actionRow(QStringLiteral("groupInfoInvite"), QStringLiteral("link"),
                                        QStringLiteral("Invite via link"), QString(), std::nullopt,
                                        [this] { startDetached(shareInvite()); }));
        auto *rows = new QWidget;
        auto *rowsLayout = new QVBoxLayout(rows);
        rowsLayout->setContentsMargins(0, 0, 0, 0);
        rowsLayout->setSpacing(0);
        // The layout is left empty here. rebuildMembers() fills it at the end of this method and
        // again on each change of the query.
        m_memberRows = rowsLayout;
        column->addWidget(rows);
        m_column->addWidget(section(block));
    }

    // Danger.
    {
        const bool owner = channelOwner();
        auto *block = new QWidget;
        auto *column = new QVBoxLayout(block);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        // The outcome depends on role and ownership. A group admin gets both delete and leave, a
        // plain member only leave. In a channel an owner who is admin gets only delete, others
        // only leave, and an owner without the admin role gets neither. In that last case the
        // block has no parent yet, so it is deleted by hand.
        bool any = false;
        if (admin && (!channel || owner)) {
            column->addWidget(actionRow(QStringLiteral("groupInfoDelete"), QStringLiteral("delete_outline"),
                                        channel ? QStringLiteral("Delete channel") : QStringLiteral("Delete group"),
                                        QStringLiteral("Permanently removes this group and its shared messages and files."),
                                        errorColour, [this] { startDetached(deleteGroup()); }));
            any = true;
        }
        if (!channel || !owner) {
            column->addWidget(actionRow(QStringLiteral("groupInfoLeave"), QStringLiteral("logout"),
                                        channel ? QStringLiteral("Leave channel") : QStringLiteral("Leave group"), QString(),
                                        errorColour, [this] { startDetached(leave()); }));
            any = true;
        }
        if (any)
            m_column->addWidget(section(block));
        else
            delete block;
    }
    m_column->addStretch(1);
    m_base->showContent(m_base->content());
    // This has to come after the member section is built, since m_memberRows is null before that
    // and the call would do nothing.
    rebuildMembers();
    // The field was created anew above, so the keyboard focus has to be given back while the
    // search is open.
    if (m_searchField) {
        m_searchField->setFocus();
    }
    Q_EMIT changed();
}

// Replaces only the member rows, keeping the rest of the page. It returns at once when the page
// has no member section, as in the loading, error and deleted states.
void GroupInfoScreen::rebuildMembers()
{
    if (!m_memberRows)
        return;
    clearLayout(m_memberRows);
    const bool channel = privateChannel();
    for (const QJsonObject &member : members()) {
        const QString name = groupMemberName(member);
        // Matches any part of the username without regard to case: "ann" finds "Joanna". A member
        // with no username is hidden by any non-empty query, because the "User" fallback is not
        // searched.
        if (m_searchOpen && !m_query.isEmpty() && !groupTextOf(member, "username").toLower().contains(m_query))
            continue;
        auto *row = new QPushButton;
        row->setObjectName(QStringLiteral("groupMemberRow"));
        // Keeps the full name for listedMembers(), since the label below may hold a shortened one.
        row->setProperty("memberName", name);
        row->setProperty("variant", "text");
        row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border-radius: 12px; min-height: 60px; }"));
        row->setCursor(Qt::PointingHandCursor);
        m_acting->addControl(row);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(12, 6, 12, 6);
        line->setSpacing(16);
        auto *avatar = new UserAvatar(member);
        // Avatar, name, "You" line and badge all let clicks through, so the whole row acts as one
        // button.
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(avatar);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *title = new QLabel;
        title->setObjectName(QStringLiteral("groupMemberName"));
        title->setTextFormat(Qt::PlainText);
        // Names wider than 420 pixels end in an ellipsis, measured with the label's font at this
        // moment. The tooltip carries the full name.
        title->setText(title->fontMetrics().elidedText(name, Qt::ElideRight, 420));
        title->setToolTip(name);
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(title);
        // Marks the user's own row by comparing ids as strings, the form in which fetchGroup()
        // stores m_userId.
        if (m_userId && member.value(QStringLiteral("id")).toString() == *m_userId) {
            auto *you = new QLabel(QStringLiteral("You"));
            you->setObjectName(QStringLiteral("groupMemberYou"));
            you->setProperty("textStyle", "muted");
            you->setAttribute(Qt::WA_TransparentForMouseEvents);
            texts->addWidget(you);
        }
        line->addLayout(texts, 1);
        // This is the member's own role, not the viewer's. Only the wording of the badge depends
        // on whether the group is a channel.
        if (member.value(QStringLiteral("role")).toString() == QLatin1String("admin")) {
            auto *badge = new QLabel(channel ? QStringLiteral("Channel admin") : QStringLiteral("Group admin"));
            badge->setObjectName(QStringLiteral("groupMemberBadge"));
            const ColorScheme &scheme = ThemeScope::of(this).scheme;
            badge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 10px; padding: 2px 8px; }")
                                     .arg(QColor::fromRgba(scheme.secondaryContainer).name(),
                                          QColor::fromRgba(scheme.onSecondaryContainer).name()));
            badge->setAttribute(Qt::WA_TransparentForMouseEvents);
            line->addWidget(badge, 0, Qt::AlignVCenter);
        }
        // The member is copied into the handler, so the click does not depend on m_group still
        // holding the same record.
        connect(row, &QPushButton::clicked, this, [this, member] { startDetached(openMember(member)); });
        m_memberRows->addWidget(row);
    }
}

} // namespace nestova
