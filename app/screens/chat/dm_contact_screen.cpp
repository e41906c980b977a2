/*
 * Shows a chat partner's contact page and, as a second instance of the same class, the page of
 * files and links shared in the chat. Loads, deletion events and taps change the state held here
 * and emit changed(), which leads to redraw(); that fills the view anew from the state. Each load
 * is a coroutine with a ticket, and its answer counts only while the page is shown and no newer
 * load has started. Results leave through close(): a message id picked on the shared page closes
 * that page, then the contact page, and so reaches the opener.
 */
#include "app/screens/chat/dm_contact_screen.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTabBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/screens/chat/chat_attachment.h"
#include "app/screens/connect/group_join_screen.h"
#include "app/screens/user/dm_public_profile_screen.h"
#include "app/screens/user/profile_photo_screen.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/communication/social_api.h"
#include "app/services/data/chat_deletion_events.h"
#include "app/services/data/dm_cleanup_store.h"
#include "app/services/data/local_cache_service.h"
#include "app/utils/account_verification.h"
#include "app/utils/campus_links.h"
#include "app/utils/chat_file_kinds.h"
#include "app/utils/failure_details.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/item_snack_bar.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/safety_actions.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/timeline_view.h"
#include "app/widgets/verified_account_name.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/clipboard.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/refresh_indicator.h"
#include "engine/snack_bar_host.h"
#include "engine/theme/theme_scope.h"
#include "engine/url_launcher.h"
#include "app/utils/whole_number.h"

namespace nestova {

namespace {

const QString kIdKey = QStringLiteral("id");

// An id may arrive as a string or as a number; both become the same text, so 42 and "42" match.
// The detour through a whole number matters, as QString::number() on a double would write 1234567
// as "1.23457e+06". Other kinds of value give an empty text.
QString contactTextOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(wholeNumber<qint64>(value.toDouble()));
    return {};
}

// The day of a message: its "createdAt" before the first "T".
QString dayOf(const QJsonObject &message)
{
    // The day is taken as the server wrote it, with no change of time zone. A text without a "T"
    // comes back whole, and a missing field gives an empty one.
    return message.value(QStringLiteral("createdAt")).toString().section(QLatin1Char('T'), 0, 0);
}

QPushButton *viewInChat(DmContactScreen *screen, const QString &id)
{
    auto *button = new QPushButton(QStringLiteral("View in chat"));
    button->setProperty("variant", "text");
    button->setObjectName(QStringLiteral("viewInChat-") + id);
    // The message id becomes the result of the page. With the screen as the context object, the
    // connection ends when the screen is destroyed.
    QObject::connect(button, &QPushButton::clicked, screen, [screen, id] { screen->close(id); });
    return button;
}

// A tappable entry of a group: icon, title (and subtitle), chevron.
class ContactEntry : public QWidget {
public:
    ContactEntry(const QString &icon, const QString &title, const QString &subtitle, QRgb colour, bool chevron,
                 std::function<void()> action)
        : m_action(std::move(action))
    {
        setObjectName(QStringLiteral("entry-") + title);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(title);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 12, 12);
        row->setSpacing(16);
        auto *mark = new QLabel;
        mark->setPixmap(AppFonts::icon(icon, QColor::fromRgba(colour), 24).pixmap(24, 24));
        row->addWidget(mark);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *label = new QLabel(title);
        label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(QColor::fromRgba(colour).name()));
        texts->addWidget(label);
        if (!subtitle.isEmpty()) {
            auto *sub = new QLabel(subtitle);
            sub->setProperty("textStyle", "muted");
            texts->addWidget(sub);
        }
        row->addLayout(texts, 1);
        if (chevron) {
            auto *more = new QLabel;
            more->setPixmap(AppFonts::icon(QStringLiteral("chevron_right"), QColor::fromRgba(colour), 20).pixmap(20, 20));
            row->addWidget(more);
        }
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QWidget::mouseReleaseEvent(event);
        // Acts on release and only inside the entry, so a press can be taken back by moving away
        // first. The action comes last, since it may close or redraw the page this entry belongs
        // to.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_action)
            m_action();
    }

private:
    std::function<void()> m_action;
};

// ---- The shared files on a TimelineView ----

constexpr int kFileRowPadding = 8;
// Both the measuring and the row's layout use these two constants, so the height foretold is the
// height taken: an attachment of 100 px makes 2 * 8 + 100 + 40 = 156 px.
constexpr int kFileFooterHeight = 40;

// Used by measure() and by bind(), which keeps their heights equal. A message without a file name
// is judged by a substitute name in both places.
ChatAttachment::Kind fileKind(const QJsonObject &message)
{
    const QString name = message.value(QStringLiteral("fileName")).toString();
    return ChatAttachment::kindOf(name.isEmpty() ? QStringLiteral("Attachment") : name);
}

class SharedFileKind final : public RowKind {
public:
    explicit SharedFileKind(DmContactScreen *screen) : m_screen(screen) {}
    bool handles(const QVariant &data) const override { return data.canConvert<QJsonObject>(); }
    int measure(const QVariant &data, int) const override
    {
        return kFileRowPadding * 2 + ChatAttachment::heightOf(fileKind(data.value<QJsonObject>())) + kFileFooterHeight;
    }
    // The height follows from the data alone, without building a widget, so the estimate can be
    // the exact value and rows need not shift once they are measured.
    int estimate(const QVariant &data, int width) const override { return measure(data, width); }
    TimelineRow *create(QWidget *parent) const override;

private:
    DmContactScreen *m_screen;
};

