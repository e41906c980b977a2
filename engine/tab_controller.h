#pragma once

#include <QObject>
#include <QPointer>

#include "engine/engine_export.h"

class QTabBar;
class QWidget;

namespace nestova {

// The selected tab of a tabbed view, shared by its tab bar and its pages. A view makes it
// findable below one of its widgets with `provide`; a page finds the nearest one above it with
// `of`.
class NESTOVA_ENGINE_EXPORT TabController : public QObject {
    Q_OBJECT
public:
    explicit TabController(int length, int initialIndex = 0, QObject *parent = nullptr);

    int length() const { return m_length; }
    int index() const { return m_index; }
    // Selects tab `index`; an index outside 0..length-1 is ignored.
    void setIndex(int index);

    // Makes `controller` the one that the widgets below `scope` (and `scope` itself) find.
    static void provide(QWidget *scope, TabController *controller);
    // The controller provided on `widget` or the nearest widget above it; null when there is none.
    static TabController *of(const QWidget *widget);

    // Keeps `tabBar`'s current tab and this controller's index the same, both ways.
    void bindTabBar(QTabBar *tabBar);

Q_SIGNALS:
    void changed(int index);

private:
    int m_length;
    int m_index;
};

} // namespace nestova
