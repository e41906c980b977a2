/*
 * Builds the page of one conversation and keeps it in step with its ConversationScreen, which
 * holds the state; input here calls the screen, and the screen's signals lead back to redraw,
 * redrawSearch or redrawComposer. The constructor creates the lasting widgets once, and the redraw
 * methods show, hide or refill them. Parts that are costly to rebuild, or that the user may be
 * using, are guarded by string keys and made again when their key changes. Message rows take
 * attachments and cards from attachmentFor and cardFor, which keep them by message id while the
 * list recycles its rows. Work that waits runs as detached coroutines, so those check guarded
 * pointers before they touch the page again.
 */
#include "app/screens/chat/conversation_view.h"
#include "app/screens/moments/moment_reply_preview.h"

#include "app/screens/accommodation/application_message.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextDocumentLayout>
#include <QPushButton>
#include <QStackedLayout>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/screens/chat/chat_attachment.h"
#include "app/screens/chat/chat_location_card.h"
#include "app/screens/chat/chat_search_navigation.h"
#include "app/screens/chat/chat_poll.h"
#include "app/screens/chat/shared_listing_preview.h"
#include "app/screens/connect/group_info_screen.h"
#include "app/screens/connect/group_invite_card.h"
#include "app/screens/chat/create_poll_screen.h"
#include "app/screens/forum/shared_reel_preview.h"
#include "app/screens/chat/chat_video_screen.h"
#include "app/screens/chat/conversation_screen.h"
#include "app/screens/chat/dm_contact_screen.h"
#include "app/screens/chat/dm_audio_preview.h"
#include "app/screens/chat/dm_composer.h"
#include "app/screens/chat/dm_message_parts.h"
#include "app/screens/connect/shared_channel_preview.h"
#include "app/screens/forum/reel_share_sheet.h"
#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "app/services/data/background_task_service.h"
#include "app/services/data/offline_queue_service.h"
#include "app/services/data/unified_sync_service.h"
#include "app/utils/account_verification.h"
#include "app/utils/campus_links.h"
#include "app/utils/chat_days.h"
#include "app/utils/chat_file_kinds.h"
#include "app/utils/chat_location.h"
#include "app/utils/chat_markers.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/button_loading_indicator.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/enhanced_audio_player.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/item_snack_bar.h"
#include "app/widgets/loading_skeleton.h"
#include "app/widgets/safety_actions.h"
#include "app/widgets/timeline_view.h"
#include "app/widgets/user_avatar.h"
#include "app/widgets/verified_account_name.h"
#include "app/widgets/zoomable_image_view.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "app/widgets/page_text.h"
#include "app/utils/image_decoder.h"

namespace nestova {

namespace {

// What a row keeps by message id across recycling: its attachment view (with the loaded bytes,
// a playing voice note, a video's thumbnail) and its card (a poll's votes), and the search
// query the attachment was made for.
struct KeptParts {
    // A guarded pointer, because the widget belongs to its Qt parent and not to this record. Once
    // the widget is destroyed this reads as null, and attachmentFor builds another.
    QPointer<ChatAttachment> attachment;
    // Part of the match in attachmentFor: a kept view is handed out again while the search query
    // equals this one, since the query is passed to the view when it is constructed.
    QString attachmentQuery;
    // The body this card was built from is stored on the widget itself, as its "body" property,
    // and cardFor compares that with the message's current body.
    QPointer<QWidget> card;
    // A shared listing's loading, saved flag, failure and opening, by the preview's key.
    std::shared_ptr<SharedListingPreviewState> listing;
    // The key that the kept listing state was made for. When the user, conversation, message or
    // body gives another key, cardFor starts a new state instead of continuing this one.
    QString listingKey;
};

// The tappable title: the counterpart's avatar and name.
class ConversationTitle : public QWidget {
public:
    // A group never gets the verified mark here, whatever its "otherUser" record holds, because
    // the group flag is tested first. A missing username is shown as "User".
    ConversationTitle(const QJsonObject &conversation, bool group, std::function<void()> onTap)
        : m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("conversationTitle"));
        setCursor(Qt::PointingHandCursor);
        const QJsonObject other = conversation.value(QStringLiteral("otherUser")).toObject();
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        auto *avatar = new UserAvatar(other);
        row->addWidget(avatar);
        const QString name = other.value(QStringLiteral("username")).toString();
        auto *label = new VerifiedAccountName(name.isEmpty() ? QStringLiteral("User") : name,
                                              !group && accountIsVerified(other));
        label->setObjectName(QStringLiteral("conversationName"));
        row->addWidget(label, 1);
    }

protected:
    // Acts on release and not on press, and only if the pointer is still inside, so the user can
    // slide off the title to cancel the tap.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QWidget::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

// Turns bytes already in memory into the awaitable loader that the audio preview and the video
// screen are given. The parameter is taken by value so that the coroutine frame holds its own
// reference to the data until it finishes.
QCoro::Task<QByteArray> pendingBytesOf(QByteArray bytes)
{
    co_return bytes;
}

// Names a pending file without reading its contents: buffer address, size and file name. 2048
// bytes at address 4096 called a.jpg give "4096:2048:a.jpg". Copies of a QByteArray share one
// buffer, so an untouched file keeps its key from one redraw to the next. Without bytes the result
// is empty.
QString bytesKey(const std::optional<QByteArray> &bytes, const std::optional<QString> &name)
{
    if (!bytes)
        return {};
    return QString::number(quintptr(bytes->constData())) + QLatin1Char(':') + QString::number(bytes->size()) +
           QLatin1Char(':') + name.value_or(QString());
}

} // namespace