// One row of the files list, made once and then bound to different messages. What depends on the
// message is filled in by bind() and dropped by unbind(); the labels, the button and its
// connection stay.
class SharedFileRow final : public TimelineRow {
public:
    SharedFileRow(DmContactScreen *screen, QWidget *parent) : TimelineRow(parent), m_screen(screen)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(16, kFileRowPadding, 16, kFileRowPadding);
        column->setSpacing(0);
        m_slot = new QVBoxLayout;
        m_slot->setContentsMargins(0, 0, 0, 0);
        column->addLayout(m_slot);
        auto *footer = new QHBoxLayout;
        m_day = new QLabel;
        m_day->setProperty("textStyle", "muted");
        footer->addWidget(m_day, 1);
        m_view = new QPushButton(QStringLiteral("View in chat"));
        m_view->setProperty("variant", "text");
        footer->addWidget(m_view);
        auto *footerBox = new QWidget;
        // The fixed box keeps the footer at the height that measure() counts, whatever the
        // button's style would ask for.
        footerBox->setFixedHeight(kFileFooterHeight);
        footerBox->setLayout(footer);
        footer->setContentsMargins(0, 0, 0, 0);
        column->addWidget(footerBox);
        QObject::connect(m_view, &QPushButton::clicked, this, [this] {
            // The id is read at the click because the row changes its message over time; after
            // unbind() it is empty and the button does nothing.
            if (!m_id.isEmpty())
                m_screen->close(m_id);
        });
    }
    void bind(const QString &id, const QVariant &data, RowStateStore &) override
    {
        // A row can be bound again without an unbind() in between; the former attachment has to go
        // first, or two would stand in the slot.
        unbind();
        m_id = id;
        const QJsonObject message = data.value<QJsonObject>();
        // The widget is new on each bind, but its state comes from the screen, which keeps it by
        // message id. A file scrolled out of view and back therefore meets the same state again.
        m_attachment = new ChatAttachment(m_screen->attachmentState(message), false, QString());
        m_attachment->setFixedHeight(ChatAttachment::heightOf(fileKind(message)));
        m_slot->addWidget(m_attachment, 0, Qt::AlignLeft);
        m_day->setText(dayOf(message));
        m_view->setObjectName(QStringLiteral("viewInChat-") + id);
    }
    void unbind() override
    {
        // The pointer clears itself when the attachment is destroyed, so a second unbind() deletes
        // null, which does nothing.
        delete m_attachment.data();
        m_id.clear();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const MaterialTheme theme = ThemeScope::of(this);
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgba(theme.scaffoldBackground));
        // The attachment sits on a card, as it sits on a bubble in the chat.
        if (m_attachment) {
            painter.setRenderHint(QPainter::Antialiasing);
            // The card is painted 6 px past the attachment's sides and 4 px above it, which stays
            // inside the row's paddings of 16 and 8 px.
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgba(theme.scheme.surface));
            painter.drawRoundedRect(QRectF(m_attachment->geometry()).adjusted(-6, -4, 6, 4), 12, 12);
        }
    }

private:
    DmContactScreen *m_screen;
    QVBoxLayout *m_slot = nullptr;
    QLabel *m_day = nullptr;
    QPushButton *m_view = nullptr;
    QPointer<ChatAttachment> m_attachment;
    QString m_id;
};

// Defined down here because it needs the complete SharedFileRow, which comes after the class that
// declares this method.
TimelineRow *SharedFileKind::create(QWidget *parent) const
{
    return new SharedFileRow(m_screen, parent);
}

} // namespace

// The files of the selected tab, oldest page last as the server sends them.
class SharedFilesSource final : public TimelineSource {
public:
    using TimelineSource::TimelineSource;
    void setItems(QList<QJsonObject> items)
    {
        // The list and its index are both replaced before reset() is emitted, so a view that asks
        // for rows inside the signal finds them in agreement.
        m_items = std::move(items);
        m_rows.clear();
        for (int i = 0; i < m_items.size(); ++i)
            m_rows.insert(contactTextOf(m_items.at(i).value(kIdKey)), i);
        Q_EMIT reset();
    }
    int count() const override { return int(m_items.size()); }
    QString idAt(int row) const override { return contactTextOf(m_items.at(row).value(kIdKey)); }
    // Answers -1 for an id that is not in the selected tab.
    int rowOf(const QString &id) const override { return m_rows.value(id, -1); }
    QVariant rowData(int row) const override { return QVariant::fromValue(m_items.at(row)); }

private:
    QList<QJsonObject> m_items;
    QHash<QString, int> m_rows;
};

// ---- The page ----

DmContactScreen::DmContactScreen(std::shared_ptr<SocialApi> api, std::shared_ptr<QJsonObject> conversation,
                                 std::shared_ptr<LocalCacheService> cache, bool sharedContentOnly, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)),
      m_conversation(conversation ? std::move(conversation) : std::make_shared<QJsonObject>()), m_cache(std::move(cache)),
      m_sharedOnly(sharedContentOnly)
{
    setObjectName(sharedContentOnly ? QStringLiteral("sharedContentPage") : QStringLiteral("dmContactScreen"));
    // The conversation already knows the other user, so the page can show a name and a photo
    // before the first load has answered.
    m_profile = m_conversation->value(QStringLiteral("otherUser")).toObject();
    // The blocked flag belongs to the conversation and is copied into the profile, where blocked()
    // reads it. Anything but a real true counts as not blocked.
    m_profile.insert(QStringLiteral("isBlocked"), m_conversation->value(QStringLiteral("isBlocked")).isBool()
                                                      && m_conversation->value(QStringLiteral("isBlocked")).toBool());

    SafetyActions::Inputs inputs;
    inputs.api = m_api;
    inputs.targetType = QStringLiteral("user");
    const QString otherId = contactTextOf(m_conversation->value(QStringLiteral("otherUser")).toObject().value(kIdKey));
    inputs.targetId = otherId;
    inputs.ownerUserId = otherId;
    inputs.blocked = blocked();
    // The guarded pointer lets a late answer to a block request find the page gone and do nothing.
    inputs.onBlockChanged = [self = QPointer(this)](bool value) {
        if (self)
            self->blockChanged(value);
    };
    m_safety = new SafetyActions(inputs, this);
    // This widget is never shown here; the page's own entries call its block() and report().
    m_safety->hide();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_root = m_sharedOnly ? sharedContentPage() : contactPage();
    outer->addWidget(m_root);

    connect(&ChatDeletionEvents::changes(), &DeletionRecordNotifier::changed, this, &DmContactScreen::chatPurged);
    connect(this, &DmContactScreen::changed, this, &DmContactScreen::redraw);
    // The order matters: the page has to be built before redraw() can fill it, and the connection
    // has to stand before load(), which emits changed() before its first wait.
    redraw();
    startDetached(load());
}

