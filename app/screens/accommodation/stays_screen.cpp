#include "app/screens/accommodation/stays_screen.h"

namespace nestova {

StaysScreen::StaysScreen(QWidget *parent)
    : PlaceholderPage(QStringLiteral("Stays"), QStringLiteral("Stays to browse, save and apply for will appear here."), parent)
{
    setObjectName(QStringLiteral("staysScreen"));
}

} // namespace nestova