ConversationView::ConversationView(ConversationScreen *screen) : QWidget(screen), m_screen(screen)
{
    // The day that showEvent compares with, so that it can tell when the date has changed since
    // the page was last shown.
    m_today = chatToday();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    // A hidden parent for kept attachments and cards that are in no row at the moment. It owns
    // them meanwhile, so they are neither visible nor destroyed together with a recycled row.
    m_parking = new QWidget(this);
    m_parking->hide();

    m_page = new QWidget;
    m_pageStack = new QStackedLayout(m_page);

    // The page of a live conversation.
    auto *live = new QWidget;
    auto *column = new QVBoxLayout(live);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_failure = new FailureView(FailureView::Form::box, QString());
    m_failure->setObjectName(QStringLiteral("conversationFailure"));
    connect(m_failure, &FailureView::retryRequested, this, [this] { startDetached(m_screen->load()); });
    auto *failureRow = new QHBoxLayout;
    failureRow->setContentsMargins(12, 8, 12, 0);
    failureRow->addWidget(m_failure);
    column->addLayout(failureRow);

    m_searchBar = new ChatSearchNavigation;
    m_searchBar->hide();
    column->addWidget(m_searchBar);

    auto *olderRow = new QHBoxLayout;
    olderRow->setContentsMargins(0, 4, 0, 0);
    m_older = new QPushButton(QStringLiteral("Load earlier messages"));
    m_older->setObjectName(QStringLiteral("loadEarlier"));
    m_older->setProperty("variant", "text");
    connect(m_older, &QPushButton::clicked, this, [this] { startDetached(m_screen->load(true)); });
    olderRow->addStretch(1);
    olderRow->addWidget(m_older);
    m_olderSkeleton = new LoadingSkeleton(SkeletonLayout::conversation, 1);
    m_olderSkeleton->setFixedWidth(280);
    // As high as the button it stands in for, so that the list keeps its height while a page loads.
    m_olderSkeleton->setFixedHeight(m_older->sizeHint().height());
    olderRow->addWidget(m_olderSkeleton);
    olderRow->addStretch(1);
    column->addLayout(olderRow);

    auto *listArea = new QWidget;
    m_listStack = new QStackedLayout(listArea);
    m_placeholder = new LoadingSkeleton(SkeletonLayout::conversation, 8);
    m_listStack->addWidget(m_placeholder);
    m_empty = new QLabel(kEmptyText);
    m_empty->setObjectName(QStringLiteral("conversationEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setProperty("textStyle", "muted");
    m_listStack->addWidget(m_empty);
    // The list reports its distance from the end through distanceFromEndChanged, which drives the
    // scroll button in onDistance. The row kind gets a plain pointer to this view, which is why
    // the destructor deletes the list before the rest of the view goes.
    m_timeline = new TimelineView(TimelineView::Order::Reversed);
    m_timeline->setObjectName(QStringLiteral("conversationTimeline"));
    m_timeline->setFrameShape(QFrame::NoFrame);
    m_source = new ConversationTimelineSource(screen, this);
    m_timeline->addKind(std::make_shared<MessageRowKind>(this));
    m_timeline->setSource(m_source);
    m_listStack->addWidget(m_timeline);
    connect(m_timeline, &TimelineView::distanceFromEndChanged, this, &ConversationView::onDistance);
    column->addWidget(listArea, 1);
    // The quick reactions of the message whose actions are open, over the composer.
    m_reactionHolder = new QWidget;
    m_reactionHolder->setObjectName(QStringLiteral("reactionHolder"));
    auto *reactionRow = new QHBoxLayout(m_reactionHolder);
    reactionRow->setContentsMargins(12, 6, 12, 6);
    m_reactionHolder->hide();
    column->addWidget(m_reactionHolder);

    // The bottom area: the blocked notice, the admins-only notice, or the composer.
    m_blocked = new QWidget;
    m_blocked->setObjectName(QStringLiteral("blockedNotice"));
    {
        auto *notice = new QVBoxLayout(m_blocked);
        notice->setContentsMargins(16, 12, 16, 16);
        auto *icon = new QLabel;
        icon->setAlignment(Qt::AlignHCenter);
        icon->setPixmap(AppFonts::icon(QStringLiteral("block"), QColor::fromRgba(ThemeScope::of(this).scheme.error), 28)
                            .pixmap(28, 28));
        notice->addWidget(icon);
        auto *title = new QLabel(kBlockedTitle);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        title->setAlignment(Qt::AlignHCenter);
        notice->addWidget(title);
        auto *text = new QLabel(kBlockedText);
        text->setAlignment(Qt::AlignHCenter);
        text->setWordWrap(true);
        notice->addWidget(text);
        auto *unblock = new QPushButton(QStringLiteral("Unblock contact"));
        unblock->setObjectName(QStringLiteral("unblockContact"));
        connect(unblock, &QPushButton::clicked, this, [this] { startDetached(m_screen->unblockContact()); });
        notice->addWidget(unblock, 0, Qt::AlignHCenter);
    }
    column->addWidget(m_blocked);
    m_adminsOnly = new QLabel(ConversationScreen::kAdminsOnlyText);
    m_adminsOnly->setObjectName(QStringLiteral("adminsOnlyNotice"));
    m_adminsOnly->setAlignment(Qt::AlignCenter);
    m_adminsOnly->setContentsMargins(16, 16, 16, 16);
    column->addWidget(m_adminsOnly);

    // The draft lives in a document owned by the view and is handed to the composer as its
    // controller in redrawComposer. A QPlainTextEdit accepts only documents that have a
    // QPlainTextDocumentLayout, so the layout is set before the document is used.
    m_composerDocument = new QTextDocument(this);
    m_composerDocument->setDocumentLayout(new QPlainTextDocumentLayout(m_composerDocument));
    // Filled before contentsChanged is connected, so taking over the screen's draft does not write
    // it straight back to the screen.
    m_composerDocument->setPlainText(screen->composerText());
    m_composer = new DmComposer;
    column->addWidget(m_composer);
    // Typing goes from the document to the screen here, and the next connection carries text the
    // other way. The shared flag m_syncingText breaks the loop: while one side is being written,
    // the signal it causes is ignored by both handlers.
    connect(m_composerDocument, &QTextDocument::contentsChanged, this, [this] {
        if (m_syncingText)
            return;
        m_syncingText = true;
        m_screen->setComposerText(m_composerDocument->toPlainText());
        m_syncingText = false;
    });
    connect(screen, &ConversationScreen::composerTextChanged, this, [this](const QString &text) {
        // Equal text is left alone as well, because setPlainText replaces the whole document and
        // clears its undo history, even if nothing would look different.
        if (m_syncingText || m_composerDocument->toPlainText() == text)
            return;
        m_syncingText = true;
        m_composerDocument->setPlainText(text);
        m_syncingText = false;
        // Needed here because the contentsChanged handler returns early while the flag is set, so
        // a text that comes from the screen has to bring the composer up to date itself.
        redrawComposer();
    });
    m_pageStack->addWidget(live);

    m_deletedPage = new QLabel(ConversationScreen::kDeletedText);
    static_cast<QLabel *>(m_deletedPage)->setAlignment(Qt::AlignCenter);
    m_deletedPage->setObjectName(QStringLiteral("conversationDeleted"));
    m_pageStack->addWidget(m_deletedPage);

    m_scaffold = new AppScaffold(m_page, this);
    m_appBar = new AppBar;
    m_scaffold->setAppBar(m_appBar);
    m_searchField = new QLineEdit;
    m_searchField->setObjectName(QStringLiteral("dm-chat-search"));
    m_searchField->setPlaceholderText(QStringLiteral("Search messages..."));
    m_searchField->setFixedHeight(38);
    // The theme's padding is for fields of a form; in the bar it would leave the text no room.
    m_searchField->setStyleSheet(QStringLiteral("QLineEdit#dm-chat-search { padding-top: 2px; padding-bottom: 2px; }"));
    m_searchField->setFrame(false);
    m_searchField->addAction(AppFonts::icon(QStringLiteral("search"), QColor::fromRgba(CampusPalette::of(this).muted()), 20),
                             QLineEdit::LeadingPosition);
    // Each edit goes to the screen at once. When redraw or redrawSearch write the field themselves
    // they block its signals, so their text does not come back through this connection.
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &text) { m_screen->setSearchText(text); });
    m_searchAction = m_appBar->addAction(QStringLiteral("search"), QStringLiteral("Search chat"), [this] {
        setSearchOpen(!searchOpen());
    });

    m_scrollButton = new QToolButton;
    m_scrollButton->setObjectName(QStringLiteral("scrollToBottom"));
    m_scrollButton->setToolTip(QStringLiteral("Scroll to bottom"));
    m_scrollButton->setAccessibleName(QStringLiteral("Scroll to bottom"));
    m_scrollButton->setFixedSize(40, 40);
    m_scrollButton->setIcon(AppFonts::icon(QStringLiteral("arrow_downward"), Qt::white, 22));
    m_scrollButton->setIconSize(QSize(22, 22));
    m_scrollButton->setStyleSheet(QStringLiteral("QToolButton#scrollToBottom { background: %1; border-radius: 20px; border: none; }")
                                      .arg(QColor::fromRgba(ThemeScope::of(this).scheme.primary).name()));
    connect(m_scrollButton, &QToolButton::clicked, this, &ConversationView::scrollToBottom);
    // Above the composer: raised well over the usual place of a floating button.
    auto *fabHolder = new QWidget;
    auto *fabColumn = new QVBoxLayout(fabHolder);
    fabColumn->setContentsMargins(0, 0, 0, 120);
    fabColumn->addWidget(m_scrollButton);
    m_scaffold->setFloatingActionButton(fabHolder);
    // Starts hidden to agree with m_showScrollToBottom; from then on onDistance shows it when the
    // list is far enough from its end.
    m_scrollButton->hide();
    outer->addWidget(m_scaffold);

    // The screen announces a general change with changed and a change of the search alone with
    // searchChanged. The second takes the lighter path, which does not compare the rows with the
    // source again.
    connect(screen, &ConversationScreen::changed, this, &ConversationView::redraw);
    connect(screen, &ConversationScreen::searchChanged, this, &ConversationView::redrawSearch);
    connect(screen, &ConversationScreen::scrollToNewestRequested, this, [this] { m_timeline->scrollToEnd(); });
    // The request is dropped while the composer is hidden, as it is for a blocked contact or an
    // admins-only group, or while its field is disabled.
    connect(screen, &ConversationScreen::composerFocusRequested, this, [this] {
        if (m_composer->isVisible() && m_composer->field()->isEnabled())
            m_composer->field()->setFocus();
    });
    // Seen before the navigator's own filter (the later one runs first), which would go back.
    qApp->installEventFilter(this);
    // The first fill. It comes last because redraw touches nearly all the widgets made above, and
    // it decides which page, list state and bottom area are visible.
    redraw();
}

