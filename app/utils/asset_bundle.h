#pragma once

#include <QCoroTask>
#include <QString>

namespace nestova {

// The app's built-in assets, read by key ("shared/institutions.json"). They are compiled in as
// Qt resources; the root can point elsewhere (a folder of the same layout) for tests.
class AssetBundle {
public:
    static constexpr const char *kBuiltInRoot = ":/";

    static QString root();
    static void setRoot(const QString &root);
    // Back to the compiled-in assets.
    static void resetRoot() { setRoot(QString::fromLatin1(kBuiltInRoot)); }

    // The asset's text as UTF-8; fails with StateException when there is no such asset.
    static QCoro::Task<QString> loadString(QString key);
};

} // namespace nestova
