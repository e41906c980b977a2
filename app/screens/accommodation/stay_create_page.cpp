/*
 * Runs the form that publishes a stay or edits an existing one. The constructor copies a listing
 * being edited into the page's own fields, the setters change those fields and bring the widgets
 * into line, and listingFields() turns them into the request body. submit() checks the form, then
 * the coordinates, then the photos; submitOnce() uploads the photos before it saves, and then
 * closes the page or shows what was refused. The coroutines can outlive the page, so they check a
 * QPointer before they touch members after a wait.
 */
#include "app/screens/accommodation/stay_create_page.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QBuffer>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QVariantAnimation>
#include <cmath>
#include <utility>
#include <vector>

#include "app/utils/local_now.h"
#include "app/screens/accommodation/stay_contact.h"
#include "app/screens/shared/free_location_picker.h"
#include "app/screens/shared/photo_source_picker.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/utils/chat_location.h"
#include "app/utils/failure_details.h"
#include "app/utils/iso_time.h"
#include "app/utils/number_text.h"
#include "app/utils/selectable_cities.h"
#include "app/utils/worker_task.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/current_location_button.h"
#include "app/widgets/form_field.h"
#include "app/widgets/form_state.h"
#include "app/widgets/institution_picker.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/time_date_pickers.h"
#include "app/widgets/unsaved_input.h"
#include "app/utils/image_decoder.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/frame_callbacks.h"
#include "engine/log_categories.h"
#include "engine/motion.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

const QString kStayEditorUsd = QStringLiteral("USD");

QString stayEditorCoordinate(double value)
{
    // Fixed notation keeps small values out of exponent form: 0.00001 becomes "0.000010", where
    // the default format would give "1e-05".
    return QString::number(value, 'f', 6);
}

// "2026-03-01", or a full ISO 8601 time whose date part is taken as written.
std::optional<QDate> stayEditorParseDate(const std::optional<QString> &text)
{
    // The whole text has to parse, not only the ten characters used below, so a date followed by
    // an unreadable time gives no date.
    if (!text || !readIsoTime(*text))
        return std::nullopt;
    // The date as written, whatever the zone of a time after it: the local midnight of that day.
    const std::optional<QDateTime> day = readIsoTime(text->left(10));
    // "2026-03-01T23:30:00Z" was cut to "2026-03-01" before parsing, so its offset cannot move it
    // to the next day.
    if (!day)
        return std::nullopt;
    return day->toLocalTime().date();
}

QDate stayEditorToday()
{
    return localNow().date();
}

// The first part of a field path: "photoIds.0" names photoIds.
QString stayEditorFieldOf(const QString &path)
{
    // Cuts at a dot or an opening bracket, whichever comes first, so "photoIds[0]" gives photoIds
    // just as "photoIds.0" does. A path with neither is returned whole.
    const qsizetype cut = path.indexOf(QRegularExpression(QStringLiteral("[.\\[]")));
    return cut < 0 ? path : path.left(cut);
}

// The tile picture of a photo: decoded at no more than the size it needs, cropped to a square.
QImage stayEditorThumbnail(const QByteArray &bytes, int side)
{
    return ImageDecoder::decode(bytes, QSize(side, side), ImageFit::Crop);
}

QCoro::Task<> stayEditorDiscardQuietly(std::shared_ptr<AccommodationApi> api, QString photoId)
{
    // Catches everything, so one failed deletion neither stops the others nor replaces the failure
    // that submitOnce() is about to show. The API pointer and the id are held by value, because
    // the page may be gone before the deletion ends.
    try {
        auto deleting = api->discardPhoto(photoId);
        co_await std::move(deleting);
    } catch (...) {
        qCInfo(lcUi).noquote() << "deleting an uploaded stay photo failed:" << chatFailureDetails(std::current_exception());
    }
}

} // namespace

