/*
 * Shows a profile's three counts with its follow button, and draws them from one record, m_stats.
 * refresh() reads that record, toggle() changes the follow state on the server and then patches
 * it, and setUser() drops it; redraw() turns m_stats, m_error and busy() into labels, cursors and
 * button states. m_statsLoads numbers the reads, so that a reply overtaken by a newer read or by a
 * toggle is thrown away. The coroutines can outlive the widget, so they hold a QPointer and test
 * it after a wait before they touch a member.
 */
#include "app/screens/user/profile_social_summary.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/screens/user/user_connections_screen.h"
#include "app/services/communication/social_api.h"
#include "app/utils/failure_details.h"
#include "app/utils/failures.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/theme_follower.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "app/utils/whole_number.h"

namespace nestova {

namespace {

// These arrays run in parallel with m_cells and m_counts: index 0 is posts, 1 followers, 2
// following. A reordering has to be made in all of them, and the loops rely on the length 3.
const char *const kSummaryKeys[3] = {"postCount", "followerCount", "followingCount"};
const char *const kSummaryLabels[3] = {"Posts", "Followers", "Following"};
// The list each count opens; the posts count opens none.
const char *const kSummaryKinds[3] = {nullptr, "followers", "following"};

} // namespace

ProfileSocialSummary::ProfileSocialSummary(std::shared_ptr<SocialApi> api, QString userId, bool offerFollow, QWidget *actionButton,
                                           QWidget *trailing, QWidget *details, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_userId(std::move(userId)), m_offerFollow(offerFollow),
      m_errorLabel(new QLabel), m_retry(new QPushButton(QStringLiteral("Retry counts"))), m_actionRow(new QWidget),
      m_follow(new QPushButton), m_action(actionButton), m_toggling(new BusyAction(this))
{
    setObjectName(QStringLiteral("profileSocialSummary"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    for (int k = 0; k < 3; ++k) {
        m_cells[k] = new QWidget;
        m_cells[k]->setObjectName(QStringLiteral("summaryCount%1").arg(k));
        auto *cell = new QVBoxLayout(m_cells[k]);
        cell->setContentsMargins(0, 0, 0, 0);
        m_counts[k] = new QLabel;
        m_counts[k]->setAlignment(Qt::AlignCenter);
        m_counts[k]->setTextFormat(Qt::PlainText);
        QFont bold = m_counts[k]->font();
        bold.setBold(true);
        m_counts[k]->setFont(bold);
        // One line, cut with an ellipsis when the column is narrow.
        auto *label = new ElidedLabel(QString::fromLatin1(kSummaryLabels[k]), 1);
        label->setObjectName(QStringLiteral("summaryLabel%1").arg(k));
        label->setAlignment(Qt::AlignCenter);
        ThemeFollower::follow(label, [label](const MaterialTheme &theme) {
            label->setTextColor(theme.scheme.onSurfaceVariant);
        });
        cell->addWidget(m_counts[k]);
        cell->addWidget(label);
        // A plain QWidget has no clicked signal, so taps are caught in eventFilter(). A release on
        // the count label gets there too, because a QLabel with plain text leaves it unhandled and
        // Qt passes it on to the parent cell.
        m_cells[k]->installEventFilter(this);
        // Equal stretch gives the three counts the same share of the width that `trailing` leaves.
        row->addWidget(m_cells[k], 1);
    }
    if (trailing) {
        row->addSpacing(12);
        row->addWidget(trailing);
    }
    column->addLayout(row);
    if (details)
        column->addWidget(details);

    m_errorLabel->setObjectName(QStringLiteral("summaryError"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setMaximumHeight(m_errorLabel->fontMetrics().lineSpacing() * 2);
    m_retry->setObjectName(QStringLiteral("retryCounts"));
    connect(m_retry, &QPushButton::clicked, this, [this] { startDetached(refresh()); });
    column->addWidget(m_errorLabel);
    column->addWidget(m_retry, 0, Qt::AlignLeft);

    auto *actions = new QHBoxLayout(m_actionRow);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(8);
    m_follow->setObjectName(QStringLiteral("followButton"));
    connect(m_follow, &QPushButton::clicked, this, [this] { startDetached(toggle()); });
    actions->addWidget(m_follow, 1);
    if (actionButton)
        actions->addWidget(actionButton, 1);
    column->addWidget(m_actionRow);
    // The follow text and the enabled states depend on busy(), so they must be drawn again
    // whenever the running state flips.
    connect(m_toggling, &BusyAction::runningChanged, this, &ProfileSocialSummary::redraw);
    // With m_stats and m_error still empty, this puts dashes in the counts and hides the error,
    // the retry button and the follow button until the first reply.
    redraw();
    startDetached(refresh());
}

bool ProfileSocialSummary::busy() const
{
    return m_toggling->isRunning();
}

// An index outside 0 to 2 gives null here and an empty string in countText(), so callers need no
// range check of their own, only a null check.
QWidget *ProfileSocialSummary::countCell(int index) const
{
    return index >= 0 && index < 3 ? m_cells[index] : nullptr;
}

QString ProfileSocialSummary::countText(int index) const
{
    return index >= 0 && index < 3 ? m_counts[index]->text() : QString();
}

// One bad field rejects the whole record, so redraw() and toggle() can read the fields without
// checking types again. A followerCount of "12" fails because it is a string, and a missing key
// fails because an undefined value is neither a number nor a boolean.
bool ProfileSocialSummary::validStats(const QJsonObject &stats)
{
    for (const char *key : kSummaryKeys) {
        if (!stats.value(QLatin1String(key)).isDouble())
            return false;
    }
    return stats.value(QStringLiteral("canFollow")).isBool() && stats.value(QStringLiteral("isFollowing")).isBool();
}

// The client is compared by pointer, so another client object for the same id also counts as a
// change. The refresh() at the end takes a new ticket, which outdates a read still running for the
// former user.
void ProfileSocialSummary::setUser(std::shared_ptr<SocialApi> api, QString userId)
{
    if (api == m_api && userId == m_userId)
        return;
    m_api = std::move(api);
    m_userId = std::move(userId);
    m_stats.reset();
    m_error.reset();
    redraw();
    startDetached(refresh());
}

QCoro::Task<> ProfileSocialSummary::refresh()
{
    QPointer self(this);
    const quint64 ticket = m_statsLoads.next();
    // Copied before the wait: setUser() may replace both members while the request runs, and the
    // local pointer keeps the client alive until the reply.
    auto api = m_api;
    const QString userId = m_userId;
    std::exception_ptr failure;
    QJsonObject stats;
    try {
        stats = co_await api->userStats(userId);
        if (!validStats(stats))
            throw FormatException(QStringLiteral("Invalid profile counts"));
    } catch (...) {
        // The failure is carried out of the handler so that the single test below guards both
        // outcomes.
        failure = std::current_exception();
    }
    // If two reads run and the first one answers last, its ticket is no longer current and it
    // changes nothing, not even the error text.
    if (!self || !m_statsLoads.isCurrent(ticket))
        co_return;
    if (failure) {
        // m_stats is left alone, so after a failed reload the last good counts stay on show above
        // the error.
        m_error = chatFailureDetails(failure);
        qCInfo(lcUi) << "Profile counts not loaded:" << *m_error;
    } else {
        m_stats = stats;
        m_error.reset();
    }
    redraw();
}

QCoro::Task<> ProfileSocialSummary::toggle()
{
    // Taps during a running change or before the counts are loaded are ignored. canFollow has to
    // be true for unfollowing as well.
    if (busy() || !m_stats || m_stats->value(QStringLiteral("canFollow")) != QJsonValue(true))
        co_return;
    QPointer self(this);
    // The state asked for, not the present one: isFollowing true gives false here, which
    // unfollows.
    const bool following = m_stats->value(QStringLiteral("isFollowing")) != QJsonValue(true);
    m_statsLoads.next(); // a count read before the change is stale
    // The client and the id are captured by value, so the request keeps its target even if
    // setUser() changes the members.
    auto toggling = m_toggling->run([self, api = m_api, userId = m_userId, following]() -> QCoro::Task<> {
        std::exception_ptr failure;
        try {
            co_await api->followUser(userId, following);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            // m_stats has not been touched yet, so there is nothing to roll back.
            showSnackBar(self, SnackBar{chatFailureDetails(failure)});
            co_return;
        }
        if (!self->m_stats)
            co_return; // another user meanwhile
        QJsonObject changed = *self->m_stats;
        const qint64 followers = wholeNumber<qint64>(changed.value(QStringLiteral("followerCount")).toDouble());
        changed.insert(QStringLiteral("isFollowing"), following);
        // A count of 12 becomes 13 on follow and 11 on unfollow; unfollowing at 0 would give -1
        // and is held at 0.
        changed.insert(QStringLiteral("followerCount"), std::max<qint64>(0, followers + (following ? 1 : -1)));
        self->m_stats = changed;
        self->redraw();
        // The patched count is only an estimate, since others may follow meanwhile; the reload
        // replaces it with the server's own figure.
        co_await self->refresh();
    });
    co_await std::move(toggling);
}

QCoro::Task<> ProfileSocialSummary::connections(QString kind)
{
    QPointer self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    co_await navigator->push(new UserConnectionsScreen(m_api, m_userId, kind), QStringLiteral("UserConnectionsScreen"));
    if (self)
        co_await refresh();
}

// A handled tap returns true and goes no further. The posts cell has no kind and, until m_stats is
// set, the other two do not react either, so those releases take the normal path.
bool ProfileSocialSummary::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        for (int k = 0; k < 3; ++k) {
            if (watched == m_cells[k] && kSummaryKinds[k] && m_stats) {
                startDetached(connections(QString::fromLatin1(kSummaryKinds[k])));
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ProfileSocialSummary::redraw()
{
    for (int k = 0; k < 3; ++k) {
        // The record's value as text: a whole count without a fraction, any other number as given.
        m_counts[k]->setText(m_stats ? m_stats->value(QLatin1String(kSummaryKeys[k])).toVariant().toString()
                                     : QStringLiteral("—"));
        if (kSummaryKinds[k])
            m_cells[k]->setCursor(m_stats ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    m_errorLabel->setVisible(m_error.has_value());
    m_errorLabel->setText(m_error.value_or(QString()));
    m_retry->setVisible(m_error.has_value());
    m_retry->setEnabled(!busy());
    const bool canFollow = m_stats && m_stats->value(QStringLiteral("canFollow")) == QJsonValue(true);
    const bool following = m_stats && m_stats->value(QStringLiteral("isFollowing")) == QJsonValue(true);
    const bool showFollow = m_offerFollow && canFollow;
    m_follow->setVisible(showFollow);
    // m_action is a QPointer, so a destroyed action button reads as null and no longer keeps the
    // row visible.
    m_actionRow->setVisible(showFollow || m_action);
    // Busy wins over the follow state, so the old state is not shown while a change is under way.
    m_follow->setText(busy() ? QStringLiteral("Please wait…") : following ? QStringLiteral("Following") : QStringLiteral("Follow"));
    m_follow->setEnabled(!busy());
}

} // namespace nestova
