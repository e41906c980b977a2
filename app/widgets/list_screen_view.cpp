/*
 * Assembles a timeline list from a screen's options: the row kinds first, then the source, the
 * refresh and the themed viewport. The caller gets both the list and the body to place in its
 * layout, which are the same widget unless the refresh bar wraps the list.
 */
#include "app/widgets/list_screen_view.h"

#include <QPointer>

#include "app/widgets/row_kind.h"
#include "app/widgets/skeleton_refresh_indicator.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/timeline_view.h"
#include "engine/refresh_indicator.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

ListScreenView ListScreenView::build(ListScreenOptions options)
{
    ListScreenView view;
    auto *list = new TimelineView(TimelineView::Order::Forward);
    view.list = list;
    list->setObjectName(options.name + QStringLiteral("List"));
    list->setFrameShape(QFrame::NoFrame);
    if (options.maxRowWidth > 0)
        list->setRowWidthRule([maxWidth = options.maxRowWidth](int viewport) { return std::min(viewport, maxWidth); });
    for (std::shared_ptr<RowKind> &kind : options.kinds)
        list->addKind(std::move(kind));
    list->setSource(options.source);

    // A pull runs the screen's load while the screen lives; the list goes with the screen.
    auto onRefresh = [refresh = std::move(options.onRefresh)]() -> QCoro::Task<> {
        // The coroutine reads refresh through the lambda object, so that object has to outlive a
        // running refresh. Without a load, a pull ends at once.
        if (refresh)
            co_await refresh();
    };
    if (options.refresh == ListRefresh::skeletonBar) {
        view.body = new SkeletonRefreshIndicator(list, std::move(onRefresh));
    } else {
        auto *gesture = new RefreshIndicator(list, std::move(onRefresh));
        gesture->setParent(list);
        gesture->setProgressBarShown(false);
        view.body = list;
    }

    QWidget *viewport = list->viewport();
    const QString viewportName = options.name + QStringLiteral("Viewport");
    viewport->setObjectName(viewportName);
    ThemeFollower::follow(viewport, [viewport, viewportName](const MaterialTheme &theme) {
        // The name selector keeps the background off the widgets inside the viewport, so it has to
        // match the object name set above.
        viewport->setStyleSheet(QStringLiteral("QWidget#%1 { background: %2; }")
                                    .arg(viewportName, ThemeStyle::css(theme.scaffoldBackground)));
    });
    return view;
}

} // namespace nestova
