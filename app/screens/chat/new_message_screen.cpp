/*
 * Searches for people by name or username and opens a conversation with the one picked. An edit
 * reaches changed(), which wipes the old outcome and arms a one-shot timer; the timer, or submit()
 * without waiting, starts search(), and the answer lands in m_results or m_error. redraw() builds
 * the visible state from those fields, so they are set first and redraw() is called after. Every
 * search carries a ticket from m_tickets, and an answer whose ticket is no longer current is
 * dropped. Activating a row runs open(), which hands the user's id to openDirectMessage().
 */
#include "app/screens/chat/new_message_screen.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/screens/chat/open_direct_message.h"
#include "app/services/communication/social_api.h"
#include "app/utils/account_verification.h"
#include "app/utils/failure_details.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/user_avatar.h"
#include "app/widgets/verified_account_name.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

// A result row: avatar, name and handle; a click or Return opens the conversation.
class NewMessageRow : public QWidget {
public:
    NewMessageRow(const QJsonObject &user, std::function<void()> onOpen) : m_onOpen(std::move(onOpen))
    {
        // A plain QWidget takes no focus by itself; without this policy Tab would pass the row by
        // and keyPressEvent() could not open it.
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(64);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 8, 16, 8);
        row->setSpacing(16);
        row->addWidget(new UserAvatar(user));
        auto *text = new QVBoxLayout;
        text->setSpacing(2);
        QFont nameFont = font();
        nameFont.setPixelSize(15);
        nameFont.setWeight(QFont::Medium);
        const QString title = NewMessageScreen::userTitle(user);
        text->addWidget(new VerifiedAccountName(title, accountIsVerified(user), nameFont));
        const QJsonValue username = user.value(QStringLiteral("username"));
        // A missing or null username leaves a bare "@"; a value of another kind is turned into
        // text, so the number 42 gives "@42".
        auto *handle = new QLabel(QStringLiteral("@") +
                                  (username.isString() ? username.toString()
                                   : username.isNull() || username.isUndefined() ? QString()
                                                                                 : username.toVariant().toString()));
        handle->setObjectName(QStringLiteral("handle"));
        handle->setProperty("textStyle", "muted");
        text->addWidget(handle);
        row->addLayout(text, 1);
        setAccessibleName(title);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The widget that took the press also gets the release, even outside its bounds, so
        // dragging off the row before letting go cancels the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onOpen();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
            m_onOpen();
            return;
        }
        // Other keys go to the base class, which lets them travel on to the parent widgets.
        QWidget::keyPressEvent(event);
    }

private:
    std::function<void()> m_onOpen;
};

} // namespace

