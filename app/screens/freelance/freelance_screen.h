#pragma once

#include "app/widgets/placeholder_page.h"

namespace nestova {

// The Freelance tab: tasks, offers and freelancers. This build shows its place only.
class FreelanceScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit FreelanceScreen(QWidget *parent = nullptr);
};

} // namespace nestova
