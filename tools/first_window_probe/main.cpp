// Starts a program on the X display in DISPLAY and watches it from outside, the same way for
// any program: how long from its start until its first top-level window is mapped, how much
// memory it and its children hold a given time after that (idle, once started), and what its
// window shows. The program's own output goes to the probe's standard error.
//
//   first_window_probe [--timeout-ms N] [--rss-after-map-ms N] [--screenshot FILE]
//                      [--count-colour RRGGBB] [--key KEYSYM --shot FILE]... -- program [args...]
//   (more actions: --type TEXT types the text key by key; --wait-ms N lets at least N milliseconds
//   pass, then waits until the screen has finished answering (below);
//   --click X,Y clicks the left button at that point of the window; --drag X1,Y1,X2,Y2[,MS]
//   presses the left button at the first point, holds it MS milliseconds, moves to the second
//   point in small steps and releases it (a long press when both points are the same); --scroll X,Y,N turns the
//   mouse wheel N notches at that point, down for a positive N and up for a negative one;
//   --resize W,H resizes the window as a window manager would, and waits until it has that size;
//   --wait-changed N waits, for at most 20 s, until at least N pixels differ from the last
//   screenshot: a busy program repaints nothing while it works, so a settled window alone does
//   not tell that a slow change, such as a new theme, is done; --wait-colour RRGGBB:N[@X,Y,W,H]
//   waits, for at most 20 s, until the window (or that part of it) shows at least N pixels of
//   that colour, the mark of a part that shows once a load ends; --wait-log FILE:WORD[,WORD...]
//   waits, for at most 90 s, until FILE holds more lines than it did when the probe started with
//   those words in that order (a line the backend writes once the step is done); --wait-log-next
//   FILE:WORD[,WORD...] waits the same way, but for more such lines than the file held just before
//   the step before (a request that the walk makes a second time, such as a second message);
//   --snap FILE
//   takes a screenshot at once, without waiting for the screen to settle (for what shows only a
//   while, such as a snack bar, right after --wait-changed or --wait-colour saw it); --wait-new
//   N[@X,Y,W,H] waits, for at most 60 s, until at least N pixels of the window (or that part of it)
//   differ from what it showed just before the step before (the click, key or scroll whose answer
//   it waits for), then until the screen has finished answering: a page that has come, without
//   a screenshot in between and without a pause long enough for the slowest machine; --wait-mark
//   RRGGBB:N[@X,Y,W,H] waits as --wait-colour does, but for at most 60 s and then until the screen
//   has finished answering (a part that shows once a time-out of the program's own has run out,
//   such as a map opened where the location was not found); --wait-gone RRGGBB:N[@X,Y,W,H] waits,
//   for at most 60 s, until the window (or that part of it) shows fewer than N pixels of that
//   colour, then until the screen has finished answering (a mark that the program takes away by
//   a timer of its own, such as a message highlighted for a while after a jump); --close N asks
//   the window to close
//   as a window manager's close button does, and waits at most N ms for the program to end);
//   --touch FILE creates FILE (what a test backend waits for before an event of its own, so
//   that a --wait-new after it has its screen from before the event)
//   [--until-colour RRGGBB:N[@X,Y,W,H] [--fail-colour RRGGBB:N[@X,Y,W,H]]]
//
// --timeout-ms bounds the wait for the first window and for the awaited screen (default 60 s);
// each later step has a bound of its own, so that a walk slowed down by a busy machine still takes
// every step.
//
// With --until-colour the probe waits, after the first map, until the window (or the given part
// of it) shows at least N pixels of that exact colour, which is how a given screen is told from
// outside, and prints "shown_ms N" from the program's start; memory is then measured that long
// after the screen showed. With --fail-colour it gives up (exit status 1) as soon as the window
// shows that colour instead, the mark of the screen that must not be there.
//
// A screen has finished answering when the program, and the processes whose ids are listed in
// NESTOVA_PROBE_WATCH_PIDS (the X server and the backend of a walk), have had no thread running
// or ready to run for a while and the window showed the same picture meanwhile. Each wait, each
// screenshot and each click, drag or scroll waits for that first (within a bound, then it goes
// on and says so), so that a walk keeps its pace on a busy machine and a click does not land
// while a layout still moves.
//
// Prints "first_map_ms N", then "rss_kb N" (with "mapped_libraries N", the shared libraries the
// program's own process has mapped then, and with --mapped-name TEXT "mapped_named N", how many
// of them have TEXT in their file name) and "screenshot FILE colours N" when asked, and
// ends the program (its whole process group) before it exits. After the first screenshot it can
// act as a user: each --key presses a key (through the XTest extension, on the focused window)
// and each --shot takes another screenshot once the window has settled, printed with how many
// pixels changed since the previous one and since the first. With --count-colour, every screenshot line also counts
// the pixels of that exact colour. After --close it prints "exit_code N" (or "exit_signal N")
// once the program has ended, and "still_running_after_close" when it has not in time; no
// action runs after it. Exit status: 0 when a window was mapped (and, with --screenshot, it
// showed more than one colour) and, after --close, the program ended in time with status 0;
// 1 otherwise, 2 for misuse.

#include <QImage>
#include <QRect>
#include <QSet>
#include <QString>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <algorithm>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <sys/ipc.h>
#include <sys/select.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

