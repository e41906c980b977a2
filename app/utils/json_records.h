#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QThread>
#include <algorithm>
#include <type_traits>

#include "app/utils/json_fields.h"
#include "app/utils/worker_task.h"

namespace nestova {

// The objects of the list under `key` read into records by `read` (which throws on a malformed
// object, as the typed field reads do), in the server's order. A long list is read in parts side
// by side: a page of thousands of items is ready in a fraction of the time. One malformed object
// fails the whole list, with the failure of the earliest part that has one.
template<class Read>
auto readObjectList(const QJsonObject &object, const QString &key, Read read)
    -> QList<std::decay_t<std::invoke_result_t<Read &, const QJsonObject &>>>
{
    using Record = std::decay_t<std::invoke_result_t<Read &, const QJsonObject &>>;
    // Below this many objects a part costs more to start than the reading it takes over.
    constexpr qsizetype kObjectsPerPart = 256;
    const QList<QJsonObject> objects = requiredObjectList(object, key);
    QList<Record> records(objects.size());
    Record *out = records.data(); // detached once, before the parts write their own slots
    const QJsonObject *in = objects.constData();
    const int parts = int(std::clamp<qsizetype>(objects.size() / kObjectsPerPart, 1,
                                                std::clamp(QThread::idealThreadCount(), 1, 8)));
    forEachPart(objects.size(), parts, [&read, out, in](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            out[i] = read(in[i]);
    });
    return records;
}

} // namespace nestova
