#pragma once

#include <QObject>

namespace nestova {

// The deleter of a std::unique_ptr that owns a QObject (a network reply, say): the object goes
// through its thread's event loop, so a signal it is still delivering finishes first.
struct DeleteLater {
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

} // namespace nestova
