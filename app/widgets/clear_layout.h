#pragma once

class QLayout;
class QWidget;

namespace nestova {

// Takes `widget` out of sight and out of its parent's layout at once, and deletes it once the
// event loop returns (it may be the widget whose signal led here). It stays its parent's child
// until then, so that it never outlives its parent: a page replaced just before the app closes
// ends with the app's root view, not after it.
void retireLater(QWidget *widget);

// Empties `layout` for a view built anew: its items go at once, and their widgets are hidden
// at once (until deleted they would still be drawn under the new view) and deleted once the
// event loop returns (one of them may be the widget whose signal led here).
void clearLayout(QLayout *layout);

// Shows at once the widgets just added to `layout` (and to its inner layouts) of a widget that is
// already shown, except those hidden on purpose, and has the layout measure them. Qt shows such
// children only once the event loop returns, and until then the layout leaves them out, so a
// height read straight after building a view would count only its margins.
void showLaidOutWidgets(QLayout *layout);

} // namespace nestova
