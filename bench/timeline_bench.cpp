// The shared long list with 10,000 synthetic message rows, in reversed order as the conversation
// shows them: from the source being set to the newest row painted at the bottom (target 100 ms),
// then 300 frames of 60 px wheel steps towards older rows at 60 Hz, each frame the scroll plus its
// paint (targets: p99 10 ms, none over 16.7 ms), a prepend of 50 older rows and one row growing.
// Rows lay out their text with QTextLayout (plain text, long links, and colour emoji in some).
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

#include "app/utils/app_instances.h"
#include "app/widgets/timeline_view.h"
#include "engine/app_fonts.h"

namespace {

using namespace nestova;

constexpr int kRows = 10'000;
constexpr int kPad = 10;

const char *const kWords[] = {"library", "seminar", "notes", "tomorrow", "campus", "coffee", "deadline", "lecture",
                              "group", "project", "ok", "thanks", "see", "you", "at", "the", "after", "before"};

// Builds the text of a row from its serial alone, so each run lays out the same rows and timings
// can be compared.
QString body(quint32 serial)
{
    // The generator relies on unsigned arithmetic wrapping at 32 bits. Its low 8 bits are dropped
    // because the low bits of such a sequence repeat after few steps, and the remainders taken
    // below would show that.
    quint32 state = serial * 2654435761u + 12345u;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    QString text;
    // The remainder is 0 to 29, so a text has 3 to 32 words.
    const int words = 3 + int(next() % 30);
    for (int w = 0; w < words; ++w) {
        if (w)
            text += QLatin1Char(' ');
        text += QLatin1String(kWords[next() % std::size(kWords)]);
    }
    // Serial 100003 ends with emoji, 100016 with a link and 100033 with both, as 100033 % 10 is 3
    // and 100033 % 17 is 5.
    if (serial % 10 == 3)
        text += QStringLiteral(" 🎉😀");
    if (serial % 17 == 5)
        text += QStringLiteral(" https://example.org/a/very/long/link/that/does/not/break/at/words/%1").arg(serial);
    return text;
}

class MessageSource : public TimelineSource {
public:
    struct Row {
        QString id;
        QString text;
    };
    std::deque<Row> rows;
    QHash<QString, int> index; // rebuilt on prepend (ids shift)

    int count() const override { return int(rows.size()); }
    QString idAt(int row) const override { return rows[size_t(row)].id; }
    int rowOf(const QString &id) const override { return index.value(id, -1); }
    QVariant rowData(int row) const override { return rows[size_t(row)].text; }
    // Has to run after rows are put in front and before the view is told: with 50 new rows
    // "m100000" moves from row 0 to row 50, while a stale index would still answer 0.
    void reindex()
    {
        index.clear();
        for (int k = 0; k < count(); ++k)
            index.insert(rows[size_t(k)].id, k);
    }
};

QFont bodyFont()
{
    QFont font(AppFonts::textFamily());
    font.setPixelSize(15);
    return font;
}

// Breaks the text into lines of `width`, stacks them from y = 0 and returns their total height,
// rounded up so that the last line is not cut. Both measuring and painting go through here, which
// keeps the measured height and the drawn lines in agreement.
int layOut(QTextLayout &layout, int width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return int(std::ceil(y));
}

// Sum of the row paints since main() last zeroed it; main() does so at the start of each wheel
// frame, so it then holds the share of that frame spent in paintEvent().
double paintedMs = 0;

class MessageRow : public TimelineRow {
public:
    using TimelineRow::TimelineRow;
    void bind(const QString &, const QVariant &data, RowStateStore &) override
    {
        m_layout.setText(data.toString());
        m_layout.setFont(bodyFont());
        m_layout.setCacheEnabled(true);
        // No bubble has this width, so the next paint lays the new text out even if the widget's
        // size is unchanged.
        m_width = -1;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QElapsedTimer timer;
        timer.start();
        // The line breaks depend on the width alone once a row is bound, so repaints at the same
        // width reuse them.
        if (m_width != bubbleWidth()) {
            m_width = bubbleWidth();
            layOut(m_layout, m_width - 2 * kPad);
        }
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0xE9, 0xEC, 0xF3));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        // The bubble leaves 4 px above and below, and the text starts kPad inside it; measure()
        // adds the same 8 and 2 * kPad.
        painter.drawRoundedRect(QRect(12, 4, m_width, height() - 8), 12, 12);
        painter.setPen(QColor(0x17, 0x29, 0x5C));
        m_layout.draw(&painter, QPointF(12 + kPad, 4 + kPad));
        paintedMs += double(timer.nsecsElapsed()) / 1e6;
    }

private:
    // Four fifths of the row, at most 480: a row of 500 gives 400, one of 1280 gives 480.
    // measure() and estimate() repeat this expression, and a change here must be made there too.
    int bubbleWidth() const { return std::min(int(width() * 0.8), 480); }
    QTextLayout m_layout;
    int m_width = -1;
};