qint64 nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// Resident memory of `root` and every process below it, in KiB.
long treeRssKb(pid_t root)
{
    std::map<pid_t, pid_t> parents;
    std::map<pid_t, long> rss;
    DIR *proc = opendir("/proc");
    if (!proc)
        return -1;
    while (dirent *entry = readdir(proc)) {
        const pid_t pid = pid_t(std::atoi(entry->d_name));
        if (pid <= 0)
            continue;
        std::ifstream status(std::string("/proc/") + entry->d_name + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("PPid:", 0) == 0)
                parents[pid] = pid_t(std::atol(line.c_str() + 5));
            else if (line.rfind("VmRSS:", 0) == 0)
                rss[pid] = std::atol(line.c_str() + 6);
        }
    }
    closedir(proc);
    long total = 0;
    for (const auto &[pid, kb] : rss) {
        for (pid_t p = pid; p > 1; p = parents.count(p) ? parents[p] : 0) {
            if (p == root) {
                total += kb;
                break;
            }
        }
    }
    return total;
}

// The processes that a walk's screen depends on: the program's own tree, and the processes named
// in NESTOVA_PROBE_WATCH_PIDS (the X server, the backend), each with its children.
std::vector<pid_t> g_watched;

// Whether every thread of the watched processes is waiting (sleeping on a timer, a socket or a
// lock) rather than running or ready to run. On a busy machine a program with work left is ready
// to run even while another process has the core, so this tells "done" from "not yet scheduled".
bool watchedAreIdle(pid_t root)
{
    std::map<pid_t, pid_t> parents;
    std::vector<pid_t> all;
    DIR *proc = opendir("/proc");
    if (!proc)
        return true;
    while (dirent *entry = readdir(proc)) {
        const pid_t pid = pid_t(std::atoi(entry->d_name));
        if (pid <= 0)
            continue;
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const auto close = line.rfind(')');
        if (close == std::string::npos || close + 4 > line.size())
            continue;
        parents[pid] = pid_t(std::atol(line.c_str() + close + 4));
        all.push_back(pid);
    }
    closedir(proc);
    const auto watched = [&](pid_t pid) {
        for (pid_t p = pid; p > 1; p = parents.count(p) ? parents[p] : 0) {
            if (p == root || std::find(g_watched.begin(), g_watched.end(), p) != g_watched.end())
                return true;
        }
        return false;
    };
    for (const pid_t pid : all) {
        if (!watched(pid))
            continue;
        const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
        DIR *dir = opendir(tasks.c_str());
        if (!dir)
            continue;
        bool busy = false;
        while (dirent *task = readdir(dir)) {
            if (task->d_name[0] == '.')
                continue;
            std::ifstream stat(tasks + "/" + task->d_name + "/stat");
            std::string line;
            if (!std::getline(stat, line))
                continue;
            const auto close = line.rfind(')');
            // Running or ready to run, or waiting for the disk (a library or a file being read in).
            if (close != std::string::npos && close + 2 < line.size() && (line[close + 2] == 'R' || line[close + 2] == 'D')) {
                busy = true;
                break;
            }
        }
        closedir(dir);
        if (busy)
            return false;
    }
    return true;
}

// The program's wait status, once it has ended.
int g_waitStatus = 0;

// The shared libraries `pid` has mapped (distinct files named *.so or *.so.N), as ldd would list
// them for what is loaded now; only those whose file name holds `part` when it is given.
long mappedLibraries(pid_t pid, const std::string &part = {})
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    if (!maps)
        return -1;
    std::set<std::string> files;
    std::string line;
    while (std::getline(maps, line)) {
        const auto slash = line.find('/');
        if (slash == std::string::npos)
            continue;
        const std::string path = line.substr(slash);
        const auto name = path.rfind('/');
        if (path.find(".so", name) != std::string::npos && (part.empty() || path.find(part, name) != std::string::npos))
            files.insert(path);
    }
    return long(files.size());
}

// Whether the program has ended; it is reaped once, and remembered.
bool exited(pid_t child)
{
    static bool ended = false;
    if (!ended) {
        int status = 0;
        ended = waitpid(child, &status, WNOHANG) == child;
        if (ended)
            g_waitStatus = status;
    }
    return ended;
}

