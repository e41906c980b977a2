#include "app/services/media/document_save_service.h"

#include <QDir>
#include <QSaveFile>

#include "app/services/media/document_file_names.h"
#include "app/utils/failure_details.h"
#include "app/utils/failures.h"
#include "engine/file_dialogs.h"
#include "engine/log_categories.h"
#include "engine/plugin_registry.h"

namespace nestova {

namespace {

// The extension of a proposed name, without its dot; none for a name like ".profile".
QString extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QString();
}

void writeWhole(const QString &path, const QByteArray &bytes)
{
    // Written beside the target and renamed over it, so a failed write (a full disk) leaves
    // an existing file as it was.
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw StateException(QStringLiteral("Could not write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
}

} // namespace

DocumentSaveService::DocumentSaveService(FolderLookup lookup) : m_lookup(std::move(lookup))
{
    if (!m_lookup)
        m_lookup = [](QStandardPaths::StandardLocation location) { return QStandardPaths::writableLocation(location); };
}

QString DocumentSaveService::initialFolder() const
{
    for (const auto location : {QStandardPaths::DownloadLocation, QStandardPaths::DocumentsLocation}) {
        QString folder;
        try {
            folder = m_lookup(location);
        } catch (...) {
            // A failed lookup only means the dialog opens where the system chooses.
            qCInfo(lcMedia).noquote() << "looking up the save folder failed:" << chatFailureDetails(std::current_exception());
            return {};
        }
        if (!folder.isEmpty() && QDir(folder).exists())
            return folder;
    }
    return {};
}

QCoro::Task<std::optional<QUrl>> DocumentSaveService::save(QByteArray bytes, QString fileName)
{
    SaveFileRequest request;
    request.title = QStringLiteral("Save to Downloads or Documents");
    request.initialFolder = initialFolder();
    request.suggestedName = safeDocumentFileName(fileName);
    request.defaultSuffix = extensionOf(request.suggestedName);
    request.confirmOverwrite = true;

    // Nothing of `this` is used after the wait: the service may be gone by then.
    const std::optional<QString> path = co_await platform<FileDialogs>().saveFile(request);
    if (!path)
        co_return std::nullopt;
    writeWhole(*path, bytes);
    co_return QUrl::fromLocalFile(*path);
}

} // namespace nestova
