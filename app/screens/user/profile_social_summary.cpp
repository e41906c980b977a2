#include "app/screens/user/profile_social_summary.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/services/communication/social_api.h"
#include "app/utils/failure_details.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/snack_bar_host.h"

namespace nestova {

namespace {

const char *const kSummaryKeys[3] = {"postCount", "followerCount", "followingCount"};
const char *const kSummaryLabels[3] = {"Posts", "Followers", "Following"};

} // namespace

ProfileSocialSummary::ProfileSocialSummary(std::shared_ptr<SocialApi> api, QString userId, bool showFollowButton, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_userId(std::move(userId)), m_showFollowButton(showFollowButton),
      m_follow(new QPushButton)
{
    setObjectName(QStringLiteral("profileSocialSummary"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *row = new QHBoxLayout;
    for (int k = 0; k < 3; ++k) {
        auto *cell = new QVBoxLayout;
        m_counts[k] = new QLabel;
        m_counts[k]->setAlignment(Qt::AlignCenter);
        m_counts[k]->setProperty("textStyle", "title");
        auto *label = new QLabel(QString::fromLatin1(kSummaryLabels[k]));
        label->setAlignment(Qt::AlignCenter);
        label->setProperty("textStyle", "muted");
        cell->addWidget(m_counts[k]);
        cell->addWidget(label);
        row->addLayout(cell, 1);
    }
    column->addLayout(row);
    m_follow->setObjectName(QStringLiteral("followButton"));
    connect(m_follow, &QPushButton::clicked, this, [this] { startDetached(toggleFollow()); });
    column->addWidget(m_follow, 0, Qt::AlignHCenter);
    redraw();
    startDetached(load());
}

QString ProfileSocialSummary::countText(int index) const
{
    return index >= 0 && index < 3 ? m_counts[index]->text() : QString();
}

QCoro::Task<> ProfileSocialSummary::load()
{
    QPointer self(this);
    auto api = m_api;
    try {
        const QJsonObject stats = co_await api->userStats(m_userId);
        if (self) {
            m_stats = stats;
            redraw();
        }
    } catch (...) {
        qCInfo(lcUi) << "Profile counts not loaded:" << chatFailureDetails(std::current_exception());
    }
}

QCoro::Task<> ProfileSocialSummary::toggleFollow()
{
    if (m_busy || !m_stats)
        co_return;
    QPointer self(this);
    auto api = m_api;
    const bool following = !m_stats->value(QStringLiteral("isFollowing")).toBool();
    m_busy = true;
    redraw();
    try {
        co_await api->followUser(m_userId, following);
    } catch (...) {
        if (self) {
            m_busy = false;
            redraw();
            showSnackBar(self, SnackBar{chatFailureDetails(std::current_exception())});
        }
        co_return;
    }
    if (!self)
        co_return;
    m_busy = false;
    co_await load();
}

void ProfileSocialSummary::redraw()
{
    for (int k = 0; k < 3; ++k)
        m_counts[k]->setText(m_stats ? QString::number(m_stats->value(QLatin1String(kSummaryKeys[k])).toInteger())
                                     : QStringLiteral("–"));
    const bool canFollow = m_stats && m_stats->value(QStringLiteral("canFollow")).toBool();
    const bool following = m_stats && m_stats->value(QStringLiteral("isFollowing")).toBool();
    m_follow->setVisible(m_showFollowButton && canFollow);
    m_follow->setText(following ? QStringLiteral("Following") : QStringLiteral("Follow"));
    m_follow->setProperty("variant", following ? "outlined" : "");
    m_follow->setEnabled(!m_busy);
}

} // namespace nestova
