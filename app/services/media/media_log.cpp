/*
 * Defines the logging category under which media messages appear, "nestova.media".
 */
#include "app/services/media/media_log.h"

Q_LOGGING_CATEGORY(lcMedia, "nestova.media")
