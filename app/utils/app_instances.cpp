#include "app/utils/app_instances.h"

#include "app/utils/failures.h"

namespace nestova {

namespace {

AppInstances *g_current = nullptr;

// A child of the owner that takes its root down with it.
class RootHolder final : public QObject {
public:
    explicit RootHolder(QObject *owner) : QObject(owner), m_root(std::make_unique<AppInstances>()) {}

private:
    std::unique_ptr<AppInstances> m_root;
};

} // namespace

AppInstances::AppInstances() : m_previous(g_current)
{
    g_current = this;
}

AppInstances::~AppInstances()
{
    clear();
    Q_ASSERT_X(g_current == this, "AppInstances", "roots end in the reverse order of their making");
    if (g_current == this)
        g_current = m_previous;
}

AppInstances &AppInstances::current()
{
    if (!g_current)
        throw StateException(QStringLiteral("The app's shared instances are used before the app was made"));
    return *g_current;
}

bool AppInstances::exists()
{
    return g_current != nullptr;
}

void AppInstances::attachTo(QObject *owner)
{
    new RootHolder(owner);
}

void AppInstances::clear()
{
    // One at a time, out of the list before it dies: a destructor may still read an instance
    // made before it, or even make one (which is then destroyed in turn).
    while (!m_entries.empty()) {
        std::shared_ptr<void> last = std::move(m_entries.back().instance);
        m_entries.pop_back();
        last.reset();
    }
}

} // namespace nestova