ConversationView::~ConversationView()
{
    // The filter is taken off before the list is torn down, so key events during the destruction
    // no longer pass through this view.
    qApp->removeEventFilter(this);
    // The list goes first, while the rows' kept parts and the source are still whole.
    delete m_timeline;
    m_timeline = nullptr;
}

void ConversationView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Going back while the search is open closes the search and stays on the page.
    if (!m_popGuardSet) {
        // The flag is set only once a navigator has been found, so a view shown before it stands
        // in one tries again at its next show.
        if (Navigator *navigator = Navigator::of(this)) {
            m_popGuardSet = true;
            // The guard is stored in the navigator and can be called after this view is gone,
            // hence the guarded pointer. Returning false refuses to go back, which is the case
            // where the search was open and has just been closed; returning true lets the page go.
            navigator->setPopGuard(m_screen, std::function<bool()>([view = QPointer(this)] {
                if (view && view->searchOpen()) {
                    view->setSearchOpen(false);
                    return false;
                }
                return true;
            }));
        }
    }
    // A page hidden before midnight and shown after it gets one repaint of its rows. On the same
    // day nothing is done.
    const QDate today = chatToday();
    if (today != m_today) {
        m_today = today;
        m_timeline->viewport()->update();
    }
}

// Walks outward through the nested navigators and asks whether the route holding this view is the
// top one in each. One covering page at any level makes the answer false, and so does a view that
// is hidden or stands in no navigator at all.
bool ConversationView::onTop() const
{
    if (!isVisible())
        return false;
    bool inside = false;
    // The next navigator is looked up from the parent of the current one; starting from the
    // navigator itself might find the same one again and never move outward.
    for (Navigator *navigator = Navigator::of(this); navigator; navigator = Navigator::of(navigator->parentWidget())) {
        if (!navigator->isTopRoute(this))
            return false;
        inside = true;
    }
    return inside;
}

// Installed on the whole application, so it sees the events of every object and returns at once
// unless a key is pressed on a widget while message actions are open. Returning false passes the
// event on unchanged.
bool ConversationView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || !m_screen->actionTarget())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // The keypad flag tells where a key sits and is no real modifier, so it is masked out. Escape
    // together with Shift, Ctrl or another modifier is left alone, and an open popup menu gets its
    // Escape first.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() != Qt::Key_Escape || modifiers != Qt::NoModifier || QApplication::activePopupWidget())
        return false;
    // Only a key meant for this page's window, while the page is on top (a dialog over it
    // takes its own Escape).
    if (static_cast<QWidget *>(watched)->window() != window() || !onTop())
        return false;
    // Clearing the target closes the actions. Returning true ends the delivery, so the same Escape
    // does not go on to the navigator and leave the page as well.
    key->accept();
    m_screen->setActionTarget(nullptr);
    return true;
}

// ---- State ----

bool ConversationView::searchOpen() const
{
    return m_screen->searchOpen();
}

const std::optional<QString> &ConversationView::highlightedMessageId() const
{
    return m_screen->highlightedMessageId();
}

// The search button, the back guard and the contact page's result all come through here. Asking
// for the state that already holds does nothing, so closing twice does not reach the screen a
// second time.
void ConversationView::setSearchOpen(bool open)
{
    if (searchOpen() == open)
        return;
    if (open) {
        m_screen->openChatSearch();
        m_searchField->setFocus();
    } else {
        m_screen->closeChatSearch();
    }
}

QString ConversationView::searchQuery() const
{
    return m_screen->searchQuery();
}

bool ConversationView::isLive(const QString &id) const
{
    return m_timeline->isLive(id);
}

// Open actions win over a search match when both fall on one message. A message that was jumped to
// is marked without regard to the query, while the current search match counts only as long as the
// query is not empty.
ConversationView::Highlight ConversationView::highlightOf(const QString &id) const
{
    const MessageRow &action = m_screen->actionTarget();
    if (action && action->id() == id)
        return Highlight::actions;
    const std::optional<QString> &jumped = m_screen->highlightedMessageId();
    const std::optional<QString> &match = m_screen->searchMatchId();
    if ((jumped && *jumped == id) || (match && !searchQuery().isEmpty() && *match == id))
        return Highlight::match;
    return Highlight::none;
}

// ---- Row services ----

ChatAttachment *ConversationView::attachmentFor(const MessageRowData &data)
{
    // Returns the attachment view for a message, kept by message id across recycling. The view is
    // built again when the query changes, but its state moves over to the new one, so what has
    // been loaded for the message stays.
    KeptParts &kept = m_timeline->rowState().get<KeptParts>(data.id);
    const QString query = searchQuery();
    if (kept.attachment && kept.attachmentQuery == query)
        return kept.attachment;
    std::shared_ptr<ChatAttachmentState> state;
    // Two ways to get a state: an existing view passes its own on, or a new state is made from the
    // message. The old view goes through deleteLater, so it stays valid until control is back in
    // the event loop.
    if (kept.attachment) {
        state = kept.attachment->state();
        kept.attachment->deleteLater();
    } else {
        // A message from the outbox has a "taskId", by which the screen finds the bytes on this
        // device. Other messages pass no local bytes.
        const QString taskId = data.message.value(QStringLiteral("taskId")).toString();
        state = std::make_shared<ChatAttachmentState>(
            m_screen->api(), m_screen->id(), data.message,
            taskId.isEmpty() ? std::nullopt : m_screen->localBytes(taskId), m_screen->userId().value_or(QString()),
            m_screen->tasks() ? m_screen->tasks()->cache() : nullptr);
    }
    kept.attachment = new ChatAttachment(state, data.own, query, m_parking);
    kept.attachmentQuery = query;
    return kept.attachment;
}