NewMessageScreen::NewMessageScreen(std::shared_ptr<SocialApi> api, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_debounce(Clock::current().createTimer())
{
    setObjectName(QStringLiteral("newMessageScreen"));
    m_debounce->setSingleShot(true);
    // The query and ticket are read when the timer fires, not when it is armed. changed() writes
    // both before it starts the timer, so the last edit is the one searched.
    connect(m_debounce.get(), &ClockTimer::timeout, this, [this] { startDetached(search(m_pendingQuery, m_pendingTicket)); });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 0);
    column->setSpacing(8);

    auto *label = new QLabel(QStringLiteral("Username or name"));
    label->setProperty("role", "fieldLabel");
    column->addWidget(label);
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("userSearch"));
    m_field->setAccessibleName(QStringLiteral("Username or name"));
    m_field->setMaxLength(kMaxQueryLength);
    auto *searchIcon = m_field->addAction(QIcon(), QLineEdit::LeadingPosition);
    m_clear = m_field->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_clear->setToolTip(QStringLiteral("Clear search"));
    m_clear->setText(QStringLiteral("Clear search"));
    m_clear->setVisible(false);
    connect(m_clear, &QAction::triggered, this, [this] {
        m_field->clear();
        // clear() emits textChanged but not textEdited, the signal connected below, so changed()
        // has to be called by hand here.
        changed(QString());
    });
    connect(m_field, &QLineEdit::textEdited, this, &NewMessageScreen::changed);
    connect(m_field, &QLineEdit::returnPressed, this, &NewMessageScreen::submit);
    column->addWidget(m_field);
    setFocusProxy(m_field); // the page takes the keyboard at its field

    m_errorLabel = new QLabel;
    m_errorLabel->setObjectName(QStringLiteral("newMessageError"));
    m_errorLabel->setProperty("textStyle", "error");
    m_errorLabel->setWordWrap(true);
    column->addWidget(m_errorLabel);
    m_status = new ScreenBase;
    m_status->setSkeleton(SkeletonLayout::list, 3);
    m_status->hide();
    column->addWidget(m_status);
    m_noMatches = new QLabel(kNoMatchesText);
    m_noMatches->setAlignment(Qt::AlignCenter);
    m_noMatches->setProperty("textStyle", "muted");
    column->addWidget(m_noMatches);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_rowsBox = new QWidget;
    m_rows = new QVBoxLayout(m_rowsBox);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    // The stretch sits in this holder and not in m_rows. Clearing and refilling m_rows therefore
    // leaves it in place, a short list stays at the top, and rows() finds nothing but result rows.
    auto *rowsHolder = new QWidget;
    auto *holderColumn = new QVBoxLayout(rowsHolder);
    holderColumn->setContentsMargins(0, 0, 0, 0);
    holderColumn->addWidget(m_rowsBox);
    holderColumn->addStretch(1);
    scroll->setWidget(rowsHolder);
    column->addWidget(scroll, 1);

    auto *scaffold = new AppScaffold(content);
    scaffold->setAppBar(new AppBar(QStringLiteral("New message")));
    outer->addWidget(scaffold);

    // Both actions were added with empty icons; their pictures are made here because the colour
    // comes from the theme.
    ThemeFollower::follow(this, [this, searchIcon](const MaterialTheme &theme) {
        const QColor muted = QColor::fromRgba(CampusPalette::fromTheme(theme).muted());
        searchIcon->setIcon(AppFonts::icon(QStringLiteral("search"), muted, 20));
        m_clear->setIcon(AppFonts::icon(QStringLiteral("clear"), muted, 20));
    });
    // Settles the first state: with no text, no error and nothing searched yet, the clear action,
    // the error line and the "no matches" line are all hidden.
    redraw();
}

NewMessageScreen::~NewMessageScreen()
{
    // An answer still under way is dropped.
    m_debounce->stop();
    m_tickets.next();
}

bool NewMessageScreen::debouncePending() const
{
    return m_debounce->isActive();
}

// Tries the two keys in order and takes the first value that is neither missing nor null. With
// displayName null and username "ana" the title is "ana". A string is taken as it stands, even an
// empty one.
QString NewMessageScreen::userTitle(const QJsonObject &user)
{
    for (const char *key : {"displayName", "username"}) {
        const QJsonValue value = user.value(QLatin1String(key));
        if (value.isString())
            return value.toString();
        if (!value.isNull() && !value.isUndefined())
            return value.isDouble() ? QString::number(value.toDouble()) : value.toVariant().toString();
    }
    return QStringLiteral("User");
}

// Makes everything from before the edit obsolete: the new ticket disowns a search still running,
// and the old results and error are wiped at once. Text of spaces alone trims to nothing, so the
// placeholder is hidden and no search is armed.
void NewMessageScreen::changed(const QString &text)
{
    m_debounce->stop();
    const quint64 ticket = m_tickets.next();
    const QString query = text.trimmed();
    m_results.clear();
    // Must come before redraw(), which asks searching() whether the "no matches" line may show.
    setSearching(!query.isEmpty());
    m_error.reset();
    m_searched = false;
    redraw();
    if (!query.isEmpty()) {
        m_pendingQuery = query;
        m_pendingTicket = ticket;
        // Each edit stops and restarts the wait. With 250 ms, letters typed at 0, 100 and 200 ms
        // lead to a single search at 450 ms, for the whole text.
        m_debounce->start(std::chrono::milliseconds(kDebounceMs));
    }
}

