// The reaction picker at 1280 × 900: its first paint (reading the system's emoji list, building
// the sheet and painting the smileys; target <= 100 ms), then a keystroke in the search over
// every emoji with the repaint of the grid (target <= 16 ms), for queries of one to several
// letters. Each emoji is rasterised once per size and kept: the sheet renders the whole
// catalogue on a background worker from its opening on, and a frame renders the glyphs it
// still lacks on several workers at once. The first round of keystrokes starts right after the
// first paint, while the background renderer has barely begun; the bench reports it and the
// later rounds apart, and how long the background renderer took for the whole catalogue.
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/screens/chat/emoji_catalogue.h"
#include "app/screens/chat/emoji_glyphs.h"
#include "app/screens/chat/reaction_picker.h"
#include "app/utils/app_instances.h"
#include "engine/app_fonts.h"

using namespace nestova;

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppInstances instances;
    AppFonts::load();

    QElapsedTimer timer;
    timer.start();
    QElapsedTimer opened;
    opened.start();
    const EmojiCatalogue &catalogue = EmojiCatalogue::system();
    const double readMs = double(timer.nsecsElapsed()) / 1e6;
    ReactionPickerSheet sheet(catalogue, 1280, 900);
    sheet.resize(1280, sheet.sheetHeight());
    sheet.show();
    sheet.grab();
    const double firstPaint = double(timer.nsecsElapsed()) / 1e6;
    std::printf("first paint  %7.1f ms (target <= 100), of which reading %zu emoji %.1f ms\n", firstPaint,
                size_t(catalogue.all().size()), readMs);

    const char *const queries[] = {"f", "fa", "fac", "face", "face w", "face wi", "heart", "cat", "flag", "x", ""};
    std::vector<double> keystrokes;
    double firstRoundWorst = 0;
    for (int round = 0; round < 5; ++round)
        for (const char *query : queries) {
            timer.restart();
            sheet.setSearchText(QString::fromLatin1(query));
            sheet.grid()->grab(QRect(0, 0, sheet.grid()->width(), std::min(sheet.grid()->height(), sheet.sheetHeight())));
            keystrokes.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (round == 0)
                firstRoundWorst = std::max(firstRoundWorst, keystrokes.back());
            if (qEnvironmentVariableIsSet("PICKER_BENCH_VERBOSE"))
                std::printf("  round %d %-8s %6.2f ms, %d emoji\n", round, query, keystrokes.back(), sheet.grid()->count());
        }
    const double laterWorst = *std::max_element(keystrokes.begin() + std::size(queries), keystrokes.end());
    std::sort(keystrokes.begin(), keystrokes.end());
    std::printf("keystroke    median %.2f ms, worst %.2f ms (target <= 16) over %zu keystrokes\n",
                keystrokes[keystrokes.size() / 2], keystrokes.back(), keystrokes.size());
    std::printf("             worst %.2f ms while the emoji are drawn for the first time, %.2f ms after\n", firstRoundWorst,
                laterWorst);
    while (EmojiGlyphs::shared().isPrefetching())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::printf("background   every emoji rendered %.0f ms after the sheet opened\n", double(opened.nsecsElapsed()) / 1e6);
    return 0;
}