DmContactScreen::~DmContactScreen()
{
    delete m_filesList; // before the source it follows
    m_filesList = nullptr;
}

QString DmContactScreen::conversationId() const
{
    return contactTextOf(m_conversation->value(kIdKey));
}

bool DmContactScreen::blocked() const
{
    const QJsonValue value = m_profile.value(QStringLiteral("isBlocked"));
    return value.isBool() && value.toBool();
}

QString DmContactScreen::contactKey() const
{
    // The signed-in user's id is part of the key, so two accounts on one device do not read each
    // other's stored profile. User 7 in conversation 42 gives "contact/7/42".
    return QStringLiteral("contact/") + m_userId.value_or(QString()) + QLatin1Char('/') + conversationId();
}

QList<QJsonObject> DmContactScreen::filesOf(const QString &tab) const
{
    QList<QJsonObject> out;
    for (const QJsonObject &file : m_files.items) {
        const QString name = file.value(QStringLiteral("fileName")).toString();
        const bool media = isChatPhoto(name) || isChatVideo(name);
        const bool audio = isChatAudio(name);
        // Documents takes whatever is neither media nor audio, so no file is left without a tab.
        // On the "Links" tab none of the conditions holds and the list is empty. The order of the
        // loaded files is kept.
        if ((tab == QLatin1String("Media") && media) || (tab == QLatin1String("Audio") && audio)
            || (tab == QLatin1String("Documents") && !media && !audio))
            out.append(file);
    }
    return out;
}

// Joins a page from the server to a list. A first page replaces the list; a further one is
// appended, and a record whose id is known replaces the old one in its place. Items 5, 4 followed
// by a page with 4, 3 become 5, 4, 3, with the newer record for 4.
void DmContactScreen::merge(SharedList &list, const QJsonObject &page, bool next, const QSet<QString> &removed)
{
    QList<QJsonObject> merged = next ? list.items : QList<QJsonObject>();
    QHash<QString, int> at;
    for (int i = 0; i < merged.size(); ++i)
        at.insert(contactTextOf(merged.at(i).value(kIdKey)), i);
    for (const QJsonValue &value : page.value(QStringLiteral("messages")).toArray()) {
        const QJsonObject record = value.toObject();
        const QString id = contactTextOf(record.value(kIdKey));
        // A message deleted while the request was on its way may still be in the answer; without
        // this it would come back to the list.
        if (removed.contains(id))
            continue;
        if (const auto found = at.constFind(id); found != at.constEnd()) {
            merged[*found] = record;
        } else {
            at.insert(id, int(merged.size()));
            merged.append(record);
        }
    }
    list.items = std::move(merged);
    const QJsonValue cursor = page.value(QStringLiteral("nextCursor"));
    // Cursor and hasMore always describe the page received last, as the next request continues
    // from there.
    list.cursor = cursor.isString() ? std::optional<QString>(cursor.toString()) : std::nullopt;
    list.hasMore = page.value(QStringLiteral("hasMore")).isBool() && page.value(QStringLiteral("hasMore")).toBool();
}

std::shared_ptr<ChatAttachmentState> DmContactScreen::attachmentState(const QJsonObject &message)
{
    const QString id = contactTextOf(message.value(kIdKey));
    // A reference into the map, so the assignment below also stores the new state. A missing id
    // first creates an empty entry.
    auto &state = m_attachments[id];
    // The state is kept as long as the message is the same in every field; a changed record, such
    // as one from a refresh, gets a fresh state.
    if (!state || state->message() != message)
        state = std::make_shared<ChatAttachmentState>(m_api, conversationId(), message, std::nullopt,
                                                      m_userId.value_or(QString()), m_cache);
    state->setView(this);
    return state;
}

// ---- Loading ----

QCoro::Task<> DmContactScreen::load(bool next)
{
    // A further page waits its turn and is refused while a load runs. A first page is let through,
    // since a refresh may overtake whatever is under way.
    if (m_chatGone || (next && busy()))
        co_return;
    QPointer self(this);
    const quint64 ticket = m_fileLoads.next();
    // Gone, closed, or overtaken by a newer load: the answer is dropped.
    const auto shown = [&self, ticket] { return self && Navigator::isShown(self) && self->m_fileLoads.isCurrent(ticket); };
    m_error.reset();
    Q_EMIT changed();
    // Local copies, because the page can be destroyed during any of the waits below and its
    // members with it.
    auto api = m_api;
    auto cache = m_cache;
    const QString conversation = conversationId();
    const bool sharedOnly = m_sharedOnly;
    const std::optional<QString> cursor = next ? m_files.cursor : std::nullopt;
    try {
        // The user's id is asked for once and kept for later loads. It goes into the cache key,
        // and chatPurged() ignores events until it is known.
        if (!m_userId) {
            const QJsonObject me = co_await api->api().currentUser();
            const QString id = contactTextOf(me.value(kIdKey));
            // Only the page's existence is checked here, not the ticket: the id is just as good
            // when a newer load has started meanwhile.
            if (!self)
                co_return;
            if (!id.isEmpty())
                m_userId = id;
        }
        const QString key = contactKey();
        // The profile belongs to the contact page and to first pages; the shared page and "Load
        // earlier files" go straight to the files.
        if (!next && !sharedOnly) {
            if (cache) {
                try {
                    const std::optional<QString> text = co_await cache->store()->read(key);
                    // The stored profile fills the page while the server is still being asked, and
                    // the server's answer replaces it later.
                    if (text && shown()) {
                        const QJsonObject record = QJsonDocument::fromJson(text->toUtf8()).object();
                        if (!record.isEmpty()) {
                            m_profile = record;
                            Q_EMIT changed();
                        }
                    }
                } catch (...) {
                    // A cache that cannot be read is no reason to fail, so the load goes on to the
                    // server. A cancellation must still get through, or the coroutine would carry
                    // on after being told to stop.
                    rethrowIfCancelled(std::current_exception());
                }
            }
            const QJsonObject server = co_await api->contactProfile(conversation);
            if (cache) {
                try {
                    // Written before the check whether the page is still shown, so the answer is
                    // kept for the next visit even if the user has already left.
                    co_await cache->store()->write(key, QString::fromUtf8(QJsonDocument(server).toJson(QJsonDocument::Compact)));
                } catch (...) {
                    rethrowIfCancelled(std::current_exception());
                }
            }
            if (shown()) {
                m_profile = server;
                // The hidden safety widget keeps a blocked flag of its own, which has to follow
                // the server's answer or its next action would start from the old one.
                m_safety->setBlocked(blocked());
                Q_EMIT changed();
            }
        }
        const QJsonObject page = co_await api->sharedContent(conversation, cursor);
        // Asked again after the wait: the conversation may have been deleted meanwhile, and its
        // files must not return to the cleared list.
        if (shown() && !m_chatGone)
            merge(m_files, page, next, m_removed);
    } catch (...) {
        rethrowIfCancelled(std::current_exception());
        if (shown())
            m_error = chatFailureDetails(std::current_exception());
    }
    if (shown()) {
        // Reached after success and after failure alike, and it notes which load has finished. An
        // overtaken load does not get here, so it cannot pass for the newer one.
        m_filesShown = ticket;
        Q_EMIT changed();
    }
}

