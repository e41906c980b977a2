#include "app/root/app_main.h"

#include <QVBoxLayout>
#include <QWidget>

#include "app/root/nestova_app.h"
#include "app/services/data/theme_service.h"
#include "app/services/media/video_export.h"
#include "app/services/media/voice_recording_service.h"
#include "app/services/utility/backend_core.h"
#include "app/utils/app_instances.h"
#include "app/utils/image_decoder.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"

namespace nestova {

QCoro::Task<> initializeFirebase()
{
    try {
        if (BackendCore::isInitialized())
            co_return;
        co_await BackendCore::initialize();
    } catch (const std::exception &e) {
        qCInfo(lcNetwork, "The backend core was not initialised: %s", e.what());
    }
}

QCoro::Task<> runApp(QWidget *rootView)
{
    // 1. The UI binding: the app's shared instances live as long as its root view, which the
    // host destroys before its QApplication; the views in it end first.
    QPointer<QWidget> root(rootView);
    AppInstances::attachTo(rootView);
    auto *layout = new QVBoxLayout(rootView);
    layout->setContentsMargins(0, 0, 0, 0);
    rootView->window()->setWindowTitle(QString::fromLatin1(NestovaApp::kTitle));

    // 1a. No image reader allocates more than the largest picture the app ever decodes (the
    //     decoder reads every picture scaled to its view, at most 4096 × 4096).
    ImageDecoder::applyAllocationLimit();

    // 1b. Decrypted video exports and recordings that a crash kept from their clean-up go now,
    //     before anything exports or records again.
    removeAllVideoExports();
    VoiceRecordingService::removeInterruptedRecordings();

    // 2. The stored theme, before the first frame.
    co_await ThemeService::shared().load();
    if (!root)
        co_return;

    // 3. The media engine is loaded by the first player that plays something (MpvLibrary), so
    //    that its codec libraries are not mapped at every start.

    // 4. The root view.
    layout->addWidget(new NestovaApp(rootView));

    // 5. The backend core, in the background.
    startDetached(initializeFirebase());
}

} // namespace nestova
