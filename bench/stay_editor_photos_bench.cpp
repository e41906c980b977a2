// The stay listing editor taking ten 1600 × 1600 photos at once, as the picker hands them over
// (JPEG of quality 82 in memory), on the editor shown at 1280 × 900. Target: every UI frame under
// 16.7 ms while the photos are added and their tiles are decoded and drawn.
//
// A 1 ms timer runs on the UI thread the whole time; the gap between two of its ticks is the
// longest the UI thread was busy in one go (a frame that could not be drawn sooner). The adding
// itself, the decoding on workers and every repaint of the tiles fall between ticks. Reported:
// the longest gap, the 99th percentile, the time the adding took on the UI thread, and the time
// until the last tile shows its picture. Run it several times (ROUNDS, default 5).
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <vector>

#include "app/screens/accommodation/stay_create_page.h"
#include "app/services/business/accommodation_api.h"
#include "app/utils/app_instances.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"

namespace {

using namespace nestova;

constexpr int kPhotos = 10;
constexpr int kSide = 1600;

// A busy picture (so that the JPEG is of a realistic size), encoded as the picker does.
QByteArray pickedPhoto(int serial)
{
    QImage image(kSide, kSide, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((serial * 37) % 360, 110, 210));
    QPainter painter(&image);
    QRandomGenerator random(serial + 1);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 1500; ++i) {
        painter.setBrush(QColor::fromRgb(random.generate() | 0xFF000000u));
        painter.drawEllipse(QPoint(random.bounded(kSide), random.bounded(kSide)), random.bounded(4, 50), random.bounded(4, 50));
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 82);
    return bytes;
}

// CPU time of the calling thread, in ms.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p / 100.0 * double(values.size())))];
}

bool allDecoded(const StayCreatePage &page)
{
    const auto &photos = page.newPhotos();
    return photos.size() == kPhotos &&
           std::all_of(photos.begin(), photos.end(), [](const StayCreatePage::NewPhoto &p) { return p.decoded; });
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppInstances instances;
    AppFonts::load();
    const int rounds = std::max(1, qEnvironmentVariableIntValue("ROUNDS") ? qEnvironmentVariableIntValue("ROUNDS") : 5);

    QList<PickedFile> files;
    qint64 total = 0;
    for (int k = 0; k < kPhotos; ++k) {
        const QByteArray bytes = pickedPhoto(k);
        total += bytes.size();
        files.append(PickedFile{QStringLiteral("/photos/%1.jpg").arg(k), QString(), bytes});
    }
    std::printf("input        %d photos of %d x %d, %.1f KiB on average\n", kPhotos, kSide, kSide,
                double(total) / kPhotos / 1024.0);

    double worstGap = 0;
    for (int round = 1; round <= rounds; ++round) {
        StayProfile profile;
        profile.id = QStringLiteral("u1");
        profile.isProvider = true;
        StayCreatePage page(std::make_shared<AccommodationApi>(), profile, {}, CurrentLocationService());
        page.resize(1280, 900);
        page.show();
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();

        // What one full repaint of the page costs here, for comparison: any frame in which the
        // content below the photos moves repaints the whole page.
        std::vector<double> repaints;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer paint;
            paint.start();
            page.repaint();
            repaints.push_back(double(paint.nsecsElapsed()) / 1e6);
        }
        std::sort(repaints.begin(), repaints.end());

        std::vector<double> gaps;
        std::vector<double> gapEnds; // when each gap ended, from the start of the round
        std::vector<double> gapWork; // the UI thread's own CPU time within each gap
        double cpuAtTick = threadCpuMs();
        QElapsedTimer clock;
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            gaps.push_back(double(sinceTick.nsecsElapsed()) / 1e6);
            gapEnds.push_back(double(clock.nsecsElapsed()) / 1e6);
            const double cpu = threadCpuMs();
            gapWork.push_back(cpu - cpuAtTick);
            cpuAtTick = cpu;
            sinceTick.restart();
        });
        clock.start();
        sinceTick.start();
        ticker.start();

        double adding = 0;
        double lastTile = -1;
        QTimer::singleShot(5, [&] {
            QElapsedTimer call;
            call.start();
            startDetached(page.addFiles(files)); // the bytes are in memory: it returns once all are added
            adding = double(call.nsecsElapsed()) / 1e6;
        });
        QEventLoop loop;
        QTimer watch;
        watch.setInterval(1);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (lastTile < 0 && allDecoded(page))
                lastTile = double(clock.nsecsElapsed()) / 1e6;
            // A little longer, so that the last repaints are measured too.
            if ((lastTile >= 0 && clock.nsecsElapsed() / 1e6 > lastTile + 100) || clock.elapsed() > 20'000)
                loop.quit();
        });
        watch.start();
        loop.exec();
        ticker.stop();
        watch.stop();

        const auto worstAt = std::max_element(gaps.begin(), gaps.end());
        const double worst = gaps.empty() ? 0 : *worstAt;
        const double worstEnded = gaps.empty() ? 0 : gapEnds[size_t(worstAt - gaps.begin())];
        const double worstWork = gaps.empty() ? 0 : gapWork[size_t(worstAt - gaps.begin())];
        const double mostWork = gapWork.empty() ? 0 : *std::max_element(gapWork.begin(), gapWork.end());
        worstGap = std::max(worstGap, worst);
        const long over = std::count_if(gaps.begin(), gaps.end(), [](double ms) { return ms > 16.7; });
        std::printf("round %d      longest UI stall %.2f ms (ended at %.0f ms; adding starts at 5 ms; the UI thread's own "
                    "work in it %.2f ms), p99 %.2f ms, %ld over 16.7 ms; most UI work between two ticks %.2f ms; adding "
                    "%.2f ms; last tile drawn after %.0f ms; one full repaint of the page (median of 5) %.2f ms\n",
                    round, worst, worstEnded, worstWork, percentile(gaps, 99), over, mostWork, adding, lastTile, repaints[2]);
    }
    std::printf("result       longest UI stall over all rounds %.2f ms (target < 16.7): %s\n", worstGap,
                worstGap < 16.7 ? "met" : "NOT MET");
    return 0;
}