class MessageKind : public RowKind {
public:
    bool handles(const QVariant &) const override { return true; }
    // The exact height, from a temporary layout with the font and width that painting uses, so no
    // row widget is needed.
    int measure(const QVariant &data, int width) const override
    {
        QTextLayout layout(data.toString(), bodyFont());
        return layOut(layout, std::min(int(width * 0.8), 480) - 2 * kPad) + 2 * kPad + 8;
    }
    // A cheap guess without any layout, taking 8 px a character and 18 px a line. At width 1280 a
    // line holds 460 / 8 = 57 characters, so 120 characters make 3 lines and 54 + 28 = 82 px. The
    // lower bound of 1 avoids dividing by zero in very narrow rows.
    int estimate(const QVariant &data, int width) const override
    {
        const int perLine = std::max(1, (std::min(int(width * 0.8), 480) - 2 * kPad) / 8);
        return 18 * (1 + int(data.toString().size()) / perLine) + 2 * kPad + 8;
    }
    TimelineRow *create(QWidget *parent) const override { return new MessageRow(parent); }
};

// Sorts its own copy, so the caller's frames keep their order. `values` must not be empty. Of 300
// values, p = 99 picks index 297, the third largest; p = 100 would give 300 and is held at 299.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p / 100.0 * double(values.size())))];
}

} // namespace

int main(int argc, char **argv)
{
    // The platform is chosen while QApplication is constructed, so this must come first.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppInstances instances;
    AppFonts::load();

    MessageSource source;
    for (int k = 0; k < kRows; ++k)
        source.rows.push_back({QStringLiteral("m%1").arg(k + 100'000), body(quint32(k + 100'000))});
    source.reindex();

    TimelineView view(TimelineView::Order::Reversed);
    view.addKind(std::make_shared<MessageKind>());
    view.resize(1280, 900);
    view.show();
    // Gets the showing and first layout of the empty view out of the way before the clock starts.
    QCoreApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    view.setSource(&source);
    // Delivers the pending repaint inside this call, so the time read next includes it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    const double firstPaint = double(timer.nsecsElapsed()) / 1e6;
    const QString newest = source.rows.back().id;
    std::printf("first paint  %7.1f ms (target <= 100); newest row at the bottom: %s\n", firstPaint,
                view.isLive(newest) && view.distanceFromEnd() == 0 ? "yes" : "NO");
    timer.restart();
    // Waits until measuring is over, so that it does not add to the wheel frames.
    while (view.measuringInBackground())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("background   %7.1f ms to measure the other rows (%d exact)\n", double(timer.nsecsElapsed()) / 1e6,
                view.exactHeights());

    // 60 Hz wheel frames of 60 px towards older rows, each frame paints at once.
    std::vector<double> frames, paints;
    QEventLoop loop;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(16);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        paintedMs = 0;
        QElapsedTimer frame;
        frame.start();
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() - 60);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        frames.push_back(double(frame.nsecsElapsed()) / 1e6);
        paints.push_back(paintedMs);
        if (frames.size() == 300)
            loop.quit();
    });
    ticker.start();
    loop.exec();
    ticker.stop();
    const long over = std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > 16.7; });
    std::printf("wheel        frame p50 %.2f / p99 %.2f / max %.2f ms (targets p99 <= 10, none > 16.7: %ld over);"
                " row paint p99 %.2f ms\n",
                percentile(frames, 50), percentile(frames, 99), *std::max_element(frames.begin(), frames.end()), over,
                percentile(paints, 99));

    // Near the old end of the list, where the new rows go in; the picture taken here is what must
    // still be on screen afterwards.
    view.verticalScrollBar()->setValue(300);
    QCoreApplication::processEvents();
    const QImage before = view.viewport()->grab().toImage();
    timer.restart();
    // Counting down while pushing to the front leaves the order o0 to o49, then m100000.
    for (int k = 49; k >= 0; --k)
        source.rows.push_front({QStringLiteral("o%1").arg(k), body(quint32(k))});
    source.reindex();
    emit source.olderInserted(50);
    const double prependMs = double(timer.nsecsElapsed()) / 1e6;
    std::printf("prepend 50   %7.2f ms, pixel-exact: %s\n", prependMs,
                view.viewport()->grab().toImage() == before ? "yes" : "NO");

    // An anchor among the original rows now has index 50 or more, so three rows before it is still
    // a valid row.
    const int middle = source.rowOf(view.anchor().id) - 3;
    source.rows[size_t(middle)].text += QStringLiteral(" and a few more words that make the row grow by a line or two");
    timer.restart();
    emit source.rowChanged(middle);
    std::printf("row grows    %7.2f ms\n", double(timer.nsecsElapsed()) / 1e6);
    std::printf("row widgets  %d created for %d rows\n", view.rowWidgetsCreated(), source.count());
    return 0;
}
