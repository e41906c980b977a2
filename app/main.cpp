#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "app/utils/app_instances.h"
#include "engine/engine.h"

// The app's entry point, run by the engine in its root view.
extern "C" Q_DECL_EXPORT int nestova_app_main(QWidget *rootView)
{
    // The app's shared instances live as long as its root view, which the host destroys before
    // its QApplication.
    nestova::AppInstances::attachTo(rootView);
    auto *layout = new QVBoxLayout(rootView);
    auto *title = new QLabel(QStringLiteral("Nestova"), rootView);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    return 0;
}