// Stops the timer first so that the same text is not searched a second time when the pause ends.
// The fresh ticket then replaces the one changed() took, so an answer to an earlier search is
// ignored.
void NewMessageScreen::submit()
{
    m_debounce->stop();
    const QString query = m_field->text().trimmed();
    if (query.isEmpty())
        return;
    const quint64 ticket = m_tickets.next();
    startDetached(search(query, ticket));
}

// Runs detached and may outlive the screen. The query and ticket are parameters by value, kept in
// the coroutine's frame, and members are touched after the co_await only when the QPointer shows
// that the screen still exists.
QCoro::Task<> NewMessageScreen::search(QString query, quint64 ticket)
{
    QPointer self(this);
    // This copy keeps the API object alive until the request has finished, even if the screen and
    // its own pointer are gone by then.
    auto api = m_api;
    try {
        const QList<QJsonObject> users = co_await api->search(query);
        if (self && m_tickets.isCurrent(ticket)) {
            m_results = users;
            m_searched = true;
        }
    } catch (...) {
        if (self && m_tickets.isCurrent(ticket))
            m_error = chatFailureDetails(std::current_exception());
    }
    // An outdated answer must not touch the placeholder either. If ticket 5 was overtaken by
    // ticket 6, whether the placeholder shows is by now the business of 6.
    if (!self || !m_tickets.isCurrent(ticket))
        co_return;
    setSearching(false);
    redraw();
}

QCoro::Task<> NewMessageScreen::open(QJsonObject user)
{
    const QJsonValue id = user.value(QStringLiteral("id"));
    // The server's id may be a string or a number: "17" and 17 both become "17". Any other kind
    // gives an empty id, and then nothing is opened.
    const QString userId = id.isString() ? id.toString() : id.isDouble() ? QString::number(id.toInteger()) : QString();
    if (userId.isEmpty())
        co_return;
    co_await openDirectMessage(this, m_api, userId);
}

bool NewMessageScreen::searching() const
{
    // No separate flag is kept; the placeholder's own hidden state is the answer. isHidden() tells
    // whether it was hidden explicitly, whereas isVisible() would also be false while a parent is
    // not on screen.
    return !m_status->isHidden();
}

void NewMessageScreen::setSearching(bool searching)
{
    if (searching)
        m_status->showLoading();
    m_status->setVisible(searching);
}

QWidget *NewMessageScreen::placeholder() const
{
    return m_status;
}

QList<QWidget *> NewMessageScreen::rows() const
{
    QList<QWidget *> out;
    for (int k = 0; k < m_rows->count(); ++k)
        if (QWidget *widget = m_rows->itemAt(k)->widget())
            out << widget;
    return out;
}

// Brings the widgets in line with the fields and the text in the search field. The rows are thrown
// away and built anew each time, so pointers to rows must not be kept across a call.
void NewMessageScreen::redraw()
{
    m_clear->setVisible(!m_field->text().isEmpty());
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
    // Needs a finished search that found nobody: the line stays away while an answer is awaited,
    // before the first search, and when there is an error to show instead.
    m_noMatches->setVisible(!searching() && m_searched && m_results.isEmpty() && !m_error);
    clearLayout(m_rows);
    for (const QJsonObject &user : std::as_const(m_results)) {
        QPointer<NewMessageScreen> self(this);
        // The callback holds its own copy of the user, because the loop's reference points into
        // m_results, which the next edit clears.
        auto *row = new NewMessageRow(user, [self, user] {
            if (self)
                startDetached(self->open(user));
        });
        const QJsonValue id = user.value(QStringLiteral("id"));
        // The name is built from the id in text form, so the ids 17 and "17" both give "user-17".
        row->setObjectName(QStringLiteral("user-") + (id.isString() ? id.toString() : id.toVariant().toString()));
        m_rows->addWidget(row);
    }
}

} // namespace nestova
