#pragma once

#include <QLoggingCategory>

#include "engine/engine_export.h"

// The logging categories of the app, one per area, all declared here so that every layer logs
// under the same names. Enable with QT_LOGGING_RULES, e.g. "nestova.live.debug=true".
//
// (Declared by hand: Qt 6.4 has no exported form of Q_DECLARE_LOGGING_CATEGORY.)
//
// What may be logged: what failed, where and why (a status, an error kind, a URL without its
// query). Never a token, key, password or message body.
NESTOVA_ENGINE_EXPORT const QLoggingCategory &lcNetwork(); // "nestova.network": REST requests
NESTOVA_ENGINE_EXPORT const QLoggingCategory &lcLive();    // "nestova.live": the live socket
NESTOVA_ENGINE_EXPORT const QLoggingCategory &lcStorage(); // "nestova.storage": local stores
NESTOVA_ENGINE_EXPORT const QLoggingCategory &lcVault();   // "nestova.vault": the encrypted cache
NESTOVA_ENGINE_EXPORT const QLoggingCategory &lcMedia();   // "nestova.media": documents, players
NESTOVA_ENGINE_EXPORT const QLoggingCategory &lcUi();      // "nestova.ui": screens and dialogs