QWidget *ConversationView::cardFor(const MessageRowData &data)
{
    // Returns the card for a message whose body stands for something richer than text. The same
    // widget is returned until the body changes, so what the card has loaded or the user has done
    // in it survives the recycling of its row.
    KeptParts &kept = m_timeline->rowState().get<KeptParts>(data.id);
    if (kept.card && kept.card->property("body").toString() == data.body)
        return kept.card;
    // The body has changed, so the old card shows the wrong thing. Deleting it also clears the
    // guarded pointer, and deleting null is harmless when there was no card yet.
    delete kept.card.data();
    const auto &api = m_screen->api();
    QWidget *card = nullptr;
    switch (data.kind) {
    case ChatBodyKind::poll:
    {
        // An id that cannot be read from the body becomes an empty string, so a card is still
        // built and the row has something to show. The invite, channel and reel cards below do the
        // same.
        auto *poll = new ChatPoll(api, chatPollId(data.body).value_or(QString()), false);
        poll->setObjectName(QStringLiteral("poll-") + data.id);
        // The row grows with the poll; measured again once the timeline has finished binding.
        const QString id = data.id;
        QPointer<ConversationTimelineSource> source(m_source);
        connect(poll, &ChatPoll::contentHeightChanged, m_source,
                [source, id](int height) {
                    if (source)
                        source->setCardHeight(id, height);
                },
                Qt::QueuedConnection);
        // The signal reports later changes, so the height the poll has right now is sent once by
        // hand. It is queued as well: setCardHeight makes the row be measured again, which must
        // not happen while that row is still being bound.
        QMetaObject::invokeMethod(
            m_source,
            [source, id, height = poll->contentHeight()] {
                if (source)
                    source->setCardHeight(id, height);
            },
            Qt::QueuedConnection);
        card = poll;
        break;
    }
    case ChatBodyKind::groupInvite:
        card = new GroupInviteCard(api, groupInviteToken(data.body).value_or(QString()));
        break;
    case ChatBodyKind::channel:
        card = new SharedChannelPreview(api, false, sharedChannelId(data.body).value_or(QString()));
        break;
    case ChatBodyKind::reel:
        card = new SharedReelPreview(api, sharedReelId(data.body).value_or(QString()));
        break;
    case ChatBodyKind::location:
        card = new ChatLocationCard(sharedChatLocation(data.body).value_or(LatLng{}));
        break;
    case ChatBodyKind::listing: {
        const QString userId = m_screen->userId().value_or(QString());
        const QString key = SharedListingPreviewState::keyFor(userId, m_screen->id(), data.id, data.body);
        // The state is kept apart from the card. If the widget was destroyed and is built again
        // under the same key, it goes on with the loading, saved flag and failure it had; another
        // key drops that state.
        if (!kept.listing || kept.listingKey != key) {
            kept.listing = std::make_shared<SharedListingPreviewState>(
                api, data.body, false, userId, m_screen->id(), data.id,
                m_screen->tasks() ? m_screen->tasks()->cache() : nullptr);
            kept.listingKey = key;
        }
        auto *preview = new SharedListingPreview(kept.listing);
        preview->setObjectName(key);
        // The row follows the card's height as it loads.
        const QString id = data.id;
        QPointer<ConversationTimelineSource> source(m_source);
        connect(preview, &SharedListingPreview::contentHeightChanged, m_source,
                [source, id](int height) {
                    if (source)
                        source->setCardHeight(id, height);
                },
                Qt::QueuedConnection);
        QMetaObject::invokeMethod(
            m_source,
            [source, id, height = preview->contentHeight()] {
                if (source)
                    source->setCardHeight(id, height);
            },
            Qt::QueuedConnection);
        card = preview;
        break;
    }
    case ChatBodyKind::momentReply:
        card = new MomentReplyPreview(api, data.body, data.own);
        card->setObjectName(QStringLiteral("moment-reply-") + data.id);
        break;
    case ChatBodyKind::application:
        card = new ApplicationMessage(api, data.body, data.own);
        break;
    // These two kinds need no card, but a bare widget keeps the lines after the switch valid,
    // since they mark and keep whatever was made.
    case ChatBodyKind::text:
    case ChatBodyKind::empty:
        card = new QWidget;
        break;
    }
    card->setParent(m_parking);
    card->setProperty("kept", true);
    // Read again at the top of cardFor. Without it the next call would take the card for one with
    // another body and rebuild it.
    card->setProperty("body", data.body);
    card->setProperty("bodyKind", QString::fromLatin1(chatBodyKindName(data.kind)));
    kept.card = card;
    return card;
}

// Takes a part out of a row without destroying it. The hidden parent owns it from then on, so
// deleting or rebinding the row does not affect it; null is accepted for parts a row does not
// have.
void ConversationView::park(QWidget *widget)
{
    if (!widget)
        return;
    widget->hide();
    widget->setParent(m_parking);
}

// Picks the name over a quoted message in a fixed order: "Reply" for a deleted one, "You" for the
// user's own, then the sender's username, then the counterpart's, and last "User". A reply without
// "senderUsername" in a chat with sam is therefore headed "sam".
QString ConversationView::replyAuthor(const QJsonObject &reply) const
{
    if (reply.value(QStringLiteral("deleted")).toBool())
        return QStringLiteral("Reply");
    const QString sender = rowIdText(reply.value(QStringLiteral("senderId")));
    if (m_screen->userId() && sender == *m_screen->userId())
        return QStringLiteral("You");
    const QString name = reply.value(QStringLiteral("senderUsername")).toString();
    if (!name.isEmpty())
        return name;
    const QString other =
        m_screen->conversation()->value(QStringLiteral("otherUser")).toObject().value(QStringLiteral("username")).toString();
    return other.isEmpty() ? QStringLiteral("User") : other;
}

void ConversationView::scrollToMessage(const QString &id)
{
    startDetached(m_screen->scrollToMessage(id));
}

void ConversationView::scrollToBottom()
{
    startDetached(m_screen->scrollToBottom());
}

// Looks the task up again in the queue by user and conversation, because the row may be older than
// the queue. If the task has been sent or removed meanwhile the loop finds nothing, and the tap
// has no effect.
void ConversationView::retryMessage(const QString &taskId)
{
    const auto tasks = m_screen->tasks();
    const std::optional<QString> &userId = m_screen->userId();
    if (!tasks || !userId || taskId.isEmpty())
        return;
    for (const QueuedTask &task : tasks->queue()->tasksFor(*userId, m_screen->id())) {
        if (task.id() != taskId)
            continue;
        // The lambda has no captures on purpose: it is a temporary that is gone once the coroutine
        // first suspends, and captures would go with it. Parameters are copied into the coroutine
        // frame, which also keeps the service alive if the page is closed during the wait.
        startDetached([](std::shared_ptr<BackgroundTaskService> tasks, QueuedTask task) -> QCoro::Task<> {
            co_await tasks->queue()->retry(task);
            // Asked for after the retry has been awaited, so that the sync starts from the queue
            // as the retry left it.
            tasks->sync()->triggerSyncAfterQueue();
        }(tasks, task));
        return;
    }
}

void ConversationView::openActions(const QString &id)
{
    const int row = m_source->rowOf(id);
    // Rows of the outbox start no actions.
    if (row < 0 || m_source->row(row).local)
        return;
    // The list's rows and the screen's messages are separate copies, so an id that still has a row
    // may have no message any more. messageOf then returns null and nothing is opened.
    if (const MessageRow message = messageOf(id))
        m_screen->messageActions(message);
}

// Searches the loaded messages from the start, so its cost grows with their number; it is meant
// for single user actions. Null means that no loaded message has this id, and callers must test
// for it.
MessageRow ConversationView::messageOf(const QString &id) const
{
    for (const MessageRow &message : m_screen->messages())
        if (message->id() == id)
            return message;
    return nullptr;
}

void ConversationView::replyTo(const QString &id)
{
    const int row = m_source->rowOf(id);
    if (row < 0 || m_source->row(row).local)
        return;
    if (const MessageRow message = messageOf(id))
        m_screen->replyTo(message);
}

void ConversationView::react(const QString &id, const QString &emoji)
{
    if (const MessageRow message = messageOf(id))
        startDetached(m_screen->reactTo(message, emoji));
}

// These buttons show an icon and no text, so the tooltip doubles as the accessible name. The
// object name matters too: actionNames lists the row by it.
QToolButton *ConversationView::actionButton(const QString &name, const QString &icon, const QString &tooltip, QRgb colour)
{
    auto *button = new QToolButton;
    button->setObjectName(name);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setIcon(AppFonts::icon(icon, QColor::fromRgba(colour), 22));
    button->setIconSize(QSize(22, 22));
    return button;
}

