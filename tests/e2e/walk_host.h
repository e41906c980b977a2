#pragma once

#include <QJsonObject>
#include <QSize>
#include <QStringList>
#include <memory>
#include <optional>

#include "app/utils/app_instances.h"
#include "engine/navigator.h"
#include "engine/preferences.h"

namespace nestova::walk {

// What every test-only walk host sets up before it shows its page: a session and preferences
// that live in memory (the host keeps nothing on disk), the wall clock, the deployment settings
// of the environment (the local sample backend), the app's instances, its fonts and the theme
// `theme` ("light", "dark" or any catalogue theme). Build one after the QApplication and before
// anything that reads those; it takes everything down again, window first, when it goes.
class WalkHost {
public:
    explicit WalkHost(const QString &theme);
    ~WalkHost();
    WalkHost(const WalkHost &) = delete;
    WalkHost &operator=(const WalkHost &) = delete;

    Preferences &preferences() const { return *m_preferences; }

    // Signs in as the real client does and keeps the session; returns the sign-in reply. Throws
    // when the backend refuses.
    QJsonObject signIn(const QString &username, const QString &password);

    // The top-level window titled "Nestova", of `size`: push the walk's pages onto it.
    Navigator &window(QSize size);
    // Shows the window (unless the host showed it already) and runs the event loop until it
    // closes; returns the loop's status.
    int exec();

private:
    std::shared_ptr<Preferences> m_preferences;
    std::optional<AppInstances> m_instances;
    std::optional<Navigator> m_navigator;
};

// The window size from the arguments at `at` and `at + 1` (width and height) when both are
// given, else `fallback`.
QSize windowSize(const QStringList &args, int at, QSize fallback = QSize(1280, 800));

} // namespace nestova::walk
