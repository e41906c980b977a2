#pragma once

#include <QCoroTask>
#include <QJsonObject>

#include "app/services/business/campus_api.h"

class QWidget;

namespace nestova {

// Opens the SpillBox inbox for a notification of type "spillbox" ({channelId, mode, promptId}):
// only a viewer who owns or administers the channel gets it; anyone else gets an
// AccommodationException with the mode's "unavailable" message. Failures of the channel or
// viewer request pass through. Completes when the inbox has been closed.
QCoro::Task<> openSpillBoxNotification(const QWidget *context, CampusApi api, QJsonObject data);

} // namespace nestova
