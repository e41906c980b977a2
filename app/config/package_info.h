#pragma once

#include <QString>

namespace nestova {

// The running app's package information, as the host program declares it to the platform: the
// build's one set of values (the Windows host's version block holds the same).
struct PackageInfo {
    QString appName;     // "Nestova"
    QString packageName; // "nestova"
    QString version;     // "1.0.56"
    QString buildNumber; // "58": the installed build that update manifests are compared with

    // Reads the declaration of the running program: its product version "<version>+<build>"
    // split at "+", its name and its package name. Fails with StateException when the program
    // declared no version.
    static PackageInfo fromPlatform();

    // `name` made safe as one folder name: characters that a file system refuses (path
    // separators, < > : " | ? *, control characters) become "_", and trailing dots and spaces
    // go; an empty result is "_".
    static QString folderSafe(const QString &name);
};

} // namespace nestova
