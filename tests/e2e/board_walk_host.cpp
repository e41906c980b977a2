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

#include "app/screens/connect/campus_event_screen.h"
#include "app/screens/connect/community_board_screen.h"
#include "app/screens/connect/shared_board_post_screen.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/campus_api.h"
#include "app/widgets/app_scaffold.h"
#include "engine/app_bar.h"
#include "engine/image_picker.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/url_launcher.h"
#include "tests/e2e/walk_host.h"
#include "tests/support/run_sync.h"

using namespace nestova;

namespace {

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
    registry.provide<ImagePicker>(std::make_shared<WalkPicker>());
    registry.provide<UrlLauncher>(std::make_shared<WalkLauncher>());
    walk::WalkHost host(args[1]);
    auto social = std::make_shared<SocialApi>();
    CampusApi campus(social);
    const QString mode = args[4];
    QWidget *page = nullptr;
    try {
        host.signIn(args[2], args[3]);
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
    Navigator &window = host.window(walk::windowSize(args, 5));
    test::Pending<QVariant> pushed(window.push(page));
    return host.exec();
}
