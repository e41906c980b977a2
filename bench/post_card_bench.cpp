// The home feed's post cards: 10,000 posts on the shared long list (recycled row widgets, state
// kept by post id), in a 1280 x 900 window:
// - first paint: from the source being set to the first cards painted (target 100 ms);
// - 300 frames of 60 px wheel steps at 60 Hz, each the scroll plus its paint (targets: p99 10 ms,
//   none over 16.7 ms);
// - one 4000 x 3000 JPEG decoded on a worker at the carousel's size, 1280 x 400 device pixels
//   (target 60 ms), beside ffmpeg scaling the same file to the same size when it is installed.
// Posts mix caption lengths, single photos, three-photo carousels and own posts; their photo
// addresses are refused without a request (plain http to a non-loopback host), so the bench
// measures the cards and not a network.
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/config/deployment_settings.h"
#include "app/screens/forum/post_card.h"
#include "app/services/communication/social_api.h"
#include "app/storage/storage_location.h"
#include "app/utils/app_instances.h"
#include "app/widgets/network_image.h"
#include "app/widgets/timeline_view.h"
#include "engine/app_fonts.h"

namespace {

using namespace nestova;

constexpr int kPosts = 10'000;

const char *const kCaptions[] = {
    "Sunset from the library steps, exams week starts Monday!",
    "New cottage ready for the August intake, three places left near the main gate. Water tanks, solar, "
    "a quiet study room and a ten-minute walk to lectures.",
    "",
    "Free laptop check-ups at the student centre on Friday from 10:00.",
    "Our team made the finals of the campus hackathon! Thank you to everyone who came to the demo day and "
    "asked hard questions about the app. Next stop: the regional round in October.",
};

QList<PostRef> posts()
{
    QList<PostRef> list;
    list.reserve(kPosts);
    for (int k = 0; k < kPosts; ++k) {
        QJsonObject post{{"id", QStringLiteral("post-%1").arg(k)},
                         {"userId", QStringLiteral("u%1").arg(k % 40)},
                         {"username", QStringLiteral("student%1").arg(k % 40)},
                         {"createdAt", QStringLiteral("2025-03-05T10:00:00Z")},
                         {"caption", QString::fromUtf8(kCaptions[k % std::size(kCaptions)])},
                         {"liked", k % 3 == 0},
                         {"likeCount", k % 50},
                         {"commentCount", k % 7},
                         {"isOwn", k % 11 == 0}};
        if (k % 4 == 1) {
            post.insert("imageUrls", QJsonArray{QStringLiteral("http://photos.invalid/%1-a.jpg").arg(k),
                                                QStringLiteral("http://photos.invalid/%1-b.jpg").arg(k),
                                                QStringLiteral("http://photos.invalid/%1-c.jpg").arg(k)});
        } else if (k % 4 != 3) {
            post.insert("imageUrl", QStringLiteral("http://photos.invalid/%1.jpg").arg(k));
        }
        list.append(PostRecord::make(post));
    }
    return list;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p / 100.0 * double(values.size())))];
}

QByteArray bigJpeg()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 4000, 3000);
    gradient.setColorAt(0, QColor(240, 170, 120));
    gradient.setColorAt(1, QColor(60, 90, 200));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 400; ++i) {
        painter.setBrush(QColor::fromHsv((i * 37) % 360, 120, 220, 120));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPoint((i * 997) % 4000, (i * 571) % 3000), 40 + i % 200, 40 + i % 150);
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    StorageLocation::setOverride(dir.path());
    AppInstances instances;
    AppFonts::load();
    // View reports go to a closed port and fail at once.
    DeploymentSettings settings = DeploymentSettings::defaults();
    settings.apiRoot = QStringLiteral("http://127.0.0.1:9/api/v1");
    DeploymentSettings::override(settings);

    auto api = std::make_shared<SocialApi>();
    PostListSource source;
    const QList<PostRef> list = posts();
    TimelineView view(TimelineView::Order::Forward);
    view.addKind(std::make_shared<PostCardKind>(api, [](const PostRef &) {}));
    view.resize(1280, 900);
    view.show();
    QCoreApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    view.setSource(&source);
    source.setPosts(list);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    const double firstPaint = double(timer.nsecsElapsed()) / 1e6;
    std::printf("first paint  %7.1f ms for 10,000 cards (target <= 100); first card live: %s\n", firstPaint,
                view.isLive(list.first()->id()) ? "yes" : "NO");
    timer.restart();
    while (view.measuringInBackground())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("background   %7.1f ms to measure the other cards (%d exact)\n", double(timer.nsecsElapsed()) / 1e6,
                view.exactHeights());

    std::vector<double> frames;
    QEventLoop loop;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(16);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        QElapsedTimer frame;
        frame.start();
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() + 60);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        frames.push_back(double(frame.nsecsElapsed()) / 1e6);
        if (frames.size() == 300)
            loop.quit();
    });
    ticker.start();
    loop.exec();
    ticker.stop();
    const long over = std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > 16.7; });
    std::printf("wheel        frame p50 %.2f / p99 %.2f / max %.2f ms (targets p99 <= 10, none > 16.7: %ld over);"
                " %d card widgets made\n",
                percentile(frames, 50), percentile(frames, 99), *std::max_element(frames.begin(), frames.end()), over,
                view.rowWidgetsCreated());

    const QByteArray jpeg = bigJpeg();
    const QSize target(1280, 400);
    std::vector<double> decodes;
    QSize decoded;
    for (int k = 0; k < 7; ++k) {
        QElapsedTimer decode;
        decode.start();
        QFuture<QImage> future = QtConcurrent::run([&jpeg, target] {
            return NetworkImage::decode(jpeg, target, NetworkImage::Fit::Contain);
        });
        future.waitForFinished();
        decoded = future.result().size();
        decodes.push_back(double(decode.nsecsElapsed()) / 1e6);
    }
    std::printf("jpeg decode  %7.1f ms median of 7 (worst %.1f) for 4000 x 3000 at 1280 x 400 on a worker, to %dx%d"
                " (target <= 60); %lld bytes\n",
                percentile(decodes, 50), *std::max_element(decodes.begin(), decodes.end()), decoded.width(),
                decoded.height(), qint64(jpeg.size()));
    const QString file = dir.filePath(QStringLiteral("big.jpg"));
    {
        QFile out(file);
        if (out.open(QIODevice::WriteOnly))
            out.write(jpeg);
    }
    std::vector<double> thumbs;
    for (int k = 0; k < 5; ++k) {
        QElapsedTimer thumb;
        thumb.start();
        const int code = QProcess::execute(
            QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), file,
             QStringLiteral("-vf"), QStringLiteral("scale=1280:400:force_original_aspect_ratio=decrease"),
             QStringLiteral("-frames:v"), QStringLiteral("1"), dir.filePath(QStringLiteral("thumb.png"))});
        if (code != 0) {
            std::printf("ffmpeg       not available (exit %d)\n", code);
            thumbs.clear();
            break;
        }
        thumbs.push_back(double(thumb.nsecsElapsed()) / 1e6);
    }
    if (!thumbs.empty())
        std::printf("ffmpeg       %7.1f ms median of 5 for `ffmpeg -i big.jpg -vf scale=1280:400:...` to the same size"
                    " (a process start included)\n",
                    percentile(thumbs, 50));
    return 0;
}
