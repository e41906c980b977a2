#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include "engine/platform_exception.h"
#include "engine/url_launcher.h"

namespace nestova::test {

// Records every link it is asked to open and answers as programmed: true, false, or a
// platform failure when `failWith` is set.
class FakeUrlLauncher final : public UrlLauncher {
public:
    QCoro::Task<bool> openUrl(QUrl url) override
    {
        opened << url;
        if (!failWith.isEmpty())
            throw PlatformException(failWith, QStringLiteral("no application can open the link"));
        co_return succeed;
    }

    QList<QUrl> opened;
    bool succeed = true;
    QString failWith;
};

} // namespace nestova::test