StayCreatePage::StayCreatePage(std::shared_ptr<AccommodationApi> api, StayProfile profile,
                               QList<CampusInstitution> institutions, CurrentLocationService location,
                               std::optional<StayListing> listing, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_profile(std::move(profile)), m_institutions(std::move(institutions)),
      m_location(location), m_listing(std::move(listing))
{
    // Photos and the date live outside the form's inputs.
    UnsavedInput::watch(this, [this] {
        // The keys stand for the photos, so the snapshot changes when one is added or removed
        // without holding any image bytes. Picking the same file again gets a new key and
        // therefore counts as a change.
        QVariantList held{m_retainedPhotoUrls, m_availableFrom ? QVariant(*m_availableFrom) : QVariant()};
        for (const NewPhoto &photo : std::as_const(m_newPhotos))
            held << photo.key;
        return QVariant(held);
    });
    setObjectName(QStringLiteral("stayCreatePage"));
    // Has to exist before buildPage() and any user action, because isSaving() uses it without a
    // null check.
    m_publishing = new BusyAction(this);
    connect(m_publishing, &BusyAction::runningChanged, this, [this] { updateControls(); });
    m_decoders = new QThreadPool(this);
    // At most two photos decode at the same time, however many are picked together.
    m_decoders->setMaxThreadCount(2);
    if (m_listing) {
        const StayListing &l = *m_listing;
        m_retainedPhotoUrls = l.images;
        m_city = l.city;
        m_latitude = l.latitude ? stayEditorCoordinate(*l.latitude) : QString();
        m_longitude = l.longitude ? stayEditorCoordinate(*l.longitude) : QString();
        m_propertyType = l.propertyType;
        // An empty id becomes no institution, which listingFields() sends as JSON null instead of
        // as an empty string.
        m_institutionId = l.institutionId.isEmpty() ? std::nullopt : std::optional<QString>(l.institutionId);
        m_availableFrom = stayEditorParseDate(l.availableFrom);
        m_feeIncluded = l.bookingFeeIncluded;
        // Repeated keys are dropped and the first occurrence keeps its place, so the body lists
        // each amenity once; the genders below are treated the same way.
        for (const QString &key : l.amenities)
            if (!m_amenities.contains(key))
                m_amenities.append(key);
        for (const QString &key : l.studentGenders)
            if (!m_studentGenders.contains(key))
                m_studentGenders.append(key);
        m_vacancyGender = l.vacancyGender;
    }
    buildPage();
}

StayCreatePage::~StayCreatePage() = default;

// ---- Validators ----

std::optional<QString> StayCreatePage::fieldValidation(const QString &field, const std::optional<QString> &value,
                                                       int minLength, const QString &message) const
{
    // The page's own check comes first: a missing value fails even with a minimum length of 0, and
    // blanks around the text do not count towards the length.
    const QString trimmed = value ? value->trimmed() : QString();
    if (!value || trimmed.size() < minLength)
        return message;
    // A server error is repeated only while the trimmed text still equals the one refused. After
    // "Flat" is refused, "Flat " keeps the error and "Flat 2" clears it without asking the server
    // again.
    const auto rejected = m_rejectedValues.constFind(field);
    if (rejected != m_rejectedValues.constEnd() && *rejected == trimmed && m_serverFieldErrors.contains(field))
        return m_serverFieldErrors.value(field);
    return std::nullopt;
}

std::optional<QString> StayCreatePage::rentError(const QString &text)
{
    static const QRegularExpression shape(QStringLiteral("^\\d+(\\.\\d{1,2})?$"));
    bool ok = false;
    const double rent = text.toDouble(&ok);
    // Zero is refused and 1,000,000 is still allowed.
    if (!ok || !std::isfinite(rent) || rent <= 0 || rent > 1'000'000 || !shape.match(text).hasMatch())
        return kRentError;
    return std::nullopt;
}

int StayCreatePage::maxStudents(const QString &propertyType)
{
    // The number in the key is the limit: "room_2" allows 2 students. Other keys, "room_0" and a
    // number too large for an int fall back to 50.
    static const QRegularExpression room(QStringLiteral("^room_(\\d+)$"));
    const QRegularExpressionMatch match = room.match(propertyType);
    bool ok = false;
    const int n = match.hasMatch() ? match.captured(1).toInt(&ok) : 0;
    return ok && n >= 1 ? n : 50;
}

std::optional<QString> StayCreatePage::studentsError(const QString &text, const QString &propertyType)
{
    // A sign is let through so that "+3" counts as 3, while "-1" is stopped by the lower bound.
    // Text that does not match, or a number too large for qlonglong, leaves `ok` false and gives
    // the error.
    static const QRegularExpression whole(QStringLiteral("^[+-]?\\d+$"));
    const int maximum = maxStudents(propertyType);
    const QString trimmed = text.trimmed();
    bool ok = false;
    const qlonglong n = whole.match(trimmed).hasMatch() ? trimmed.toLongLong(&ok) : 0;
    if (ok && n >= 1 && n <= maximum)
        return std::nullopt;
    // The message carries the limit of the chosen type, so "3" for "room_2" answers "Enter 1–2
    // students". The field therefore has to be validated against the current type.
    return QStringLiteral("Enter 1") + QChar(0x2013) + QString::number(maximum) + QStringLiteral(" students");
}

std::optional<QString> StayCreatePage::feeError(const QString &text, bool included, const QString &rentText)
{
    bool ok = false;
    const double fee = text.trimmed().toDouble(&ok);
    // At most two decimals: 10.555 becomes 1055.5 cents, half a cent from a whole number, and is
    // refused. The small tolerance absorbs binary rounding, which can leave a valid amount just
    // off its whole number of cents. Unlike a rent, a fee may be 0.
    if (!ok || !std::isfinite(fee) || fee < 0 || fee > 1'000'000 || std::abs(fee * 100 - std::round(fee * 100)) > 0.000001)
        return kFeeError;
    if (included) {
        // An unreadable rent counts as 0, so a positive included fee is refused until the rent is
        // filled in. A fee equal to the rent passes.
        bool rentOk = false;
        double rent = rentText.trimmed().toDouble(&rentOk);
        if (!rentOk || !std::isfinite(rent))
            rent = 0;
        if (fee > rent)
            return kIncludedFeeError;
    }
    return std::nullopt;
}

QStringList StayCreatePage::cityEntries(const QString &current)
{
    // A stored city that is not among the selectable ones is appended; otherwise the box could not
    // show it when such a listing is edited.
    QStringList entries = selectableCities();
    if (!current.isEmpty() && !entries.contains(current))
        entries.append(current);
    return entries;
}

QString StayCreatePage::amountText(double amount)
{
    return decimalText(amount);
}

// ---- The body ----

QJsonObject StayCreatePage::listingFields() const
{
    // Text that does not parse silently becomes 0 here, as do the student count and the
    // coordinates below. submit() must therefore have passed its checks before this body is built.
    const auto number = [](const QLineEdit *edit) { return edit->text().trimmed().toDouble(); };
    QJsonObject body;
    body.insert(QStringLiteral("title"), m_title->text().trimmed());
    body.insert(QStringLiteral("propertyType"), m_propertyType);
    body.insert(QStringLiteral("address"), m_address->text().trimmed());
    body.insert(QStringLiteral("city"), m_city.trimmed());
    body.insert(QStringLiteral("institutionId"), m_institutionId ? QJsonValue(*m_institutionId) : QJsonValue());
    body.insert(QStringLiteral("monthlyPrice"), number(m_rent));
    body.insert(QStringLiteral("bookingFee"), number(m_fee));
    body.insert(QStringLiteral("bookingFeeIncluded"), m_feeIncluded);
    body.insert(QStringLiteral("currency"), kStayEditorUsd);
    body.insert(QStringLiteral("studentsNeeded"), m_students->text().trimmed().toLongLong());
    body.insert(QStringLiteral("amenities"), QJsonArray::fromStringList(m_amenities));
    body.insert(QStringLiteral("studentGenders"), QJsonArray::fromStringList(m_studentGenders));
    // The vacancy gender is sent only for a mixed audience; in other cases an explicit null goes
    // out, even if a value from the loaded listing is still held.
    body.insert(QStringLiteral("vacancyGender"),
                isMixed() && m_vacancyGender ? QJsonValue(*m_vacancyGender) : QJsonValue(QJsonValue::Null));
    body.insert(QStringLiteral("contactPhone"), m_phone->text().trimmed());
    body.insert(QStringLiteral("latitude"), m_latitude.trimmed().toDouble());
    body.insert(QStringLiteral("longitude"), m_longitude.trimmed().toDouble());
    body.insert(QStringLiteral("availableFrom"), m_availableFrom ? QJsonValue(m_availableFrom->toString(Qt::ISODate))
                                                                 : QJsonValue(QJsonValue::Null));
    return body;
}

// ---- User actions ----

void StayCreatePage::setPropertyType(const QString &key)
{
    // The value is stored before the box is looked at, so it is kept even when there is no box. A
    // key the box does not have gives index -1, which leaves nothing selected.
    m_propertyType = key;
    if (m_typeBox) {
        const int index = m_typeBox->findData(key);
        if (index != m_typeBox->currentIndex())
            m_typeBox->setCurrentIndex(index);
    }
}

void StayCreatePage::setCity(const QString &city)
{
    m_city = city;
    if (m_cityBox) {
        const int index = m_cityBox->findText(city);
        if (index != m_cityBox->currentIndex())
            m_cityBox->setCurrentIndex(index);
    }
}

void StayCreatePage::chooseAudience(const QString &key)
{
    // "mixed" is a key of the form alone: the body carries it as the two genders "male" and
    // "female".
    m_studentGenders.clear();
    if (key == QLatin1String("mixed")) {
        m_studentGenders << QStringLiteral("male") << QStringLiteral("female");
    } else {
        m_studentGenders << key;
        // A vacancy gender has a meaning only for a mixed audience, so an earlier choice is
        // dropped and does not return if the user switches back to "mixed".
        m_vacancyGender.reset();
    }
    if (m_audienceBox) {
        const int index = m_audienceBox->findData(key);
        if (index != m_audienceBox->currentIndex())
            m_audienceBox->setCurrentIndex(index);
    }
    // Runs after the genders are settled, so that the vacancy field and the validation below see
    // the new audience.
    buildVacancyField();
    if (FormField *field = m_fields.value(QStringLiteral("studentGenders")))
        field->validate();
}

void StayCreatePage::chooseVacancyGender(const QString &key)
{
    m_vacancyGender = key;
    if (m_vacancyBox) {
        const int index = m_vacancyBox->findData(key);
        if (index != m_vacancyBox->currentIndex())
            m_vacancyBox->setCurrentIndex(index);
    }
    if (FormField *field = m_fields.value(QStringLiteral("vacancyGender")))
        field->validate();
}

void StayCreatePage::setFeeIncluded(bool included)
{
    m_feeIncluded = included;
    updateControls();
}

void StayCreatePage::setAmenity(const QString &key, bool ticked)
{
    // Ticking an amenity twice adds it once, and unticking one that is absent changes nothing.
    if (ticked && !m_amenities.contains(key))
        m_amenities.append(key);
    else if (!ticked)
        m_amenities.removeAll(key);
    updateControls();
}

void StayCreatePage::setAvailableFrom(std::optional<QDate> date)
{
    m_availableFrom = date;
    updateDateRow();
}

void StayCreatePage::setInstitution(const QStringList &ids)
{
    // A listing holds one institution: only the first id counts, and an empty list clears it.
    m_institutionId = ids.isEmpty() ? std::nullopt : std::optional<QString>(ids.first());
    if (m_institutionPicker)
        m_institutionPicker->setInitialIds(m_institutionId ? QStringList{*m_institutionId} : QStringList());
}

void StayCreatePage::removeRetainedPhoto(int index)
{
    // Indexes outside the list are ignored. While a save or a pick runs the list must not change,
    // so the call does nothing then.
    if (index < 0 || index >= m_retainedPhotoUrls.size() || isSaving() || m_picking)
        return;
    m_retainedPhotoUrls.removeAt(index);
    rebuildPhotos();
}

void StayCreatePage::removeNewPhoto(int index)
{
    // Nothing is removed during a save, which has already copied the photos it uploads. A decode
    // still running for a removed photo finds no matching key and drops its result.
    if (index < 0 || index >= m_newPhotos.size() || isSaving())
        return;
    m_newPhotos.removeAt(index);
    rebuildPhotos();
}

QString StayCreatePage::availableFromText() const
{
    return m_availableFrom ? m_availableFrom->toString(Qt::ISODate) : QStringLiteral("Available now");
}

QWidget *StayCreatePage::anchor(const QString &key) const
{
    // Returns the first widget under the key, or null for an unknown key; revealError() accepts
    // null and then does not scroll.
    for (const auto &entry : m_anchors)
        if (entry.first == key)
            return entry.second;
    return nullptr;
}

// ---- Location ----

QCoro::Task<> StayCreatePage::pickLocation()
{
    QPointer self(this);
    bool latOk = false;
    bool lngOk = false;
    const double latitude = m_latitude.trimmed().toDouble(&latOk);
    const double longitude = m_longitude.trimmed().toDouble(&lngOk);
    // The picker gets a starting point only when both coordinates parse; half a position would
    // point somewhere unrelated.
    const std::optional<LatLng> start = latOk && lngOk ? std::optional<LatLng>(LatLng{latitude, longitude}) : std::nullopt;
    auto opening = FreeLocationPicker::open(this, QStringLiteral("property"), std::nullopt, start, m_location);
    const std::optional<LatLng> picked = co_await std::move(opening);
    if (self && picked)
        applyLocation(*picked);
}

void StayCreatePage::applyLocation(LatLng position)
{
    // Stored as text with six decimals, the same form the constructor uses for a loaded listing.
    m_latitude = stayEditorCoordinate(position.latitude);
    m_longitude = stayEditorCoordinate(position.longitude);
    rebuildLocation();
}

// ---- Date ----

QCoro::Task<> StayCreatePage::chooseAvailableFrom()
{
    if (isSaving())
        co_return;
    QPointer self(this);
    const QDate today = stayEditorToday();
    // The latest choice is 1 January three years ahead: on any day of 2026 that is 2029-01-01.
    const QDate last(today.year() + 3, 1, 1);
    // A stored date that has passed would lie before the first selectable day, so the picker then
    // opens on today.
    const QDate initial = m_availableFrom && *m_availableFrom > today ? *m_availableFrom : today;
    auto asking = TimeDatePickers::shared()->pickDate(this, today, last, initial, QString());
    const std::optional<QDate> picked = co_await std::move(asking);
    if (self && picked)
        setAvailableFrom(*picked);
}

// ---- Photos ----

QCoro::Task<> StayCreatePage::pick()
{
    if (m_picking || isSaving())
        co_return;
    QPointer self(this);
    // Set before the first wait, so a second tap returns at once instead of opening another
    // picker.
    m_picking = true;
    updateControls();
    std::exception_ptr failure;
    try {
        // Retained and new photos share one limit, so the picker is offered only the places left.
        // With none left it does not open, and the flag is reset below.
        const int free = kMaxPhotos - photoCount();
        if (free >= 1) {
            auto picking = pickPhotoFiles(this, free);
            QList<PickedFile> files = co_await std::move(picking);
            if (!self)
                co_return;
            auto adding = addFiles(std::move(files));
            co_await std::move(adding);
        }
    } catch (...) {
        // A picker that fails and a file that cannot be read both end here. Photos that addFiles()
        // took in before the failure stay on the page.
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!self)
        co_return;
    if (failure) {
        qCInfo(lcUi).noquote() << "picking stay photos failed:" << chatFailureDetails(failure);
        notify(this, kCouldNotOpenText);
    }
    m_picking = false;
    updateControls();
}

QCoro::Task<> StayCreatePage::addFiles(QList<PickedFile> files)
{
    QPointer self(this);
    // Photos already in memory join in one redraw; a file read from disk is drawn before the next read.
    bool added = false;
    for (const PickedFile &file : files) {
        if (photoCount() >= kMaxPhotos)
            break;
        QByteArray bytes;
        if (file.bytes) {
            bytes = *file.bytes;
        } else {
            // Draws the photos collected so far before the slower read starts. If that read
            // throws, none of them is left waiting for a redraw.
            if (std::exchange(added, false))
                rebuildPhotos();
            const QString path = file.path;
            // The worker gets its own copy of the path and no access to the page, which may be
            // destroyed while the file is read.
            auto reading = runOnWorker([path] {
                QFile source(path);
                if (!source.open(QIODevice::ReadOnly))
                    throw NestovaException(QStringLiteral("FileSystemException"), source.errorString());
                return source.readAll();
            });
            bytes = co_await std::move(reading);
        }
        if (!self)
            co_return;
        // Checked again because the number of photos can change during the read.
        if (photoCount() >= kMaxPhotos)
            break;
        // Only the oversized file is skipped and the rest still follow; a file of exactly the
        // limit is accepted.
        if (bytes.size() > kMaxPhotoBytes) {
            notify(this, kTooLargeText);
            continue;
        }
        // The key identifies the photo for good, whereas its index shifts when an earlier one is
        // removed; decodeThumbnail() finds its photo by this key.
        const quint64 key = m_nextPhotoKey++;
        m_newPhotos.append(NewPhoto{key, bytes, QImage(), false});
        added = true;
        startDetached(decodeThumbnail(key, bytes));
    }
    if (added)
        rebuildPhotos();
}

QCoro::Task<> StayCreatePage::decodeThumbnail(quint64 key, QByteArray bytes)
{
    QPointer self(this);
    // Decodes for at least twice the tile's logical size: a pixel ratio of 1.25 still uses 2, a
    // ratio of 3 uses 3.
    const int side = int(kTileSize * std::max<qreal>(2.0, devicePixelRatioF()));
    QImage thumbnail;
    try {
        // The job captures only the bytes and the size, since it runs on a pool thread and must
        // not touch the widget.
        auto decoding = awaitWorker(QtConcurrent::run(m_decoders, [bytes, side] { return stayEditorThumbnail(bytes, side); }));
        thumbnail = co_await std::move(decoding);
    } catch (...) {
        qCInfo(lcUi).noquote() << "a stay photo could not be decoded:" << chatFailureDetails(std::current_exception());
    }
    if (!self)
        co_return;
    // A failed decode also sets `decoded`, with a null thumbnail, so that it can be told from one
    // still running.
    for (NewPhoto &photo : m_newPhotos) {
        if (photo.key == key) {
            photo.thumbnail = thumbnail;
            photo.decoded = true;
            showThumbnail(photo);
            break;
        }
    }
}

// ---- Submit ----

bool StayCreatePage::isSaving() const
{
    return m_publishing->isRunning();
}

bool StayCreatePage::isLocating() const
{
    return m_locationButton && m_locationButton->isBusy();
}

QCoro::Task<> StayCreatePage::submit()
{
    // Waits for neither: while a position is being found or a save runs, the tap is simply
    // ignored.
    if (isLocating() || isSaving())
        co_return;
    QPointer self(this);
    // The checks run one after another and stop at the first failure, so the user is led to a
    // single problem at a time.
    const QList<FormField *> invalid = m_form->invalidFields();
    if (!invalid.isEmpty()) {
        auto revealing = revealError(invalid.first());
        co_await std::move(revealing);
        co_return;
    }
    if (coordinateError(m_latitude, true) || coordinateError(m_longitude, false)) {
        notify(this, kLocationNeededText);
        auto revealing = revealError(anchor(QStringLiteral("latitude")));
        co_await std::move(revealing);
        co_return;
    }
    if (photoCount() == 0) {
        notify(this, kPhotoNeededText);
        auto revealing = revealError(anchor(QStringLiteral("photoIds")));
        co_await std::move(revealing);
        co_return;
    }
    auto publishing = m_publishing->run([this] { return publish(); });
    co_await std::move(publishing);
}

QCoro::Task<> StayCreatePage::publish()
{
    setProgress(QString::fromUtf8("Preparing your listing\u2026"));
    std::exception_ptr failure;
    try {
        // Only locals are used after this wait, because the page may already have been closed and
        // destroyed.
        auto attempt = submitOnce();
        co_await std::move(attempt);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (failure)
        qCWarning(lcUi).noquote() << "publishing a stay ended in an unexpected failure:" << chatFailureDetails(failure);
}

QCoro::Task<> StayCreatePage::submitOnce()
{
    QPointer self(this);
    auto api = m_api;
    // Everything the request needs is copied before the first wait. The upload and the save can
    // then finish even if the page is destroyed; from there on the page serves only for progress
    // and results.
    QList<QByteArray> toUpload;
    for (const NewPhoto &photo : m_newPhotos)
        toUpload.append(photo.bytes);
    QJsonObject body = listingFields();
    const bool editing = isEditing();
    const QString listingId = editing ? m_listing->id : QString();
    // This is the count from the listing as it was loaded; the count typed into the form travels
    // separately as studentsNeeded.
    const QJsonValue expectedStudents = editing && m_listing->studentsNeeded ? QJsonValue(*m_listing->studentsNeeded)
                                                                            : QJsonValue(QJsonValue::Null);
    const QStringList retained = m_retainedPhotoUrls;

    QStringList uploaded;
    bool uploadFailed = false;
    std::exception_ptr failure;
    try {
        for (int i = 0; i < toUpload.size(); ++i) {
            if (self)
                setProgress(QStringLiteral("Uploading photo %1 of %2").arg(i + 1).arg(toUpload.size()) + QChar(0x2026));
            // Raised before each upload and lowered after it succeeds, so it is still true below
            // only if an upload threw. If the second of three photos fails, it is true and
            // `uploaded` holds one id; if the save fails, it is false and all three ids are there.
            uploadFailed = true;
            auto uploading = api->uploadPhoto(toUpload.at(i));
            const QString id = co_await std::move(uploading);
            uploadFailed = false;
            uploaded.append(id);
        }
        if (self)
            setProgress(QString::fromUtf8("Publishing your place\u2026"));
        if (editing) {
            // Only an edit sends the expected count and the retained photos; a new listing has
            // just the fresh ids.
            body.insert(QStringLiteral("expectedStudentsNeeded"), expectedStudents);
            body.insert(QStringLiteral("retainedPhotoUrls"), QJsonArray::fromStringList(retained));
            body.insert(QStringLiteral("photoIds"), QJsonArray::fromStringList(uploaded));
            auto saving = api->editListing(listingId, body);
            co_await std::move(saving);
        } else {
            body.insert(QStringLiteral("photoIds"), QJsonArray::fromStringList(uploaded));
            auto creating = api->create(body);
            co_await std::move(creating);
        }
    } catch (...) {
        // The failure is kept for later because a coroutine cannot wait inside a catch handler,
        // and the clean-up below has to wait.
        failure = std::current_exception();
    }

    if (!failure) {
        if (!self)
            co_return;
        // The message comes before the pop, since notify() shows it only while the page is still
        // shown. The popped true tells the opener that something was saved.
        notify(this, editing ? kUpdatedText : kPublishedText);
        if (Navigator *navigator = Navigator::of(this))
            navigator->popRoute(this, true);
        co_return;
    }

    // Stays null for failures of other types, which then get the general message at the end.
    const AccommodationException *refusal = nullptr;
    try {
        std::rethrow_exception(failure);
    } catch (const AccommodationException &e) {
        refusal = &e;
    } catch (...) {
    }
    // Hold on to the exception object while `refusal` points into it.
    const std::exception_ptr held = failure;
    qCInfo(lcUi).noquote() << (editing ? "editing" : "publishing") << "a stay failed:" << chatFailureDetails(held);

    // A refused attempt leaves nothing behind. A save that got no answer may have been stored
    // with these photos, so they stay.
    const bool refused = uploadFailed || (refusal && refusal->statusCode().has_value());
    // A failed upload counts as refused because the save was never sent: if the third photo fails,
    // the first two are deleted. An exception without a status code counts as no answer, and the
    // photos are kept.
    if (refused && !uploaded.isEmpty()) {
        // QCoro tasks start when they are created, so all deletions are under way before the first
        // is waited for.
        std::vector<QCoro::Task<>> deletions;
        for (const QString &id : uploaded)
            deletions.push_back(stayEditorDiscardQuietly(api, id));
        for (QCoro::Task<> &deletion : deletions)
            co_await std::move(deletion);
    } else if (!uploaded.isEmpty()) {
        qCInfo(lcUi) << "the save got no answer; keeping its" << uploaded.size() << "uploaded photos";
    }
    // Placed after the clean-up, so refused photos are deleted even when the page has been closed.
    if (!self)
        co_return;

    if (refusal && !refusal->fieldErrors().isEmpty()) {
        // The errors and the refused values must both be set before revealFirstError(), because
        // fieldValidation() returns a server error only when it finds the two together. Errors for
        // fields other than these three are located through the anchors.
        m_serverFieldErrors = refusal->fieldErrors();
        m_rejectedValues = {{QStringLiteral("title"), m_title->text().trimmed()},
                            {QStringLiteral("city"), m_city.trimmed()},
                            {QStringLiteral("address"), m_address->text().trimmed()}};
        revealFirstError();
    } else if (uploaded.size() < toUpload.size()) {
        // Fewer ids than photos means that an upload failed, so the view moves to the photos.
        startDetached(revealError(m_photosHeading));
    }
    const QString message = refusal ? refusal->message() : kCouldNotCompleteText;
    startDetached(showAppError(this, message));
}

void StayCreatePage::revealFirstError()
{
    // Fields the form itself reports as invalid come first; the anchors serve server errors on
    // parts that are not invalid there.
    const QList<FormField *> invalid = m_form->invalidFields();
    if (!invalid.isEmpty()) {
        startDetached(revealError(invalid.first()));
        return;
    }
    QSet<QString> named;
    for (const auto &entry : m_serverFieldErrors.entries())
        named.insert(stayEditorFieldOf(entry.first));
    // Follows the order of the anchors, not that of the server's errors, and skips hidden widgets.
    // Longitude has no match of its own here and leads to the latitude anchor, as the currency
    // leads to the rent.
    for (const auto &[key, widget] : m_anchors) {
        const bool matches = named.contains(key) || (key == QLatin1String("latitude") && named.contains(QStringLiteral("longitude"))) ||
                             (key == QLatin1String("monthlyPrice") && named.contains(QStringLiteral("currency")));
        if (matches && widget && !widget->isHidden()) {
            startDetached(revealError(widget));
            return;
        }
    }
}

QCoro::Task<> StayCreatePage::revealError(QWidget *field)
{
    QPointer self(this);
    QPointer target(field);
    // Takes the focus away from the field being edited before the view moves.
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    // The position is measured only after a frame has passed, and the page or the field may have
    // gone by then.
    co_await nextFrame();
    if (!self || !target)
        co_return;
    m_lastRevealed = target;
    QScrollBar *bar = m_scroll->verticalScrollBar();
    const int top = target->mapTo(m_scroll->widget(), QPoint(0, 0)).y();
    // Places the field a fraction of the viewport below its top edge. If that fraction were 0.25,
    // a field at 900 in a viewport 600 high would give 750; the clamp keeps fields near either end
    // within the bar's range.
    const int goal = std::clamp(top - int(m_scroll->viewport()->height() * kRevealAlignment), bar->minimum(), bar->maximum());
    if (Motion::reduced() || goal == bar->value()) {
        bar->setValue(goal);
        co_return;
    }
    // The bar owns the animation, so it cannot outlive its target, and it deletes itself when it
    // stops. The coroutine ends once the scroll has started, not when it arrives.
    auto *animation = new QVariantAnimation(bar);
    animation->setStartValue(bar->value());
    animation->setEndValue(goal);
    animation->setDuration(kRevealMs);
    animation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(animation, &QVariantAnimation::valueChanged, bar, [bar](const QVariant &v) { bar->setValue(v.toInt()); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void StayCreatePage::setProgress(const QString &text)
{
    m_progressText = text;
    // The text is stored and the signal sent even when there is no label to show it.
    if (m_progressLabel)
        m_progressLabel->setText(text);
    Q_EMIT progressChanged(text);
}

} // namespace nestova
