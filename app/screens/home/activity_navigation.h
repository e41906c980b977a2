#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <memory>

class QWidget;

namespace nestova {

class SocialApi;

// Whether a notification's route map names social activity: a campus poll, a market or stay
// alert, a new follower, a channel update, or a post, moment or spotlight.
bool isSocialActivity(const QJsonObject &route);

// Opens the screen of a social activity route over `context`; completes when it closes.
// Failures reach the caller. This build opens a page that names the activity.
QCoro::Task<> openSocialActivity(const QWidget *context, std::shared_ptr<SocialApi> api, QJsonObject route);

// Opens the screen of a provider's notice (verification, the creator studio, a booking,
// availability or event reminder); false when the route is none of those. Failures reach the
// caller. This build opens the provider dashboard for availability reminders and a page that
// names the notice for the others.
QCoro::Task<bool> openProviderNotification(const QWidget *context, std::shared_ptr<SocialApi> api, QJsonObject route);

} // namespace nestova