QCoro::Task<> DmContactScreen::loadLinks(bool next)
{
    if (m_chatGone || (next && linksBusy()))
        co_return;
    QPointer self(this);
    // Links count their loads apart from files, so a refresh of one list does not discard the
    // answer of the other.
    const quint64 ticket = m_linkLoads.next();
    const auto shown = [&self, ticket] { return self && Navigator::isShown(self) && self->m_linkLoads.isCurrent(ticket); };
    m_linksError.reset();
    Q_EMIT changed();
    auto api = m_api;
    // Named before the co_await: GCC 12 destroys some temporaries of a co_await expression twice.
    const std::optional<QString> cursor = next ? m_links.cursor : std::nullopt;
    const QString conversation = conversationId();
    try {
        const QJsonObject page = co_await api->sharedLinks(conversation, cursor);
        if (shown() && !m_chatGone) {
            merge(m_links, page, next, m_removed);
            // Set on success only. After a failure, choosing the tab again starts another load,
            // and the text for an empty list stays away.
            m_linksLoaded = true;
        }
    } catch (...) {
        rethrowIfCancelled(std::current_exception());
        if (shown())
            m_linksError = chatFailureDetails(std::current_exception());
    }
    if (shown()) {
        m_linksShown = ticket;
        Q_EMIT changed();
    }
}

QCoro::Task<> DmContactScreen::retryLinks()
{
    // Works out which request failed: with links on view and more to come it is taken to be the
    // next page, otherwise the first page is loaded again.
    co_await loadLinks(!m_links.items.isEmpty() && m_links.hasMore);
}

void DmContactScreen::chatPurged()
{
    const std::optional<QJsonObject> &value = ChatDeletionEvents::changes().value();
    // Without a known user the event cannot be matched to this account, so it is left alone.
    if (!value || !m_userId || !Navigator::isShown(this))
        return;
    // A copy, because value() refers to the notifier's own record, which a further event could
    // replace while this one is handled.
    const QJsonObject record = *value;
    if (record.value(QStringLiteral("userId")).toString() != *m_userId
        || contactTextOf(record.value(QStringLiteral("conversationId"))) != conversationId())
        return;
    const QString kind = record.value(QStringLiteral("kind")).toString();
    if (kind == QLatin1String("conversation")) {
        // This flag turns away new loads and makes those under way drop their answer, so the lists
        // cleared here stay empty.
        m_chatGone = true;
        m_files.items.clear();
        m_links.items.clear();
        Q_EMIT changed();
        Navigator *navigator = Navigator::of(this);
        // Only the topmost page closes itself; popping from below would interfere with the page
        // lying over it.
        if (navigator && navigator->isTopRoute(this) && navigator->canPop())
            navigator->popRoute(this);
        return;
    }
    if (kind != QLatin1String("message"))
        return;
    const QString target = contactTextOf(record.value(QStringLiteral("targetId")));
    // The id is remembered as well as removed, because pages that arrive later may still contain
    // the message; merge() filters them by this set.
    m_removed.insert(target);
    const auto drop = [&target](const QJsonObject &item) { return contactTextOf(item.value(kIdKey)) == target; };
    m_files.items.removeIf(drop);
    m_links.items.removeIf(drop);
    m_attachments.remove(target);
    Q_EMIT changed();
}

void DmContactScreen::blockChanged(bool value)
{
    if (!Navigator::isShown(this))
        return;
    // The profile drives this page, while the conversation object is shared with its other
    // holders. A shared-content page opened from here reads the same object.
    m_profile.insert(QStringLiteral("isBlocked"), value);
    m_conversation->insert(QStringLiteral("isBlocked"), value);
    m_safety->setBlocked(value);
    Q_EMIT changed();
}

void DmContactScreen::selectTab(const QString &tab)
{
    if (!kTabs.contains(tab))
        return;
    // Set before the tab bar is moved: the bar's signal leads back to the handler in
    // sharedContentPage(), which sees that the tab is already current and stops.
    m_tab = tab;
    if (m_tabBar && m_tabBar->currentIndex() != kTabs.indexOf(tab))
        m_tabBar->setCurrentIndex(int(kTabs.indexOf(tab)));
    // Links are fetched when their tab is first chosen, not with the page; changing tabs after a
    // successful load asks the server nothing.
    if (tab == QLatin1String("Links") && !m_linksLoaded)
        startDetached(loadLinks());
    Q_EMIT changed();
}

