#pragma once

#include <QCoroTask>
#include <QFrame>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/screens/chat/chat_invite_card.h"
#include "app/screens/chat/dm_message_parts.h"
#include "app/screens/chat/dm_search_text.h"

namespace nestova {

class BackgroundTaskService;
class LocalCacheService;
class SocialApi;

// Chat views whose full form is built elsewhere: each takes its final arguments and shows the
// least that keeps a conversation working (a card with what the message is, a plain text, a
// page that closes). Sizes are fixed so that the timeline can measure them off the UI thread.

// A card of one line of title and one of detail, kStandInCardHeight high.
class ChatStandInCard : public QFrame {
    Q_OBJECT
public:
    static constexpr int kHeight = 64;
    static constexpr int kWidth = 240;
    ChatStandInCard(const QString &icon, const QString &title, const QString &detail, QWidget *parent = nullptr);
};

} // namespace nestova
