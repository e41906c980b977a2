#include "app/screens/user/public_user_profile_screen.h"

#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/screens/user/dm_public_profile_screen.h"
#include "app/services/communication/social_api.h"
#include "app/utils/failure_details.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/loading_skeleton.h"
#include "engine/async/detached.h"

namespace nestova {

PublicUserProfileScreen::PublicUserProfileScreen(std::shared_ptr<SocialApi> api, QString userId, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_userId(std::move(userId)), m_stack(new QStackedWidget),
      m_placeholder(new QStackedWidget), m_skeleton(new LoadingSkeleton(SkeletonLayout::profile, 5)),
      m_failure(new FailureView(FailureView::Form::page, kUnavailableText))
{
    setObjectName(QStringLiteral("publicUserProfileScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_stack);

    auto *skeletonPage = new QWidget;
    auto *skeletonColumn = new QVBoxLayout(skeletonPage);
    skeletonColumn->setContentsMargins(0, 0, 0, 0);
    skeletonColumn->addWidget(m_skeleton);
    skeletonColumn->addStretch(1);
    m_placeholder->addWidget(skeletonPage);
    m_placeholder->addWidget(m_failure);
    connect(m_failure->retryButton(), &QPushButton::clicked, this, [this] { startDetached(load()); });
    auto *scaffold = new AppScaffold(m_placeholder);
    scaffold->setAppBar(new AppBar(QStringLiteral("Profile")));
    m_stack->addWidget(scaffold);

    redraw();
    startDetached(load());
}

QCoro::Task<> PublicUserProfileScreen::load()
{
    QPointer self(this);
    auto api = m_api;
    m_loading = true;
    m_error.reset();
    redraw();
    try {
        const QJsonObject profile = co_await api->publicProfile(m_userId);
        if (self)
            m_profile = profile;
    } catch (...) {
        if (self)
            m_error = chatFailureDetails(std::current_exception());
    }
    if (!self)
        co_return;
    m_loading = false;
    redraw();
}

void PublicUserProfileScreen::redraw()
{
    if (m_profile) {
        if (!m_view) {
            m_view = new DmPublicProfileScreen(m_api, *m_profile);
            m_stack->addWidget(m_view);
        }
        m_stack->setCurrentWidget(m_view);
        return;
    }
    m_placeholder->setCurrentIndex(m_loading ? 0 : 1);
    m_failure->setMessage(m_error.value_or(kUnavailableText));
}

} // namespace nestova