void DmContactScreen::close(std::optional<QString> result)
{
    // Without a result the route gets an invalid QVariant, so the opener can tell a plain return
    // from a chosen message or the search request.
    if (Navigator *navigator = Navigator::of(this))
        navigator->popRoute(this, result ? QVariant(*result) : QVariant());
}

QCoro::Task<> DmContactScreen::openSharedContent()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    QPointer self(this);
    const QVariant result =
        co_await navigator->push(new DmContactScreen(m_api, m_conversation, m_cache, true), QStringLiteral("DmContactScreen"));
    // Only a chosen message comes back as a string, and it closes this page too, handing the id
    // on. A plain return leaves the contact page open.
    if (self && Navigator::isShown(self) && result.typeId() == QMetaType::QString)
        close(result.toString());
}

QCoro::Task<> DmContactScreen::openLink(QString link)
{
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Only http and https addresses with a host are opened; any other text from a message is
    // ignored without a notice.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        co_return;
    const QRegularExpressionMatch invite = groupInviteLinks().match(link);
    // The invite has to cover the whole link. If the pattern matches only a part of a longer
    // address, that address goes to the browser as usual.
    if (invite.hasMatch() && invite.capturedStart() == 0 && invite.capturedLength() == link.size()) {
        if (Navigator *navigator = Navigator::of(this))
            co_await navigator->push(new GroupJoinScreen(invite.captured(1)), QStringLiteral("GroupJoinScreen"));
        co_return;
    }
    QPointer self(this);
    bool opened = false;
    try {
        opened = co_await platform<UrlLauncher>().openUrl(url);
    } catch (...) {
        // A launcher that throws is treated like one that answers false: both end in the same
        // notice.
        rethrowIfCancelled(std::current_exception());
    }
    if (!opened && self)
        showSnackBar(self, itemSnackBar(kCouldNotOpenLink));
}

// ---- Views ----

QWidget *DmContactScreen::group(const QList<QWidget *> &entries)
{
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("contactGroup"));
    const ColorScheme scheme = ThemeScope::of(panel).scheme;
    // The selector names the frame, so the background and the round corners do not pass on to the
    // labels and entries inside.
    panel->setStyleSheet(QStringLiteral("QFrame#contactGroup { background: %1; border-radius: 16px; }")
                             .arg(QColor::fromRgba(scheme.surface).name()));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    for (int i = 0; i < entries.size(); ++i) {
        // Dividers go between entries only: three entries get two, a single one gets none.
        if (i > 0) {
            auto *divider = new QFrame;
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background: %1;").arg(QColor::fromRgba(scheme.outlineVariant).name()));
            column->addWidget(divider);
        }
        column->addWidget(entries.at(i));
    }
    return panel;
}

QWidget *DmContactScreen::contactPage()
{
    QScrollArea *body = CentredColumn::scrolling(600, &m_column);
    // The stretch stays at the end for good; fillContactPage() inserts its content above it at
    // index 0, so a short page sits at the top.
    m_column->addStretch(1);
    // Pull to refresh, without a spinner.
    auto *refresh = new RefreshIndicator(body, [self = QPointer(this)]() -> QCoro::Task<> {
        // The indicator may ask for a refresh when the screen is already gone, hence the guarded
        // pointer.
        if (self)
            co_await self->load();
    });
    refresh->setParent(body);
    refresh->setProgressBarShown(false);
    auto *scaffold = new AppScaffold(body);
    auto *bar = new AppBar(QStringLiteral("Contact info"));
    bar->setCenterTitle(true);
    scaffold->setAppBar(bar);
    return scaffold;
}

