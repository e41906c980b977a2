// The settings screen's state and what it does; its view is built in settings_screen_view.cpp and
// its sheets in settings_sheets.cpp.

#include "app/screens/settings/settings_screen.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include "app/screens/auth/auth_help_dialog.h"
#include "app/screens/settings/account_details_screen.h"
#include "app/screens/settings/settings_widgets.h"
#include "app/screens/shared/image_preview_screen.h"
#include "app/screens/shared/photo_source_picker.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/communication/social_api.h"
#include "app/services/data/theme_service.h"
#include "app/services/utility/app_update_service.h"
#include "app/utils/api_errors.h"
#include "app/utils/failure_details.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/app_update_dialog.h"
#include "app/widgets/confirm_dialog.h"
#include "app/widgets/item_snack_bar.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/skeleton_refresh_indicator.h"
#include "engine/app_bar.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/url_launcher.h"

namespace nestova {

namespace {

const QString kPhotosFailed = QStringLiteral("Could not open your photos. Check photo permissions and try again.");
const QString kPhotoTooLarge = QStringLiteral("Choose a photo smaller than 5 MB.");

// A server flag that may come as a boolean or as the number 1.
bool flagSet(const QJsonValue &value)
{
    // Other forms count as not set: the text "1", the number 2, null and a missing key all give
    // false.
    return value == QJsonValue(true) || (value.isDouble() && value.toDouble() == 1.0);
}

// Entries match as whole strings and by case, so "Accommodation" does not match "accommodation". A
// missing or non-array value holds nothing.
bool holds(const QJsonValue &list, const QString &entry)
{
    return list.isArray() && list.toArray().contains(QJsonValue(entry));
}

// The picked photo's bytes: held in memory, or read from its file.
QByteArray bytesOf(const PickedFile &file)
{
    if (file.bytes)
        return *file.bytes;
    QFile source(file.path);
    if (!source.open(QIODevice::ReadOnly))
        throw AccommodationException(kCouldNotCompleteText);
    return source.readAll();
}

// A path that does not exist has size 0 here and so passes a size limit; bytesOf is what then
// throws when the file cannot be opened.
qint64 sizeOf(const PickedFile &file)
{
    return file.bytes ? file.bytes->size() : QFileInfo(file.path).size();
}

} // namespace

// Creates the parts that outlive each rebuild, then draws the page once with the stored name and
// e-mail before any answer has come. The first rebuild comes after m_status and m_scroll exist.
// The two loads are detached, so each updates the page when its own answer arrives and neither
// waits for the other.
SettingsScreen::SettingsScreen(QString displayName, QString email, SignOut signOut, std::shared_ptr<AccommodationApi> api,
                               QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_storedName(std::move(displayName)), m_storedEmail(std::move(email)),
      m_signOut(std::move(signOut)), m_photo(new BusyAction(this)), m_updateCheck(new BusyAction(this))
{
    // Rebuilt as a change of the photo or an update check starts, and as it ends while the
    // screen is still among the routes.
    for (BusyAction *action : {m_photo, m_updateCheck}) {
        connect(action, &BusyAction::runningChanged, this, [this](bool running) {
            if (running || shown())
                rebuild();
        });
    }
    setObjectName(QStringLiteral("settingsScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list can always be pulled to refresh.
    m_refresh = new SkeletonRefreshIndicator(m_scroll, [self = QPointer<SettingsScreen>(this)]() -> QCoro::Task<> {
        if (self)
            co_await self->load();
    });
    m_scaffold = new AppScaffold(m_refresh, this);
    m_scaffold->setAppBar(new AppBar(kTitle));
    outer->addWidget(m_scaffold);
    m_status = new ScreenBase(this);
    m_status->hide();
    m_status->setSkeleton(SkeletonLayout::list, 2);
    m_status->setFailureForm(FailureView::Form::box);
    FailureView *failure = m_status->failureView();
    failure->setObjectName(QStringLiteral("settingsError"));
    failure->messageLabel()->setObjectName(QStringLiteral("settingsErrorText"));
    failure->retryButton()->setObjectName(QStringLiteral("settingsRetry"));
    m_status->setLoader([this] { return load(); });
    // The theme row follows the theme service.
    connect(&ThemeService::shared(), &ThemeService::changed, this, [this] { rebuild(); });
    rebuild();
    startDetached(load());
    startDetached(loadCapabilities());
}

SettingsScreen::~SettingsScreen() = default;

bool SettingsScreen::isPhotoBusy() const
{
    return m_photo->isRunning();
}

bool SettingsScreen::isCheckingForUpdates() const
{
    return m_updateCheck->isRunning();
}

bool SettingsScreen::isLoading() const
{
    return m_status->state() == ScreenBase::State::loading;
}

quint64 SettingsScreen::loadGeneration() const
{
    return m_status->latestLoad();
}

QPushButton *SettingsScreen::retryButton() const
{
    return m_status->state() == ScreenBase::State::failure ? m_status->failureView()->retryButton() : nullptr;
}

bool SettingsScreen::shown() const
{
    return Navigator::isShown(this);
}

// Only a change of the photo holds the user here; a running update check does not. The guard is
// tried at each show until it has been installed.
void SettingsScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Back navigation waits while the photo changes.
    if (!m_guarded)
        m_guarded = guardBackWhile(this, [this] { return m_photo->isRunning(); });
}

// The text is dropped silently once the screen has left the routes, so callers need no check of
// their own for that.
void SettingsScreen::showSnack(const QString &text)
{
    if (shown())
        showSnackBar(this, itemSnackBar(text));
}

// ---- Derived values ----

QString SettingsScreen::displayName() const
{
    // An empty, missing or non-text name in the record falls back to the stored one, so a record
    // with "displayName" set to "" does not blank the header.
    const QString fromRecord = m_user ? m_user->value(QStringLiteral("displayName")).toString() : QString();
    return fromRecord.isEmpty() ? m_storedName : fromRecord;
}

QString SettingsScreen::email() const
{
    const QString fromRecord = m_user ? m_user->value(QStringLiteral("email")).toString() : QString();
    return fromRecord.isEmpty() ? m_storedEmail : fromRecord;
}

// Empty means no photo. That is the case before the record has loaded and after removeOnce has
// taken the key out.
QString SettingsScreen::photoUrl() const
{
    return m_user ? m_user->value(QStringLiteral("profileImageUrl")).toString() : QString();
}

QString SettingsScreen::initial() const
{
    const QString name = displayName();
    if (name.isEmpty())
        return QStringLiteral("N");
    // The first character as the reader sees it (an emoji or an accented letter stays whole).
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    // The boundary counts UTF-16 units. For a name starting with "e" and a combining accent it is
    // 2, so both units are kept; an emoji stored as a surrogate pair also gives 2. With no
    // boundary found, one unit is taken.
    const qsizetype end = graphemes.toNextBoundary();
    return name.left(end > 0 ? end : 1).toUpper();
}

// One sign is enough: the public profile's flag, the activities of the record or its account type.
// Without a record the last two are false, so the answer can change as each load comes in.
bool SettingsScreen::isStaysBusiness() const
{
    const QJsonObject user = m_user.value_or(QJsonObject());
    return m_provider || holds(user.value(QStringLiteral("activities")), QStringLiteral("accommodation")) ||
           user.value(QStringLiteral("accountType")) == QJsonValue(QStringLiteral("landlord"));
}

// A business name counts by itself, but one made of blanks does not, because it is trimmed before
// the test.
bool SettingsScreen::isMarketBusiness() const
{
    const QJsonObject user = m_user.value_or(QJsonObject());
    const QJsonValue activities = user.value(QStringLiteral("activities"));
    return m_catalogue || holds(activities, QStringLiteral("marketplace")) || holds(activities, QStringLiteral("services")) ||
           user.value(QStringLiteral("accountType")) == QJsonValue(QStringLiteral("business")) ||
           !user.value(QStringLiteral("businessName")).toString().trimmed().isEmpty();
}

// ---- Loading ----

QCoro::Task<> SettingsScreen::load()
{
    QPointer self(this);
    // The local copy shares ownership of the API object, so it lives through the await even if the
    // screen is destroyed meanwhile.
    auto api = m_api;
    auto pending = m_status->guard(api->currentUser());
    const LoadAnswer<QJsonObject> answer = co_await std::move(pending);
    // Only the newest load may change the page.
    if (!self || !shown() || !answer.current)
        co_return;
    if (answer.value) {
        m_user = *answer.value;
        m_error.reset();
        // The generation is passed along so that the profile's answer can be matched to this load.
        // If a newer load has started by the time it arrives, the flags are left for that one to
        // set.
        startDetached(loadRatingsEligibility(*answer.value, m_status->latestLoad()));
        // The page around the base is the content: the base itself then shows nothing.
        m_status->showContent(new QWidget);
    } else {
        // m_user is not touched on failure, so after a failed refresh the previous record still
        // supplies the name, e-mail and photo next to the error.
        m_error = failureText<AccommodationException>(answer.failure, kCouldNotCompleteText);
        m_status->showFailure(*m_error);
    }
    rebuild();
}

// Fetches the two business flags that come from the public profile and not from the user record.
// `user` is taken by value because this detached coroutine can outlive the caller's copy. A
// failure is only logged, and both flags keep their previous values.
QCoro::Task<> SettingsScreen::loadRatingsEligibility(QJsonObject user, quint64 generation)
{
    QPointer self(this);
    auto social = std::make_shared<SocialApi>(m_api);
    QJsonObject profile;
    try {
        profile = co_await social->publicProfile(user.value(QStringLiteral("id")).toString());
    } catch (const std::exception &e) {
        qCInfo(lcUi, "Settings: the public profile did not load: %s", e.what());
        co_return;
    }
    if (!self || !shown() || !m_status->isCurrent(generation))
        co_return;
    // Both flags are overwritten, so a flag set by an earlier load is cleared when the profile no
    // longer carries it.
    m_provider = flagSet(profile.value(QStringLiteral("isProvider")));
    m_catalogue = flagSet(profile.value(QStringLiteral("hasCatalogue")));
    rebuild();
}

// Runs beside load and is not repeated by it. It has no generation check, as its answer does not
// depend on the user record.
QCoro::Task<> SettingsScreen::loadCapabilities()
{
    QPointer self(this);
    auto api = m_api;
    QJsonObject capabilities;
    try {
        const QString method = QStringLiteral("GET");
        const QString path = QStringLiteral("/expansion/capabilities");
        capabilities = co_await api->request(method, path);
    } catch (const std::exception &e) {
        // The row stays.
        qCInfo(lcUi, "Settings: the capabilities did not load: %s", e.what());
        co_return;
    }
    if (!self || !shown())
        co_return;
    // Only an explicit false makes verification unavailable. A missing key, null or 0 all compare
    // unequal to false and leave it available.
    m_verificationAvailable = capabilities.value(QStringLiteral("verificationAvailable")) != QJsonValue(false);
    rebuild();
}

// ---- The photo ----

QCoro::Task<> SettingsScreen::pickPhoto()
{
    // The record must have loaded, because uploadOnce writes the new photo's address into it.
    // m_photo starts running in upload, so choosing and reviewing do not yet mark the screen as
    // busy.
    if (!m_user || m_photo->isRunning())
        co_return;
    QPointer self(this);
    std::optional<PickedFile> kept;
    bool failed = false;
    // Backing out at any step, with no source, no picked file or an empty review, returns without
    // a message. Only an exception sets `failed` and leads to the snack bar. The screen is checked
    // again after each await, since it may have closed while the user was choosing.
    try {
        const std::optional<ImageSource> source = co_await choosePhotoSource(this);
        if (!self || !source)
            co_return;
        ImagePickOptions options;
        options.imageQuality = kPhotoQuality;
        options.maxWidth = kPhotoMaxSide;
        options.maxHeight = kPhotoMaxSide;
        options.requestFullMetadata = false;
        const std::optional<PickedFile> picked = co_await platform<ImagePicker>().pickImage(*source, options);
        if (!self || !picked || !shown())
            co_return;
        const QList<PickedFile> chosen{*picked};
        const QList<PickedFile> reviewed = co_await reviewPhotoFiles(this, chosen);
        if (!self || reviewed.isEmpty() || !shown())
            co_return;
        kept = reviewed.first();
    } catch (const std::exception &e) {
        qCWarning(lcUi, "Settings: the photo could not be picked: %s", e.what());
        failed = true;
    }
    if (!self)
        co_return;
    if (failed) {
        showSnack(kPhotosFailed);
        co_return;
    }
    if (kept)
        co_await upload(*kept);
}

QCoro::Task<> SettingsScreen::upload(PickedFile file)
{
    // The work runs inside m_photo, whose running state holds back navigation and rebuilds the
    // page at the start and the end. The file is captured by value, so it does not depend on this
    // function's parameter.
    auto running = m_photo->run([this, file] { return uploadOnce(file); });
    co_await std::move(running);
}

QCoro::Task<> SettingsScreen::uploadOnce(PickedFile file)
{
    QPointer self(this);
    auto api = m_api;
    std::exception_ptr failure;
    try {
        // Exactly 5 MiB still passes.
        if (sizeOf(file) > kMaxPhotoBytes)
            throw AccommodationException(kPhotoTooLarge);
        // The first check spares reading a file that is plainly too large. The second measures
        // what was really read, because a file on disk can change in between. 5,242,880 bytes pass
        // both, and one more byte throws.
        const QByteArray bytes = bytesOf(file);
        if (bytes.size() > kMaxPhotoBytes)
            throw AccommodationException(kPhotoTooLarge);
        const QString url = co_await api->uploadProfileImage(bytes);
        if (!self || !shown())
            co_return;
        // The new address goes into the held record first, so the photo changes before the reload
        // answers. If that reload fails, load leaves m_user alone and the new address stays.
        QJsonObject updated = m_user.value_or(QJsonObject());
        updated.insert(QStringLiteral("profileImageUrl"), url);
        m_user = updated;
        rebuild();
        co_await load();
        if (!self)
            co_return;
        showSnack(QStringLiteral("Profile photo updated."));
    } catch (...) {
        // The size limit, an unreadable file and a refused upload all end here, so they are
        // reported in one way by finishPhotoChange.
        failure = std::current_exception();
    }
    if (self)
        finishPhotoChange(failure);
}

void SettingsScreen::finishPhotoChange(std::exception_ptr failure)
{
    // Null means success and shows nothing. The error is shown detached because the callers still
    // run inside m_photo: waiting for the dialog would keep the photo busy and back navigation
    // held until it was closed.
    if (failure)
        startDetached(showAppError(this, failureText<AccommodationException>(failure, kCouldNotCompleteText)));
}

QCoro::Task<> SettingsScreen::removePhoto()
{
    if (m_photo->isRunning())
        co_return;
    QPointer self(this);
    // The question is asked outside m_photo, so the screen becomes busy only after a yes.
    auto asking = askToConfirm(this, {QStringLiteral("question"), QStringLiteral("Remove profile photo?"),
                                      QStringLiteral("Your photo will be removed from your account."),
                                      QStringLiteral("Remove"), true});
    const bool yes = co_await std::move(asking);
    if (!self || !yes || !shown())
        co_return;
    auto running = m_photo->run([this] { return removeOnce(); });
    co_await std::move(running);
}

QCoro::Task<> SettingsScreen::removeOnce()
{
    QPointer self(this);
    auto api = m_api;
    std::exception_ptr failure;
    try {
        co_await api->removeProfileImage();
        // The removal on the server stands even if the screen has gone; just the local record is
        // skipped then. No rebuild is called here, because the end of m_photo triggers one while
        // the screen is shown.
        if (self && shown() && m_user) {
            // The header falls back to the initial at once, without a reload.
            m_user->remove(QStringLiteral("profileImageUrl"));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        finishPhotoChange(failure);
}

// ---- Pages ----

void SettingsScreen::pushPage(QWidget *page, const QString &name)
{
    pushPage(page, name, false);
}

void SettingsScreen::pushThenReload(QWidget *page, const QString &name)
{
    pushPage(page, name, true);
}

// Takes over `page`: it goes to the navigator, or is deleted here when there is none. With
// `reload` the user record is loaded again after the push has finished, whatever the page
// returned.
void SettingsScreen::pushPage(QWidget *page, const QString &name, bool reload)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator) {
        delete page;
        return;
    }
    // Everything is passed as a parameter and nothing is captured. The lambda is a temporary that
    // dies at the end of this statement, and captures would die with it, while parameters are
    // copied into the coroutine's frame and last as long as it does.
    startDetached([](QPointer<Navigator> on, QPointer<SettingsScreen> self, QWidget *pushed, QString routeName,
                     bool reloadAfter) -> QCoro::Task<> {
        if (!on) {
            delete pushed;
            co_return;
        }
        auto pushing = on->push(pushed, routeName);
        co_await std::move(pushing);
        if (reloadAfter && self)
            co_await self->load();
    }(QPointer<Navigator>(navigator), QPointer<SettingsScreen>(this), page, name, reload));
}

QCoro::Task<> SettingsScreen::editDetails()
{
    if (!m_user)
        co_return;
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    // The navigator is checked before the page is created, so there is no page to delete on the
    // early return. The page gets its own copy of the record, and edits reach this screen through
    // the reload.
    QPointer self(this);
    auto *page = new AccountDetailsScreen(m_api, *m_user, &AuthHelpDialog::show);
    auto pushing = navigator->push(page, QStringLiteral("AccountDetailsScreen"));
    const QVariant saved = co_await std::move(pushing);
    // Unlike pushThenReload, this reloads only when the page returns true; an invalid or false
    // result leaves the record as it is.
    if (self && shown() && saved.isValid() && saved.toBool())
        co_await load();
}

// ---- Updates ----

QCoro::Task<> SettingsScreen::checkForUpdates()
{
    // Running inside m_updateCheck lets the page show the check as it starts and ends.
    auto running = m_updateCheck->run([this] { return checkForUpdatesOnce(); });
    co_await std::move(running);
}

QCoro::Task<> SettingsScreen::checkForUpdatesOnce()
{
    QPointer self(this);
    std::optional<AppUpdateInfo> offered;
    bool failed = false;
    try {
        // A manual check: the prompt memory of the automatic one is neither asked nor written.
        offered = co_await AppUpdateService::shared().check();
    } catch (const std::exception &e) {
        qCWarning(lcUi, "Settings: the update check failed: %s", e.what());
        failed = true;
    }
    if (!self)
        co_return;
    // The outcome is dropped if the user has left the screen. Otherwise there are three cases: a
    // failure gives the error dialog, no offer gives the snack bar, and an offer is kept for the
    // update dialog below.
    std::optional<AppUpdateInfo> toShow;
    if (shown()) {
        if (failed)
            startDetached(showAppError(this, QStringLiteral("Could not check for updates. Please try again.")));
        else if (!offered)
            showSnack(QStringLiteral("Nestova is up to date."));
        else
            toShow = offered;
    }
    if (toShow) {
        // A forced update can be left neither by "Later" nor by tapping outside.
        const bool forced = toShow->forceUpdate;
        // The callback has to be given to the dialog's constructor, before there is a pointer to
        // the dialog. It therefore holds this shared slot, which is filled right after
        // construction. The QPointer inside turns null when the dialog is destroyed, so a late
        // call does nothing.
        auto dialogRef = std::make_shared<QPointer<AppUpdateDialog>>();
        std::function<void()> onLater;
        if (!forced) {
            onLater = [dialogRef] {
                if (*dialogRef)
                    if (Navigator *navigator = Navigator::of(*dialogRef))
                        navigator->popRoute(*dialogRef);
            };
        }
        auto *dialog = new AppUpdateDialog(*toShow, onLater);
        *dialogRef = dialog;
        ModalOptions options;
        options.dismissible = !forced;
        auto showing = showDialog(this, dialog, options);
        // The guard is set between showing the dialog and awaiting it. Before showDialog the
        // dialog has not been handed to a navigator, and after the await it would come too late to
        // hold the dialog open.
        if (forced) {
            if (Navigator *navigator = Navigator::of(dialog))
                navigator->setPopGuard(dialog, std::function<bool()>([] { return false; }));
        }
        // While this await is pending, m_updateCheck still counts as running, so
        // isCheckingForUpdates stays true.
        co_await std::move(showing);
    }
}

} // namespace nestova
