// The composer of the comments screen and every action that changes data: posting, replying,
// editing, picture attachment, likes, the action sheets and deletions.

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/config/reel_theme.h"
#include "app/screens/forum/comment_cards.h"
#include "app/screens/forum/wendrix_comments_screen.h"
#include "app/screens/shared/image_preview_screen.h"
#include "app/screens/shared/photo_source_picker.h"
#include "app/services/business/wendrix_comment_api.h"
#include "app/utils/failure_details.h"
#include "app/widgets/button_loading_indicator.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/safety_actions.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/timeline_view.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/image_picker.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/snack_bar_host.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

// Turns what the user does in the composer and on the cards into calls to the comment client and
// changes to the held records. Much of it runs as coroutines that can outlive the screen, so a
// QPointer is tested after an await before members are touched again. A change to a held record is
// paired with the same position in the row caches and followed by a redraw. Likes are shown first
// and sent afterwards, with a way back on failure; edits and deletions change the lists only once
// the client call has succeeded.
Q_DECLARE_LOGGING_CATEGORY(lcCommentsScreen)

namespace {

constexpr int kComposerMaxHeight = 120;
// Goes into both the field's style sheet and the height sum in buildCommentInput, so the two stay
// in step.
constexpr int kComposerPadding = 6;
constexpr int kCommentPickQuality = 85;
constexpr int kCommentPickMaxSide = 1920;

// The id as text, the form in which positionOf, the reply cache and the client calls take it.
QString recordId(const QJsonObject &record)
{
    return WendrixCommentApi::textOf(record.value(QStringLiteral("id")));
}

// Null and missing values are caught before textOf, so a field without text fills the composer or
// a banner with nothing.
QString textOrEmpty(const QJsonValue &value)
{
    return value.isNull() || value.isUndefined() ? QString() : WendrixCommentApi::textOf(value);
}

// The like flip of a record: the mark between 1 and null, the count by one.
void flipLike(QJsonObject &record)
{
    const qint64 count = WendrixCommentsScreen::toInt(record.value(QStringLiteral("likes_count")));
    const QJsonValue liked = record.value(QStringLiteral("user_liked"));
    // Only the number 1 counts as liked; any other value, a missing one included, is taken as not
    // liked. A record with count 4 and mark 1 becomes 3 and null, and a second flip makes it 4 and
    // 1 again, which rollBackLike uses to undo a toggle.
    if (liked.isDouble() && liked.toDouble() == 1) {
        record.insert(QStringLiteral("likes_count"), count - 1);
        record.insert(QStringLiteral("user_liked"), QJsonValue::Null);
    } else {
        record.insert(QStringLiteral("likes_count"), count + 1);
        record.insert(QStringLiteral("user_liked"), 1);
    }
}

// The entry is made without a parent; adding it to the layout hands it to the sheet the layout
// belongs to. The click is left to the caller to connect.
QWidget *sheetEntry(QVBoxLayout *layout, const QString &icon, QRgb colour, const QString &label)
{
    auto *entry = new QToolButton;
    entry->setText(label);
    entry->setAccessibleName(label);
    entry->setIcon(AppFonts::icon(icon, QColor::fromRgba(colour), 22));
    entry->setIconSize(QSize(22, 22));
    entry->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    entry->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    entry->setMinimumHeight(52);
    entry->setCursor(Qt::PointingHandCursor);
    entry->setStyleSheet(QStringLiteral("QToolButton { text-align: left; padding: 8px 16px; border: none; font-size: 15px; }"));
    layout->addWidget(entry);
    return entry;
}

// The delete confirmation: title, message, "Cancel" and a red "Delete". True only for "Delete".
QCoro::Task<bool> confirmDeletion(const QWidget *context, QString title, QString message)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("commentDeletion"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);
    auto *heading = new QLabel(title, content);
    heading->setProperty("role", "dialogTitle");
    auto *body = new QLabel(message, content);
    body->setProperty("role", "dialogContent");
    body->setWordWrap(true);
    body->setMinimumWidth(300);
    layout->addWidget(heading);
    layout->addWidget(body);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), content);
    cancel->setProperty("variant", "text");
    cancel->setDefault(true);
    auto *remove = new QPushButton(QStringLiteral("Delete"), content);
    remove->setProperty("variant", "text");
    remove->setObjectName(QStringLiteral("deleteButton"));
    // In a dialog Enter presses the default button. Cancel holds that part, and Delete is kept
    // from taking it over merely by getting the focus.
    remove->setAutoDefault(false);
    ThemeFollower::follow(remove, [remove](const MaterialTheme &theme) {
        remove->setStyleSheet(QStringLiteral("QPushButton#deleteButton { color: %1; }").arg(ThemeStyle::css(theme.scheme.error)));
    });
    buttons->addWidget(cancel);
    buttons->addWidget(remove);
    layout->addLayout(buttons);
    // The value given to popRoute is what the await on the dialog below receives. The content is
    // also the context of the connection, so the handler goes when the content does.
    QObject::connect(cancel, &QPushButton::clicked, content, [content] {
        if (Navigator *navigator = Navigator::of(content))
            navigator->popRoute(content, false);
    });
    QObject::connect(remove, &QPushButton::clicked, content, [content] {
        if (Navigator *navigator = Navigator::of(content))
            navigator->popRoute(content, true);
    });
    const QVariant chosen = co_await showDialog(context, content);
    // The type is tested as well as the value: a dialog closed without either button may bring no
    // bool, and that counts as not confirmed.
    co_return chosen.typeId() == QMetaType::Bool && chosen.toBool();
}

} // namespace