void stop(pid_t child)
{
    kill(-child, SIGTERM);
    const qint64 deadline = nowMs() + 5000;
    while (nowMs() < deadline) {
        if (exited(child))
            return;
        usleep(20'000);
    }
    kill(-child, SIGKILL);
    while (!exited(child))
        usleep(20'000);
}

// Waits for the next X event until `deadlineMs`; false when the time ran out first.
bool nextEvent(Display *display, XEvent *event, qint64 deadlineMs)
{
    while (!XPending(display)) {
        const qint64 left = deadlineMs - nowMs();
        if (left <= 0)
            return false;
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(ConnectionNumber(display), &fds);
        timeval tv{time_t(std::min<qint64>(left, 50) / 1000), suseconds_t(std::min<qint64>(left, 50) % 1000 * 1000)};
        select(ConnectionNumber(display) + 1, &fds, nullptr, nullptr, &tv);
    }
    XNextEvent(display, event);
    return true;
}

// The pixels of `image` (`size` of them) as a QImage.
QImage toImage(const XImage *image, QSize size)
{
    QImage copy(size, QImage::Format_RGB32);
    // A 24-bit visual's lines are 32-bit pixels in the order QImage keeps them: whole lines are
    // copied.
    const bool sameLayout = image->bits_per_pixel == 32 && image->byte_order == LSBFirst
        && image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(copy.scanLine(y));
        if (sameLayout) {
            std::memcpy(line, image->data + qsizetype(y) * image->bytes_per_line, size_t(size.width()) * 4);
            for (int x = 0; x < size.width(); ++x)
                line[x] |= 0xFF000000;
            continue;
        }
        for (int x = 0; x < size.width(); ++x) {
            const unsigned long pixel = XGetPixel(const_cast<XImage *>(image), x, y);
            line[x] = qRgb(int((pixel & image->red_mask) >> 16), int((pixel & image->green_mask) >> 8),
                           int(pixel & image->blue_mask));
        }
    }
    return copy;
}

// A walk grabs the window many times a second while it waits for a change. Where the X server
// offers shared memory (a local Xvfb does), the pixels come through a segment kept for each size
// grabbed, not over the socket.
struct SharedImage {
    XShmSegmentInfo segment{};
    XImage *image = nullptr;
};
std::map<std::pair<int, int>, SharedImage> g_sharedImages;
bool g_noSharedMemory = false;

int noteSharedMemoryFailed(Display *, XErrorEvent *)
{
    g_noSharedMemory = true;
    return 0;
}

// The shared image of `size` for windows like the one `attributes` describes; null where shared
// memory cannot be used (the grab then goes over the socket).
XImage *sharedImage(Display *display, const XWindowAttributes &attributes, QSize size)
{
    if (g_noSharedMemory)
        return nullptr;
    auto found = g_sharedImages.find({size.width(), size.height()});
    if (found != g_sharedImages.end())
        return found->second.image;
    if (!XShmQueryExtension(display)) {
        g_noSharedMemory = true;
        return nullptr;
    }
    // The image keeps the address of its segment's description: it lives in the map from here on.
    const std::pair<int, int> key(size.width(), size.height());
    SharedImage &shared = g_sharedImages[key];
    const auto giveUp = [&] {
        g_sharedImages.erase(key);
        g_noSharedMemory = true;
        return nullptr;
    };
    shared.image = XShmCreateImage(display, attributes.visual, unsigned(attributes.depth), ZPixmap, nullptr,
                                   &shared.segment, unsigned(size.width()), unsigned(size.height()));
    if (!shared.image)
        return giveUp();
    shared.segment.shmid = shmget(IPC_PRIVATE, size_t(shared.image->bytes_per_line) * size_t(size.height()), IPC_CREAT | 0600);
    void *memory = shared.segment.shmid < 0 ? reinterpret_cast<void *>(-1) : shmat(shared.segment.shmid, nullptr, 0);
    if (memory == reinterpret_cast<void *>(-1)) {
        if (shared.segment.shmid >= 0)
            shmctl(shared.segment.shmid, IPC_RMID, nullptr);
        XDestroyImage(shared.image);
        return giveUp();
    }
    shared.segment.shmaddr = shared.image->data = static_cast<char *>(memory);
    shared.segment.readOnly = False;
    const auto handler = XSetErrorHandler(noteSharedMemoryFailed);
    const bool attached = XShmAttach(display, &shared.segment);
    XSync(display, False);
    XSetErrorHandler(handler);
    // The segment goes once both sides have let it go, even if the probe ends abruptly.
    shmctl(shared.segment.shmid, IPC_RMID, nullptr);
    if (!attached || g_noSharedMemory) {
        shmdt(memory);
        shared.image->data = nullptr;
        XDestroyImage(shared.image);
        return giveUp();
    }
    return shared.image;
}

// The part `area` of the window (all of it when `area` is empty), clipped to the window.
QImage grabArea(Display *display, Window window, QRect area)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return {};
    const QRect whole(0, 0, attributes.width, attributes.height);
    area = area.isEmpty() ? whole : area.intersected(whole);
    if (area.isEmpty())
        return {};
    if (XImage *shared = sharedImage(display, attributes, area.size())) {
        if (XShmGetImage(display, window, shared, area.x(), area.y(), AllPlanes))
            return toImage(shared, area.size());
    }
    XImage *image = XGetImage(display, window, area.x(), area.y(), unsigned(area.width()), unsigned(area.height()),
                              AllPlanes, ZPixmap);
    if (!image)
        return {};
    QImage copy = toImage(image, area.size());
    XDestroyImage(image);
    return copy;
}

QImage grab(Display *display, Window window)
{
    return grabArea(display, window, QRect());
}

int colours(const QImage &image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            seen.insert(line[x]);
            if (seen.size() > 255)
                return int(seen.size());
        }
    }
    return int(seen.size());
}

int usage()
{
    std::fprintf(stderr, "usage: first_window_probe [--timeout-ms N] [--rss-after-map-ms N] [--screenshot FILE] "
                         "[--mapped-name TEXT] [--count-colour RRGGBB] [--until-colour RRGGBB:N[@X,Y,W,H] [--fail-colour RRGGBB:N[@X,Y,W,H]]] "
                         "[--key KEYSYM --shot FILE]... [--close MS] -- program [args...]\n");
    return 2;
}

// Pixels that differ between two images of the same size (all of them when the sizes differ).
qint64 changedPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return qint64(std::max(a.width() * a.height(), b.width() * b.height()));
    qint64 changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *la = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *lb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            changed += (la[x] & 0xFFFFFF) != (lb[x] & 0xFFFFFF);
    }
    return changed;
}

qint64 pixelsOf(const QImage &image, QRgb colour)
{
    qint64 count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            count += (line[x] & 0xFFFFFF) == (colour & 0xFFFFFF);
    }
    return count;
}

// Waits until two grabs `settleMs` apart are the same (animations are over), within `deadlineMs`.
QImage settledGrab(Display *display, Window window, qint64 settleMs, qint64 deadlineMs)
{
    QImage last = grab(display, window);
    while (nowMs() < deadlineMs) {
        usleep(useconds_t(settleMs * 1000));
        QImage next = grab(display, window);
        if (!next.isNull() && next == last)
            return next;
        last = next;
    }
    return last;
}