// Needs an action target, which buildHeader has checked. Which buttons appear depends on the
// sender and the content: the user's own plain text gets copy, reply, forward, edit, delete and
// close, while another person's poll gets safety, reply and close.
QHBoxLayout *ConversationView::buildActionRow()
{
    ConversationScreen *s = m_screen;
    const MessageRow target = s->actionTarget();
    const ColorScheme scheme = ThemeScope::of(this).scheme;
    const QString body = target->value(QStringLiteral("body")).toString();
    const bool poll = chatPollId(body).has_value();
    const bool own = s->userId() && target->senderId() == *s->userId();
    // The buttons call the screen long after this method has returned, so their handlers hold a
    // guarded pointer and do nothing once the screen is gone.
    QPointer<ConversationScreen> screen(s);
    QList<QWidget *> buttons;
    if (!own) {
        SafetyActions::Inputs inputs;
        inputs.api = s->api();
        inputs.targetType = QStringLiteral("message");
        inputs.targetId = target->id();
        inputs.ownerUserId = target->senderId();
        inputs.currentUserId = s->userId();
        auto *safety = new SafetyActions(inputs);
        safety->setObjectName(QStringLiteral("messageSafety"));
        buttons << safety;
    }
    // A poll's body holds the marker that chatPollId reads and not words for the reader, so there
    // is nothing useful to copy. A message that is only an attachment has no text either.
    if (!body.isEmpty() && !poll) {
        QToolButton *copy = actionButton(QStringLiteral("copyMessage"), QStringLiteral("content_copy"),
                                         QStringLiteral("Copy message"), scheme.onSurface);
        connect(copy, &QToolButton::clicked, this, [screen] {
            if (screen)
                screen->copySelected();
        });
        buttons << copy;
    }
    QToolButton *reply =
        actionButton(QStringLiteral("replyMessage"), QStringLiteral("reply"), QStringLiteral("Reply"), scheme.onSurface);
    // Reply and forward hold on to the message this row was built for. Copy, edit and delete name
    // no message and leave the choice to the screen.
    connect(reply, &QToolButton::clicked, this, [screen, target] {
        if (screen)
            screen->replyTo(target);
    });
    buttons << reply;
    if (!poll) {
        QToolButton *forward = actionButton(QStringLiteral("forwardMessage"), QStringLiteral("forward"),
                                            QStringLiteral("Forward message"), scheme.onSurface);
        connect(forward, &QToolButton::clicked, this, [this, screen, target] {
            if (!screen)
                return;
            ReelShareSheet::Options options;
            options.tasks = screen->tasks();
            options.forwardMessage = QJsonObject(*target);
            options.conversationId = screen->id();
            options.groupsTab = true;
            startDetached(ReelShareSheet::open(this, screen->api(), QString(), options));
        });
        buttons << forward;
    }
    // Editing changes text, so it is offered for the user's own messages that carry no attachment
    // and are not a poll.
    if (own && !target->contains(QStringLiteral("attachmentId")) && !poll) {
        QToolButton *edit = actionButton(QStringLiteral("editMessage"), QStringLiteral("edit"),
                                         QStringLiteral("Edit message"), scheme.onSurface);
        connect(edit, &QToolButton::clicked, this, [screen] {
            if (screen)
                screen->editSelected();
        });
        buttons << edit;
    }
    if (own) {
        QToolButton *remove = actionButton(QStringLiteral("deleteForEveryone"), QStringLiteral("delete"),
                                           QStringLiteral("Delete for everyone"), scheme.error);
        connect(remove, &QToolButton::clicked, this, [screen] {
            if (screen)
                startDetached(screen->deleteSelected());
        });
        buttons << remove;
    }
    QToolButton *close = actionButton(QStringLiteral("closeActions"), QStringLiteral("close"),
                                      QStringLiteral("Close message actions"), scheme.onSurface);
    connect(close, &QToolButton::clicked, this, [screen] {
        if (screen)
            screen->setActionTarget(nullptr);
    });
    buttons << close;
    // Spread evenly across the width.
    auto *row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("messageActions"));
    row->setContentsMargins(0, 0, 0, 0);
    // A stretch before each button and one after the last make all gaps equal: three buttons get
    // four stretches.
    for (QWidget *button : std::as_const(buttons)) {
        row->addStretch(1);
        row->addWidget(button);
    }
    row->addStretch(1);
    return row;
}

// Lists the object names of the shown actions from left to right. The stretches between the
// buttons are layout items without a widget and are skipped; with no header, or one without
// actions, the list is empty.
QStringList ConversationView::actionNames() const
{
    QStringList names;
    if (!m_header)
        return names;
    if (auto *row = m_header->findChild<QHBoxLayout *>(QStringLiteral("messageActions")))
        for (int i = 0; i < row->count(); ++i)
            if (QWidget *widget = row->itemAt(i)->widget())
                names << widget->objectName();
    return names;
}

// Opens the group's page or the contact's page and then acts on what that page returned. Both
// coroutines take a guarded pointer as a parameter, because the conversation can be closed while
// the other page is open.
void ConversationView::openTitle()
{
    QPointer self(this);
    if (m_screen->isGroup()) {
        startDetached([](QPointer<ConversationView> view) -> QCoro::Task<> {
            Navigator *navigator = Navigator::of(view);
            if (!navigator)
                co_return;
            ConversationScreen *screen = view->m_screen;
            const QVariant result = co_await navigator->push(
                new GroupInfoScreen(screen->tasks(), screen->api(), screen->id()), QStringLiteral("GroupInfoScreen"));
            // Everything read before the wait may be out of date. Nothing more is done if the view
            // was destroyed or is no longer shown by its navigator.
            if (!view || !Navigator::isShown(view))
                co_return;
            // After leaving the group the conversation closes itself, with the navigator looked up
            // afresh. With other results it loads again, as the group may have been changed on
            // that page.
            if (result.toString() == QLatin1String("left-group")) {
                if (Navigator *nav = Navigator::of(view))
                    nav->popRoute(view->m_screen);
            } else {
                co_await view->m_screen->load();
            }
        }(self));
        return;
    }
    startDetached([](QPointer<ConversationView> view) -> QCoro::Task<> {
        Navigator *navigator = Navigator::of(view);
        if (!navigator)
            co_return;
        ConversationScreen *screen = view->m_screen;
        const QVariant result = co_await navigator->push(
            new DmContactScreen(screen->api(), screen->conversation(), screen->tasks() ? screen->tasks()->cache() : nullptr),
            QStringLiteral("DmContactScreen"));
        if (!view || !Navigator::isShown(view))
            co_return;
        // The contact page may have blocked or unblocked the contact in the shared record.
        view->m_screen->readBlocked();
        // Closing the contact page without a result is the ordinary way back. The blocked state
        // has been read before this point, because the user may have changed it and then simply
        // gone back.
        if (!result.isValid() || result.isNull())
            co_return;
        // The result is one string with two meanings: "contact:search" opens the search, and other
        // text that is not empty is taken as the id of a message to scroll to.
        const QString text = result.toString();
        if (text == QLatin1String("contact:search"))
            view->setSearchOpen(true);
        else if (!text.isEmpty())
            view->scrollToMessage(text);
    }(self));
}

// Called for every change of the scroll distance, so it touches the button only when the distance
// crosses the threshold. A distance equal to the threshold still counts as near the end.
void ConversationView::onDistance(int px)
{
    const bool show = px > kScrollButtonThreshold;
    if (show == m_showScrollToBottom)
        return;
    m_showScrollToBottom = show;
    m_scrollButton->setVisible(show);
}

// ---- Drawing ----

void ConversationView::updateTitle()
{
    // The key stands for what the bar shows: the word "search", or the counterpart's whole record
    // as JSON. A changed name or picture alters the JSON and rebuilds the title, while other
    // redraws leave the widget alone.
    const QString key = searchOpen() ? QStringLiteral("search")
                                     : QJsonDocument(m_screen->conversation()->value(QStringLiteral("otherUser")).toObject())
                                           .toJson(QJsonDocument::Compact);
    if (key == m_titleKey)
        return;
    m_titleKey = key;
    delete m_titleWidget;
    if (searchOpen()) {
        // One search field serves the whole life of the page. It is placed in the bar here and
        // merely hidden on the other branch, because redraw and redrawSearch go on writing its
        // text whether or not it is showing.
        m_appBar->setTitleWidget(m_searchField);
        m_searchField->show();
        m_searchAction->setToolTip(QStringLiteral("Close search"));
        m_searchAction->setIcon(AppFonts::icon(QStringLiteral("close"), QColor::fromRgba(ThemeScope::of(this).scheme.onSurface), 24));
        m_searchAction->setProperty("materialIcon", QStringLiteral("close"));
    } else {
        m_searchField->hide();
        m_titleWidget = new ConversationTitle(*m_screen->conversation(), m_screen->isGroup(), [this] { openTitle(); });
        m_appBar->setTitleWidget(m_titleWidget);
        m_searchAction->setToolTip(QStringLiteral("Search chat"));
        m_searchAction->setIcon(AppFonts::icon(QStringLiteral("search"), QColor::fromRgba(ThemeScope::of(this).scheme.onSurface), 24));
        m_searchAction->setProperty("materialIcon", QStringLiteral("search"));
    }
}

