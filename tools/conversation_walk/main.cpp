// Opens one conversation of a sample account in the real conversation page, with the app's own
// shared instances, theme and platform plugins, for walks under Xvfb while the inbox that leads
// there is not built yet: it signs in as the inbox's user would be signed in (the session is
// stored as sign-in stores it), picks the conversation with the given person, and shows the page
// in a 1280 × 900 window (or the size given).
//
//   nestova_conversation_walk <identifier> <password> <other username> [width height]
//
// The API root and the other deployment settings come from the environment, as the client's do
// (the sample backend writes them to its env file).
//
// The system's file dialogs are separate windows that a window manager would give the keyboard;
// under a bare X server they never get it, so a walk names its choices in the environment
// instead: NESTOVA_WALK_PHOTOS (paths separated by ":") for the gallery, NESTOVA_WALK_OPEN for
// an opened file and NESTOVA_WALK_SAVE for a saved one. Photos are still prepared as the
// picker prepares them. NESTOVA_WALK_NULL_AUDIO plays voice notes into the media engine's null
// output on machines without a sound device.
#include <QApplication>
#include <QJsonObject>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <optional>

#include "app/services/data/theme_service.h"
#include "app/screens/chat/conversation_screen.h"
#include "app/services/business/auth_api.h"
#include "app/services/business/http_client.h"
#include "app/services/business/session_store.h"
#include "app/services/communication/social_api.h"
#include "app/services/data/background_task_service.h"
#include "app/services/media/mpv_player.h"
#include "app/utils/app_instances.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/theme/theme_scope.h"
#include "nestova_package.h"
#include "plugins/clipboard/qt_clipboard.h"
#include "plugins/connectivity/qt_connectivity.h"
#include "plugins/file_dialogs/qt_file_dialogs.h"
#include "plugins/file_opener/desktop_file_opener.h"
#include "plugins/geolocation/qt_geolocation.h"
#include "plugins/image_picker/qt_image_picker.h"
#include "plugins/preferences/settings_preferences.h"
#include "plugins/secure_storage/keychain_secure_storage.h"
#include "plugins/url_launcher/desktop_url_launcher.h"
#include "plugins/voice_recorder/qt_audio_recorder.h"

