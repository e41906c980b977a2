#include "engine/app_instances.h"

#include <stdexcept>

namespace nestova {

namespace {

AppInstances *g_current = nullptr;

// A child of the owner that takes its root down with it, after every other child of the owner.
// The owner deletes its children in the order they were made, and this holder is made before
// the app's views: left to that order, the views would end after the instances they use.
class RootHolder final : public QObject {
public:
    explicit RootHolder(QObject *owner) : QObject(owner), m_root(std::make_unique<AppInstances>()) {}

    ~RootHolder() override
    {
        // The rest of the owner's children first, one at a time: a destructor may delete a
        // sibling, or make a new one. Those already deleted stand as null entries meanwhile.
        if (QObject *owner = parent()) {
            for (;;) {
                QObject *next = nullptr;
                for (QObject *child : owner->children()) {
                    if (child && child != this) {
                        next = child;
                        break;
                    }
                }
                if (!next)
                    break;
                delete next;
            }
        }
        m_root.reset();
    }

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
        throw std::logic_error("The app's shared instances are used before the app was made");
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