// Waits, within `deadlineMs`, until the program, the X server and the backend have had nothing to
// do for a while and the window shows the same picture at both ends of that while: what a user
// would take for a screen that has finished answering. Returns false when the time ran out.
bool settle(Display *display, Window window, pid_t program, qint64 deadlineMs)
{
    constexpr int kIdleLooks = 4;     // looks in a row that find every thread waiting
    constexpr useconds_t kGapUs = 40'000;
    QImage before;
    int idleLooks = 0;
    while (nowMs() < deadlineMs) {
        if (!watchedAreIdle(program)) {
            idleLooks = 0;
            usleep(kGapUs);
            continue;
        }
        if (idleLooks == 0)
            before = grab(display, window);
        if (++idleLooks >= kIdleLooks) {
            const QImage after = grab(display, window);
            if (!after.isNull() && after == before && watchedAreIdle(program))
                return true;
            idleLooks = 0;
            continue;
        }
        usleep(kGapUs);
    }
    return false;
}

// How long a step waits at most for the screen to finish answering: a screenshot or the first
// look at the window 5 s, a pointer action 1.5 s, and a pause as long again as the pause itself,
// at least 0.5 s and at most 5 s (a long pause stands for a time-out the walk waits out, which
// must not double).
// A screen that moves by itself (a playing viewer, whose slides also move on by time) never
// settles: its steps must keep close to the pace the walk was written for.
constexpr qint64 kSettleBoundMs = 5'000;
constexpr qint64 kInputSettleBoundMs = 1'500;

// settle(), saying on the standard error when the screen did not finish answering in time (an
// animation that never ends, a program that stays busy): the walk goes on as before.
void settleOrSay(Display *display, Window window, pid_t program, qint64 deadlineMs)
{
    const qint64 from = nowMs();
    if (!settle(display, window, program, deadlineMs))
        std::fprintf(stderr, "first_window_probe: the screen was still changing after %lld ms\n",
                     static_cast<long long>(nowMs() - from));
}

// How long --wait-log waits at most.
constexpr qint64 kLogBoundMs = 90'000;

// How many lines of `file` hold every one of the comma-separated words of `text`, in that order.
long linesWith(const std::string &file, const std::string &text)
{
    std::vector<std::string> words;
    for (std::size_t start = 0;;) {
        const auto comma = text.find(',', start);
        words.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    std::ifstream in(file);
    std::string line;
    long count = 0;
    while (std::getline(in, line)) {
        std::size_t at = 0;
        bool all = true;
        for (const std::string &word : words) {
            at = line.find(word, at);
            if (at == std::string::npos) {
                all = false;
                break;
            }
            at += word.size();
        }
        count += all;
    }
    return count;
}

// A screen's mark: at least `pixels` pixels of `colour` in `area` (the whole window when empty).
struct ColourMark {
    QRgb colour = 0;
    qint64 pixels = 1;
    QRect area;
};

// Reads "RRGGBB:N" or "RRGGBB:N@X,Y,W,H".
std::optional<ColourMark> parseMark(const char *text)
{
    unsigned colour = 0;
    long long pixels = 0;
    int x = 0, y = 0, w = 0, h = 0;
    const int read = std::sscanf(text, "%6x:%lld@%d,%d,%d,%d", &colour, &pixels, &x, &y, &w, &h);
    if ((read != 2 && read != 6) || pixels < 1)
        return std::nullopt;
    ColourMark mark{QRgb(colour), pixels, read == 6 ? QRect(x, y, w, h) : QRect()};
    if (read == 6 && mark.area.isEmpty())
        return std::nullopt;
    return mark;
}

struct Action {
    enum Kind { Key, Shot, Snap, Type, Wait, WaitChanged, WaitColour, Click, Drag, Scroll, Resize, Close, WaitLog, WaitNew, WaitMark,
                WaitLogNext, WaitGone, Touch } kind;
    std::string value;
};

const char *const kActionNames[] = {"key", "shot", "snap", "type", "wait", "wait-changed", "wait-colour",
                                    "click", "drag", "scroll", "resize", "close", "wait-log", "wait-new", "wait-mark",
                                    "wait-log-next", "wait-gone", "touch"};

// How many pixels --wait-new waits for, and where: "N" or "N@X,Y,W,H" (the whole window when the
// area is empty).
std::optional<std::pair<qint64, QRect>> parseNewPixels(const char *text)
{
    long long pixels = 0;
    int x = 0, y = 0, w = 0, h = 0;
    const int read = std::sscanf(text, "%lld@%d,%d,%d,%d", &pixels, &x, &y, &w, &h);
    if ((read != 1 && read != 5) || pixels < 1)
        return std::nullopt;
    const QRect area = read == 5 ? QRect(x, y, w, h) : QRect();
    if (read == 5 && area.isEmpty())
        return std::nullopt;
    return std::make_pair(qint64(pixels), area);
}

// How long --wait-new and --wait-mark wait at most: long enough for a page that comes after a time-out of the
// program's own (a location that is not found), on a busy machine.
constexpr qint64 kNewBoundMs = 60'000;

// Presses and releases `sym`, with Shift held when the key's first level is another symbol.
bool typeKeysym(Display *display, KeySym sym)
{
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (!code)
        return false;
    int perCode = 0;
    KeySym *levels = XGetKeyboardMapping(display, code, 1, &perCode);
    const bool shifted = perCode > 1 && levels[0] != sym && levels[1] == sym;
    XFree(levels);
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    if (shifted)
        XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shifted)
        XTestFakeKeyEvent(display, shift, False, CurrentTime);
    XSync(display, False);
    usleep(15'000);
    return true;
}

// The key symbol of a printable ASCII character.
KeySym keysymOf(char c)
{
    static const std::map<char, const char *> names{
        {' ', "space"},  {'@', "at"},         {'.', "period"},   {'+', "plus"},       {'-', "minus"},
        {'_', "underscore"}, {'(', "parenleft"}, {')', "parenright"}, {',', "comma"}, {'!', "exclam"},
    };
    if (const auto it = names.find(c); it != names.end())
        return XStringToKeysym(it->second);
    const char text[2] = {c, 0};
    return XStringToKeysym(text);
}

} // namespace

