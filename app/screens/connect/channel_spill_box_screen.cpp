/*
 * Shows a channel's SpillBox inbox, or in question mode the responses to its questions: first a
 * list of prompts, then, with one selected, its answers filtered by status. State lives in plain
 * fields, and rebuild() derives the widgets and list rows from them, so a change to a field shows
 * only after a call to it. load() fetches from the API and merges the reply into those fields; a
 * generation counter drops replies that a newer load has overtaken. Scrolling, live updates,
 * deletions, app resumes and finished actions lead back to load(), directly or through a pending
 * flag while other work runs. Coroutines may outlive the screen, so they check a QPointer after a
 * wait before touching members.
 */
#include "app/screens/connect/channel_spill_box_screen.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/screens/connect/channel_spill_box_rows.h"
#include "app/screens/connect/spill_box_compose_screen.h"
#include "app/widgets/confirm_dialog.h"
#include "app/services/communication/social_live.h"
#include "app/services/data/chat_deletion_events.h"
#include "app/utils/failure_details.h"
#include "app/utils/failures.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/safety_actions.h"
#include "app/widgets/segmented_control.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/spill_box_icon.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/timeline_view.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/frame_callbacks.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/refresh_indicator.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"
#include "app/utils/whole_number.h"
#include "app/widgets/page_text.h"

namespace nestova {

namespace {

// Counted in QString units (UTF-16), so a character outside the basic plane, such as most emoji,
// uses up two.
constexpr int kReplyLimit = 4000;

// Merges `incoming` maps onto `present` by "id": a known id keeps its place and takes the newer
// map, a new one is added at the end. Maps without a text id are kept as they come.
QList<QJsonObject> mergeSpillsById(QList<QJsonObject> present, const QJsonArray &incoming)
{
    // Maps each text id to its index in `present`, which saves a search of the list per incoming
    // map. With [a, b] present and [b', c] coming in, b' replaces index 1 and c goes to index 2,
    // giving [a, b', c].
    QHash<QString, qsizetype> at;
    at.reserve(present.size() + incoming.size());
    present.reserve(present.size() + incoming.size());
    for (qsizetype k = 0; k < present.size(); ++k) {
        const QJsonValue id = present[k].value(QStringLiteral("id"));
        if (id.isString())
            at.insert(id.toString(), k);
    }
    for (const QJsonValue &value : incoming) {
        const QJsonObject map = value.toObject();
        const QJsonValue id = map.value(QStringLiteral("id"));
        const auto known = id.isString() ? at.constFind(id.toString()) : at.cend();
        if (known != at.cend()) {
            present[*known] = map;
        } else {
            // The index is taken before the append, when size() is still the place the new map
            // will get. Recording it also means that an id repeated within `incoming` replaces its
            // earlier copy instead of adding a second row.
            if (id.isString())
                at.insert(id.toString(), present.size());
            present.append(map);
        }
    }
    return present;
}

// A list of maps, or a TypeException naming the key.
QJsonArray spillMapList(const QJsonObject &reply, const QString &key)
{
    const QJsonValue value = reply.value(key);
    if (!value.isArray())
        throw TypeException(QStringLiteral("The SpillBox reply has no list \"%1\".").arg(key));
    // The whole list is checked here, before the caller merges anything, because toObject() on a
    // wrong item would silently give an empty map.
    const QJsonArray list = value.toArray();
    for (const QJsonValue &item : list)
        if (!item.isObject())
            throw TypeException(QStringLiteral("The SpillBox reply's \"%1\" holds something other than records.").arg(key));
    return list;
}

// A missing, null or non-text cursor becomes nullopt, which load() takes to mean that there is no
// further page.
std::optional<QString> spillCursor(const QJsonValue &value)
{
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// Counts on a prompt are lenient: a missing or non-numeric one reads as 0. The reply's own
// "pendingCount" is stricter, and load() fails without it.
int spillCount(const QJsonValue &value)
{
    return value.isDouble() ? wholeNumber<int>(value.toDouble()) : 0;
}

// Draws at 48 pixels for a button whose icon size is 24, which leaves detail for a display with a
// scale factor of 2.
QIcon spillBoxActionIcon(QColor color)
{
    QPixmap mark(48, 48);
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    SpillBoxIconPainter(color).paint(painter, QSizeF(48, 48));
    // Painting has to finish before the pixmap is copied into the icon, since the painter still
    // holds the pixmap until then.
    painter.end();
    return QIcon(mark);
}

// The reply to a question-mode answer; none when cancelled. The field's document belongs to
// `document`'s owner, so that it can outlive the dialog's closing.
QCoro::Task<std::optional<QString>> askSpillReply(const QWidget *context, QString body, QTextDocument *document)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("spillReplyDialog"));
    content->setMinimumWidth(380);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(12);
    auto *title = new QLabel(QStringLiteral("Reply to response"));
    title->setProperty("role", "dialogTitle");
    layout->addWidget(title);
    auto *answer = plainLabel(body);
    answer->setObjectName(QStringLiteral("replyAnswer"));
    answer->setWordWrap(true);
    answer->setProperty("role", "dialogContent");
    layout->addWidget(answer);
    auto *label = new QLabel(QStringLiteral("Your reply"));
    label->setProperty("role", "fieldLabel");
    layout->addWidget(label);
    auto *field = new QPlainTextEdit;
    field->setObjectName(QStringLiteral("replyField"));
    // The field only borrows this document. It must stay alive while the field can still paint,
    // which is why review() delays deleting it.
    field->setDocument(document);
    field->setAccessibleName(QStringLiteral("Your reply"));
    field->setTabChangesFocus(true);
    // The field's height runs from two to five text lines plus 18 pixels. With a line spacing of
    // 20 that is 58 to 118 pixels, after which the text scrolls.
    const int line = field->fontMetrics().lineSpacing();
    field->setMinimumHeight(line * 2 + 18);
    field->setMaximumHeight(line * 5 + 18);
    layout->addWidget(field);
    auto *note = new QLabel(QStringLiteral(
        "The response and your reply will appear in the channel. The responder\u2019s identity stays private."));
    note->setWordWrap(true);
    note->setProperty("textStyle", "muted");
    layout->addWidget(note);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("replyCancel"));
    cancel->setProperty("variant", "text");
    auto *share = new QPushButton(QStringLiteral("Reply and share"));
    share->setObjectName(QStringLiteral("replyShare"));
    share->setProperty("variant", "filled");
    share->setEnabled(false);
    buttons->addWidget(cancel);
    buttons->addWidget(share);
    layout->addLayout(buttons);
    // Runs on each edit: cuts the text to the limit, then sets the button from what is left. A
    // paste that brings the text to 4005 units keeps the first 4000. Text of only white space
    // leaves the button disabled.
    QObject::connect(field, &QPlainTextEdit::textChanged, share, [field, share] {
        const QString text = field->toPlainText();
        if (text.size() > kReplyLimit) {
            // setPlainText() would emit textChanged and enter this handler again, so the field's
            // signals are held back during the cut. The cursor is then moved because replacing the
            // text puts it at the start.
            QSignalBlocker blocker(field);
            field->setPlainText(text.left(kReplyLimit));
            field->moveCursor(QTextCursor::End);
        }
        share->setEnabled(!field->toPlainText().trimmed().isEmpty());
    });
    QObject::connect(cancel, &QPushButton::clicked, content, [content] {
        if (Navigator *navigator = Navigator::of(content))
            navigator->popRoute(content);
    });
    QObject::connect(share, &QPushButton::clicked, content, [content, field] {
        // The reply is trimmed and checked again here, so the dialog's result is never an empty
        // text. It travels as the popped route's value and comes out of showDialog() below.
        const QString reply = field->toPlainText().trimmed();
        if (reply.isEmpty())
            return;
        if (Navigator *navigator = Navigator::of(content))
            navigator->popRoute(content, reply);
    });
    // Focus is asked for a frame later because the content is not yet in a dialog; showDialog() is
    // only called on the next line.
    afterNextFrame(field, [field] { field->setFocus(Qt::OtherFocusReason); });
    const QVariant chosen = co_await showDialog(context, content);
    // Cancel pops the route without a value, so anything but a QString counts as no reply.
    if (chosen.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return chosen.toString();
}

} // namespace

