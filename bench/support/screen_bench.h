#pragma once

// What the screen benchmarks share: timing helpers, a signed-in app against the tests' fake
// backend, and wheel scrolling at 60 Hz.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/config/deployment_settings.h"
#include "app/storage/storage_location.h"
#include "app/utils/app_instances.h"
#include "engine/app_fonts.h"
#include "engine/plugin_registry.h"
#include "tests/support/fake_backend.h"
#include "tests/support/fake_platform.h"

namespace nestova::bench {

inline double ms(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// The value below which `p` per cent of `values` lie (nearest rank).
inline double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size() - 1) * p / 100.0 + 0.5))];
}

// Paints every window that asked for it, now.
inline void paintNow()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

// Draws off screen unless a platform was chosen; call before the application is made.
inline void offscreenUnlessChosen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Runs `painted` right after the first repaint of the window that starts once `ready` holds:
// installed on the window, it sees the paint the running event loop makes, so work a screen
// puts off until after its first paint is not counted, and work it does before is.
class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(std::function<bool()> ready, std::function<void()> painted)
        : m_ready(std::move(ready)), m_painted(std::move(painted))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_done || event->type() != QEvent::UpdateRequest || !m_ready())
            return false;
        m_done = true;
        watched->event(event);
        m_painted();
        return true;
    }

private:
    std::function<bool()> m_ready;
    std::function<void()> m_painted;
    bool m_done = false;
};

// The app's storage in a temporary folder, its fonts, a stored session and the tests' fake
// backend as the API root. Made after the application.
class SignedInWorld {
public:
    SignedInWorld()
    {
        StorageLocation::setOverride(m_dir.path());
        m_instances.emplace();
        AppFonts::load();
        auto secure = std::make_shared<test::FakeSecureStorage>();
        secure->values.insert(QStringLiteral("accessToken"), QStringLiteral("access-token-0123456789-abcdefghijkl"));
        PluginRegistry::instance().provide<SecureStorage>(secure);
        PluginRegistry::instance().provide<Preferences>(std::make_shared<test::FakePreferences>());
        backend.setRecording(false);
        DeploymentSettings settings = DeploymentSettings::defaults();
        settings.apiRoot = backend.apiRoot();
        DeploymentSettings::override(settings);
    }

private:
    QTemporaryDir m_dir;
    std::optional<AppInstances> m_instances;

public:
    test::FakeBackend backend;
};

// `count` frames at 60 Hz, each moving `bar` `step` pixels further with its paint; the time of
// each frame in milliseconds.
inline std::vector<double> wheelFrames(QScrollBar *bar, int count = 300, int step = 60)
{
    std::vector<double> frames;
    QEventLoop loop;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(16);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        QElapsedTimer frame;
        frame.start();
        bar->setValue(bar->value() + step);
        paintNow();
        frames.push_back(ms(frame));
        if (int(frames.size()) == count)
            loop.quit();
    });
    ticker.start();
    loop.exec();
    ticker.stop();
    return frames;
}

// "<name> wheel frame p50 … / p99 … / max … ms (targets p99 <= 10, none > 16.7: N over)"
inline void printWheelFrames(const char *name, const std::vector<double> &frames)
{
    const long over = std::count_if(frames.begin(), frames.end(), [](double v) { return v > 16.7; });
    std::printf("%s wheel frame p50 %.2f / p99 %.2f / max %.2f ms (targets p99 <= 10, none > 16.7: %ld over)\n", name,
                percentile(frames, 50), percentile(frames, 99), *std::max_element(frames.begin(), frames.end()), over);
}

} // namespace nestova::bench
