#pragma once

class QLayout;

namespace nestova {

// Empties `layout` for a view built anew: its items go at once, and their widgets are hidden
// at once (until deleted they would still be drawn under the new view) and deleted once the
// event loop returns (one of them may be the widget whose signal led here).
void clearLayout(QLayout *layout);

} // namespace nestova
