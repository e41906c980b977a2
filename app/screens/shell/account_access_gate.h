#pragma once

#include <QCoroTask>
#include <QWidget>
#include <functional>

namespace nestova {

// The signed-in account's gate around the shell. This build does not check the account yet: the
// gate shows its `child` as it is. `onSignOut` is what its error view will offer.
class AccountAccessGate : public QWidget {
    Q_OBJECT
public:
    using Callback = std::function<QCoro::Task<>()>;

    AccountAccessGate(QWidget *child, Callback onSignOut, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }

private:
    QWidget *m_child;
    Callback m_onSignOut;
};

} // namespace nestova
