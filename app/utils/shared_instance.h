#pragma once

#include "app/utils/app_instances.h"

namespace nestova {

// The app-wide instance of a service in the root in force (AppInstances), made on first use.
// Tests drop it so that the next use builds a fresh one against their own fakes.
template<class T>
class SharedInstance {
public:
    static T &get() { return *AppInstances::current().shared<T>(); }
    static void reset()
    {
        if (AppInstances::exists())
            AppInstances::current().reset<T>();
    }
};

} // namespace nestova
