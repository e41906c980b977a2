// A test-only entry to the Lost & Found board, a shared board post and a campus event, for the
// walk under Xvfb until the Connect hub shows the board as its tab and the chat's shared-content
// cards open the other two: signs in to the backend of the environment's deployment settings
// (the local sample backend) as the real client does, then shows
//   board  - the board as the hub's "Lost & Found" tab;
//   shared - the first "request" post of the board, read and pushed as a chat card does;
//   event  - the first campus event, with the owner flag the directory sets;
// in a window of the given size and theme. The photo picker answers with two generated photos
// and the phone link is only logged ("walk: open tel:..."), so that the walk needs no desktop.
//   board_walk_host light|dark <username> <password> <board|shared|event> [width height]

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QVBoxLayout>
#include <cstdio>

#include "app/config/deployment_settings.h"
#include "app/screens/connect/campus_event_screen.h"
#include "app/screens/connect/community_board_screen.h"
#include "app/screens/connect/shared_board_post_screen.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/auth_api.h"
#include "app/services/business/campus_api.h"
#include "app/services/business/session_store.h"
#include "app/services/data/theme_service.h"
#include "app/utils/app_instances.h"
#include "app/widgets/app_scaffold.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/clock.h"
#include "engine/image_picker.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/preferences.h"
#include "engine/secure_storage.h"
#include "engine/theme/theme_scope.h"
#include "engine/url_launcher.h"
#include "tests/support/run_sync.h"

using namespace nestova;

namespace {

class MemorySecureStorage final : public SecureStorage {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        co_return m_values.contains(key) ? std::optional<QString>(m_values.value(key)) : std::nullopt;
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        m_values.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        m_values.remove(key);
        co_return;
    }

private:
    QHash<QString, QString> m_values;
};

class MemoryPreferences final : public Preferences {
public:
    QVariant value(const QString &key) const override { return m_values.value(key); }
    bool contains(const QString &key) const override { return m_values.contains(key); }
    bool setValue(const QString &key, const QVariant &value) override
    {
        m_values.insert(key, value);
        return true;
    }
    bool remove(const QString &key) override { return m_values.remove(key) > 0; }
    QStringList keys() const override { return m_values.keys(); }

private:
    QHash<QString, QVariant> m_values;
};

class WalkPicker final : public ImagePicker {
public:
    bool supportsCameraCapture() const override { return false; }
    QCoro::Task<std::optional<PickedFile>> pickImage(ImageSource, ImagePickOptions) override
    {
        co_return photo(0);
    }
    QCoro::Task<QList<PickedFile>> pickMultiImage(ImagePickOptions options) override
    {
        QList<PickedFile> files;
        for (int k = 0; k < std::min(2, options.limit > 0 ? options.limit : 2); ++k)
            files << photo(k);
        std::fprintf(stderr, "walk: picked %lld photos\n", qlonglong(files.size()));
        co_return files;
    }

private:
    static PickedFile photo(int k)
    {
        QImage image(QSize(640, 480), QImage::Format_RGB32);
        image.fill(k == 0 ? QColor(0x3a, 0x7b, 0xd5) : QColor(0xf6, 0xc1, 0x77));
        QPainter painter(&image);
        painter.setBrush(QColor(0xff, 0xff, 0xff, 160));
        painter.drawEllipse(QPoint(320, 240), 120, 120);
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG");
        return PickedFile{QStringLiteral("/walk/photo-%1.jpg").arg(k), QString(), bytes};
    }
};

class WalkLauncher final : public UrlLauncher {
public:
    QCoro::Task<bool> openUrl(QUrl url) override
    {
        std::fprintf(stderr, "walk: open %s\n", qPrintable(url.toString()));
        co_return true;
    }
};

// The hub's tab: the board under the hub's title.
QWidget *boardTab(std::shared_ptr<SocialApi> social)
{
    auto *page = new AppScaffold;
    page->setAppBar(new AppBar(QStringLiteral("Lost & Found")));
    page->setBody(new CommunityBoardScreen(std::move(social), false, true));
    return page;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: board_walk_host light|dark <username> <password> <board|shared|event> [width height]\n");
        return 2;
    }
    auto &registry = PluginRegistry::instance();
    registry.provide<SecureStorage>(std::make_shared<MemorySecureStorage>());
    auto preferences = std::make_shared<MemoryPreferences>();
    preferences->setValue(QString::fromLatin1(ThemeService::kPreferenceKey), args[1]);
    registry.provide<Preferences>(preferences);
    registry.provide<Clock>(std::make_shared<SystemClock>());
    registry.provide<ImagePicker>(std::make_shared<WalkPicker>());
    registry.provide<UrlLauncher>(std::make_shared<WalkLauncher>());
    DeploymentSettings::reset();
    int status = 0;
    {
        AppInstances instances;
        AppFonts::load();
        {
            ThemeService themes;
            test::runSync(themes.load());
            ThemeScope::setAppTheme(themes.materialTheme());
        }
        auto social = std::make_shared<SocialApi>();
        CampusApi campus(social);
        const QString mode = args[4];
        QWidget *page = nullptr;
        try {
            AuthApi auth;
            const QJsonObject session = test::runSync(auth.postSession(
                QStringLiteral("/login"), JsonMembers{{QStringLiteral("identifier"), args[2]}, {QStringLiteral("password"), args[3]}}));
            test::runSync(SessionStore::save(session));
            if (mode == QLatin1String("board")) {
                page = boardTab(social);
            } else if (mode == QLatin1String("shared")) {
                CommunityBoardApi board(social);
                const QJsonArray requests = test::runSync(board.list(QStringLiteral("request"), QString(), false, 1)).value("items").toArray();
                if (requests.isEmpty())
                    throw std::runtime_error("no request on the board");
                const QString id = requests.first().toObject().value("id").toString();
                // As the shared-content card reads the post before it opens it.
                const QJsonObject reply = test::runSync(social->api().request(QStringLiteral("GET"), QStringLiteral("/social/boards/") + id));
                page = new SharedBoardPostScreen(social, reply.value("item").toObject());
            } else {
                const QJsonArray events = test::runSync(campus.events()).value("items").toArray();
                if (events.isEmpty())
                    throw std::runtime_error("no campus event");
                const QJsonObject event = events.first().toObject();
                const QString me = test::runSync(campus.currentUserId());
                page = new CampusEventScreen(campus, event, event.value("ownerId").toString() == me);
            }
        } catch (const std::exception &e) {
            std::fprintf(stderr, "board_walk_host: start failed: %s\n", e.what());
            return 1;
        }
        Navigator navigator;
        navigator.setWindowTitle(QStringLiteral("Nestova"));
        const int width = args.size() > 6 ? args[5].toInt() : 1280;
        const int height = args.size() > 6 ? args[6].toInt() : 800;
        navigator.resize(width, height);
        test::Pending<QVariant> pushed(navigator.push(page));
        navigator.show();
        status = application.exec();
    }
    registry.clear();
    return status;
}
