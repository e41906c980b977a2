#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "engine/engine.h"

// The app's entry point, run by the engine in its root view.
extern "C" Q_DECL_EXPORT int nestova_app_main(QWidget *rootView)
{
    auto *layout = new QVBoxLayout(rootView);
    auto *title = new QLabel(QStringLiteral("Nestova"), rootView);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    return 0;
}
