#include <QWidget>

#include "app/root/app_main.h"
#include "engine/async/detached.h"

// The app's entry point, run by the engine in its root view. The entrypoint arguments that the
// host passes are not read.
extern "C" Q_DECL_EXPORT int nestova_app_main(QWidget *rootView)
{
    nestova::startDetached(nestova::runApp(rootView));
    return 0;
}