namespace {

using namespace nestova;

// The choices of the walk in place of the system's dialogs (see the header comment).
class WalkPickers final : public ImagePicker, public FileDialogs {
public:
    bool supportsCameraCapture() const override { return false; }
    QCoro::Task<std::optional<PickedFile>> pickImage(ImageSource, ImagePickOptions options) override
    {
        const QList<PickedFile> files = prepare(photos().mid(0, 1), options);
        co_return files.isEmpty() ? std::nullopt : std::optional<PickedFile>(files.first());
    }
    QCoro::Task<QList<PickedFile>> pickMultiImage(ImagePickOptions options) override
    {
        co_return prepare(photos(), options);
    }
    QCoro::Task<std::optional<QString>> saveFile(SaveFileRequest) override
    {
        const QString path = qEnvironmentVariable("NESTOVA_WALK_SAVE");
        co_return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    }
    QCoro::Task<std::optional<QString>> openFile(OpenFileRequest) override
    {
        const QString path = qEnvironmentVariable("NESTOVA_WALK_OPEN");
        co_return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    }

private:
    static QList<PickedFile> prepare(const QStringList &paths, const ImagePickOptions &options)
    {
        QList<PickedFile> files;
        for (const QString &path : paths)
            files.append(PickedFile{path, path.section(u'/', -1), QtImagePicker::encodePickedImage(path, options)});
        return files;
    }
    static QStringList photos() { return qEnvironmentVariable("NESTOVA_WALK_PHOTOS").split(u':', Qt::SkipEmptyParts); }
};

void registerPlugins(PluginRegistry &registry)
{
    PluginRegistrar preferences(registry, QStringLiteral("preferences"));
    registerPreferencesPlugin(preferences);
    PluginRegistrar fileDialogs(registry, QStringLiteral("file_dialogs"));
    registerFileDialogsPlugin(fileDialogs);
    PluginRegistrar imagePicker(registry, QStringLiteral("image_picker"));
    registerImagePickerPlugin(imagePicker);
    PluginRegistrar secureStorage(registry, QStringLiteral("secure_storage"));
    registerSecureStoragePlugin(secureStorage);
    PluginRegistrar fileOpener(registry, QStringLiteral("file_opener"));
    registerFileOpenerPlugin(fileOpener);
    PluginRegistrar voiceRecorder(registry, QStringLiteral("voice_recorder"));
    registerVoiceRecorderPlugin(voiceRecorder);
    PluginRegistrar geolocation(registry, QStringLiteral("geolocation"));
    registerGeolocationPlugin(geolocation);
    PluginRegistrar connectivity(registry, QStringLiteral("connectivity"));
    registerConnectivityPlugin(connectivity);
    PluginRegistrar urlLauncher(registry, QStringLiteral("url_launcher"));
    registerUrlLauncherPlugin(urlLauncher);
    PluginRegistrar clipboard(registry, QStringLiteral("clipboard"));
    registerClipboardPlugin(clipboard);
}

QCoro::Task<> openConversation(QPointer<Navigator> navigator, QString identifier, QString password, QString other)
{
    try {
        co_await ThemeService::shared().load();
        // As the root application does with the stored theme.
        ThemeScope::setAppTheme(ThemeService::shared().materialTheme());
        auto auth = std::make_shared<AuthApi>(std::make_shared<HttpClient>());
        JsonMembers body;
        body.append({QString::fromLatin1("identifier"), identifier});
        body.append({QString::fromLatin1("password"), password});
        body.append({QString::fromLatin1("remember"), true});
        const QString path = QString::fromLatin1("/login");
        auto signingIn = auth->postSession(path, body);
        const QJsonObject answer = co_await std::move(signingIn);
        co_await SessionStore::save(answer);
        auto api = std::make_shared<SocialApi>();
        const QList<QJsonObject> conversations = co_await api->conversations();
        // With several conversations with the person, the longest one (the highest last sequence).
        std::optional<QJsonObject> chosen;
        double longest = -1;
        for (const QJsonObject &conversation : conversations) {
            if (conversation.value(QStringLiteral("kind")).toString() == QLatin1String("group"))
                continue;
            if (conversation.value(QStringLiteral("otherUser")).toObject().value(QStringLiteral("username")).toString() != other)
                continue;
            const double sequence =
                conversation.value(QStringLiteral("lastMessage")).toObject().value(QStringLiteral("message_sequence")).toDouble();
            if (sequence > longest) {
                longest = sequence;
                chosen = conversation;
            }
        }
        for (const QJsonObject &conversation : chosen ? QList<QJsonObject>{*chosen} : QList<QJsonObject>{}) {
            if (!navigator)
                co_return;
            ConversationScreen::Options options;
            options.tasks = BackgroundTaskService::shared();
            auto *screen = new ConversationScreen(api, std::make_shared<QJsonObject>(conversation), options);
            const QString name = QString::fromLatin1("ConversationScreen");
            auto pushing = navigator->push(screen, name);
            co_await std::move(pushing);
            co_return;
        }
        std::fprintf(stderr, "no conversation with %s\n", qPrintable(other));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "the conversation did not open: %s\n", e.what());
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(nestova::package::kProductName));
    QApplication::setOrganizationName(QString::fromUtf8(nestova::package::kCompanyName));
    QApplication::setApplicationVersion(QString::fromUtf8(nestova::package::kProductVersion));
    const QStringList args = QApplication::arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: nestova_conversation_walk <identifier> <password> <other username> [width height]\n");
        return 2;
    }
    registerPlugins(PluginRegistry::instance());
    // A machine without a sound device plays into the media engine's null output.
    if (qEnvironmentVariableIsSet("NESTOVA_WALK_NULL_AUDIO"))
        MpvPlayer::setOptionOverrides({{"ao", "null"}});
    if (qEnvironmentVariableIsSet("NESTOVA_WALK_PHOTOS") || qEnvironmentVariableIsSet("NESTOVA_WALK_OPEN") ||
        qEnvironmentVariableIsSet("NESTOVA_WALK_SAVE")) {
        auto pickers = std::make_shared<WalkPickers>();
        PluginRegistry::instance().provide<ImagePicker>(pickers);
        PluginRegistry::instance().provide<FileDialogs>(pickers);
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("Nestova"));
    window.resize(args.size() >= 6 ? args[4].toInt() : 1280, args.size() >= 6 ? args[5].toInt() : 900);
    window.move(0, 0);
    AppInstances::attachTo(&window);
    AppFonts::load();
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *navigator = new Navigator;
    layout->addWidget(navigator);
    navigator->push(new QWidget, QStringLiteral("inbox"));
    window.show();
    startDetached(openConversation(navigator, args[1], args[2], args[3]));
    return application.exec();
}
