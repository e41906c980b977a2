/*
 * Draws one of four views inside a ScreenBase: placeholder, failure, empty text or the list of
 * blocked users. load() and unblock() change m_users, m_error and m_unblocking and then call
 * rebuild(), which picks the view from those three, so a change without a rebuild() stays unseen.
 * Both are coroutines that hold a QPointer to the screen and test it after an await, since the
 * screen may be destroyed while the server answers.
 */
#include "app/screens/settings/blocked_users_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "app/utils/failure_details.h"
#include "app/widgets/item_snack_bar.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/campus_scroll_controller.h"
#include "app/widgets/screen_base.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

constexpr int kBlockedIconSize = 24;

// Equal stretches above and below keep the child in the middle. A child with a Fixed horizontal
// policy is centred across as well; another gets no alignment flag and so may fill the width.
QWidget *centred(QWidget *child)
{
    auto *holder = new QWidget;
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(child, 0, child->sizePolicy().horizontalPolicy() == QSizePolicy::Fixed ? Qt::AlignHCenter
                                                                                                  : Qt::Alignment());
    layout->addStretch(1);
    return holder;
}

} // namespace

BlockedUsersScreen::BlockedUsersScreen(std::shared_ptr<SocialApi> api, QWidget *parent)
    : QWidget(parent), m_api(std::move(api))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_base = new ScreenBase;
    m_base->setSkeleton(SkeletonLayout::list, 2, true);
    // The failure is a text button: its sentence followed by " · Retry".
    m_base->setFailureForm(FailureView::Form::line);
    m_base->failureView()->retryButton()->setObjectName(QStringLiteral("retryButton"));
    m_base->setLoader([this] { return load(); });
    m_scaffold = new AppScaffold(m_base, this);
    m_scaffold->setAppBar(new AppBar(kTitle));
    layout->addWidget(m_scaffold);
    startDetached(load());
}

QCoro::Task<> BlockedUsersScreen::load()
{
    QPointer self(this);
    // The coroutine holds its own reference, so the service outlives the call even if the screen
    // and its m_api go first.
    auto api = m_api;
    auto pending = m_base->guard(api->blockedUsers());
    const LoadAnswer<QList<QJsonObject>> answer = co_await std::move(pending);
    // An answer that is no longer current is dropped here, before it can overwrite the state.
    if (!self || !answer.current)
        co_return;
    if (answer.failure) {
        m_error = chatFailureDetails(answer.failure);
    } else {
        m_users = *answer.value;
        m_error.reset();
    }
    rebuild();
}

QCoro::Task<> BlockedUsersScreen::unblock(QString userId)
{
    if (m_unblocking.contains(userId))
        co_return;
    QPointer self(this);
    auto api = m_api;
    // Marked before the first await: a second call for the same user returns above, and this
    // rebuild() draws that row's button disabled. Other rows stay usable.
    m_unblocking.insert(userId);
    rebuild();
    std::exception_ptr failure;
    try {
        co_await api->setUserBlocked(userId, false);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        SocialLive::shared().notifyListeners();
        // The id stays marked while the list reloads, so a row that is still drawn cannot start a
        // second unblock. load() therefore draws with the mark in place, and the rebuild() at the
        // end draws without it.
        co_await load();
        if (!self)
            co_return;
    } else if (Navigator::isShown(this)) {
        showSnackBar(this, itemSnackBar(chatFailureDetails(failure)));
    }
    // Reached after a refused unblock too, which gives the user an enabled button to try again.
    m_unblocking.remove(userId);
    rebuild();
}

// The error is tested first: after a failed reload m_users still holds the earlier list, yet the
// failure shows until a load succeeds and resets m_error.
void BlockedUsersScreen::rebuild()
{
    if (m_error) {
        m_base->showFailure(*m_error);
    } else if (!m_users) {
        m_base->showLoading();
    } else if (m_users->isEmpty()) {
        auto *empty = new QLabel(kEmptyText);
        empty->setObjectName(QStringLiteral("emptyText"));
        empty->setProperty("textStyle", "muted");
        empty->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_base->showContent(centred(empty));
    } else {
        m_base->showContent(buildList());
    }
}

QWidget *BlockedUsersScreen::buildList()
{
    const CampusPalette palette = CampusPalette::of(this);
    auto *area = new QScrollArea;
    area->setObjectName(QStringLiteral("blockedUsersList"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    (new CampusScrollController)->attach(area);
    auto *rows = new QWidget;
    auto *column = new QVBoxLayout(rows);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(0);
    for (const QJsonObject &user : *m_users) {
        // Going through QVariant turns a numeric id into text as well: 42 gives "42", where
        // QJsonValue::toString() alone would give an empty string.
        const QString id = user.value(QLatin1String("id")).toVariant().toString();
        auto *row = new QWidget(rows);
        row->setProperty("userId", id);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(16, 8, 8, 8);
        line->setSpacing(16);
        auto *icon = new QLabel(row);
        icon->setPixmap(AppFonts::icon(QStringLiteral("person_off_outlined"), QColor::fromRgba(palette.muted()), kBlockedIconSize)
                            .pixmap(kBlockedIconSize, kBlockedIconSize));
        line->addWidget(icon);
        auto *name = new QLabel(QStringLiteral("@") + user.value(QLatin1String("username")).toString(), row);
        name->setProperty("textStyle", "subtitle");
        // A label guesses the format by default; plain text shows a name with markup characters as
        // it was typed.
        name->setTextFormat(Qt::PlainText);
        line->addWidget(name, 1);
        auto *unblockButton = new QPushButton(QStringLiteral("Unblock"), row);
        unblockButton->setProperty("variant", "text");
        unblockButton->setProperty("userId", id);
        unblockButton->setEnabled(!m_unblocking.contains(id));
        connect(unblockButton, &QPushButton::clicked, this, [this, id] { startDetached(unblock(id)); });
        line->addWidget(unblockButton);
        column->addWidget(row);
    }
    column->addStretch(1);
    area->setWidget(rows);
    return area;
}

} // namespace nestova