void DmContactScreen::fillContactPage()
{
    // The old content goes later: the button whose click redraws the page may be in it.
    for (const QPointer<QWidget> &widget : std::as_const(m_built))
        if (widget) {
            widget->hide();
            m_column->removeWidget(widget);
            widget->deleteLater();
        }
    // The widgets are hidden and out of the layout by now, so the old and the new content are not
    // seen together although deletion is still to come.
    m_built.clear();
    auto *content = new QWidget;
    auto *contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(12);
    m_column->insertWidget(0, content);
    m_built << content;
    const auto add = [contentColumn](QWidget *widget, Qt::Alignment align = {}) { contentColumn->addWidget(widget, 0, align); };
    const ColorScheme scheme = ThemeScope::of(this).scheme;
    const CampusPalette palette = CampusPalette::of(this);

    // The photo (or a person icon) in a circle.
    const QString photoUrl = m_profile.value(QStringLiteral("photoUrl")).toString();
    auto *avatar = new QFrame;
    avatar->setObjectName(QStringLiteral("contactAvatar"));
    avatar->setFixedSize(112, 112);
    // A theme without a container colour has 0 there, and the primary colour is used in its place.
    avatar->setStyleSheet(QStringLiteral("QFrame#contactAvatar { background: %1; border-radius: 56px; }")
                              .arg(QColor::fromRgba(scheme.primaryContainer ? scheme.primaryContainer : scheme.primary).name()));
    auto *avatarLayout = new QVBoxLayout(avatar);
    avatarLayout->setContentsMargins(0, 0, 0, 0);
    if (!photoUrl.isEmpty()) {
        auto *photo = new CachedProfilePhoto(photoUrl, CachedProfilePhoto::Fit::Cover, nullptr, m_cache);
        photo->setCircular(true);
        photo->setFixedSize(112, 112);
        photo->setCursor(Qt::PointingHandCursor);
        // A transparent button over the photo takes the click. It is placed by hand and not by the
        // layout, which holds the photo alone.
        auto *tap = new QPushButton(avatar);
        tap->setObjectName(QStringLiteral("contactPhotoButton"));
        tap->setFlat(true);
        tap->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
        tap->setGeometry(0, 0, 112, 112);
        connect(tap, &QPushButton::clicked, this, [this, photoUrl] {
            // The small coroutine turns the route's task into one without a result, as nothing is
            // done with it here. It takes the task by value, so the task lives in its frame until
            // the photo page closes.
            if (Navigator *navigator = Navigator::of(this))
                startDetached([](QCoro::Task<QVariant> t) -> QCoro::Task<> { co_await std::move(t); }(
                    navigator->push(new ProfilePhotoScreen(photoUrl), QStringLiteral("ProfilePhotoScreen"))));
        });
        avatarLayout->addWidget(photo);
        // The photo joined the frame after the button and would lie over it, taking the clicks.
        tap->raise();
    } else {
        auto *icon = new QLabel;
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(AppFonts::icon(QStringLiteral("person"), QColor::fromRgba(scheme.onPrimaryContainer), 64).pixmap(64, 64));
        avatarLayout->addWidget(icon);
    }
    add(avatar, Qt::AlignHCenter);

    // The first name that is not empty wins: display name, then username, then the word "Contact".
    QString name = m_profile.value(QStringLiteral("displayName")).toString();
    if (name.isEmpty())
        name = m_profile.value(QStringLiteral("username")).toString();
    if (name.isEmpty())
        name = QStringLiteral("Contact");
    QFont nameFont = font();
    nameFont.setPixelSize(22);
    nameFont.setWeight(QFont::DemiBold);
    auto *nameView = new VerifiedAccountName(name, accountIsVerified(m_profile), nameFont);
    nameView->setObjectName(QStringLiteral("contactName"));
    add(nameView, Qt::AlignHCenter);
    const QString username = m_profile.value(QStringLiteral("username")).toString();
    auto *handle = new QLabel(QStringLiteral("@") + (username.isEmpty() ? QStringLiteral("user") : username));
    handle->setObjectName(QStringLiteral("contactHandle"));
    handle->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(palette.muted()).name()));
    add(handle, Qt::AlignHCenter);

    auto *buttons = new QWidget;
    auto *buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 8, 0, 8);
    // The chat lies beneath this page, so "Message" just closes it without a result. It is
    // disabled while the contact is blocked.
    m_messageButton = new QPushButton(AppFonts::icon(QStringLiteral("chat_bubble_outline"), QColor::fromRgba(scheme.primary), 18),
                                      QStringLiteral("Message"));
    m_messageButton->setObjectName(QStringLiteral("contactMessage"));
    m_messageButton->setProperty("variant", "outlined");
    m_messageButton->setEnabled(!blocked());
    connect(m_messageButton, &QPushButton::clicked, this, [this] { close(std::nullopt); });
    auto *search = new QPushButton(AppFonts::icon(QStringLiteral("search"), QColor::fromRgba(scheme.primary), 18),
                                   QStringLiteral("Search"));
    search->setObjectName(QStringLiteral("contactSearch"));
    search->setProperty("variant", "outlined");
    // Closes with a fixed marker in place of a message id; the opener tells the two apart by this
    // value.
    connect(search, &QPushButton::clicked, this, [this] { close(kSearchResult); });
    buttonRow->addWidget(m_messageButton, 1);
    buttonRow->addWidget(search, 1);
    add(buttons);

    if (blocked()) {
        auto *notice = new QLabel(QStringLiteral("You blocked this contact"));
        notice->setObjectName(QStringLiteral("contactBlockedNotice"));
        notice->setAlignment(Qt::AlignCenter);
        notice->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(scheme.error).name()));
        add(notice);
    }

    add(group({new ContactEntry(QStringLiteral("photo_library"), QStringLiteral("Media, links and docs"),
                                QStringLiteral("Photos, videos, files and shared links"), scheme.onSurface, true,
                                [this] { startDetached(openSharedContent()); }),
               new ContactEntry(QStringLiteral("person"), QStringLiteral("View full profile"), QString(), scheme.onSurface,
                                true, [this] {
                                    if (Navigator *navigator = Navigator::of(this))
                                        startDetached([](QCoro::Task<QVariant> t) -> QCoro::Task<> { co_await std::move(t); }(
                                            navigator->push(new DmPublicProfileScreen(m_api, m_profile),
                                                            QStringLiteral("DmPublicProfileScreen"))));
                                })}));
    const bool isBlocked = blocked();
    // One entry serves both directions: icon and label follow the present state, and either way
    // the click calls block(), which knows the state through setBlocked().
    add(group({new ContactEntry(isBlocked ? QStringLiteral("lock_open") : QStringLiteral("block"),
                                isBlocked ? QStringLiteral("Unblock contact") : QStringLiteral("Block contact"), QString(),
                                scheme.error, false, [this] { startDetached(m_safety->block(this)); }),
               new ContactEntry(QStringLiteral("flag"), QStringLiteral("Report contact"), QString(), scheme.error, false,
                                [this] { startDetached(m_safety->report(this)); })}));

    // The failure goes below the content, so a stored profile and the buttons stay usable when the
    // server cannot be reached.
    if (m_error) {
        auto *failure = new FailureView(*m_error);
        failure->setIconShown(false);
        failure->messageLabel()->setObjectName(QStringLiteral("contactError"));
        connect(failure, &FailureView::retryRequested, this, [this] { startDetached(load()); });
        add(failure);
    }
}