// Builds both pages once and wires the signals; later changes go through rebuild(). A given
// `promptId` opens the screen with that prompt already selected, before any prompt has been
// loaded, so selectedPrompt() can be empty at first. `questionMode` stays fixed and decides the
// wording, the icons and the mode sent with requests.
ChannelSpillBoxScreen::ChannelSpillBoxScreen(CampusApi api, QString channelId, QString channelName,
                                             std::optional<QString> promptId, bool questionMode, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_channelId(std::move(channelId)), m_channelName(std::move(channelName)),
      m_questionMode(questionMode), m_selectedPromptId(std::move(promptId))
{
    setObjectName(QStringLiteral("ChannelSpillBoxScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget;
    outer->addWidget(m_pages);

    // The inbox.
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *headerHolder = new QWidget;
    headerHolder->setMaximumWidth(kMaxWidth);
    auto *header = new QHBoxLayout(headerHolder);
    header->setContentsMargins(16, 8, 8, 0);
    header->setSpacing(10);
    QWidget *modeIcon;
    if (m_questionMode) {
        auto *label = new QLabel;
        ThemeFollower::follow(label, [label](const MaterialTheme &theme) {
            label->setPixmap(AppFonts::icon(QStringLiteral("help_outline"), QColor::fromRgba(theme.scheme.primary), 24).pixmap(24, 24));
        });
        modeIcon = label;
    } else {
        auto *icon = new SpillBoxIcon(24);
        ThemeFollower::follow(icon, [icon](const MaterialTheme &theme) { icon->setColor(QColor::fromRgba(theme.scheme.primary)); });
        modeIcon = icon;
    }
    header->addWidget(modeIcon);
    auto *name = plainLabel(m_channelName);
    name->setObjectName(QStringLiteral("channelName"));
    name->setStyleSheet(QStringLiteral("QLabel { font-weight: bold; font-size: 16px; }"));
    header->addWidget(name, 1);
    m_refresh = new QToolButton;
    m_refresh->setObjectName(QStringLiteral("refreshSpillBox"));
    m_refresh->setAutoRaise(true);
    m_refresh->setToolTip(m_questionMode ? QStringLiteral("Refresh responses") : QStringLiteral("Refresh SpillBox"));
    m_refresh->setAccessibleName(m_refresh->toolTip());
    ThemeFollower::follow(m_refresh, [button = m_refresh](const MaterialTheme &theme) {
        button->setIcon(AppFonts::icon(QStringLiteral("refresh"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 22));
    });
    connect(m_refresh, &QToolButton::clicked, this, [this] { startDetached(load()); });
    header->addWidget(m_refresh);
    // The header and the segments sit in the list's centred column.
    const auto centred = [](QWidget *holder) {
        // The holder has the only stretch factor, so it takes the full width until it reaches its
        // maximum. Beyond that, the two side stretches share the rest and keep it centred.
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addStretch(0);
        layout->addWidget(holder, 1);
        layout->addStretch(0);
        return row;
    };
    column->addWidget(centred(headerHolder));

    m_segments = new SegmentedControl;
    m_segments->setObjectName(QStringLiteral("statusSegments"));
    auto *segmentsHolder = new QWidget;
    segmentsHolder->setMaximumWidth(kMaxWidth);
    auto *segmentsLayout = new QHBoxLayout(segmentsHolder);
    segmentsLayout->setContentsMargins(16, 0, 16, 0);
    segmentsLayout->addWidget(m_segments);
    connect(m_segments, &SegmentedControl::selectionChanged, this, [this](const QString &key) { setStatus(key); });
    QWidget *segmentsRow = centred(segmentsHolder);
    column->addWidget(segmentsRow);
    // rebuild() reads this property to hide the whole row, margins included, while no prompt is
    // selected.
    m_segments->setProperty("holder", QVariant::fromValue<QObject *>(segmentsRow));

    m_list = new TimelineView(TimelineView::Order::Forward);
    m_list->setObjectName(QStringLiteral("spillList"));
    m_list->setBackgroundMeasuring(false);
    m_list->setFrameShape(QFrame::NoFrame);
    const SpillRowMetrics metrics = SpillRowMetrics::standard(font());
    m_list->addKind(std::make_shared<SpillRowKind>(SpillRowData::Type::Prompt, this, metrics));
    m_list->addKind(std::make_shared<SpillRowKind>(SpillRowData::Type::Selected, this, metrics));
    m_list->addKind(std::make_shared<SpillRowKind>(SpillRowData::Type::Answer, this, metrics));
    m_list->addKind(std::make_shared<SpillRowKind>(SpillRowData::Type::Skeleton, this, metrics));
    m_list->addKind(spillPlaceholderKind());
    m_source = new SpillRowSource(this);
    m_list->setSource(m_source);
    column->addWidget(m_list, 1);
    // The callback starts the load and returns at once instead of awaiting it, so the indicator's
    // task does not last as long as the request.
    m_refresher = new RefreshIndicator(m_list, [self = QPointer(this)]() -> QCoro::Task<> {
        if (self)
            startDetached(self->load());
        co_return;
    });
    m_refresher->setProgressBarShown(false);

    auto *scaffold = new AppScaffold(body);
    m_appBar = new AppBar;
    auto *title = new QWidget;
    auto *titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(8);
    auto *titleText = new QLabel(m_questionMode ? QStringLiteral("Question responses") : QStringLiteral("SpillBox"));
    titleText->setObjectName(QStringLiteral("screenTitle"));
    titleText->setProperty("textStyle", "title");
    titleRow->addWidget(titleText);
    m_titleBadge = new QLabel;
    m_titleBadge->setObjectName(QStringLiteral("pendingBadge"));
    m_titleBadge->setAlignment(Qt::AlignCenter);
    m_titleBadge->setMinimumWidth(22);
    m_titleBadge->setFixedHeight(22);
    ThemeFollower::follow(m_titleBadge, [badge = m_titleBadge](const MaterialTheme &theme) {
        badge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 11px; font-size: 12px;"
                                            " font-weight: bold; padding: 0 7px; }")
                                 .arg(ThemeStyle::css(theme.scheme.primary), ThemeStyle::css(theme.scheme.onPrimary)));
    });
    titleRow->addWidget(m_titleBadge, 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    m_appBar->setTitleWidget(title);
    auto *back = new QToolButton;
    back->setObjectName(QStringLiteral("spillBack"));
    back->setAutoRaise(true);
    ThemeFollower::follow(back, [back](const MaterialTheme &theme) {
        back->setIcon(AppFonts::icon(QStringLiteral("arrow_back"), QColor::fromRgba(theme.scheme.onSurface), 24));
    });
    // Has two steps: with a prompt selected it returns to the prompt list, otherwise it asks the
    // navigator to leave the screen.
    connect(back, &QToolButton::clicked, this, [this] {
        if (m_selectedPromptId) {
            selectPrompt(std::nullopt);
            return;
        }
        if (Navigator *navigator = Navigator::of(this))
            startDetached([](QCoro::Task<bool> popping) -> QCoro::Task<> { co_await std::move(popping); }(navigator->maybePop()));
    });
    m_appBar->setLeading(back);
    auto *createButton = new QToolButton;
    createButton->setObjectName(QStringLiteral("createPrompt"));
    createButton->setAutoRaise(true);
    createButton->setIconSize(QSize(24, 24));
    createButton->setToolTip(m_questionMode ? QStringLiteral("Ask a question") : QStringLiteral("Create SpillBox"));
    createButton->setAccessibleName(createButton->toolTip());
    ThemeFollower::follow(createButton, [this, createButton](const MaterialTheme &theme) {
        const QColor color = QColor::fromRgba(theme.scheme.onSurface);
        createButton->setIcon(m_questionMode ? AppFonts::icon(QStringLiteral("help_outline"), color, 24) : spillBoxActionIcon(color));
    });
    connect(createButton, &QToolButton::clicked, this, [this] { startDetached(create()); });
    m_appBar->addActionWidget(createButton);
    scaffold->setAppBar(m_appBar);
    // This page has to be added first, because rebuild() finds the inbox as widget(0).
    m_pages->addWidget(scaffold);

    // The page of a deleted channel.
    auto *gone = new QLabel(QStringLiteral("This channel has been deleted."));
    gone->setObjectName(QStringLiteral("channelDeletedText"));
    gone->setAlignment(Qt::AlignCenter);
    auto *deletedScaffold = new AppScaffold(gone);
    deletedScaffold->setAppBar(new AppBar(QStringLiteral("Channel deleted")));
    m_deletedPage = deletedScaffold;
    m_pages->addWidget(m_deletedPage);

    // Start: deletions, the app's lifecycle, the live connection, the list's scrolling, a load.
    connect(&ChatDeletionEvents::changes(), &DeletionRecordNotifier::changed, this, [this] { deleted(); });
    m_lifecycle = &AppLifecycle::shared();
    connect(m_lifecycle.data(), &AppLifecycle::stateChanged, this,
            [this](AppLifecycle::State state) { didChangeAppLifecycleState(state); });
    SocialLive &socialLive = SocialLive::shared();
    // The present revision is noted before connecting, so that live() reacts only to changes after
    // this point. The load at the end of the constructor fetches the current state anyway.
    m_revision = socialLive.channelRevision();
    connect(&socialLive, &SocialLive::changed, this, [this] { live(); });
    m_live = &socialLive;
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { onScrolled(); });
    // Programmatic moves of the list (a jump to its end) report their distance only here.
    connect(m_list, &TimelineView::distanceFromEndChanged, this, [this] { onScrolled(); });
    rebuild();
    startDetached(load());
}

ChannelSpillBoxScreen::~ChannelSpillBoxScreen()
{
    // Children and connections end with the screen; nothing else is held.
}

QString ChannelSpillBoxScreen::modeString() const
{
    return m_questionMode ? QStringLiteral("question") : QStringLiteral("spillbox");
}

// The guard is set at the first show where a navigator is found, since the screen may not yet be
// inside one while it is being constructed. m_guardSet keeps later shows from setting it again.
void ChannelSpillBoxScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_guardSet)
        return;
    if (Navigator *navigator = Navigator::of(this)) {
        m_guardSet = true;
        // The guard is handed to the navigator, so it holds a QPointer and lets the pop through if
        // the screen is already gone.
        QPointer self(this);
        // Back with a prompt selected goes back to the prompt list instead of leaving.
        navigator->setPopGuard(this, std::function<bool()>([self] {
            if (!self || !self->m_selectedPromptId)
                return true;
            self->selectPrompt(std::nullopt);
            return false;
        }));
    }
}

