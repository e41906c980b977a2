#include "engine/log_categories.h"

// Debug lines are off unless asked for; warnings always show.
Q_LOGGING_CATEGORY(lcNetwork, "nestova.network", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLive, "nestova.live", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStorage, "nestova.storage", QtInfoMsg)
Q_LOGGING_CATEGORY(lcVault, "nestova.vault", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMedia, "nestova.media", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUi, "nestova.ui", QtInfoMsg)
