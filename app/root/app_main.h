#pragma once

#include <QCoroTask>

class QWidget;

namespace nestova {

// The app's start, in order: the app's shared instances and the UI binding for `rootView`, the
// stored theme (so that the first frame has it), the media engine for the process, the root
// view `NestovaApp`, and then the backend core's initialisation, not awaited.
QCoro::Task<> runApp(QWidget *rootView);

// Initialises the backend core's default app unless one exists. Failures are logged and
// otherwise ignored: the app runs the same without it.
QCoro::Task<> initializeFirebase();

} // namespace nestova