// Brings the whole page in line with the screen's state and may be called at any time, since
// unchanged parts are skipped by their keys or by comparison. A deleted chat ends early, so the
// list, the search bar and the composer are not brought up to date behind the notice.
void ConversationView::redraw()
{
    const ConversationScreen &s = *m_screen;
    if (s.chatDeleted()) {
        // The title key is used here as well, with the value "deleted", so that repeated redraws
        // of a deleted chat build its title once.
        if (m_titleKey != QLatin1String("deleted")) {
            m_titleKey = QStringLiteral("deleted");
            delete m_titleWidget;
            m_searchField->hide();
            auto *title = new QLabel(ConversationScreen::kDeletedTitle);
            title->setObjectName(QStringLiteral("conversationName"));
            title->setProperty("textStyle", "title");
            m_titleWidget = title;
            m_appBar->setTitleWidget(title);
        }
        m_searchAction->hide();
        m_pageStack->setCurrentWidget(m_deletedPage);
        m_scrollButton->hide();
        return;
    }
    updateTitle();
    // Written only when different, because setText moves the cursor to the end and would disturb
    // someone typing. The blocker keeps this change from being reported to the screen as a new
    // search.
    if (m_searchField->text() != s.searchText()) {
        const QSignalBlocker block(m_searchField);
        m_searchField->setText(s.searchText());
    }
    redrawSearchBar();

    m_failure->setVisible(s.loadError().has_value());
    if (s.loadError())
        m_failure->setMessage(*s.loadError());
    // The button and its skeleton take turns in one place: while an older page loads the skeleton
    // shows, and when there is no more history both are hidden.
    m_older->setVisible(s.hasMore() && !s.loadingOlder());
    m_olderSkeleton->setVisible(s.hasMore() && s.loadingOlder());

    // The list is shown before it takes its rows: a hidden list has no size of its own yet, and
    // would lay its rows out once at a wrong width and again when shown.
    if (s.initialLoading() && s.messages().isEmpty()) {
        // The placeholder is for a first load with nothing to show. If messages are already there
        // while that load runs, the list is shown at once.
        m_listStack->setCurrentWidget(m_placeholder);
    } else if (s.messages().isEmpty()) {
        // An empty result has two causes: with a search query nothing matched, without one the
        // conversation has no messages.
        m_empty->setText(searchQuery().isEmpty() ? kEmptyText : kNoMatchesText);
        m_listStack->setCurrentWidget(m_empty);
    } else {
        m_listStack->setCurrentWidget(m_timeline);
    }
    // Keep what the user reads in place when rows change in ways the list cannot follow alone.
    const TimelineAnchor anchor = m_timeline->anchor();
    // A true result means the list was reset and lost its place, so the anchor taken before the
    // refresh is put back. Smaller changes are reported to the list one by one, and restoring
    // after them is not needed.
    if (m_source->refresh())
        m_timeline->restore(anchor);
    // Repaints even when no row changed: what highlightOf returns depends on the action target and
    // the search match, which are not part of the row data that refresh compares.
    m_timeline->viewport()->update();

    // Exactly one of the three bottom areas shows. A block by the user wins over the admins-only
    // notice, and the composer appears when neither applies.
    m_blocked->setVisible(s.blockedByMe());
    m_adminsOnly->setVisible(!s.blockedByMe() && s.adminsOnly());
    m_composer->setVisible(!s.blockedByMe() && !s.adminsOnly());
    redrawReactionBar();
    redrawComposer();
}

// Shows the quick reactions for the message whose actions are open, and hides their holder when
// there is none.
void ConversationView::redrawReactionBar()
{
    const MessageRow &target = m_screen->actionTarget();
    const QString userId = m_screen->userId().value_or(QString());
    const bool reacted =
        target && DmReactionChips::userEmoji(target->value(QStringLiteral("reactions")).toArray(), userId).has_value();
    // Made of the message id and a mark for the user's own reaction: message 42 gives "42", and
    // "42|r" once the user has reacted. That change alone rebuilds the bar, because it decides
    // whether a reaction can be taken back.
    const QString key = target ? target->id() + (reacted ? QStringLiteral("|r") : QString()) : QString();
    if (key == m_reactionKey)
        return;
    m_reactionKey = key;
    delete m_reactionBar.data();
    m_reactionHolder->setVisible(target != nullptr);
    if (!target)
        return;
    QPointer<ConversationScreen> screen(m_screen);
    // Looks up the action target at the time of the tap, not when the bar was built, and does
    // nothing if the actions have been closed. An empty optional takes the user's reaction back.
    const auto react = [screen](std::optional<QString> emoji) {
        if (screen && screen->actionTarget())
            startDetached(screen->reactTo(screen->actionTarget(), std::move(emoji)));
    };
    m_reactionBar = new DmReactionBar(
        [react](QString emoji) { react(emoji); },
        [screen] {
            if (screen)
                startDetached(screen->moreReactions());
        },
        reacted ? std::function<void()>([react] { react(std::nullopt); }) : std::function<void()>());
    m_reactionBar->setMaximumWidth(420);
    // The cast relies on the constructor having given the holder a QHBoxLayout; another layout
    // type there would have to be changed here too.
    static_cast<QHBoxLayout *>(m_reactionHolder->layout())->addWidget(m_reactionBar);
    m_reactionBar->show();
}

// The lighter redraw for a change in the search: title, field, search bar, empty text and a
// repaint, without touching the rows or the composer.
void ConversationView::redrawSearch()
{
    // updateTitle knows nothing of the deleted state and would put the ordinary title back over
    // the deleted one.
    if (m_screen->chatDeleted())
        return;
    updateTitle();
    if (m_searchField->text() != m_screen->searchText()) {
        const QSignalBlocker block(m_searchField);
        m_searchField->setText(m_screen->searchText());
    }
    redrawSearchBar();
    if (m_listStack->currentWidget() == m_empty)
        m_empty->setText(searchQuery().isEmpty() ? kEmptyText : kNoMatchesText);
    m_timeline->viewport()->update();
}

// Fills the bar with the number of matches, the current position and the possible moves. Without a
// query it is hidden.
void ConversationView::redrawSearchBar()
{
    ConversationScreen *s = m_screen;
    if (s->searchQuery().isEmpty()) {
        m_searchBar->hide();
        return;
    }
    const MessageRows matches = s->visibleMessages();
    int d = -1;
    // Finds the current match among the visible messages. The index stays -1 when there is no
    // current match or it is not in this list.
    if (s->searchMatchId())
        for (int i = 0; i < matches.size(); ++i)
            if (matches.at(i)->id() == *s->searchMatchId()) {
                d = i;
                break;
            }
    ChatSearchNavigation::Inputs inputs;
    inputs.total = int(matches.size());
    // The messages run from oldest to newest but the position counts from the newest, starting at
    // 0. With 5 matches, index 4 gives position 0 and index 1 gives 5 - 1 - 1 = 3; -1 means no
    // current match.
    inputs.position = d >= 0 ? inputs.total - d - 1 : -1;
    QPointer<ConversationScreen> screen(s);
    // Going back is possible to an older match in the list, or into history not loaded yet, even
    // with no current match. Going forward needs a current match that is not the newest: with 5
    // matches, index 4 has no next. A move that is not possible leaves its callback empty.
    if (d > 0 || s->hasMore())
        inputs.previous = [screen] {
            if (screen)
                startDetached(screen->moveSearchMatch(true));
        };
    if (d >= 0 && d < inputs.total - 1)
        inputs.next = [screen] {
            if (screen)
                startDetached(screen->moveSearchMatch(false));
        };
    inputs.busy = s->searchBusy();
    inputs.moreHistory = s->hasMore();
    m_searchBar->setInputs(std::move(inputs));
    m_searchBar->show();
}