// ---- Loading ----

QCoro::Task<> ChannelSpillBoxScreen::load(bool next)
{
    if (m_deleted)
        co_return;
    if (next) {
        // The open view decides which cursor counts: answers for a selected prompt, prompts for
        // the list. Without a cursor there is nothing more to fetch. After an error, paging stops
        // until a first-page load clears it, so scrolling does not repeat a failing request.
        const std::optional<QString> &cursor = m_selectedPromptId ? m_nextCursor : m_nextPromptCursor;
        if (m_awaiting != Awaiting::nothing || !cursor || m_error)
            co_return;
    }
    if (!next) {
        // Makes loads already in flight stale; they return at the isCurrent() check without
        // touching the fields. A paging load keeps the current generation, so it lasts only until
        // the next first-page load. The pending flag is cleared because this load fetches the
        // change it stood for.
        m_generation.next();
        m_reloadPending = false;
    }
    const quint64 generation = m_generation.current();
    const std::optional<QString> promptAtStart = m_selectedPromptId;
    std::optional<QString> before;
    std::optional<QString> promptsBefore;
    // At most one cursor is sent: `before` for answers, `promptsBefore` for prompts, and neither
    // for a first page.
    if (next && promptAtStart)
        before = m_nextCursor;
    if (next && !promptAtStart)
        promptsBefore = m_nextPromptCursor;
    // Set before the first wait, so that a further scroll event finds a load under way and starts
    // no second one.
    m_awaiting = next ? Awaiting::nextPage : Awaiting::firstPage;
    m_error.reset();
    rebuild();

    QPointer self(this);
    // The API handle and the request's values are copied into the coroutine, so the request does
    // not depend on the screen staying alive.
    CampusApi api = m_api;
    const QString channelId = m_channelId;
    const QString mode = modeString();
    const QString status = m_status;
    // The id is fetched once and then kept for deleted(), which compares it with the record's
    // user. Failing to get it does not stop the load; the next one tries again.
    if (!m_viewerId) {
        std::exception_ptr missing;
        std::optional<QString> viewer;
        try {
            viewer = co_await api.currentUserId();
        } catch (...) {
            missing = std::current_exception();
        }
        rethrowIfCancelled(missing);
        if (!self)
            co_return;
        if (viewer)
            m_viewerId = viewer;
        else
            qCDebug(lcUi) << "SpillBox: the viewer's id could not be had:" << chatFailureDetails(missing);
    }
    std::exception_ptr failure;
    QJsonObject reply;
    try {
        reply = co_await api.spillBox(channelId, mode, status, before, promptAtStart, promptsBefore);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    // A stale load leaves m_awaiting alone, since it now belongs to the newer load, or was already
    // reset by deleted().
    if (!self || !m_generation.isCurrent(generation))
        co_return;
    if (!failure) {
        try {
            // Both lists and the count are checked before any field is assigned, so a reply that
            // fails these checks leaves the rows already loaded in place, with the error row
            // added.
            const QJsonArray items = spillMapList(reply, QStringLiteral("items"));
            const QJsonArray prompts = spillMapList(reply, QStringLiteral("prompts"));
            const QJsonValue pending = reply.value(QStringLiteral("pendingCount"));
            if (!pending.isDouble())
                throw TypeException(QStringLiteral("The SpillBox reply has no number \"pendingCount\"."));
            m_answers = mergeSpillsById(next ? m_answers : QList<QJsonObject>(), items);
            // The prompt list is replaced only by a first page of the list itself, which lets
            // removed prompts disappear. While a prompt is selected the reply is merged instead,
            // so the prompts loaded earlier are still there on going back.
            m_prompts = mergeSpillsById(next || promptAtStart ? m_prompts : QList<QJsonObject>(), prompts);
            m_nextPromptCursor = spillCursor(reply.value(QStringLiteral("nextPromptCursor")));
            m_pendingCount = wholeNumber<int>(pending.toDouble());
            m_nextCursor = spillCursor(reply.value(QStringLiteral("nextCursor")));
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        m_error = chatFailureDetails(failure);
        qCDebug(lcUi) << "SpillBox: load failed:" << *m_error;
    } else if (promptAtStart) {
        const QStringList notices = freshNoticeIds(reply);
        if (!notices.isEmpty()) {
            const QString promptId = *promptAtStart;
            // Waits for the next frame so that the rows set by the rebuild() below can be shown
            // before their notices are marked as read.
            afterNextFrame(this, [self, generation, promptId, notices] {
                if (self)
                    self->markNotices(generation, promptId, notices);
            });
        }
    }
    m_awaiting = Awaiting::nothing;
    rebuild();
    // live() may have noted a change during this load. If an action is still busy, the reload is
    // left to finishBusy().
    if (m_reloadPending && m_busy.isEmpty())
        startDetached(load());
}

// Takes the text "noticeId" of each item and skips items without one. Ids already marked are not
// filtered out here; markNotices() does that.
QStringList ChannelSpillBoxScreen::freshNoticeIds(const QJsonObject &reply)
{
    QStringList ids;
    for (const QJsonValue &item : reply.value(QStringLiteral("items")).toArray()) {
        const QJsonValue notice = item.toObject().value(QStringLiteral("noticeId"));
        if (notice.isString())
            ids << notice.toString();
    }
    return ids;
}

// Runs a frame after the load, so it checks that its view is still the one on show: no newer load,
// the same prompt selected, and no other route on top. Otherwise it marks nothing and leaves the
// notices to a later load.
void ChannelSpillBoxScreen::markNotices(quint64 generation, QString promptId, QStringList notices)
{
    Navigator *navigator = Navigator::of(this);
    if (!m_generation.isCurrent(generation) || m_selectedPromptId != promptId || !navigator || !navigator->isTopRoute(this))
        return;
    for (const QString &notice : notices) {
        // A load that comes back while a notice's marking is still under way marks it no second time.
        if (m_read.contains(notice) || m_marking.contains(notice))
            continue;
        // Entered before the request starts, so an id that occurs twice in this list is also sent
        // only once.
        m_marking.insert(notice);
        // The lambda captures nothing and takes its values as parameters. Captures would die with
        // the temporary lambda at the first wait, while parameters live in the coroutine's frame.
        startDetached([](QPointer<ChannelSpillBoxScreen> self, std::shared_ptr<SocialApi> social, QString id) -> QCoro::Task<> {
            bool marked = false;
            try {
                co_await social->readNotification(id);
                marked = true;
            } catch (...) {
                rethrowIfCancelled(std::current_exception());
                // The next load of the prompt tries again.
                qCDebug(lcUi) << "SpillBox: a notice could not be marked read";
            }
            if (!self)
                co_return;
            // The id leaves m_marking whether or not the request succeeded, but enters m_read only
            // on success. After a failure it is in neither set, so a later load can try it again.
            self->m_marking.remove(id);
            if (marked)
                self->m_read.insert(id);
        }(QPointer(this), m_api.sharedSocial(), notice));
    }
}

void ChannelSpillBoxScreen::onScrolled()
{
    // Only a move of the list pages; rows growing under a resting list do not.
    const int offset = m_list->scrollOffset();
    if (offset == m_lastOffset)
        return;
    // Both signals connected to this method can report the same move; the remembered offset lets
    // the second one fall through. load(true) itself turns away calls made while a page is loading
    // or when no cursor is left.
    m_lastOffset = offset;
    if (m_list->distanceFromEnd() < kPagingDistance)
        startDetached(load(true));
}

// Opens a prompt, or with nullopt goes back to the list, starting again at the "pending" status.
// m_prompts is kept, so the selected prompt's card or the list can be shown before the reply
// arrives.
void ChannelSpillBoxScreen::selectPrompt(std::optional<QString> promptId)
{
    m_selectedPromptId = std::move(promptId);
    m_status = QStringLiteral("pending");
    m_answers.clear();
    // Both cursors are cleared before the list is moved, because the move can reach onScrolled().
    // A paging load started from there then finds no cursor and returns.
    m_nextCursor.reset();
    m_nextPromptCursor.reset();
    m_list->scrollToStart();
    rebuild();
    startDetached(load());
}

// Also empty when the selected id is not among the loaded prompts, as when the screen opens
// directly on a prompt. Callers have to allow for that even while m_selectedPromptId is set.
std::optional<QJsonObject> ChannelSpillBoxScreen::selectedPrompt() const
{
    if (!m_selectedPromptId)
        return std::nullopt;
    for (const QJsonObject &prompt : m_prompts)
        if (prompt.value(QStringLiteral("id")).toString() == *m_selectedPromptId)
            return prompt;
    return std::nullopt;
}

// With accepting true and counts of 3, 5 and 1 the text is "Open · 3 pending", a line break, then
// "5 published · 1 dismissed". Only a JSON true reads as open; a missing value gives "Closed".
QString ChannelSpillBoxScreen::questionCard(const QJsonObject &prompt)
{
    const bool accepting = prompt.value(QStringLiteral("accepting")) == QJsonValue(true);
    return (accepting ? QStringLiteral("Open") : QStringLiteral("Closed")) + QStringLiteral(" \u00B7 ")
        + QString::number(spillCount(prompt.value(QStringLiteral("pendingCount")))) + QStringLiteral(" pending\n")
        + QString::number(spillCount(prompt.value(QStringLiteral("publishedCount")))) + QStringLiteral(" published \u00B7 ")
        + QString::number(spillCount(prompt.value(QStringLiteral("dismissedCount")))) + QStringLiteral(" dismissed");
}

// The answers and their cursor belong to the old status, so they go before the rebuild. Otherwise
// they would stand under the newly chosen segment until the reply comes. The prompts do not depend
// on the status and stay.
void ChannelSpillBoxScreen::setStatus(const QString &status)
{
    m_status = status;
    m_answers.clear();
    m_nextCursor.reset();
    rebuild();
    startDetached(load());
}

// ---- Actions ----

QCoro::Task<> ChannelSpillBoxScreen::accepting()
{
    const std::optional<QJsonObject> prompt = selectedPrompt();
    if (!prompt)
        co_return;
    const QString id = prompt->value(QStringLiteral("id")).toString();
    if (m_busy.contains(id))
        co_return;
    m_busy.insert(id);
    rebuild();
    QPointer self(this);
    CampusApi api = m_api;
    // Anything but a JSON true counts as closed, as in questionCard(), so a prompt without the
    // field is asked to open.
    const bool target = prompt->value(QStringLiteral("accepting")) != QJsonValue(true);
    std::exception_ptr failure;
    try {
        co_await api.setSpillBoxAccepting(m_channelId, id, target);
    } catch (...) {
        // The failure is only stored here, because co_await is not allowed inside a catch block
        // and showError() has to be awaited.
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!self)
        co_return;
    if (!failure)
        co_await load();
    else
        co_await showError(failure);
    if (self)
        finishBusy(id);
}

// Carries out "publish", "block" or "dismiss" on one answer. Publishing a question's answer first
// asks for a reply, the other publish and block cases ask for confirmation, and a dismissal goes
// straight through. The answer is taken by value because the row it came from can be replaced
// while a dialog is open.
QCoro::Task<> ChannelSpillBoxScreen::review(QJsonObject answer, QString action)
{
    const QString id = answer.value(QStringLiteral("id")).toString();
    if (m_busy.contains(id))
        co_return;
    QPointer self(this);
    std::optional<QString> reply;
    const bool questionAnswer = answer.value(QStringLiteral("mode")).toString() == QLatin1String("question");
    if (action == QLatin1String("publish") && questionAnswer) {
        auto *document = new QTextDocument(this);
        // QPlainTextEdit requires this layout class on any document given to it.
        document->setDocumentLayout(new QPlainTextDocumentLayout(document));
        // The document is the screen's child and may go with it before the delayed deletion runs.
        // The QPointer is then null, and deleting null does nothing.
        QPointer<QTextDocument> kept(document);
        reply = co_await askSpillReply(this, answer.value(QStringLiteral("body")).toString(), document);
        // The field may still draw while the dialog closes: its text goes a little later.
        startDetached([](QPointer<QTextDocument> text) -> QCoro::Task<> {
            co_await Clock::current().sleepFor(std::chrono::milliseconds(kReplyReleaseMs));
            delete text.data();
        }(kept));
        if (!reply || !self)
            co_return;
    } else if (action == QLatin1String("publish") || action == QLatin1String("block")) {
        ConfirmQuestion question{QStringLiteral("question"), QStringLiteral("Publish this spill?"),
                                 QStringLiteral("This message will appear in the channel as an anonymous SpillBox post."),
                                 QStringLiteral("Publish"), true};
        // Publishing keeps the question above; blocking replaces it, with wording for a responder
        // or for an anonymous sender.
        if (action == QLatin1String("block") && m_questionMode)
            question = {QStringLiteral("question"), QStringLiteral("Block responder?"),
                        QStringLiteral("You won\u2019t receive further responses from this account. This response will be dismissed."),
                        QStringLiteral("Block"), true};
        else if (action == QLatin1String("block"))
            question = {QStringLiteral("question"), QStringLiteral("Block anonymous sender?"),
                        QStringLiteral("Their identity stays hidden. You won\u2019t receive further spills from this account. "
                                       "This spill will be dismissed."),
                        QStringLiteral("Block"), true};
        auto asking = askToConfirm(this, std::move(question));
        const bool confirmed = co_await std::move(asking);
        if (!confirmed || !self)
            co_return;
    } else if (action != QLatin1String("dismiss")) {
        // Reports go through the report dialog, never as a review.
        co_return;
    }
    // Checked a second time because the dialogs suspend this coroutine, and another action on the
    // same answer may have started in the meantime.
    if (m_busy.contains(id))
        co_return;
    m_busy.insert(id);
    rebuild();
    CampusApi api = m_api;
    std::exception_ptr failure;
    try {
        // `reply` is set only for a published question answer; the other actions send nullopt.
        co_await api.reviewSpill(m_channelId, id, action, reply);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!self)
        co_return;
    if (!failure)
        co_await load();
    else
        co_await showError(failure);
    if (self)
        finishBusy(id);
}

// Only passes the target on to the report dialog. The answer is not marked busy and no reload
// follows.
QCoro::Task<> ChannelSpillBoxScreen::report(QJsonObject answer)
{
    SafetyActions::Inputs inputs;
    inputs.api = m_api.sharedSocial();
    inputs.targetType = QStringLiteral("spill");
    inputs.targetId = answer.value(QStringLiteral("id")).toString();
    co_await SafetyActions::report(std::move(inputs), QPointer<QWidget>(this));
}

QCoro::Task<> ChannelSpillBoxScreen::create()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    QPointer self(this);
    auto *composer = new SpillBoxComposeScreen(m_api, m_channelId, std::nullopt, std::nullopt, m_questionMode);
    // Closing the composer without a result gives an invalid QVariant, whose toBool() is false, so
    // the list is reloaded only after something was created.
    const QVariant created = co_await navigator->push(composer, QStringLiteral("SpillBoxComposeScreen"));
    if (self && created.toBool())
        co_await load();
}

QCoro::Task<> ChannelSpillBoxScreen::showError(std::exception_ptr failure)
{
    co_await showAppError(this, chatFailureDetails(failure));
}

// Ends an action's hold on its row, and then runs a reload that live() put off. It waits until the
// last busy id is gone; if a load is still running, the end of that load checks the flag instead.
void ChannelSpillBoxScreen::finishBusy(const QString &id)
{
    m_busy.remove(id);
    rebuild();
    if (m_reloadPending && m_awaiting == Awaiting::nothing && m_busy.isEmpty())
        startDetached(load());
}

// ---- Keeping current ----

void ChannelSpillBoxScreen::live()
{
    if (!m_live)
        return;
    const qint64 revision = m_live->channelRevision();
    if (revision == m_revision)
        return;
    m_revision = revision;
    if (m_live->lastUpdatedChannelId() != m_channelId)
        return;
    // During a load or an action the change is only noted, so several changes in that time lead to
    // one reload afterwards.
    if (m_awaiting == Awaiting::nothing && m_busy.isEmpty())
        startDetached(load());
    else
        m_reloadPending = true;
}

// Handles a deletion record that matches this viewer and this channel. "channel" means the whole
// channel is gone; "channel_update" removes the prompt named by "targetId", if it is loaded, and
// fetches again. Until load() has obtained the viewer's id, records are ignored, since there is
// nothing to compare them with.
void ChannelSpillBoxScreen::deleted()
{
    const std::optional<QJsonObject> &value = ChatDeletionEvents::changes().value();
    if (!value || !m_viewerId)
        return;
    const QJsonObject &record = *value;
    const QString kind = record.value(QStringLiteral("kind")).toString();
    if (record.value(QStringLiteral("userId")).toString() != *m_viewerId
        || record.value(QStringLiteral("channelId")).toString() != m_channelId
        || (kind != QLatin1String("channel") && kind != QLatin1String("channel_update")))
        return;
    const QString target = record.value(QStringLiteral("targetId")).toString();
    // A reply already on its way could bring the deleted prompt back, so its load is made stale.
    // That load then no longer resets m_awaiting, which is why this method does so itself further
    // down.
    m_generation.next();
    m_answers.clear();
    m_prompts.erase(std::remove_if(m_prompts.begin(), m_prompts.end(),
                                   [&](const QJsonObject &prompt) { return prompt.value(QStringLiteral("id")).toString() == target; }),
                    m_prompts.end());
    if (kind == QLatin1String("channel")) {
        m_deleted = true;
        m_prompts.clear();
    }
    // If the open prompt is the one deleted, the screen falls back to the prompt list. With
    // nothing selected the comparison is simply false.
    if (m_selectedPromptId == target)
        m_selectedPromptId.reset();
    m_awaiting = Awaiting::nothing;
    rebuild();
    if (m_deleted) {
        Navigator *navigator = Navigator::of(this);
        // The screen closes itself only when it is the top route and something lies beneath it.
        // Otherwise it stays on the "Channel deleted" page, and m_deleted makes later loads return
        // at once.
        if (navigator && navigator->isTopRoute(this) && navigator->canPop())
            navigator->popRoute(this);
        return;
    }
    startDetached(load());
}

void ChannelSpillBoxScreen::didChangeAppLifecycleState(AppLifecycle::State state)
{
    if (state == AppLifecycle::State::Resumed)
        startDetached(load());
}

// ---- Views ----

QString ChannelSpillBoxScreen::emptyText() const
{
    const QString noun = m_questionMode ? QStringLiteral(" responses") : QStringLiteral(" spills");
    return QStringLiteral("No ") + m_status + noun;
}

// Brings the widgets in line with the fields. It can run repeatedly and starts no request, so the
// other methods call it after changing state.
void ChannelSpillBoxScreen::rebuild()
{
    m_pages->setCurrentWidget(m_deleted ? m_deletedPage : m_pages->widget(0));
    m_titleBadge->setText(QString::number(m_pendingCount));
    m_titleBadge->setVisible(m_pendingCount > 0);
    m_refresh->setEnabled(!isLoading());
    if (auto *back = m_appBar->findChild<QToolButton *>(QStringLiteral("spillBack"))) {
        back->setToolTip(m_selectedPromptId ? (m_questionMode ? QStringLiteral("All questions") : QStringLiteral("All SpillBoxes"))
                                            : QStringLiteral("Back"));
        back->setAccessibleName(back->toolTip());
        // Looked up afresh each time, because the navigator can be missing during construction and
        // what lies beneath the screen can change. With a prompt selected the button is shown
        // regardless, as it then leads to the list.
        Navigator *navigator = Navigator::of(this);
        back->setVisible(m_selectedPromptId || (navigator && navigator->canPop()));
    }
    auto *holder = qobject_cast<QWidget *>(m_segments->property("holder").value<QObject *>());
    if (m_selectedPromptId) {
        const std::optional<QJsonObject> prompt = selectedPrompt();
        // This is the selected prompt's own count, unlike the title badge, which shows the reply's
        // overall m_pendingCount. It reads 0 until the prompt has been loaded.
        const int pending = prompt ? spillCount(prompt->value(QStringLiteral("pendingCount"))) : 0;
        m_segments->setSegments({{QStringLiteral("pending"), QStringLiteral("Pending (%1)").arg(pending)},
                                 {QStringLiteral("published"), QStringLiteral("Published")},
                                 {QStringLiteral("dismissed"), QStringLiteral("Dismissed")}});
        m_segments->setSelected(m_status);
    }
    if (holder)
        holder->setVisible(m_selectedPromptId.has_value());
    rebuildRows();
}

// Fills two parallel lists, row keys and row data, in display order: prompts or the selected card,
// then skeleton, error or empty notice, then answers, then the loading-more row. Busy marks are
// copied into the rows, so a change to m_busy needs another rebuild.
void ChannelSpillBoxScreen::rebuildRows()
{
    QStringList ids;
    QList<SpillRowData> rows;
    // Adds to both lists together, which keeps a key and its data at the same index. The prefixes
    // "p:", "selected:" and "a:" keep a prompt and an answer with the same id apart, and also
    // apart from fixed keys such as "error".
    const auto add = [&](const QString &id, SpillRowData data) {
        data.questionMode = m_questionMode;
        ids << id;
        rows << std::move(data);
    };
    if (!m_selectedPromptId) {
        for (const QJsonObject &prompt : m_prompts) {
            const QString id = prompt.value(QStringLiteral("id")).toString();
            add(QStringLiteral("p:") + id, SpillRowData{SpillRowData::Type::Prompt, prompt, m_busy.contains(id)});
        }
        if (!isLoading() && !m_error && m_prompts.isEmpty())
            add(QStringLiteral("create-first"), SpillRowData{SpillRowData::Type::CreateFirst});
    } else if (const std::optional<QJsonObject> prompt = selectedPrompt()) {
        add(QStringLiteral("selected:") + *m_selectedPromptId,
            SpillRowData{SpillRowData::Type::Selected, *prompt, m_busy.contains(*m_selectedPromptId)});
    }
    // The skeleton appears only when the open view has nothing to show, so a refresh keeps the
    // present rows on screen while it runs.
    const bool viewEmpty = m_selectedPromptId ? m_answers.isEmpty() : m_prompts.isEmpty();
    if (isLoading() && viewEmpty)
        add(QStringLiteral("skeleton"), SpillRowData{SpillRowData::Type::Skeleton});
    if (m_error) {
        SpillRowData failure{SpillRowData::Type::Failure};
        failure.text = *m_error;
        add(QStringLiteral("error"), failure);
    }
    if (m_selectedPromptId && !isLoading() && !m_error && m_answers.isEmpty()) {
        SpillRowData empty{SpillRowData::Type::Empty};
        empty.text = emptyText();
        // The empty notice offers creation only when no prompt is loaded at all.
        empty.withCreate = m_prompts.isEmpty();
        add(QStringLiteral("empty"), empty);
    }
    if (m_selectedPromptId) {
        for (const QJsonObject &answer : m_answers) {
            // Answers that name another prompt are left out, so the list shows just those of the
            // selected one.
            if (answer.value(QStringLiteral("promptId")).toString() != *m_selectedPromptId)
                continue;
            const QString id = answer.value(QStringLiteral("id")).toString();
            add(QStringLiteral("a:") + id, SpillRowData{SpillRowData::Type::Answer, answer, m_busy.contains(id)});
        }
    }
    if (isLoadingMore())
        add(QStringLiteral("more"), SpillRowData{SpillRowData::Type::LoadingMore});
    m_source->setRows(std::move(ids), std::move(rows));
}

} // namespace nestova