int main(int argc, char **argv)
{
    qint64 timeoutMs = 60'000;
    qint64 rssAfterMapMs = -1;
    std::string mappedName;
    QString screenshot;
    std::optional<QRgb> countColour;
    std::optional<ColourMark> untilColour;
    std::optional<ColourMark> failColour;
    std::vector<Action> actions;
    // For each --wait-log, how many lines of its file held its text when the probe started.
    std::map<std::string, long> logBaselines;
    int first = 1;
    for (; first < argc; ++first) {
        const std::string arg = argv[first];
        if (arg == "--") {
            ++first;
            break;
        }
        if (first + 1 >= argc)
            return usage();
        if (arg == "--timeout-ms")
            timeoutMs = std::atoll(argv[++first]);
        else if (arg == "--rss-after-map-ms")
            rssAfterMapMs = std::atoll(argv[++first]);
        else if (arg == "--mapped-name")
            mappedName = argv[++first];
        else if (arg == "--screenshot")
            screenshot = QString::fromLocal8Bit(argv[++first]);
        else if (arg == "--until-colour" || arg == "--fail-colour") {
            const auto mark = parseMark(argv[++first]);
            if (!mark)
                return usage();
            (arg == "--until-colour" ? untilColour : failColour) = mark;
        } else if (arg == "--count-colour")
            countColour = QRgb(std::strtoul(argv[++first], nullptr, 16));
        else if (arg == "--key")
            actions.push_back({Action::Key, argv[++first]});
        else if (arg == "--shot")
            actions.push_back({Action::Shot, argv[++first]});
        else if (arg == "--snap")
            actions.push_back({Action::Snap, argv[++first]});
        else if (arg == "--touch")
            actions.push_back({Action::Touch, argv[++first]});
        else if (arg == "--type")
            actions.push_back({Action::Type, argv[++first]});
        else if (arg == "--wait-ms")
            actions.push_back({Action::Wait, argv[++first]});
        else if (arg == "--wait-changed")
            actions.push_back({Action::WaitChanged, argv[++first]});
        else if (arg == "--wait-colour") {
            if (!parseMark(argv[first + 1]))
                return usage();
            actions.push_back({Action::WaitColour, argv[++first]});
        } else if (arg == "--wait-mark") {
            if (!parseMark(argv[first + 1]))
                return usage();
            actions.push_back({Action::WaitMark, argv[++first]});
        } else if (arg == "--wait-gone") {
            if (!parseMark(argv[first + 1]))
                return usage();
            actions.push_back({Action::WaitGone, argv[++first]});
        } else if (arg == "--wait-new") {
            if (!parseNewPixels(argv[first + 1]))
                return usage();
            actions.push_back({Action::WaitNew, argv[++first]});
        }
        else if (arg == "--click")
            actions.push_back({Action::Click, argv[++first]});
        else if (arg == "--drag")
            actions.push_back({Action::Drag, argv[++first]});
        else if (arg == "--scroll")
            actions.push_back({Action::Scroll, argv[++first]});
        else if (arg == "--resize")
            actions.push_back({Action::Resize, argv[++first]});
        else if (arg == "--close")
            actions.push_back({Action::Close, argv[++first]});
        else if (arg == "--wait-log" || arg == "--wait-log-next") {
            const std::string value = argv[++first];
            const auto colon = value.find(':');
            if (colon == std::string::npos || colon == 0 || colon + 1 == value.size())
                return usage();
            if (arg == "--wait-log")
                logBaselines[value] = linesWith(value.substr(0, colon), value.substr(colon + 1));
            actions.push_back({arg == "--wait-log" ? Action::WaitLog : Action::WaitLogNext, value});
        }
        else
            return usage();
    }
    if (first >= argc || (!actions.empty() && screenshot.isEmpty()) || (failColour && !untilColour))
        return usage();

    if (const char *watch = std::getenv("NESTOVA_PROBE_WATCH_PIDS")) {
        for (const char *p = watch; *p;) {
            char *end = nullptr;
            const long pid = std::strtol(p, &end, 10);
            if (end == p) {
                ++p;
                continue;
            }
            if (pid > 1)
                g_watched.push_back(pid_t(pid));
            p = end;
        }
    }

    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "first_window_probe: cannot open the display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const qint64 started = nowMs();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("first_window_probe: fork");
        return 1;
    }
    if (child == 0) {
        setpgid(0, 0); // its own group, so that stopping it reaches its children too
        close(ConnectionNumber(display));
        dup2(STDERR_FILENO, STDOUT_FILENO); // the probe's own output stays readable
        execvp(argv[first], argv + first);
        std::perror("first_window_probe: exec");
        _exit(127);
    }
    setpgid(child, child);

    Window mapped = 0;
    XEvent event;
    while (!mapped) {
        if (exited(child)) {
            std::fprintf(stderr, "first_window_probe: the program ended before it mapped a window\n");
            return 1;
        }
        if (!nextEvent(display, &event, std::min(started + timeoutMs, nowMs() + 100))) {
            if (nowMs() >= started + timeoutMs) {
                std::fprintf(stderr, "first_window_probe: no window within %lld ms\n", static_cast<long long>(timeoutMs));
                stop(child);
                return 1;
            }
            continue;
        }
        // A top-level window of the program (menus and tooltips are override-redirect).
        if (event.type == MapNotify && event.xmap.event == root && !event.xmap.override_redirect)
            mapped = event.xmap.window;
    }
    const qint64 mappedAt = nowMs();
    std::printf("first_map_ms %lld\n", static_cast<long long>(mappedAt - started));
    // When the program counts as started: its first map, or the awaited screen.
    qint64 shownAt = mappedAt;
    std::fflush(stdout);

    if (untilColour) {
        // Looks every 10 ms (each look takes a few ms more) until the awaited screen shows.
        for (;;) {
            if (exited(child)) {
                std::fprintf(stderr, "first_window_probe: the program ended before the awaited screen showed\n");
                return 1;
            }
            const qint64 lookedAt = nowMs();
            if (failColour && pixelsOf(grabArea(display, mapped, failColour->area), failColour->colour) >= failColour->pixels) {
                std::printf("failed_ms %lld\n", static_cast<long long>(lookedAt - started));
                std::fprintf(stderr, "first_window_probe: the window showed %06X, not the awaited screen\n",
                             unsigned(failColour->colour & 0xFFFFFF));
                stop(child);
                return 1;
            }
            if (pixelsOf(grabArea(display, mapped, untilColour->area), untilColour->colour) >= untilColour->pixels) {
                shownAt = lookedAt;
                break;
            }
            if (lookedAt >= started + timeoutMs) {
                std::fprintf(stderr, "first_window_probe: the awaited screen did not show within %lld ms\n",
                             static_cast<long long>(timeoutMs));
                stop(child);
                return 1;
            }
            usleep(10'000);
        }
        std::printf("shown_ms %lld\n", static_cast<long long>(shownAt - started));
        std::fflush(stdout);
    }

    int status = 0;
    bool closed = false; // asked to close by --close, so its end is no surprise
    if (!screenshot.isEmpty()) {
        // The window is mapped before it is drawn: look again until it shows more than its
        // background, within the time left.
        QImage image;
        int shown = 0;
        while (nowMs() < started + timeoutMs && !exited(child)) {
            image = grab(display, mapped);
            shown = image.isNull() ? 0 : colours(image);
            if (shown > 1)
                break;
            usleep(50'000);
        }
        if (shown > 1 && !actions.empty()) {
            settleOrSay(display, mapped, child, nowMs() + kSettleBoundMs);
            image = settledGrab(display, mapped, 300, nowMs() + 10'000);
        }
        if (!image.isNull())
            image.save(screenshot, "PNG");
        std::printf("screenshot %s colours %d", qPrintable(screenshot), shown);
        if (countColour)
            std::printf(" colour_pixels %lld", static_cast<long long>(pixelsOf(image, *countColour)));
        std::printf("\n");
        std::fflush(stdout);
        status = shown > 1 ? 0 : 1;

        // Acting as a user: keys go to the window, as typed with the pointer over it.
        if (!actions.empty()) {
            int xtestEvent = 0, xtestError = 0, major = 0, minor = 0;
            if (!XTestQueryExtension(display, &xtestEvent, &xtestError, &major, &minor)) {
                std::fprintf(stderr, "first_window_probe: the X server has no XTest extension\n");
                status = 1;
                actions.clear();
            }
            XWindowAttributes attributes{};
            XGetWindowAttributes(display, mapped, &attributes);
            XWarpPointer(display, None, mapped, 0, 0, 0, 0, attributes.width / 2, attributes.height / 2);
            XSetInputFocus(display, mapped, RevertToParent, CurrentTime);
            XSync(display, False);
            usleep(200'000);
        }
        QImage previous = image;
        // With NESTOVA_PROBE_TRACE set, each step says on the standard error when it began.
        const bool trace = std::getenv("NESTOVA_PROBE_TRACE") != nullptr;
        // What the window showed just before the step that a --wait-new waits on.
        QImage beforeStep;
        // How many lines of its file held the text of a --wait-log-next just before the step it waits on.
        long linesBeforeStep = 0;
        for (std::size_t step = 0; step < actions.size(); ++step) {
            const Action &action = actions[step];
            if (exited(child))
                break;
            if (step + 1 < actions.size() && actions[step + 1].kind == Action::WaitNew) {
                settleOrSay(display, mapped, child, nowMs() + kInputSettleBoundMs);
                beforeStep = grabArea(display, mapped, parseNewPixels(actions[step + 1].value.c_str())->second);
            }
            if (step + 1 < actions.size() && actions[step + 1].kind == Action::WaitLogNext) {
                const std::string &value = actions[step + 1].value;
                const auto colon = value.find(':');
                linesBeforeStep = linesWith(value.substr(0, colon), value.substr(colon + 1));
            }
            if (trace)
                std::fprintf(stderr, "probe_trace %lld ms: %s %s\n", static_cast<long long>(nowMs() - started),
                             kActionNames[action.kind], action.value.c_str());
            if (action.kind == Action::Close) {
                // What a window manager sends for the close button: WM_DELETE_WINDOW through
                // WM_PROTOCOLS, to the client that made the window.
                XEvent message{};
                message.xclient.type = ClientMessage;
                message.xclient.window = mapped;
                message.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
                message.xclient.format = 32;
                message.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
                message.xclient.data.l[1] = CurrentTime;
                XSendEvent(display, mapped, False, NoEventMask, &message);
                XSync(display, False);
                std::printf("close\n");
                std::fflush(stdout);
                const qint64 deadline = nowMs() + std::atoll(action.value.c_str());
                while (!exited(child) && nowMs() < deadline)
                    usleep(20'000);
                if (!exited(child)) {
                    std::printf("still_running_after_close\n");
                    status = 1;
                } else if (WIFEXITED(g_waitStatus)) {
                    std::printf("exit_code %d\n", WEXITSTATUS(g_waitStatus));
                    status = WEXITSTATUS(g_waitStatus) == 0 ? status : 1;
                } else {
                    std::printf("exit_signal %d\n", WIFSIGNALED(g_waitStatus) ? WTERMSIG(g_waitStatus) : -1);
                    status = 1;
                }
                closed = true;
                break;
            }
            if (action.kind == Action::Touch) {
                if (!std::ofstream(action.value, std::ios::app)) {
                    std::fprintf(stderr, "first_window_probe: cannot create %s\n", action.value.c_str());
                    status = 1;
                    continue;
                }
                std::printf("touched %s\n", action.value.c_str());
                std::fflush(stdout);
                continue;
            }
            if (action.kind == Action::Wait) {
                // The pause is the least a step takes (a debounced search, a timer); on a busy
                // machine the step also waits until the screen has finished answering.
                const qint64 pauseMs = std::atoll(action.value.c_str());
                usleep(useconds_t(pauseMs * 1000));
                settleOrSay(display, mapped, child, nowMs() + std::clamp<qint64>(pauseMs, 500, kSettleBoundMs));
                continue;
            }
            if (action.kind == Action::WaitLog || action.kind == Action::WaitLogNext) {
                // A line that another process writes once the step is done (the backend's "live
                // socket ... authenticated as ..." once the shell has signed in).
                const auto colon = action.value.find(':');
                const std::string file = action.value.substr(0, colon), text = action.value.substr(colon + 1);
                const long before = action.kind == Action::WaitLog ? logBaselines[action.value] : linesBeforeStep;
                const qint64 from = nowMs();
                long seen = 0;
                while ((seen = linesWith(file, text)) <= before && nowMs() < from + kLogBoundMs && !exited(child))
                    usleep(50'000);
                std::printf("log %s: %ld new lines after %lld ms\n", text.c_str(), seen - before,
                            static_cast<long long>(nowMs() - from));
                continue;
            }
            if (action.kind == Action::WaitChanged) {
                const long long wanted = std::atoll(action.value.c_str());
                const qint64 from = nowMs();
                const qint64 deadline = from + 20'000;
                long long changed = 0;
                while ((changed = changedPixels(previous, grab(display, mapped))) < wanted && nowMs() < deadline)
                    usleep(100'000);
                std::printf("changed %lld pixels after %lld ms\n", changed, static_cast<long long>(nowMs() - from));
                continue;
            }
            if (action.kind == Action::WaitNew) {
                const auto [wanted, area] = *parseNewPixels(action.value.c_str());
                const qint64 from = nowMs();
                qint64 changed = 0;
                while ((changed = changedPixels(beforeStep, grabArea(display, mapped, area))) < wanted
                       && nowMs() < from + kNewBoundMs && !exited(child))
                    usleep(50'000);
                std::printf("new %lld pixels after %lld ms\n", static_cast<long long>(changed),
                            static_cast<long long>(nowMs() - from));
                settleOrSay(display, mapped, child, nowMs() + kSettleBoundMs);
                continue;
            }
            if (action.kind == Action::WaitColour || action.kind == Action::WaitMark) {
                const bool thenSettle = action.kind == Action::WaitMark;
                const ColourMark mark = *parseMark(action.value.c_str());
                const qint64 from = nowMs();
                const qint64 deadline = from + (thenSettle ? kNewBoundMs : 20'000);
                long long shown = 0;
                while ((shown = pixelsOf(grabArea(display, mapped, mark.area), mark.colour)) < mark.pixels && nowMs() < deadline)
                    usleep(50'000);
                std::printf("colour %06X: %lld pixels after %lld ms\n", unsigned(mark.colour & 0xFFFFFF), shown,
                            static_cast<long long>(nowMs() - from));
                if (thenSettle)
                    settleOrSay(display, mapped, child, nowMs() + kSettleBoundMs);
                continue;
            }
            if (action.kind == Action::WaitGone) {
                const ColourMark mark = *parseMark(action.value.c_str());
                const qint64 from = nowMs();
                long long shown = 0;
                while ((shown = pixelsOf(grabArea(display, mapped, mark.area), mark.colour)) >= mark.pixels
                       && nowMs() < from + kNewBoundMs && !exited(child))
                    usleep(50'000);
                std::printf("colour %06X: %lld pixels left after %lld ms\n", unsigned(mark.colour & 0xFFFFFF), shown,
                            static_cast<long long>(nowMs() - from));
                settleOrSay(display, mapped, child, nowMs() + kSettleBoundMs);
                continue;
            }
            if (action.kind == Action::Resize) {
                int width = 0, height = 0;
                if (std::sscanf(action.value.c_str(), "%d,%d", &width, &height) != 2 || width < 1 || height < 1) {
                    std::fprintf(stderr, "first_window_probe: --resize takes W,H\n");
                    status = 1;
                    continue;
                }
                XResizeWindow(display, mapped, unsigned(width), unsigned(height));
                XSync(display, False);
                XWindowAttributes attributes{};
                const qint64 deadline = nowMs() + 5'000;
                do {
                    usleep(50'000);
                    XGetWindowAttributes(display, mapped, &attributes);
                } while ((attributes.width != width || attributes.height != height) && nowMs() < deadline);
                std::printf("resize %dx%d\n", attributes.width, attributes.height);
                continue;
            }
            if (action.kind == Action::Drag) {
                // Press at the first point, hold, move in steps to the second, release.
                int x1 = 0, y1 = 0, x2 = 0, y2 = 0, holdMs = 0;
                const int read = std::sscanf(action.value.c_str(), "%d,%d,%d,%d,%d", &x1, &y1, &x2, &y2, &holdMs);
                if (read < 4) {
                    std::fprintf(stderr, "first_window_probe: --drag takes X1,Y1,X2,Y2[,HOLD_MS]\n");
                    status = 1;
                    continue;
                }
                const auto moveTo = [&](int x, int y) {
                    int rootX = 0, rootY = 0;
                    Window ignored = 0;
                    XTranslateCoordinates(display, mapped, root, x, y, &rootX, &rootY, &ignored);
                    XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
                    XSync(display, False);
                };
                settleOrSay(display, mapped, child, nowMs() + kInputSettleBoundMs);
                moveTo(x1, y1);
                XTestFakeButtonEvent(display, 1, True, CurrentTime);
                XSync(display, False);
                if (holdMs > 0)
                    usleep(useconds_t(holdMs) * 1000);
                constexpr int kSteps = 12;
                for (int i = 1; i <= kSteps && (x1 != x2 || y1 != y2); ++i) {
                    usleep(16'000);
                    moveTo(x1 + (x2 - x1) * i / kSteps, y1 + (y2 - y1) * i / kSteps);
                }
                XTestFakeButtonEvent(display, 1, False, CurrentTime);
                XSync(display, False);
                std::printf("drag %d,%d -> %d,%d\n", x1, y1, x2, y2);
                continue;
            }
            if (action.kind == Action::Click || action.kind == Action::Scroll) {
                // A click is one press of the left button; a scroll, N notches of the wheel
                // (X's buttons 4 up and 5 down).
                const bool click = action.kind == Action::Click;
                int x = 0, y = 0, notches = 0;
                const int read = std::sscanf(action.value.c_str(), "%d,%d,%d", &x, &y, &notches);
                if (read != (click ? 2 : 3)) {
                    std::fprintf(stderr, "first_window_probe: %s\n", click ? "--click takes X,Y" : "--scroll takes X,Y,N");
                    status = 1;
                    continue;
                }
                // A click lands where the user saw the target: not while a layout still moves.
                settleOrSay(display, mapped, child, nowMs() + kInputSettleBoundMs);
                int rootX = 0, rootY = 0;
                Window ignored = 0;
                XTranslateCoordinates(display, mapped, root, x, y, &rootX, &rootY, &ignored);
                XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
                const unsigned int button = click ? 1 : notches < 0 ? 4 : 5;
                for (int i = 0; i < (click ? 1 : std::abs(notches)); ++i) {
                    XTestFakeButtonEvent(display, button, True, CurrentTime);
                    XTestFakeButtonEvent(display, button, False, CurrentTime);
                    XSync(display, False);
                    if (!click)
                        usleep(30'000);
                }
                if (click)
                    std::printf("click %d,%d\n", x, y);
                else
                    std::printf("scroll %d,%d,%d\n", x, y, notches);
                continue;
            }
            if (action.kind == Action::Type) {
                for (const char c : action.value)
                    if (!typeKeysym(display, keysymOf(c))) {
                        std::fprintf(stderr, "first_window_probe: cannot type %c\n", c);
                        status = 1;
                    }
                std::printf("typed %zu characters\n", action.value.size());
                continue;
            }
            if (action.kind == Action::Key) {
                const KeySym sym = XStringToKeysym(action.value.c_str());
                const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
                if (!code) {
                    std::fprintf(stderr, "first_window_probe: no key %s\n", action.value.c_str());
                    status = 1;
                    continue;
                }
                XTestFakeKeyEvent(display, code, True, CurrentTime);
                XTestFakeKeyEvent(display, code, False, CurrentTime);
                XSync(display, False);
                std::printf("key %s\n", action.value.c_str());
                continue;
            }
            QImage shot;
            if (action.kind == Action::Snap) {
                // What shows now: a screen that lasts only a while (a snack bar, a viewer that
                // moves on by itself), once --wait-changed or --wait-colour has seen it come.
                shot = grab(display, mapped);
            } else {
                usleep(150'000);
                settleOrSay(display, mapped, child, nowMs() + kSettleBoundMs);
                // On a busy machine the program may not have begun to answer the input yet, and two
                // equal grabs would then pass for a settled window: wait a while for the first change.
                const qint64 changeDeadline = nowMs() + 3'000;
                while (nowMs() < changeDeadline && grab(display, mapped) == previous)
                    usleep(100'000);
                shot = settledGrab(display, mapped, 300, nowMs() + 10'000);
            }
            const QString file = QString::fromLocal8Bit(action.value.c_str());
            if (!shot.isNull())
                shot.save(file, "PNG");
            std::printf("screenshot %s colours %d changed_pixels %lld changed_from_first %lld", qPrintable(file),
                        colours(shot), static_cast<long long>(changedPixels(previous, shot)),
                        static_cast<long long>(changedPixels(image, shot)));
            if (countColour)
                std::printf(" colour_pixels %lld", static_cast<long long>(pixelsOf(shot, *countColour)));
            std::printf("\n");
            std::fflush(stdout);
            previous = shot;
        }
    }
    if (rssAfterMapMs >= 0) {
        const qint64 wait = shownAt + rssAfterMapMs - nowMs();
        if (wait > 0)
            usleep(useconds_t(wait * 1000));
        std::printf("rss_kb %ld\n", exited(child) ? -1L : treeRssKb(child));
        std::printf("mapped_libraries %ld\n", exited(child) ? -1L : mappedLibraries(child));
        if (!mappedName.empty())
            std::printf("mapped_named %ld\n", exited(child) ? -1L : mappedLibraries(child, mappedName));
    }
    std::fflush(stdout);
    if (exited(child)) {
        if (!closed) {
            std::fprintf(stderr, "first_window_probe: the program ended on its own\n");
            status = 1;
        }
    } else {
        stop(child);
    }
    XCloseDisplay(display);
    return status;
}
