/*
 * Lets the user pick one evidence file and returns its name and bytes within the size limit.
 * pickVerificationEvidence first awaits pickFile, which asks the image picker or the file dialog,
 * and then readPicked loads the choice and passes it through the size check. Picker failures and
 * missing plugins are turned into an AccommodationException on the way, while a cancelled pick
 * travels through as an empty optional.
 */
#include "app/services/business/verification_evidence.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include "app/services/business/accommodation_exception.h"
#include "app/utils/account_verification.h"
#include "engine/file_dialogs.h"
#include "engine/image_picker.h"
#include "engine/log_categories.h"
#include "engine/platform_exception.h"
#include "engine/plugin_registry.h"

namespace nestova {

namespace {

constexpr int kGalleryQuality = 90;
constexpr int kGalleryMaxSide = 2400;

template<class T>
std::shared_ptr<T> pluginOf()
{
    // A missing plugin is thrown rather than returned as null, so pickFile can use the pointer at
    // once; pickVerificationEvidence turns the exception into its message.
    std::shared_ptr<T> plugin = PluginRegistry::instance().find<T>();
    if (!plugin)
        throw MissingPluginException(QString::fromLatin1(T::kInterfaceName));
    return plugin;
}

PickedEvidence checked(QString fileName, QByteArray bytes)
{
    // Exactly kMaxEvidenceBytes still passes. Empty content is refused with the same text as
    // content that is too large.
    if (bytes.isEmpty() || bytes.size() > kMaxEvidenceBytes)
        throw AccommodationException(kEvidenceTooLargeText);
    return PickedEvidence{std::move(fileName), std::move(bytes)};
}

// The picked file's bytes: those the picker holds, else the file at its path, whose size is
// checked before anything is read.
PickedEvidence readPicked(const PickedFile &file)
{
    // Files from the dialog arrive without a name, so theirs is taken from the path.
    const QString name = evidenceFileName(file.name.isEmpty() ? file.path : file.name);
    if (file.bytes)
        return checked(name, *file.bytes);
    // QFileInfo gives size 0 for a file that does not exist, so such a path passes this test and
    // fails at the open below.
    const QFileInfo info(file.path);
    if (info.size() > kMaxEvidenceBytes)
        throw AccommodationException(kEvidenceTooLargeText);
    QFile source(file.path);
    if (!source.open(QIODevice::ReadOnly)) {
        qCWarning(lcMedia) << "evidence file could not be opened:" << source.errorString();
        throw AccommodationException(source.errorString());
    }
    // Read at most one byte more than allowed, so a file that grew meanwhile is still refused.
    return checked(name, source.read(kMaxEvidenceBytes + 1));
}

QCoro::Task<std::optional<PickedFile>> pickFile(bool gallery, bool imagesOnly)
{
    if (gallery) {
        std::shared_ptr<ImagePicker> picker = pluginOf<ImagePicker>();
        ImagePickOptions options;
        options.imageQuality = kGalleryQuality;
        options.maxWidth = kGalleryMaxSide;
        options.maxHeight = kGalleryMaxSide;
        options.requestFullMetadata = false;
        // The local `picker` lives in the coroutine's frame and so keeps the plugin alive during
        // the wait.
        co_return co_await picker->pickImage(ImageSource::Gallery, options);
    }
    std::shared_ptr<FileDialogs> dialogs = pluginOf<FileDialogs>();
    OpenFileRequest request;
    request.extensions = imagesOnly ? QStringList{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png")}
                                    : QStringList{QStringLiteral("pdf"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                                  QStringLiteral("png")};
    const std::optional<QString> path = co_await dialogs->openFile(request);
    if (!path)
        co_return std::nullopt;
    // No name and no bytes: this is what sends readPicked to the path for both.
    co_return PickedFile{*path, QString(), std::nullopt};
}

} // namespace

QCoro::Task<std::optional<PickedEvidence>> pickVerificationEvidence(bool gallery, bool imagesOnly)
{
    std::optional<PickedFile> file;
    // Holds the user's text until the handlers are done; the exception is then thrown in one place
    // below.
    std::optional<QString> platformFailure;
    try {
        file = co_await pickFile(gallery, imagesOnly);
    } catch (const PlatformException &failure) {
        // Lower-cased so that a code such as "PERMISSION_DENIED" also matches the parts looked for
        // below.
        const QString code = failure.code().toLower();
        qCWarning(lcMedia) << "evidence picker failed:" << failure.code();
        if (code.contains(QLatin1String("access")) || code.contains(QLatin1String("permission")))
            platformFailure = kEvidenceAccessText;
        else
            platformFailure = failure.message().isEmpty() ? failure.code() : failure.message();
    } catch (const MissingPluginException &failure) {
        platformFailure = QString::fromUtf8(failure.what());
    }
    if (platformFailure)
        throw AccommodationException(*platformFailure);
    if (!file)
        co_return std::nullopt;
    // Outside the try block, so the size and open failures reach the caller with their own texts.
    co_return readPicked(*file);
}

} // namespace nestova
