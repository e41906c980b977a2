#include "app/screens/freelance/freelance_screen.h"

namespace nestova {

FreelanceScreen::FreelanceScreen(QWidget *parent)
    : PlaceholderPage(QStringLiteral("Freelance"), QStringLiteral("Freelance tasks and offers will appear here."), parent)
{
    setObjectName(QStringLiteral("freelanceScreen"));
}

} // namespace nestova