// ---- Composer ----

QWidget *WendrixCommentsScreen::buildCommentInput()
{
    auto *composer = new QWidget;
    composer->setObjectName(QStringLiteral("commentComposer"));
    auto *column = new QVBoxLayout(composer);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(6);
    // Stays empty here; refreshComposer fills it. That method also takes a null m_banners as the
    // sign that there is no composer yet.
    m_banners = new QVBoxLayout;
    m_banners->setSpacing(4);
    column->addLayout(m_banners);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_pictureButton = new QToolButton;
    m_pictureButton->setToolTip(QStringLiteral("Attach image"));
    m_pictureButton->setAccessibleName(QStringLiteral("Attach image"));
    m_pictureButton->setAutoRaise(true);
    m_pictureButton->setIconSize(QSize(24, 24));
    // A slot cannot await, so the coroutine is started detached and deals with its own failures.
    connect(m_pictureButton, &QToolButton::clicked, this, [this] { startDetached(pickImage()); });
    row->addWidget(m_pictureButton, 0, Qt::AlignBottom);

    m_input = new QPlainTextEdit;
    m_input->setTabChangesFocus(true);
    m_input->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_input->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_input->setAccessibleName(QStringLiteral("Comment"));
    m_input->setStyleSheet(QStringLiteral("QPlainTextEdit { padding: %1px 10px; }").arg(kComposerPadding));
    // One line to start with, growing with the text up to 120 px; then it scrolls inside.
    const auto fit = [this] {
        const int lines = std::max(1, int(m_input->document()->size().height())); // lines, in a plain text edit
        // What the height needs besides the text: the document margin and the style sheet padding,
        // each above and below, and 4 px more.
        const int chrome = 2 * int(m_input->document()->documentMargin()) + 2 * kComposerPadding + 4;
        const int height = lines * m_input->fontMetrics().lineSpacing() + chrome;
        m_input->setVerticalScrollBarPolicy(height > kComposerMaxHeight ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        // With a line spacing of 16 and a document margin of 4, chrome is 8 + 12 + 4 = 24. One
        // line gives 40, six lines give exactly 120 and still no scroll bar, and seven give 136,
        // which is cut to 120 with the bar allowed.
        m_input->setFixedHeight(std::clamp(height, 40, kComposerMaxHeight));
    };
    connect(m_input, &QPlainTextEdit::textChanged, this, fit);
    // textChanged has not fired for the empty field, so the first height is set by hand.
    fit();
    row->addWidget(m_input, 1);

    m_send = new QToolButton;
    m_send->setAutoRaise(true);
    m_send->setIconSize(QSize(24, 24));
    connect(m_send, &QToolButton::clicked, this, [this] { startDetached(postComment()); });
    row->addWidget(m_send, 0, Qt::AlignBottom);
    // Shares the send button's place in the row; refreshComposer shows one of the two, depending
    // on m_posting.
    m_sendBusy = new ButtonLoadingIndicator(QStringLiteral("Loading"));
    m_sendBusy->hide();
    row->addWidget(m_sendBusy, 0, Qt::AlignBottom);
    column->addLayout(row);

    // Comes after all the parts are made, because refreshComposer uses the buttons, the field and
    // the busy indicator without testing them for null.
    ThemeFollower::follow(composer, [composer, this](const MaterialTheme &) {
        const ReelTheme theme = ReelTheme::of(composer);
        composer->setStyleSheet(QStringLiteral("QWidget#commentComposer { background: %1; border-top: 1px solid %2; }")
                                    .arg(ThemeStyle::css(theme.cardColor()), ThemeStyle::css(theme.palette.border())));
        refreshComposer();
    });
    return composer;
}

QStringList WendrixCommentsScreen::bannerTexts() const
{
    QStringList texts;
    // A banner holds two labels, the glyph and the text, so the text is looked up by its object
    // name and not just by type.
    for (int i = 0; i < m_banners->count(); ++i)
        if (QWidget *banner = m_banners->itemAt(i)->widget())
            if (auto *label = banner->findChild<QLabel *>(QStringLiteral("bannerText")))
                texts << label->text();
    return texts;
}

void WendrixCommentsScreen::refreshComposer()
{
    // A refresh asked for before buildCommentInput has run has nothing to draw on.
    if (!m_banners)
        return;
    const ReelTheme theme = ReelTheme::of(this);
    const QColor primary = QColor::fromRgba(theme.primaryColor());
    const QColor muted = QColor::fromRgba(theme.subtitleColor());
    // The banners are made afresh from the state on each refresh, so a change to the edit, reply
    // or picture members shows only after a call to this method.
    clearLayout(m_banners);
    const auto banner = [&](const QString &icon, const QString &text, std::function<void()> close) {
        auto *holder = new QWidget;
        auto *line = new QHBoxLayout(holder);
        line->setContentsMargins(4, 0, 0, 0);
        auto *glyph = new QLabel;
        glyph->setPixmap(AppFonts::icon(icon, primary, 18).pixmap(18, 18));
        auto *label = new QLabel(text);
        label->setObjectName(QStringLiteral("bannerText"));
        // The text can contain a user name, which a label left to detect the format itself could
        // render as markup.
        label->setTextFormat(Qt::PlainText);
        auto *cross = new QToolButton;
        cross->setAutoRaise(true);
        cross->setIcon(AppFonts::icon(QStringLiteral("close"), muted, 18));
        cross->setToolTip(QStringLiteral("Cancel"));
        connect(cross, &QToolButton::clicked, this, std::move(close));
        line->addWidget(glyph);
        line->addWidget(label, 1);
        line->addWidget(cross);
        m_banners->addWidget(holder);
    };
    // An edit outranks a reply, in the same order as the branches of postComment, so the banner
    // names what the send button will do. For a reply by "ann" the second banner reads "Replying
    // to @ann's reply".
    const bool editing = m_editedCommentId || m_editedReplyId;
    if (editing)
        banner(QStringLiteral("edit"), m_editedCommentId ? QStringLiteral("Editing comment") : QStringLiteral("Editing reply"),
               [this] { cancelEdit(); });
    else if (m_replyTarget)
        banner(QStringLiteral("reply"),
               QStringLiteral("Replying to @") + textOrEmpty(m_replyTarget->value(QStringLiteral("username")))
                   + (m_replyingToReply ? QStringLiteral("'s reply") : QString()),
               [this] { cancelReply(); });
    // Independent of the banners above: a reply with a picture shows two of them.
    if (m_picture)
        banner(QStringLiteral("image"), QStringLiteral("Image attached"), [this] {
            m_picture.reset();
            refreshComposer();
        });

    // An edit sends text only, so no picture can be attached during one; other kinds of content
    // than posts get no picture button at all.
    m_pictureButton->setVisible(!editing && m_kind == QLatin1String("posts"));
    m_pictureButton->setIcon(AppFonts::icon(QStringLiteral("image"), primary, 24));
    m_input->setPlaceholderText(editing       ? QStringLiteral("Edit your text...")
                                : m_replyTarget ? QStringLiteral("Add a reply...")
                                                : QStringLiteral("Add a comment..."));
    m_send->setVisible(!m_posting);
    m_sendBusy->setVisible(m_posting);
    m_send->setIcon(AppFonts::icon(editing ? QStringLiteral("check") : QStringLiteral("send"), primary, 24));
    m_send->setToolTip(editing ? QStringLiteral("Save comment") : QStringLiteral("Send comment"));
    m_send->setAccessibleName(m_send->toolTip());
}

QString WendrixCommentsScreen::text() const
{
    return m_input->toPlainText();
}

void WendrixCommentsScreen::setText(const QString &text)
{
    m_input->setPlainText(text);
    // setPlainText leaves the cursor at the start; it is moved so that typing goes on after the
    // existing text.
    QTextCursor cursor = m_input->textCursor();
    cursor.movePosition(QTextCursor::End);
    m_input->setTextCursor(cursor);
}

void WendrixCommentsScreen::setPicture(std::optional<QByteArray> picture)
{
    m_picture = std::move(picture);
    refreshComposer();
}

// ---- Sending ----

QCoro::Task<> WendrixCommentsScreen::postComment()
{
    // Sends what the composer holds. The state decides which of four ways is taken, tested in this
    // order: comment edit, reply edit, reply, new comment.
    const QString trimmed = text().trimmed();
    // A picture alone is enough to send, blank text alone is not. The m_posting test turns away a
    // second click while a send is under way.
    if (m_posting || (trimmed.isEmpty() && !m_picture))
        co_return;
    QPointer self(this);
    // Set before the first await, so that a click arriving during the request already finds it.
    m_posting = true;
    refreshComposer();
    // The shared pointer keeps the client alive across the awaits even if the screen is destroyed
    // meanwhile.
    std::shared_ptr<WendrixCommentApi> client = this->client();
    try {
        if (m_editedCommentId) {
            // Copied because the member can be reset during the request, for instance by
            // cancelEdit.
            const QString id = *m_editedCommentId;
            co_await client->updateComment(id, trimmed);
            if (!self)
                co_return;
            // The list may have changed during the request, so the stored position is only a first
            // guess and the id decides. If the comment is no longer held, the edit is stored but
            // there is nothing to update here.
            const int at = positionOf(m_comments, id, m_editedCommentPosition);
            if (at >= 0) {
                m_comments[at].insert(QStringLiteral("content"), trimmed);
                // The cached row still carries the old text; without this the redraw could show it
                // again.
                m_held->comments.forget(at);
            }
            // Also lowers m_posting, so it has to come before the redraw for the send button to
            // return.
            clearComposerState();
            redraw();
        } else if (m_editedReplyId) {
            const QString id = *m_editedReplyId;
            const QString parent = m_editedReplyParent.value_or(QString());
            co_await client->updateComment(id, trimmed);
            if (!self)
                co_return;
            // Looked up after the await and not before: a hash iterator does not survive
            // insertions made by other loads in between.
            auto held = m_repliesCache.find(parent);
            if (held != m_repliesCache.end()) {
                const int at = positionOf(*held, id, m_editedReplyPosition);
                if (at >= 0) {
                    (*held)[at].insert(QStringLiteral("comment"), trimmed);
                    // The row caches of replies are kept per parent comment, with positions
                    // counted within that thread.
                    m_held->replies[parent].forget(at);
                }
            }
            clearComposerState();
            redraw();
        } else if (m_replyTarget) {
            // A copy, so that cancelling or choosing another target during the request does not
            // change where this reply goes.
            const QJsonObject target = *m_replyTarget;
            const bool toReply = m_replyingToReply;
            // Threads are one level deep, so the parent is always a comment. Answering comment 12
            // gives parent "12" and no replyTo; answering reply 57 in it takes the parent "12"
            // from the reply's comment_id and passes "57" as replyTo.
            const QString parent = toReply ? textOrEmpty(target.value(QStringLiteral("comment_id"))) : recordId(target);
            const std::optional<QString> replyTo = toReply ? std::optional<QString>(recordId(target)) : std::nullopt;
            co_await client->addCommentReply(trimmed, parent, m_picture, replyTo);
            if (!self)
                co_return;
            qCDebug(lcCommentsScreen) << "reply posted";
            // Fetches the thread again so the new reply appears as the server holds it. m_posting
            // is still set, so the busy indicator stays until this is done.
            co_await loadReplies(parent);
            if (!self)
                co_return;
            // The loop variable is a reference, so the held record itself gets the higher count.
            // If the comment has left the list meanwhile, nothing is changed.
            for (QJsonObject &comment : m_comments) {
                if (recordId(comment) == parent) {
                    comment.insert(QStringLiteral("replies_count"), toInt(comment.value(QStringLiteral("replies_count"))) + 1);
                    break;
                }
            }
            m_input->clear();
            m_picture.reset();
            m_posting = false;
            m_replyTarget.reset();
            m_replyingToReply = false;
            redraw();
        } else {
            co_await postNewComment(trimmed, m_picture);
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // A cancellation is no failure to report, so it is passed on before the screen's state is
        // touched.
        rethrowIfCancelled(failure);
        if (!self)
            co_return;
        // The text and any edit or reply target are left alone, so a request that fails does not
        // cost the user what was typed. For a new comment that was stored but whose reload failed,
        // postNewComment has already emptied the field.
        m_posting = false;
        refreshComposer();
        showFailure(failure);
    }
}

QCoro::Task<> WendrixCommentsScreen::postNewComment(QString text, std::optional<QByteArray> picture)
{
    QPointer self(this);
    std::shared_ptr<WendrixCommentApi> client = m_forum;
    auto adding = client->addComment(text, picture, m_targetId);
    const QString newId = co_await std::move(adding);
    if (!self)
        co_return;
    // The comment is stored: whatever the reload does, the composer must not send it again.
    m_input->clear();
    m_picture.reset();
    m_posting = false;
    refreshComposer();
    // Raised only now, after the comment is stored: a page requested earlier may lack it and is
    // dropped as outdated.
    const quint64 ticket = m_generation.next();
    auto fetching = fetchFirstPage();
    QList<QJsonObject> page = co_await std::move(fetching);
    // A newer reload or a change of view or order has taken over. Its result stands, and this
    // page, its count and its pictures are skipped.
    if (!self || !m_generation.isCurrent(ticket))
        co_return;
    int at = -1;
    for (int i = 0; i < page.size(); ++i)
        if (recordId(page[i]) == newId) {
            at = i;
            break;
        }
    // Keeps the user's own comment near the top whatever the order. Found at index 7, it moves to
    // index 2 and those from 2 to 6 slip down by one; at index 0 to 2 it stays, and -1, not on
    // this page, changes nothing.
    if (at >= 3)
        page.move(at, 2);
    // The cached rows belong to positions in the old list, so they go before the list is replaced.
    m_held->clear();
    m_comments = page;
    m_rowLimit = -1; // a long page shown in slices before is stopped by the new generation
    m_page = 0;
    // A full page is taken as a sign of more: 15 comments keep paging on, 14 end it.
    m_moreAvailable = page.size() >= kPageSize;
    m_loading = false;
    redraw();
    qCDebug(lcCommentsScreen).noquote() << QStringLiteral("✅ Comment posted and UI updated with %1 comments").arg(page.size());
    // Reports the size of the page just loaded, not a total from the server.
    if (m_countCallback)
        m_countCallback(int(page.size()));
    // Detached, so the send is finished without waiting for the profile pictures.
    startDetached(loadProfilePictures());
}

// Goes through source choice, picker and review, each of which the user can leave; leaving ends
// the task quietly and keeps the picture attached before.
QCoro::Task<> WendrixCommentsScreen::pickImage()
{
    QPointer self(this);
    try {
        const std::optional<ImageSource> source = co_await choosePhotoSource(this);
        if (!source || !self)
            co_return;
        std::shared_ptr<ImagePicker> picker = PluginRegistry::instance().find<ImagePicker>();
        // Thrown into the catch below, so a missing picker gives the user the same notice as a
        // failed pick.
        if (!picker)
            throw MissingPluginException(QString::fromLatin1(ImagePicker::kInterfaceName));
        ImagePickOptions options;
        options.imageQuality = kCommentPickQuality;
        options.maxWidth = kCommentPickMaxSide;
        options.maxHeight = kCommentPickMaxSide;
        const std::optional<PickedFile> file = co_await picker->pickImage(*source, options);
        // Besides being alive, the screen must still be shown, since the review is about to open
        // on top of it.
        if (!file || !self || !Navigator::isShown(self))
            co_return;
        // The review works on lists; a comment takes one picture, so it gets a list of one and
        // only the first of the result is used.
        QList<PickedFile> one{*file};
        const QList<PickedFile> kept = co_await reviewPhotoFiles(self, one);
        if (kept.isEmpty() || !self)
            co_return;
        const PickedFile &chosen = kept.first();
        QByteArray bytes;
        // The picker may deliver the bytes themselves or just a path; the file is read only when
        // there are no bytes.
        if (chosen.bytes) {
            bytes = *chosen.bytes;
        } else {
            QFile source(chosen.path);
            if (!source.open(QIODevice::ReadOnly))
                throw StateException(QStringLiteral("The picture could not be read"));
            bytes = source.readAll();
        }
        if (!self)
            co_return;
        setPicture(bytes);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        rethrowIfCancelled(failure);
        qCDebug(lcCommentsScreen) << "picture not attached:" << chatFailureDetails(failure);
        // One general text for each failure that is not a cancellation; the details go to the
        // debug log only.
        if (self)
            if (Navigator *navigator = Navigator::of(self))
                navigator->snackBars()->show({kPhotoAccessText, std::chrono::milliseconds(4000)});
    }
}

// ---- Starting and cancelling ----

void WendrixCommentsScreen::startReply(const QJsonObject &record)
{
    // A numeric id above kUnanswerableIdAbove cannot be answered, and the call ends without a
    // message. 1000000000000 itself is still accepted, 1000000000001 is not, and an id that is not
    // a number skips the limit.
    bool number = false;
    const qint64 id = recordId(record).toLongLong(&number, 10);
    if (number && id > kUnanswerableIdAbove)
        return;
    // The whole record is copied, so the target survives a reload of the list. postComment later
    // reads its id and refreshComposer its user name.
    m_replyTarget = record;
    m_replyingToReply = false;
    refreshComposer();
    m_input->setFocus();
}

void WendrixCommentsScreen::startReplyToReply(const QJsonObject &reply)
{
    m_replyTarget = reply;
    // Tells postComment to take the thread from the record's comment_id and to name the reply
    // itself as the one answered.
    m_replyingToReply = true;
    refreshComposer();
    m_input->setFocus();
}

void WendrixCommentsScreen::cancelReply()
{
    // Only the target is dropped. What has been typed or attached stays and would now be sent as a
    // new comment, whereas cancelEdit empties the composer.
    m_replyTarget.reset();
    m_replyingToReply = false;
    refreshComposer();
}

void WendrixCommentsScreen::startEditComment(const QJsonObject &record, int position)
{
    // A comment edit and a reply edit exclude each other, so starting one resets the members of
    // the other together with any reply target and picture. Text typed before is replaced by the
    // comment's own.
    m_editedCommentId = recordId(record);
    m_editedCommentPosition = position;
    m_editedReplyId.reset();
    m_editedReplyParent.reset();
    m_editedReplyPosition.reset();
    m_replyTarget.reset();
    m_replyingToReply = false;
    m_picture.reset();
    setText(textOrEmpty(record.value(QStringLiteral("content"))));
    refreshComposer();
    m_input->setFocus();
}

void WendrixCommentsScreen::startEditReply(const QJsonObject &reply, const QString &parentId, int position)
{
    m_editedReplyId = recordId(reply);
    // The reply can only be found again through its parent, because held replies are stored per
    // comment.
    m_editedReplyParent = parentId;
    m_editedReplyPosition = position;
    m_editedCommentId.reset();
    m_editedCommentPosition.reset();
    m_replyTarget.reset();
    m_replyingToReply = false;
    m_picture.reset();
    // A reply keeps its text under "comment", whereas a comment keeps it under "content";
    // postComment writes the edited text back under the same keys.
    setText(textOrEmpty(reply.value(QStringLiteral("comment"))));
    refreshComposer();
    m_input->setFocus();
}

void WendrixCommentsScreen::cancelEdit()
{
    clearComposerState();
    refreshComposer();
}

void WendrixCommentsScreen::clearComposerState()
{
    // Changes the state only and leaves banners and buttons as they are, so callers follow it with
    // refreshComposer or redraw. Clearing the text also shrinks the field through textChanged.
    m_input->clear();
    m_picture.reset();
    m_replyTarget.reset();
    m_replyingToReply = false;
    m_editedCommentId.reset();
    m_editedCommentPosition.reset();
    m_editedReplyId.reset();
    m_editedReplyParent.reset();
    m_editedReplyPosition.reset();
    m_posting = false;
}

// ---- Likes ----

int WendrixCommentsScreen::positionOf(const QList<QJsonObject> &records, const QString &id, std::optional<int> position)
{
    // The fast path for a list that has not changed; the range test comes first because the list
    // may have become shorter. If a record seen at 4 has moved to 5, the id at 4 no longer matches
    // and the search below finds it at 5.
    if (position && *position >= 0 && *position < records.size() && recordId(records[*position]) == id)
        return *position;
    for (int i = 0; i < records.size(); ++i)
        if (recordId(records[i]) == id)
            return i;
    return -1;
}

void WendrixCommentsScreen::toggleCommentLike(const QString &commentId, int position)
{
    const int at = positionOf(m_comments, commentId, position);
    if (at < 0)
        return;
    // Taken before the flip, so that rollBackLike can restore the record as it was.
    const QJsonObject kept = m_comments[at];
    flipLike(m_comments[at]);
    m_held->comments.forget(at);
    redraw();
    // Sent after the redraw, so the card answers the tap at once. The position found just now goes
    // along, not the one passed in.
    startDetached(sendLike(commentId, QString(), at, kept));
}

void WendrixCommentsScreen::toggleReplyLike(const QString &replyId, const QString &parentId, int position)
{
    // A like needs the reply to be held; if its thread has been dropped meanwhile, nothing is
    // flipped or sent.
    auto held = m_repliesCache.find(parentId);
    if (held == m_repliesCache.end())
        return;
    const int at = positionOf(*held, replyId, position);
    if (at < 0)
        return;
    const QJsonObject kept = (*held)[at];
    flipLike((*held)[at]);
    m_held->replies[parentId].forget(at);
    redraw();
    startDetached(sendLike(replyId, parentId, at, kept));
}

QCoro::Task<> WendrixCommentsScreen::sendLike(QString id, QString parentId, int position, QJsonObject kept)
{
    QPointer self(this);
    std::shared_ptr<WendrixCommentApi> client = this->client();
    // Counted per id, because quick taps can have several toggles of the same record on their way
    // at once.
    ++m_likesInFlight[id];
    try {
        co_await client->toggleCommentLike(id);
    } catch (const std::exception &failure) {
        qCDebug(lcCommentsScreen) << (parentId.isEmpty() ? "Failed to toggle comment like: " : "Failed to toggle reply like: ")
                                  << failure.what();
        // Runs before the count below is lowered, so the count rollBackLike sees still includes
        // this failed toggle.
        if (self)
            rollBackLike(id, parentId, position, kept);
    }
    // The entry is removed at zero, so the hash holds only records with a toggle still under way.
    if (self && --m_likesInFlight[id] <= 0)
        m_likesInFlight.remove(id);
}

// A failed toggle is undone on the record that has the id, wherever the list has put it since.
// While another toggle of it is still on its way, that one is sent from the state before this
// one, so this one's flip is taken back; otherwise the record shows what the server holds (which
// is the kept copy's mark and count when nothing reloaded it meanwhile).
void WendrixCommentsScreen::rollBackLike(const QString &id, const QString &parentId, int position, const QJsonObject &kept)
{
    // An empty parent id stands for the list of comments; otherwise the record is sought in that
    // comment's held replies.
    QList<QJsonObject> *records = &m_comments;
    if (!parentId.isEmpty()) {
        auto held = m_repliesCache.find(parentId);
        if (held == m_repliesCache.end())
            return;
        records = &*held;
    }
    const int at = positionOf(*records, id, position);
    if (at < 0)
        return;
    QJsonObject &record = (*records)[at];
    if (parentId.isEmpty())
        m_held->comments.forget(at);
    else
        m_held->replies[parentId].forget(at);
    // The same test as in flipLike: only the number 1 is a like.
    const auto marked = [](const QJsonObject &r) {
        const QJsonValue mark = r.value(QStringLiteral("user_liked"));
        return mark.isDouble() && mark.toDouble() == 1;
    };
    // More than one means another toggle besides this one. Say an unliked record with 4 likes is
    // tapped twice: it shows 5, then 4 again. If the first request fails, the second one likes it
    // on the server, and the flip here brings the card to 5 and liked.
    if (m_likesInFlight.value(id) > 1) {
        flipLike(record);
    } else if (marked(record) != forum().likeStates().value(id, marked(kept))) {
        // If the record is exactly the kept copy flipped once, nothing else touched it and the
        // copy goes back whole. That matters for a mark that was 0 or missing, since a second flip
        // would leave null. If other fields have changed since, only mark and count are flipped
        // and the newer values stay.
        if (record == [&] { QJsonObject flipped = kept; flipLike(flipped); return flipped; }())
            record = kept;
        else
            flipLike(record);
    }
    redraw();
}

// ---- Authorship ----

bool WendrixCommentsScreen::canEdit(const QJsonObject &record) const
{
    const QString me = currentUserId();
    // Uses textOf directly, so the test below covers the text "null" as well as an empty one.
    const QString author = WendrixCommentApi::textOf(record.value(QStringLiteral("user_id")));
    // An unknown id on either side makes nobody the author.
    if (me == QLatin1String("null") || me.isEmpty() || author == QLatin1String("null") || author.isEmpty())
        return false;
    return author == me;
}

bool WendrixCommentsScreen::isCurrentUserContentOwner(const QJsonObject &record) const
{
    // Authors pass too, so this answers who may open the action sheet. Editing is narrower and is
    // tested by canEdit on its own.
    if (canEdit(record))
        return true;
    const QString me = currentUserId();
    const QJsonValue owner = record.value(QStringLiteral("contentOwnerId"));
    // Tested on the raw value, so a record without an owner is never compared as text.
    if (me == QLatin1String("null") || me.isEmpty() || owner.isNull() || owner.isUndefined())
        return false;
    const QString ownerId = WendrixCommentApi::textOf(owner);
    return !ownerId.isEmpty() && ownerId == me;
}

// ---- Sheets and deletions ----

QCoro::Task<> WendrixCommentsScreen::longPress(QJsonObject record, QString parentId, int position)
{
    if (isCurrentUserContentOwner(record)) {
        if (parentId.isEmpty())
            co_await showCommentActions(record, position);
        else
            co_await showReplyActions(record, parentId, position);
        co_return;
    }
    SafetyActions::Inputs inputs;
    inputs.api = m_api;
    // Replies are reported under the same type, identified by their own id; the parent comment is
    // not passed on.
    inputs.targetType = QStringLiteral("comment");
    inputs.targetId = recordId(record);
    inputs.ownerUserId = WendrixCommentApi::textOf(record.value(QStringLiteral("user_id")));
    inputs.currentUserId = currentUserId();
    co_await SafetyActions::report(inputs, this);
}

void WendrixCommentsScreen::doubleTap(const QJsonObject &record, const QString &parentId, int position)
{
    if (parentId.isEmpty())
        toggleCommentLike(recordId(record), position);
    else
        toggleReplyLike(recordId(record), parentId, position);
    // Plays whichever way the toggle went, so taking a like back shows the heart as well.
    showLikeAnimation();
}

QCoro::Task<> WendrixCommentsScreen::showCommentActions(QJsonObject record, int position)
{
    QPointer self(this);
    const ReelTheme theme = ReelTheme::of(this);
    const QRgb red = ThemeScope::of(this).scheme.error;
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("commentActions"));
    sheet->setStyleSheet(QStringLiteral("QWidget#commentActions { background: %1; }").arg(ThemeStyle::css(ThemeScope::of(this).scheme.surface)));
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(8, 8, 8, 16);
    // Edit needs both the author and some text: a comment with only a picture offers no Edit, and
    // neither does someone else's comment to the owner of the content.
    const bool editable = !textOrEmpty(record.value(QStringLiteral("content"))).trimmed().isEmpty() && canEdit(record);
    // The choice travels as a number: 1 for edit, 2 for delete, 0 for cancel.
    const auto close = [sheet](int choice) {
        if (Navigator *navigator = Navigator::of(sheet))
            navigator->popRoute(sheet, choice);
    };
    if (editable)
        connect(qobject_cast<QToolButton *>(sheetEntry(layout, QStringLiteral("edit"), theme.primaryColor(), QStringLiteral("Edit"))),
                &QToolButton::clicked, sheet, [close] { close(1); });
    connect(qobject_cast<QToolButton *>(sheetEntry(layout, QStringLiteral("delete"), red, QStringLiteral("Delete"))),
            &QToolButton::clicked, sheet, [close] { close(2); });
    connect(qobject_cast<QToolButton *>(sheetEntry(layout, QStringLiteral("close"), theme.subtitleColor(), QStringLiteral("Cancel"))),
            &QToolButton::clicked, sheet, [close] { close(0); });
    const QVariant chosen = co_await showBottomSheet(this, sheet);
    if (!self)
        co_return;
    // An empty result converts to 0, so a sheet dismissed without a choice ends like Cancel.
    if (chosen.toInt() == 1)
        startEditComment(record, position);
    else if (chosen.toInt() == 2)
        co_await confirmDeleteComment(record, position);
}

QCoro::Task<> WendrixCommentsScreen::showReplyActions(QJsonObject reply, QString parentId, int position)
{
    QPointer self(this);
    const ReelTheme theme = ReelTheme::of(this);
    const QRgb red = ThemeScope::of(this).scheme.error;
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("commentActions"));
    sheet->setStyleSheet(QStringLiteral("QWidget#commentActions { background: %1; }").arg(ThemeStyle::css(ThemeScope::of(this).scheme.surface)));
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(8, 8, 8, 16);
    // The same rule as for comments, read from "comment", where replies keep their text.
    const bool editable = !textOrEmpty(reply.value(QStringLiteral("comment"))).trimmed().isEmpty() && canEdit(reply);
    const auto close = [sheet](int choice) {
        if (Navigator *navigator = Navigator::of(sheet))
            navigator->popRoute(sheet, choice);
    };
    if (editable)
        connect(qobject_cast<QToolButton *>(sheetEntry(layout, QStringLiteral("edit"), theme.primaryColor(), QStringLiteral("Edit"))),
                &QToolButton::clicked, sheet, [close] { close(1); });
    connect(qobject_cast<QToolButton *>(sheetEntry(layout, QStringLiteral("delete"), red, QStringLiteral("Delete"))),
            &QToolButton::clicked, sheet, [close] { close(2); });
    connect(qobject_cast<QToolButton *>(sheetEntry(layout, QStringLiteral("close"), theme.subtitleColor(), QStringLiteral("Cancel"))),
            &QToolButton::clicked, sheet, [close] { close(0); });
    const QVariant chosen = co_await showBottomSheet(this, sheet);
    if (!self)
        co_return;
    // The parent id goes along on both paths, because without it the reply could not be found in
    // the cache again.
    if (chosen.toInt() == 1)
        startEditReply(reply, parentId, position);
    else if (chosen.toInt() == 2)
        co_await confirmDeleteReply(reply, parentId, position);
}

