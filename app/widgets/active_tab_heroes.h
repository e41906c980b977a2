#pragma once

#include <QPointer>
#include <QWidget>

#include "engine/tab_controller.h"

namespace nestova {

// One page of a tabbed view (a section of the Connect tab): shows `child` and lets its
// animations and hero transitions run only while the enclosing TabController (the nearest one
// above, found again whenever the page is moved or shown) selects tab `index`. It redraws on
// every change of that controller. Outside any tabbed view nothing is switched off.
class ActiveTabHeroes : public QWidget {
    Q_OBJECT
public:
    ActiveTabHeroes(int index, QWidget *child, QWidget *parent = nullptr);

    int index() const { return m_index; }
    QWidget *child() const { return m_child; }
    TabController *controller() const { return m_controller; }
    // Whether the child's tickers and heroes run now.
    bool isActive() const;

protected:
    bool event(QEvent *event) override;

private:
    void bindController();
    void apply();

    int m_index;
    QPointer<QWidget> m_child;
    QPointer<TabController> m_controller;
    QMetaObject::Connection m_listener;
};

} // namespace nestova
