/*
 * Loads one public profile by user id and shows it through a DmPublicProfileScreen. A stack first
 * holds the scaffold with the loading and failure states; load() runs the request through
 * m_base->guard() and on success puts the profile view in front. The same load() is registered as
 * the loader of m_base, so the first load and a retry take one path.
 */
#include "app/screens/user/public_user_profile_screen.h"

#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/screens/user/dm_public_profile_screen.h"
#include "app/services/communication/social_api.h"
#include "app/utils/failure_details.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/screen_base.h"
#include "engine/async/detached.h"

namespace nestova {

PublicUserProfileScreen::PublicUserProfileScreen(std::shared_ptr<SocialApi> api, QString userId, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_userId(std::move(userId)), m_stack(new QStackedWidget),
      m_base(new ScreenBase)
{
    setObjectName(QStringLiteral("publicUserProfileScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_stack);

    m_base->setSkeleton(SkeletonLayout::profile, 5);
    m_base->setLoader([this] { return load(); });
    auto *scaffold = new AppScaffold(m_base);
    scaffold->setAppBar(new AppBar(QStringLiteral("Profile")));
    m_stack->addWidget(scaffold);

    startDetached(load());
}

FailureView *PublicUserProfileScreen::failureView() const
{
    return m_base->failureView();
}

bool PublicUserProfileScreen::loading() const
{
    return m_base->state() == ScreenBase::State::loading;
}

QCoro::Task<> PublicUserProfileScreen::load()
{
    QPointer self(this);
    auto api = m_api;
    m_error.reset();
    m_base->showLoading();
    auto pending = m_base->guard(api->publicProfile(m_userId));
    const LoadAnswer<QJsonObject> answer = co_await std::move(pending);
    // Tested before any member is used: the screen may be gone, or this answer may no longer be
    // the current one.
    if (!self || !answer.current)
        co_return;
    if (answer.failure) {
        m_error = chatFailureDetails(answer.failure);
        // An empty failure text would leave the user with a blank message, so kUnavailableText
        // stands in; m_error keeps the empty text.
        m_base->showFailure(m_error->isEmpty() ? kUnavailableText : *m_error);
        co_return;
    }
    m_profile = *answer.value;
    if (!m_view) {
        m_view = new DmPublicProfileScreen(m_api, *m_profile);
        m_stack->addWidget(m_view);
    }
    m_stack->setCurrentWidget(m_view);
}

} // namespace nestova
