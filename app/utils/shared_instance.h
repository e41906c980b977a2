#pragma once

#include <memory>

namespace nestova {

// The one app-wide instance of a service, made on first use. Tests drop it so that the next
// use builds a fresh one against their own fakes.
template<class T>
class SharedInstance {
public:
    static T &get()
    {
        auto &instance = slot();
        if (!instance)
            instance = std::make_unique<T>();
        return *instance;
    }
    static void reset() { slot().reset(); }

private:
    static std::unique_ptr<T> &slot()
    {
        static std::unique_ptr<T> instance;
        return instance;
    }
};

} // namespace nestova