// Hands the composer a complete new set of parameters on every call. The callbacks are cheap to
// make again, but the header, the attachment row and the voice row are widgets, so they are
// rebuilt only when their keys change; otherwise a playing preview would start over with each
// redraw.
void ConversationView::redrawComposer()
{
    ConversationScreen *s = m_screen;
    QPointer<ConversationScreen> screen(s);
    DmComposer::Params p;
    p.controller = m_composerDocument;
    p.onSend = [screen] {
        if (screen)
            startDetached(screen->send());
    };
    // The page refuses a too long message itself, in its failure banner (the listing marker
    // counts too), keeping the composer's text.
    p.onTooLong = p.onSend;
    p.onPickPhotos = [screen](bool camera) {
        if (screen)
            startDetached(screen->pickAttachment(camera ? QStringLiteral("camera") : QStringLiteral("photo")));
    };
    p.onPickVideo = [screen] {
        if (screen)
            startDetached(screen->pickAttachment(QStringLiteral("video")));
    };
    p.onPickDocuments = [screen] {
        if (screen)
            startDetached(screen->pickAttachment(QStringLiteral("file")));
    };
    p.onStartRecording = [screen] {
        if (screen)
            startDetached(screen->startRecording());
    };
    p.onStopRecording = [screen] {
        if (screen)
            startDetached(screen->stopRecording());
    };
    p.onCancelRecording = [screen] {
        if (screen)
            startDetached(screen->cancelRecording());
    };
    p.onShareLocation = [screen] {
        if (screen)
            startDetached(screen->shareLocation());
    };
    // Polls can be created in groups, and not while a message is being edited. Otherwise the
    // callback stays empty.
    if (s->isGroup() && !s->editTarget()) {
        p.onCreatePoll = [screen] {
            if (!screen)
                return;
            startDetached([](QPointer<ConversationScreen> screen) -> QCoro::Task<> {
                Navigator *navigator = Navigator::of(screen);
                if (!navigator)
                    co_return;
                // Read from the screen before the wait, so the editor can still publish the poll
                // to the right group without going back to the screen.
                auto api = screen->api();
                const QString groupId = screen->id();
                // The outer lambda is no coroutine itself; it passes its captures as arguments to
                // an inner one that captures nothing. The values then live in the coroutine frame
                // and do not depend on how long the editor keeps this callback.
                auto *editor = new CreatePollScreen([api, groupId](QJsonObject poll, QString clientId) -> QCoro::Task<> {
                    return [](std::shared_ptr<SocialApi> api, QString groupId, QJsonObject poll,
                              QString clientId) -> QCoro::Task<> {
                        co_await api->publishGroupPoll(groupId, poll, clientId);
                    }(api, groupId, poll, clientId);
                });
                const QVariant result = co_await navigator->push(editor, QStringLiteral("CreatePollScreen"));
                // The listeners are told only if the editor returned true and this conversation is
                // still shown.
                if (screen && Navigator::isShown(screen) && result.toBool())
                    SocialLive::shared().notifyListeners();
            }(screen));
        };
    }
    p.busy = s->sending() || s->preparing();
    p.recording = s->recording();
    p.recordingSeconds = s->recordingSeconds();
    // A pending listing counts like an attached file, except while a message is being edited, when
    // buildHeader does not show it either.
    p.hasAttachment = s->pendingBytes().has_value() || (s->pendingListing().has_value() && !s->editTarget());
    p.editing = s->editTarget() != nullptr;
    // While message actions are open their row in the header takes the place of the input.
    p.hideInput = s->actionTarget() != nullptr;

    // The header: the actions, reply or edit card, and the listing the next message asks about.
    const QString headerKey = QStringLiteral("%1|%2|%3|%4|%5")
                                  .arg(s->actionTarget() ? s->actionTarget()->id() : QString(),
                                       s->replyTarget() ? s->replyTarget()->id() : QString(),
                                       s->editTarget() ? s->editTarget()->id() : QString(),
                                       s->pendingListing().value_or(QString()), s->sending() ? QStringLiteral("1") : QString());
    // The key joins the ids of the action, reply and edit targets, the listing and the sending
    // flag; a reply to message 17 alone gives "|17|||". Sending is included because the button
    // that removes the listing is disabled meanwhile. Anything new that buildHeader reads must be
    // added to the key, or the header will not follow it.
    if (headerKey != m_headerKey) {
        m_headerKey = headerKey;
        m_header = buildHeader();
    }
    p.header = m_header;

    // Empty without a pending name or for a voice recording, which has its own row. The count of
    // further photos is always appended, so a named file gives a key that is not empty even before
    // its bytes are there. The trailing "b" rebuilds the row when its remove button has to change
    // between enabled and disabled.
    const QString attachmentKey =
        s->pendingName() && !s->voicePending()
            ? bytesKey(s->pendingBytes(), s->pendingName()) + QString::number(s->morePhotos().size()) +
                  (p.busy ? QStringLiteral("b") : QString())
            : QString();
    if (attachmentKey != m_attachmentKey) {
        m_attachmentKey = attachmentKey;
        m_attachmentRow = attachmentKey.isEmpty() ? nullptr : buildAttachmentRow();
    }
    p.attachmentPreview = m_attachmentRow;

    // Needs the bytes, which buildVoiceRow reads without a check. Preparing and sending are told
    // apart: "b" alone disables the buttons, while "bs" also swaps the send icon for the progress
    // mark.
    const QString voiceKey = s->voicePending() && s->pendingBytes()
                                 ? bytesKey(s->pendingBytes(), s->pendingName()) + (p.busy ? QStringLiteral("b") : QString()) +
                                       (s->sending() ? QStringLiteral("s") : QString())
                                 : QString();
    if (voiceKey != m_voiceKey) {
        m_voiceKey = voiceKey;
        m_voiceRow = voiceKey.isEmpty() ? nullptr : buildVoiceRow();
    }
    p.recordingPreview = m_voiceRow;
    m_composer->setParams(std::move(p));
}

// Shows one of three things, with open actions before an edit and an edit before a reply. A
// pending listing can stand below a reply or alone, but not beside actions or an edit. Returns
// null when there is nothing to show.
QWidget *ConversationView::buildHeader()
{
    ConversationScreen *s = m_screen;
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("composerHeader"));
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QPointer<ConversationScreen> screen(s);
    if (s->actionTarget()) {
        column->addLayout(buildActionRow());
    } else if (s->editTarget()) {
        // Cancelling an edit also empties the composer, because its text belongs to the edited
        // message. Cancelling a reply below keeps the text, which is the user's own draft.
        column->addWidget(new DmReplyCard(*s->editTarget(), QStringLiteral("Editing message"), [screen] {
            if (!screen)
                return;
            screen->setEditTarget(nullptr);
            screen->setComposerText(QString());
        }, {}));
    } else if (s->replyTarget()) {
        column->addWidget(new DmReplyCard(*s->replyTarget(), replyAuthor(*s->replyTarget()), [screen] {
            if (screen)
                screen->setReplyTarget(nullptr);
        }, {}));
    }
    if (s->pendingListing() && !s->editTarget() && !s->actionTarget()) {
        auto *row = new QHBoxLayout;
        auto *texts = new QVBoxLayout;
        auto *asking = new QLabel(QStringLiteral("Asking about"));
        QFont bold = asking->font();
        bold.setBold(true);
        asking->setFont(bold);
        texts->addWidget(asking);
        texts->addWidget(new SharedListingPreview(s->api(), *s->pendingListing(), s->userId().value_or(QString()), s->id(),
                                                  QString(), s->tasks() ? s->tasks()->cache() : nullptr, true));
        row->addLayout(texts, 1);
        auto *remove = new QToolButton;
        remove->setObjectName(QStringLiteral("removeListing"));
        remove->setToolTip(QStringLiteral("Remove listing"));
        remove->setAutoRaise(true);
        remove->setIcon(AppFonts::icon(QStringLiteral("close"), QColor::fromRgba(ThemeScope::of(this).scheme.onSurface), 20));
        remove->setEnabled(!s->sending());
        connect(remove, &QToolButton::clicked, this, [screen] {
            if (screen)
                screen->removePendingListing();
        });
        row->addWidget(remove, 0, Qt::AlignTop);
        column->addLayout(row);
    }
    // An empty widget would still count as a header for the composer, so it is deleted and null is
    // returned.
    if (column->isEmpty()) {
        delete header;
        return nullptr;
    }
    return header;
}

