#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <memory>

class QWidget;

namespace nestova {

class CampusApi;

// Opens the SpillBox inbox of a channel that a notification names (`channelId`, `mode`,
// `promptId`); completes when it closes. Failures reach the caller. This build opens a page
// that names the inbox.
QCoro::Task<> openSpillBoxNotification(const QWidget *context, std::shared_ptr<CampusApi> api, QJsonObject data);

} // namespace nestova
