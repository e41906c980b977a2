#include "app/screens/shell/account_access_gate.h"

#include <QVBoxLayout>

namespace nestova {

AccountAccessGate::AccountAccessGate(QWidget *child, Callback onSignOut, QWidget *parent)
    : QWidget(parent), m_child(child), m_onSignOut(std::move(onSignOut))
{
    setObjectName(QStringLiteral("accountAccessGate"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_child)
        layout->addWidget(m_child);
}

} // namespace nestova
