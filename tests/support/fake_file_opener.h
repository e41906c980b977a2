#pragma once

#include <QStringList>

#include "engine/file_opener.h"

namespace nestova::test {

// Records every file it is asked to open and answers as programmed.
class FakeFileOpener final : public FileOpener {
public:
    QCoro::Task<bool> openWithDefaultApp(QString path, QString mimeType) override
    {
        opened << path;
        mimeTypes << mimeType;
        co_return succeed;
    }

    QStringList opened;
    QStringList mimeTypes;
    bool succeed = true;
};

} // namespace nestova::test
