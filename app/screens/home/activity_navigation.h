#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <memory>

class QWidget;

namespace nestova {

class SocialApi;

// Whether a notification's route map names social activity: a campus poll, a market or stay
// alert, a new follower, a channel update, or a post, moment or spotlight.
bool isSocialActivity(const QJsonObject &route);

// The fixed failures of a like whose moment or post is gone.
inline const QString kMomentExpiredText = QStringLiteral("This Moment has expired.");
inline const QString kPostUnavailableText = QStringLiteral("This post is unavailable.");

// Loads what the screen of a social activity route needs and pushes it on `context`'s
// navigator; completes when that page closes. A "campus_activity" of a kind other than "poll"
// returns at once. Nothing is pushed once `context` is no longer shown. Failures of the loads
// reach the caller.
QCoro::Task<> openSocialActivity(const QWidget *context, std::shared_ptr<SocialApi> api, QJsonObject route);

// Opens the screen of a provider's notice (verification, the creator studio, a booking,
// availability or event reminder) and completes when it closes; false when the route is none
// of those. Booking, availability and event reminders answer true even when `context` went
// away before the push. Failures of the loads reach the caller.
QCoro::Task<bool> openProviderNotification(const QWidget *context, std::shared_ptr<SocialApi> api, QJsonObject route);

// The route of a notification ({type, data}): its `type`, then every key of its `data`, so that a
// type inside the data replaces it. A map without a `data` object is a route already.
QJsonObject notificationRoute(const QJsonObject &notification);

// Opens the screen a notification is about, as the live connection hands it over: a SpillBox
// answer the channel's inbox, a social activity or a provider's notice its page; anything else
// opens nothing. Completes when that page closes; failures reach the caller.
QCoro::Task<> openNotificationRoute(const QWidget *context, std::shared_ptr<SocialApi> api, QJsonObject notification);

} // namespace nestova