QWidget *DmContactScreen::sharedContentPage()
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_tabBar = new QTabBar;
    m_tabBar->setObjectName(QStringLiteral("sharedTabs"));
    m_tabBar->setExpanding(false);
    m_tabBar->setUsesScrollButtons(true);
    for (const QString &tab : kTabs)
        m_tabBar->addTab(tab);
    // Connected after the tabs are added, because QTabBar makes the first one current by itself
    // and would report it. The comparison with m_tab ends the loop when selectTab() moves the bar.
    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0 && index < kTabs.size() && kTabs.at(index) != m_tab)
            selectTab(kTabs.at(index));
    });
    column->addWidget(m_tabBar);

    auto *stackHolder = new QWidget;
    // The order of adding counts: fillSharedPage() picks the files page as index 0 and the links
    // page as index 1.
    m_sharedStack = new QStackedLayout(stackHolder);

    // Files: the state text, or the list with its "Load earlier files".
    auto *filesPage = new QWidget;
    auto *filesColumn = new QVBoxLayout(filesPage);
    filesColumn->setContentsMargins(0, 0, 0, 0);
    m_filesSource = new SharedFilesSource(this);
    m_filesList = new TimelineView(TimelineView::Order::Forward);
    m_filesList->setObjectName(QStringLiteral("sharedFiles"));
    m_filesList->setFrameShape(QFrame::NoFrame);
    m_filesList->addKind(std::make_shared<SharedFileKind>(this));
    m_filesList->setSource(m_filesSource);
    m_filesList->setRowWidthRule([](int width) { return std::min(width, 800); });
    filesColumn->addWidget(m_filesList, 1);
    m_filesState = new QWidget;
    auto *stateColumn = new QVBoxLayout(m_filesState);
    m_filesStatus = new ScreenBase;
    m_filesStatus->setSkeleton(SkeletonLayout::cards, 3);
    m_filesStatus->failureView()->setIconShown(false);
    m_filesStatus->failureView()->messageLabel()->setObjectName(QStringLiteral("sharedError"));
    m_filesStatus->emptyView()->setObjectName(QStringLiteral("sharedEmpty"));
    // A retry in the files' state view runs the same first-page load as a pull to refresh.
    m_filesStatus->setLoader([this] { return load(); });
    stateColumn->addWidget(m_filesStatus);
    filesColumn->addWidget(m_filesState, 1);
    m_filesFooter = new QWidget;
    // The layout attaches itself to the widget it is given, so no variable is needed;
    // fillSharedPage() reaches it through layout().
    new QHBoxLayout(m_filesFooter);
    filesColumn->addWidget(m_filesFooter);
    m_sharedStack->addWidget(filesPage);
    // Pull to refresh, without a spinner: the files or, on "Links", the links (first pages).
    const auto refreshShared = [self = QPointer(this)]() -> QCoro::Task<> {
        // Which list to reload is decided when the user pulls, by the tab selected then.
        if (!self)
            co_return;
        if (self->m_tab == QLatin1String("Links"))
            co_await self->loadLinks();
        else
            co_await self->load();
    };

    auto *linksScroll = new QScrollArea;
    linksScroll->setWidgetResizable(true);
    linksScroll->setFrameShape(QFrame::NoFrame);
    m_linksPage = new QWidget;
    auto *linksColumn = new QVBoxLayout(m_linksPage);
    linksColumn->setContentsMargins(16, 12, 16, 12);
    linksScroll->setWidget(m_linksPage);
    m_sharedStack->addWidget(linksScroll);
    // Files and links scroll in separate areas, so each gets its own indicator, owned by its area.
    // Both share one handler.
    for (QAbstractScrollArea *area : {static_cast<QAbstractScrollArea *>(m_filesList), static_cast<QAbstractScrollArea *>(linksScroll)}) {
        auto *refresh = new RefreshIndicator(area, refreshShared);
        refresh->setParent(area);
        refresh->setProgressBarShown(false);
    }
    column->addWidget(stackHolder, 1);

    // At most 800 px wide, centred.
    page->setMaximumWidth(800);
    auto *centred = new QWidget;
    auto *centring = new QHBoxLayout(centred);
    centring->setContentsMargins(0, 0, 0, 0);
    centring->addWidget(page, 1);
    auto *scaffold = new AppScaffold(centred);
    auto *bar = new AppBar(QStringLiteral("Shared media and files"));
    bar->setCenterTitle(true);
    scaffold->setAppBar(bar);
    return scaffold;
}

QWidget *DmContactScreen::linkCard(const QJsonObject &message)
{
    const ColorScheme scheme = ThemeScope::of(this).scheme;
    auto *card = new QFrame;
    const QString id = contactTextOf(message.value(kIdKey));
    card->setObjectName(QStringLiteral("linkCard-") + id);
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 12px; }")
                            .arg(card->objectName(), QColor::fromRgba(scheme.surface).name()));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 8, 12, 4);
    for (const QJsonValue &value : message.value(QStringLiteral("links")).toArray()) {
        // An entry that is not text is skipped and the rest of the card is still built.
        if (!value.isString())
            continue;
        const QString link = value.toString();
        const QUrl url(link, QUrl::StrictMode);
        // The title is the host alone, or the whole text when it cannot be read as an address with
        // a host.
        const QString title = url.isValid() && !url.host().isEmpty() ? url.host() : link;
        auto *entry = new QWidget;
        auto *row = new QHBoxLayout(entry);
        row->setContentsMargins(0, 4, 0, 4);
        auto *icon = new QLabel;
        icon->setPixmap(AppFonts::icon(QStringLiteral("link"), QColor::fromRgba(scheme.primary), 22).pixmap(22, 22));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        auto *titleLabel = new QLabel(title);
        titleLabel->setWordWrap(true);
        // The title wraps but is cut off after two lines, so one odd link cannot stretch the card.
        titleLabel->setMaximumHeight(titleLabel->fontMetrics().lineSpacing() * 2);
        texts->addWidget(titleLabel);
        auto *linkButton = new QPushButton(link);
        linkButton->setObjectName(QStringLiteral("openLink"));
        linkButton->setFlat(true);
        linkButton->setCursor(Qt::PointingHandCursor);
        linkButton->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-align: left; border: none; background: transparent; padding: 0; }")
                                      .arg(QColor::fromRgba(scheme.primary).name()));
        // The link is copied into the handler, since the message it came from may have left the
        // list by the time of the click.
        connect(linkButton, &QPushButton::clicked, this, [this, link] { startDetached(openLink(link)); });
        texts->addWidget(linkButton);
        row->addLayout(texts, 1);
        auto *copy = new QToolButton;
        copy->setObjectName(QStringLiteral("copyLink"));
        copy->setToolTip(QStringLiteral("Copy link"));
        copy->setAccessibleName(QStringLiteral("Copy link"));
        copy->setAutoRaise(true);
        copy->setIcon(AppFonts::icon(QStringLiteral("content_copy"), QColor::fromRgba(scheme.onSurface), 18));
        connect(copy, &QToolButton::clicked, this, [this, link] {
            platform<Clipboard>().setText(link);
            showSnackBar(this, itemSnackBar(QStringLiteral("Link copied")));
        });
        row->addWidget(copy, 0, Qt::AlignTop);
        column->addWidget(entry);
    }
    auto *footer = new QHBoxLayout;
    auto *day = new QLabel(dayOf(message));
    day->setProperty("textStyle", "muted");
    footer->addWidget(day, 1);
    footer->addWidget(viewInChat(this, id));
    column->addLayout(footer);
    return card;
}

