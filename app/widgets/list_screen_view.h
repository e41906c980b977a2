#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace nestova {

class RowKind;
class TimelineSource;
class TimelineView;

// How a list screen is refreshed by pulling it down.
enum class ListRefresh {
    // A loading bar of placeholder stripes above the rows (SkeletonRefreshIndicator).
    skeletonBar,
    // The gesture alone: the screen's placeholder or rows say that it loads.
    gestureOnly,
};

// What a list screen's list is made of: the kinds of its rows (a head, its cards, the status rows
// of list_screen_rows.h) and their source, its name, its widest row, and its refresh.
struct ListScreenOptions {
    // Names the list "<name>List" and its viewport "<name>Viewport".
    QString name;
    QList<std::shared_ptr<RowKind>> kinds;
    TimelineSource *source = nullptr;
    // Rows are measured at most this wide (0: the viewport's width).
    int maxRowWidth = 0;
    ListRefresh refresh = ListRefresh::skeletonBar;
    // What a pull runs: the screen's own load.
    std::function<QCoro::Task<>()> onRefresh;
};

// A list screen's list as every list screen has it: a TimelineView going forward, frameless, on
// the page's background (again on every theme change), with its kinds, source and refresh.
struct ListScreenView {
    TimelineView *list = nullptr;
    // What the screen puts in its body: the list, or the refresh bar holding it.
    QWidget *body = nullptr;

    static ListScreenView build(ListScreenOptions options);
};

} // namespace nestova