QCoro::Task<> WendrixCommentsScreen::confirmDeleteComment(QJsonObject record, int position)
{
    QPointer self(this);
    const bool confirmed = co_await confirmDeletion(this, QStringLiteral("Delete Comment"),
                                                    QStringLiteral("Are you sure you want to delete this comment?"));
    // The screen may have gone while the question was open; then nothing is deleted even if the
    // answer was yes.
    if (confirmed && self)
        co_await deleteComment(record, position);
}

QCoro::Task<> WendrixCommentsScreen::confirmDeleteReply(QJsonObject reply, QString parentId, int position)
{
    QPointer self(this);
    const bool confirmed = co_await confirmDeletion(this, QStringLiteral("Delete Reply"),
                                                    QStringLiteral("Are you sure you want to delete this reply?"));
    if (confirmed && self)
        co_await deleteReply(reply, parentId, position);
}

QCoro::Task<> WendrixCommentsScreen::deleteComment(QJsonObject record, int position)
{
    QPointer self(this);
    const QString id = recordId(record);
    try {
        // The list is changed only after this succeeds. A failure is logged and the comment stays
        // in its place.
        co_await client()->deleteComment(id);
    } catch (const std::exception &failure) {
        qCDebug(lcCommentsScreen) << "Failed to delete comment: " << failure.what();
        co_return;
    }
    if (!self)
        co_return;
    // Only the record that has the id: the list may have been reloaded or reordered meanwhile.
    const int at = positionOf(m_comments, id, position);
    if (at >= 0) {
        m_comments.removeAt(at);
        // Removed and not just forgotten: the comments behind it move up one place, and their
        // cached rows have to move with them.
        m_held->comments.remove(at);
    }
    // The thread goes with its comment: the cached rows, the held replies and the unfolded mark,
    // even when the comment itself was no longer in the list.
    m_held->replies.remove(id);
    m_repliesCache.remove(id);
    m_showReplies.remove(id);
    redraw();
    // The new count is that of the comments held, which may be fewer than the server has while
    // further pages are not loaded.
    if (m_countCallback)
        m_countCallback(int(m_comments.size()));
}

