#pragma once

#include "app/widgets/app_scaffold.h"

namespace nestova {

class MessagesScreen;

// The Connect tab: chats, channels and groups. For now its only section is the inbox, shown
// without an app bar of its own.
class CampusConnectScreen : public AppScaffold {
    Q_OBJECT
public:
    explicit CampusConnectScreen(QWidget *parent = nullptr);

    MessagesScreen *messages() const { return m_messages; }

private:
    MessagesScreen *m_messages;
};

} // namespace nestova