// Needs a pending name, which the attachment key in redrawComposer guarantees. The bytes may be
// missing, and are then treated as an empty file.
QWidget *ConversationView::buildAttachmentRow()
{
    ConversationScreen *s = m_screen;
    const QString name = *s->pendingName();
    const QByteArray bytes = s->pendingBytes().value_or(QByteArray());
    const bool busy = s->sending() || s->preparing();
    const CampusPalette palette = CampusPalette::of(this);
    const ColorScheme scheme = ThemeScope::of(this).scheme;

    auto *row = new QFrame;
    row->setObjectName(QStringLiteral("attachmentRow"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(8, 6, 4, 6);
    line->setSpacing(10);
    if (isChatAudio(name)) {
        line->addWidget(new DmAudioPreview([bytes] { return pendingBytesOf(bytes); }, name, false));
    } else if (isChatPhoto(name)) {
        auto *thumb = new QLabel;
        thumb->setFixedSize(48, 48);
        // The user's own pending file, read at the thumbnail's size.
        const QImage image = ImageDecoder::decode(bytes, QSize(48, 48), ImageFit::Crop);
        // A photo that cannot be decoded gets the broken-image icon. Otherwise the image is scaled
        // until it covers the square and the rest is cut off on the right or at the bottom: 96 by
        // 64 becomes 72 by 48, of which the left 48 columns stay.
        if (image.isNull())
            thumb->setPixmap(AppFonts::icon(QStringLiteral("broken_image"), QColor::fromRgba(palette.brokenImageIcon()), 32)
                                 .pixmap(32, 32));
        else
            thumb->setPixmap(QPixmap::fromImage(image.scaled(48, 48, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
                                                    .copy(0, 0, 48, 48)));
        thumb->setAlignment(Qt::AlignCenter);
        line->addWidget(thumb);
    } else {
        auto *icon = new QLabel;
        icon->setPixmap(AppFonts::icon(QStringLiteral("insert_drive_file"), QColor::fromRgba(scheme.primary), 28).pixmap(28, 28));
        line->addWidget(icon);
    }
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *title = plainLabel(chatAttachmentLabel(name));
    title->setObjectName(QStringLiteral("attachmentTitle"));
    texts->addWidget(title);
    const int photos = int(s->morePhotos().size());
    // The screen keeps the first photo apart from the further ones, so one is added: two more
    // photos read "3 photos selected".
    auto *subtitle = new QLabel(photos > 0 ? QString::number(photos + 1) + QStringLiteral(" photos selected")
                                           : QStringLiteral("Ready to send"));
    subtitle->setObjectName(QStringLiteral("attachmentSubtitle"));
    subtitle->setProperty("textStyle", "muted");
    texts->addWidget(subtitle);
    line->addLayout(texts, 1);
    auto *remove = new QToolButton;
    remove->setObjectName(QStringLiteral("removeAttachment"));
    remove->setToolTip(QStringLiteral("Remove attachment"));
    remove->setAutoRaise(true);
    remove->setIcon(AppFonts::icon(QStringLiteral("close"), QColor::fromRgba(scheme.onSurface), 20));
    // The file must not be taken away while it is being prepared or sent. The row is rebuilt when
    // that state ends, which enables the button again.
    remove->setEnabled(!busy);
    QPointer<ConversationScreen> screen(s);
    connect(remove, &QToolButton::clicked, this, [screen] {
        if (screen)
            screen->removeAttachment();
    });
    line->addWidget(remove);

    // Tapping a photo opens it full screen; a video opens the player.
    if (isChatPhoto(name) || isChatVideo(name)) {
        row->setCursor(Qt::PointingHandCursor);
        auto *tap = new QPushButton(row);
        tap->setObjectName(QStringLiteral("openPendingAttachment"));
        tap->setFlat(true);
        tap->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
        tap->setAccessibleName(QStringLiteral("Open attachment"));
        // The button is in no layout and spans the whole row, so it goes beneath its siblings;
        // above them it would take the clicks meant for the remove button.
        tap->lower();
        // Captures the name and bytes this row was built from, so a tap opens the file the row
        // shows. The bytes are shared and not duplicated.
        connect(tap, &QPushButton::clicked, this, [this, name, bytes] {
            Navigator *navigator = Navigator::of(this);
            if (!navigator)
                return;
            if (isChatVideo(name)) {
                startDetached([](Navigator *navigator, QString name, QByteArray bytes) -> QCoro::Task<> {
                    co_await navigator->push(new ChatVideoScreen(name, [bytes] { return pendingBytesOf(bytes); }),
                                             QStringLiteral("ChatVideoScreen"));
                }(navigator, name, bytes));
                return;
            }
            auto *page = new QWidget;
            auto *layout = new QVBoxLayout(page);
            layout->setContentsMargins(0, 0, 0, 0);
            // Decoded again from the file for the size of the screen, since the thumbnail has just
            // 48 pixels a side and would be blurred at full size.
            const QImage image = ImageDecoder::decode(bytes, ImageDecoder::screenTarget(), ImageFit::Contain);
            QWidget *body = nullptr;
            if (image.isNull()) {
                auto *broken = new QLabel;
                broken->setAlignment(Qt::AlignCenter);
                broken->setPixmap(AppFonts::icon(QStringLiteral("broken_image"), Qt::white, 48).pixmap(48, 48));
                body = broken;
            } else {
                body = new ZoomableImageView(image, 1.0, 5.0);
            }
            auto *scaffold = new AppScaffold(body, page);
            scaffold->setAppBar(new AppBar(QStringLiteral("Photo")));
            scaffold->setBackgroundColor(CampusPalette::of(this).photoBackdrop());
            layout->addWidget(scaffold);
            startDetached([](Navigator *navigator, QWidget *page) -> QCoro::Task<> {
                co_await navigator->push(page, QStringLiteral("ChatPhoto"));
            }(navigator, page));
        });
        // The tap area covers the row below its buttons.
        class Cover : public QObject {
        public:
            // The row is the parent, so this helper is destroyed together with the row it watches.
            Cover(QWidget *row, QWidget *tap) : QObject(row), m_tap(tap) { row->installEventFilter(this); }
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                // The tap button has no layout to size it, so it takes the row's rectangle on each
                // resize. The event is passed on, because the row's own layout needs it too.
                if (event->type() == QEvent::Resize)
                    m_tap->setGeometry(static_cast<QWidget *>(watched)->rect());
                return false;
            }

        private:
            QWidget *m_tap;
        };
        new Cover(row, tap);
    }
    return row;
}

// Needs the pending bytes, which the voice key in redrawComposer guarantees. The name may be
// missing and then falls back to a default.
QWidget *ConversationView::buildVoiceRow()
{
    ConversationScreen *s = m_screen;
    const bool busy = s->sending() || s->preparing();
    const CampusPalette palette = CampusPalette::of(this);
    const ColorScheme scheme = ThemeScope::of(this).scheme;
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("voiceRow"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    QPointer<ConversationScreen> screen(s);
    auto *discard = new QToolButton;
    discard->setObjectName(QStringLiteral("discardRecording"));
    discard->setToolTip(QStringLiteral("Discard recording"));
    discard->setAutoRaise(true);
    discard->setIcon(AppFonts::icon(QStringLiteral("delete"), QColor::fromRgba(palette.recordingRed()), 24));
    discard->setEnabled(!busy);
    connect(discard, &QToolButton::clicked, this, [screen] {
        if (screen)
            screen->discardVoice();
    });
    line->addWidget(discard);
    line->addWidget(new EnhancedAudioPlayer(*s->pendingBytes(), s->pendingName().value_or(QStringLiteral("voice.m4a")),
                                            scheme.surfaceContainerHigh, scheme.primary, scheme.onSurface),
                    1);
    auto *send = new QToolButton;
    send->setObjectName(QStringLiteral("sendRecording"));
    send->setToolTip(QStringLiteral("Send recording"));
    send->setAutoRaise(true);
    send->setFixedSize(40, 40);
    // The progress mark replaces the icon during sending alone. While the recording is still being
    // prepared the icon stays, and the button is merely disabled.
    if (s->sending()) {
        auto *mark = new ButtonLoadingIndicator(QStringLiteral("Sending recording"), palette.sendGreen(), send);
        mark->setGeometry(QRect(QPoint(7, 9), ButtonLoadingIndicator::kBox));
    } else {
        send->setIcon(AppFonts::icon(QStringLiteral("send"), QColor::fromRgba(palette.sendGreen()), 24));
    }
    send->setEnabled(!busy);
    connect(send, &QToolButton::clicked, this, [screen] {
        if (screen)
            startDetached(screen->send(true));
    });
    line->addWidget(send);
    return row;
}

} // namespace nestova
