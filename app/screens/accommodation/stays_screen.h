#pragma once

#include "app/widgets/placeholder_page.h"

namespace nestova {

// The Stays tab: stays to browse, save and apply for. This build shows its place only.
class StaysScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit StaysScreen(QWidget *parent = nullptr);
};

} // namespace nestova
