#pragma once

#include "app/widgets/placeholder_page.h"

namespace nestova {

// The Connect tab: chats, channels and groups. This build shows its place only.
class CampusConnectScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit CampusConnectScreen(QWidget *parent = nullptr);
};

} // namespace nestova