QCoro::Task<> WendrixCommentsScreen::deleteReply(QJsonObject reply, QString parentId, int position)
{
    QPointer self(this);
    const QString id = recordId(reply);
    try {
        // Replies are deleted through the same call as comments, by their own id.
        co_await client()->deleteComment(id);
    } catch (const std::exception &failure) {
        qCDebug(lcCommentsScreen) << "Failed to delete reply: " << failure.what();
        co_return;
    }
    if (!self)
        co_return;
    auto held = m_repliesCache.find(parentId);
    if (held != m_repliesCache.end()) {
        const int at = positionOf(*held, id, position);
        if (at >= 0) {
            held->removeAt(at);
            // Keeps the cached rows of this thread in line with its shortened list.
            m_held->replies[parentId].remove(at);
        }
    }
    for (QJsonObject &comment : m_comments) {
        if (recordId(comment) == parentId) {
            const qint64 count = toInt(comment.value(QStringLiteral("replies_count")));
            // Stops at zero: 3 becomes 2, while 0 stays 0. The count callback is not called, since
            // it reports comments without their replies.
            comment.insert(QStringLiteral("replies_count"), count > 0 ? count - 1 : 0);
            break;
        }
    }
    redraw();
}

// ---- Pictures and bursts ----

QCoro::Task<> WendrixCommentsScreen::showFullScreenImage(QString address)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    co_await navigator->push(new CommentPictureScreen(address), QStringLiteral("CommentPictureScreen"));
}

void WendrixCommentsScreen::showLikeAnimation()
{
    QWidget *overlay = Navigator::of(this, true);
    // Without a navigator above the screen, the burst is laid over the window instead.
    if (!overlay)
        overlay = window();
    new HeartBurst(overlay);
}

} // namespace nestova
