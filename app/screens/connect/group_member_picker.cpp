/*
 * Finds one person by a typed search and hands the picked record back through the navigator. A
 * change of the field goes to search(), which opens a new generation and starts the delay timer;
 * run() then asks the server, and redraw() turns the outcome into widgets. The generation number
 * ties these steps together: a reply is taken in only while its ticket is still the current one,
 * so a slow answer cannot replace the state of a newer text.
 */
#include "app/screens/connect/group_member_picker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/services/communication/social_api.h"
#include "app/utils/failure_details.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/skeleton_loading_bar.h"
#include "app/widgets/user_avatar.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "app/widgets/page_text.h"

namespace nestova {

GroupMemberPicker::GroupMemberPicker(std::shared_ptr<SocialApi> api, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_timer(Clock::current().createTimer())
{
    setObjectName(QStringLiteral("groupMemberPicker"));
    m_timer->setSingleShot(true);
    // The ticket and the text are read when the timer fires, not when it is started. They belong
    // together because search() changes both and stops the timer each time.
    connect(m_timer.get(), &ClockTimer::timeout, this, [this] { startDetached(run(m_generation.current(), m_pending)); });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scaffold = new AppScaffold;
    scaffold->setAppBar(new AppBar(QStringLiteral("Add member")));
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = CentredColumn::scrolling(640, &column, nullptr, QMargins(16, 16, 16, 16));
    column->setSpacing(8);
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("groupMemberPickerField"));
    m_field->setPlaceholderText(QStringLiteral("Search username"));
    m_field->addAction(AppFonts::icon(QStringLiteral("search"), QColor::fromRgba(ThemeScope::of(this).scheme.onSurfaceVariant), 20),
                       QLineEdit::LeadingPosition);
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) { search(text); });
    column->addWidget(m_field);
    m_bar = new SkeletonLoadingBar(4);
    m_bar->setObjectName(QStringLiteral("groupMemberPickerLoading"));
    column->addWidget(m_bar);
    m_errorLabel = new QLabel;
    m_errorLabel->setObjectName(QStringLiteral("groupMemberPickerError"));
    // The message may hold text from outside the program; as plain text it is not read as markup.
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setProperty("textStyle", "error");
    column->addWidget(m_errorLabel);
    auto *rows = new QWidget;
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    column->addWidget(rows);
    column->addStretch(1);
    scaffold->setBody(scroll);
    outer->addWidget(scaffold);
    redraw();
    m_field->setFocus();
}

GroupMemberPicker::~GroupMemberPicker()
{
    m_timer->stop();
}

// Drops the old results at once, even if the new text trims to the same one. Typing "a", "an",
// "ann" within the delay sends a single search, for "ann"; " a " trims to one character, so
// nothing is sent and the loading bar stays hidden.
void GroupMemberPicker::search(const QString &text)
{
    // Comes before searching() is asked: that compares the current ticket with m_answered, and the
    // new ticket is what makes this search count as open.
    m_generation.next();
    m_timer->stop();
    m_results.clear();
    m_error.reset();
    m_pending = text.trimmed();
    if (searching())
        m_timer->start(kDelay);
    redraw();
}

QCoro::Task<> GroupMemberPicker::run(quint64 ticket, QString text)
{
    // The page can be destroyed during the wait, so the text is a copy, the api is held by its own
    // pointer, and no member is touched afterwards until self has been checked.
    QPointer self(this);
    const std::shared_ptr<SocialApi> api = m_api;
    std::exception_ptr failure;
    QList<QJsonObject> found;
    try {
        found = co_await api->search(text);
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancelled search ends here and is not shown as an error.
    rethrowIfCancelled(failure);
    // A newer change replaced this search: its reply is dropped.
    if (!self || !m_generation.isCurrent(ticket))
        co_return;
    if (failure)
        m_error = chatFailureDetails(failure);
    else
        m_results = std::move(found);
    // Set before redraw(), so that searching() turns false and the bar goes. A failed search
    // counts as answered too.
    m_answered = ticket;
    redraw();
}

void GroupMemberPicker::choose(const QJsonObject &user)
{
    if (Navigator *navigator = Navigator::of(this))
        navigator->popRoute(this, QVariant(user));
}

void GroupMemberPicker::redraw()
{
    m_bar->setVisible(searching());
    m_errorLabel->setVisible(m_error.has_value());
    m_errorLabel->setText(m_error.value_or(QString()));
    clearLayout(m_rows);
    for (const QJsonObject &user : std::as_const(m_results)) {
        auto *row = new QPushButton;
        row->setObjectName(QStringLiteral("groupMemberPickerRow"));
        row->setProperty("variant", "text");
        row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border-radius: 12px; min-height: 56px; }"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(8, 6, 8, 6);
        line->setSpacing(16);
        auto *avatar = new UserAvatar(user);
        // Clicks on the picture and the name pass through to the button that fills the row.
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(avatar);
        const QJsonValue username = user.value(QStringLiteral("username"));
        const QString name = username.isString() && !username.toString().isEmpty() ? username.toString() : QStringLiteral("User");
        row->setProperty("userName", name);
        auto *label = plainLabel(name);
        label->setTextFormat(Qt::PlainText);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(label, 1);
        // The handler keeps its own copy of the record, since m_results is cleared at the next
        // change.
        connect(row, &QPushButton::clicked, this, [this, user] { choose(user); });
        m_rows->addWidget(row);
    }
    Q_EMIT changed();
}

} // namespace nestova