void DmContactScreen::fillSharedPage()
{
    const bool linksTab = m_tab == QLatin1String("Links");
    // Only the selected tab's part is rebuilt below; the other one is filled when its tab is
    // chosen, as selectTab() also leads here.
    m_sharedStack->setCurrentIndex(linksTab ? 1 : 0);
    const auto clear = [](QWidget *holder) {
        QLayout *layout = holder->layout();
        // Later: the button whose click redraws the page may be among them.
        while (QLayoutItem *item = layout->takeAt(0)) {
            if (QWidget *widget = item->widget()) {
                widget->hide();
                widget->deleteLater();
            }
            // takeAt() hands the layout item over to the caller, so it is deleted here at once.
            // The widget is a separate object and goes later.
            delete item;
        }
    };
    const auto stateText = [](const QString &text, const QString &name) {
        auto *label = new QLabel(text);
        label->setObjectName(name);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        return label;
    };
    // Gives either the button or, while its page is loading, a placeholder in the same spot, so
    // the user cannot ask for the same page twice.
    const auto pagingButton = [this](const QString &label, bool busy, std::function<void()> action) -> QWidget * {
        if (busy) {
            // The placeholder of the page on its way.
            auto *next = new ScreenBase;
            next->setSkeleton(SkeletonLayout::cards, 1);
            return next;
        }
        auto *button = new QPushButton(label);
        button->setObjectName(label);
        connect(button, &QPushButton::clicked, this, action);
        return button;
    };

    if (!linksTab) {
        // The list's free space below the last file shows the page's background.
        QPalette listPalette = m_filesList->viewport()->palette();
        listPalette.setColor(m_filesList->viewport()->backgroundRole(),
                             QColor::fromRgba(ThemeScope::of(this).scaffoldBackground));
        m_filesList->viewport()->setPalette(listPalette);
        clear(m_filesFooter);
        const QList<QJsonObject> files = filesOf(m_tab);
        bool state = true;
        // The first match wins: loading, then an error, then an empty tab. Only when none applies
        // does the state area give way to the list.
        if (loading()) {
            m_filesStatus->showLoading();
        } else if (m_error) {
            m_filesStatus->showFailure(*m_error);
        } else if (files.isEmpty()) {
            // The tab's name goes into the sentence in lower case: "Audio" gives "No shared audio
            // yet."
            m_filesStatus->setEmptyText(QStringLiteral("No shared ") + m_tab.toLower() + QStringLiteral(" yet."));
            m_filesStatus->showEmpty();
        } else {
            state = false;
        }
        m_filesState->setVisible(state);
        // After an error the files already loaded stay visible together with the failure; during a
        // first load the list is hidden.
        m_filesList->setVisible(!state || (m_error && !files.isEmpty()));
        m_filesSource->setItems(files);
        // Offered even when the tab is empty: tabs are filtered on the device, so an earlier page
        // may well hold the first audio file although the pages loaded so far have none.
        if (m_files.hasMore && !loading()) {
            m_filesFooter->layout()->addWidget(pagingButton(QStringLiteral("Load earlier files"), busy(),
                                                            [this] { startDetached(load(true)); }));
        }
        m_filesFooter->setVisible(m_files.hasMore && !loading());
        return;
    }

    clear(m_linksPage);
    auto *column = static_cast<QVBoxLayout *>(m_linksPage->layout());
    // The large placeholder is for an empty list only. With links on view they stay, and the
    // paging placeholder at the end shows the progress.
    if (linksBusy() && m_links.items.isEmpty()) {
        auto *first = new ScreenBase;
        first->setSkeleton(SkeletonLayout::cards, 3);
        column->addWidget(first);
    }
    if (m_linksError) {
        auto *failure = new FailureView(*m_linksError);
        failure->setIconShown(false);
        failure->setRetryText(QStringLiteral("Retry links"));
        failure->messageLabel()->setObjectName(QStringLiteral("linksError"));
        failure->retryButton()->setObjectName(QStringLiteral("retryLinks"));
        connect(failure, &FailureView::retryRequested, this, [this] { startDetached(retryLinks()); });
        column->addWidget(failure);
    }
    // Says so only after a load has succeeded and none is running, so an empty list before the
    // first answer is not taken for the result.
    if (m_linksLoaded && m_links.items.isEmpty() && !linksBusy() && !m_linksError)
        column->addWidget(stateText(QStringLiteral("No shared links yet."), QStringLiteral("linksEmpty")));
    for (const QJsonObject &message : m_links.items)
        column->addWidget(linkCard(message));
    if (m_links.hasMore)
        column->addWidget(pagingButton(QStringLiteral("Load earlier links"), linksBusy(), [this] { startDetached(loadLinks(true)); }));
    // Pushes the cards to the top. The stretch is a layout item too, so clear() removes the
    // earlier one and they do not pile up.
    column->addStretch(1);
}

void DmContactScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A new theme: the panels and cards take its colours.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) && !m_redrawQueued) {
        // One theme change can send several events; the flag folds them into a single redraw, run
        // from the event loop once the change has gone through.
        m_redrawQueued = true;
        QMetaObject::invokeMethod(this, [this] {
            // Cleared before redraw(), so a change that arrives during it can queue the next one.
            m_redrawQueued = false;
            redraw();
        }, Qt::QueuedConnection);
    }
}

void DmContactScreen::redraw()
{
    // The constructor built only one of the two pages, and the other's widgets do not exist in
    // this instance, so the choice has to follow m_sharedOnly.
    if (m_sharedOnly)
        fillSharedPage();
    else
        fillContactPage();
}

} // namespace nestova
