/*
 * Holds the draft of a marketplace listing, product or service, and publishes it as a new listing
 * or as a change to an existing one. Typed text stays in the input widgets, while choices, photos,
 * place and store live in members that the setters change and then copy to the controls. publish()
 * checks the form and the photos, then runs save(), which uploads new photos, writes the body from
 * requestBody() and pops the page with true. Two BusyAction runners mark saving and picking, and
 * the user actions test them before they start. Coroutines that outlive an await check a QPointer
 * to the page before they touch it again.
 */
#include "app/screens/marketplace/market_edit_screen.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QUuid>
#include <utility>

#include "app/screens/shared/photo_source_picker.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/market_vocabulary.h"
#include "app/services/business/marketplace_api.h"
#include "app/utils/failure_details.h"
#include "app/utils/number_text.h"
#include "app/utils/price_error.h"
#include "app/utils/worker_task.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/campus_discovery_picker.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/form_field.h"
#include "app/widgets/form_state.h"
#include "app/widgets/market_category_fields.h"
#include "app/widgets/market_city_picker.h"
#include "app/widgets/unsaved_input.h"
#include "app/widgets/validate_and_reveal.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

// A whole number in decimal digits with an optional sign, read from the trimmed text.
std::optional<qlonglong> marketEditorWhole(const QString &text)
{
    // The pattern refuses an empty text, "1.5" and "1 000", and lets "+5" and "-5" through, so
    // range checks are left to the callers.
    static const QRegularExpression whole(QStringLiteral("^[+-]?\\d+$"));
    const QString trimmed = text.trimmed();
    if (!whole.match(trimmed).hasMatch())
        return std::nullopt;
    // A run of digits can match the pattern and still not fit 64 bits, such as twenty nines; ok is
    // then false and the result is none.
    bool ok = false;
    const qlonglong value = trimmed.toLongLong(&ok);
    return ok ? std::optional<qlonglong>(value) : std::nullopt;
}

// Gives an explicit JSON null for a missing value, so the key stays in the body instead of being
// left out.
QJsonValue marketEditorOrNull(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

bool marketEditorIsCategory(const QString &key)
{
    return marketLabelOf(marketCategoryLabels(), key).has_value();
}

// Logs a failed delete instead of throwing it, since this is cleanup and must not replace the
// result of the save; only a cancellation goes on to the caller. The api and the id are taken by
// value because the coroutine needs them after it suspends.
QCoro::Task<> marketEditorDiscardQuietly(std::shared_ptr<MarketplaceApi> api, QString photoId)
{
    try {
        auto deleting = api->discard(photoId);
        co_await std::move(deleting);
    } catch (...) {
        rethrowIfCancelled(std::current_exception());
        qCInfo(lcUi).noquote() << "deleting an uploaded listing photo failed:" << chatFailureDetails(std::current_exception());
    }
}

// Deletes `ids` one after another.
QCoro::Task<> marketEditorDiscardAll(std::shared_ptr<MarketplaceApi> api, QStringList ids)
{
    for (const QString &id : ids) {
        // An ordinary failure ends inside this call, so the remaining ids are still tried.
        auto deleting = marketEditorDiscardQuietly(api, id);
        co_await std::move(deleting);
    }
}

} // namespace

MarketEditScreen::MarketEditScreen(bool services, std::shared_ptr<MarketplaceApi> api, std::optional<MarketItem> item,
                                   std::optional<MarketStore> store, QWidget *parent)
    : QWidget(parent), m_services(services), m_api(std::move(api)), m_item(std::move(item)), m_store(std::move(store)),
      m_clientId(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    // Photos and the pinned place live outside the form's inputs.
    UnsavedInput::watch(this, [this] {
        // The snapshot has the address, the coordinates as one string, then two entries for each
        // photo: its id, or else its url, and its byte count. A stored photo "p1" adds "p1" and
        // -1, a picked file of 2048 bytes adds an empty string and 2048.
        QVariantList held{m_address.value_or(QString()),
                          m_location ? QVariant(QStringLiteral("%1,%2").arg(m_location->latitude).arg(m_location->longitude)) : QVariant()};
        for (const DraftPhoto &photo : std::as_const(m_photos))
            held << photo.id.value_or(photo.url.value_or(QString())) << (photo.bytes ? photo.bytes->size() : -1);
        return QVariant(held);
    });
    setObjectName(QStringLiteral("marketEditScreen"));
    // A service form has a fixed category, and setCategory() refuses to change it, so a new
    // service gets it here.
    if (serviceForm())
        m_category = QStringLiteral("services");
    // The given store is put into the list as well, so ownStore() can find it before loadStore()
    // has brought the full list.
    if (m_store) {
        m_stores = {*m_store};
        m_storeId = m_store->id;
    }
    // The runners hold no controls of their own: updateControls() disables them once it has given
    // the page the focus, so that a focused control going off does not scroll the form to the next.
    m_saving = new BusyAction(this);
    m_saving->reportFailures(this, [this](std::exception_ptr failure) {
        qCInfo(lcUi).noquote() << (isEditing() ? "saving" : "publishing") << "a listing failed:" << chatFailureDetails(failure);
        return chatFailureDetails(failure);
    });
    connect(m_saving, &BusyAction::runningChanged, this, &MarketEditScreen::updateControls);
    m_picking = new BusyAction(this);
    // The editor's own refusals (a photo too large) speak; any other failure to read the files
    // says that photos could not be opened.
    m_picking->reportFailures(this, [](std::exception_ptr failure) {
        qCInfo(lcUi).noquote() << "adding listing photos failed:" << chatFailureDetails(failure);
        bool own = false;
        // The type behind an exception_ptr can only be tested by throwing it again. A photo that
        // is too large arrives as AccommodationException and keeps its text; a file that could not
        // be read arrives as another type and gets the general one.
        try {
            std::rethrow_exception(failure);
        } catch (const AccommodationException &) {
            own = true;
        } catch (...) {
        }
        return chatFailureDetails(own ? failure : std::make_exception_ptr(AccommodationException(kCouldNotOpen)));
    });
    connect(m_picking, &BusyAction::runningChanged, this, [this](bool running) {
        if (running)
            updateControls();
        else
            rebuildPhotos(); // what was picked shows when the picking ends
    });
    // The draft is filled from the item before the page is built, so the members already hold the
    // item's values when the controls are made.
    fillFromItem();
    buildPage();
}

bool MarketEditScreen::isSaving() const
{
    return m_saving->isRunning();
}

bool MarketEditScreen::isPicking() const
{
    return m_picking->isRunning();
}

QLabel *MarketEditScreen::storeErrorLabel() const
{
    return m_storeErrorRow ? m_storeErrorRow->messageLabel() : nullptr;
}

QPushButton *MarketEditScreen::storeRetryButton() const
{
    return m_storeErrorRow ? m_storeErrorRow->retryButton() : nullptr;
}

MarketEditScreen::~MarketEditScreen() = default;

// An existing item decides by its own category, whatever flag the page was opened with; the flag
// counts only for a new listing.
bool MarketEditScreen::serviceForm() const
{
    if (m_item)
        return m_item->category == QLatin1String("services");
    return m_services;
}

void MarketEditScreen::fillFromItem()
{
    if (!m_item)
        return;
    const MarketItem &item = *m_item;
    m_storeId = item.storeId;
    // Remembers the stock the editor was opened with; requestBody() sends it beside the new
    // amount.
    m_expectedStock = item.stockQuantity;
    m_pricingType = item.pricingType;
    m_serviceDelivery = item.serviceDelivery;
    m_address = item.address;
    // A place needs both coordinates; with one missing there is no pin, and requestBody() then
    // sends no address either.
    if (item.latitude && item.longitude)
        m_location = LatLng{*item.latitude, *item.longitude};
    // A category without a known label becomes "other", and so does a subcategory that its
    // category does not list, so the draft does not hold a key missing from the vocabulary.
    m_category = marketEditorIsCategory(item.category) ? item.category : QStringLiteral("other");
    const MarketLabels *subcategories = marketSubcategoriesOf(*m_category);
    m_subcategory = subcategories && marketLabelOf(*subcategories, item.subcategory) ? item.subcategory : QStringLiteral("other");
    m_audience = item.audience;
    // An empty condition or city becomes none, which is how the draft marks a choice not made.
    m_condition = item.condition.isEmpty() ? std::nullopt : std::optional<QString>(item.condition);
    m_city = item.city.isEmpty() ? std::nullopt : std::optional<QString>(item.city);
    m_institutionId = item.institutionId;
    // Images and photo ids are paired by position, so the shorter list sets the count: three
    // images with two ids give two photos. These drafts carry an id and no bytes, which tells
    // save() not to upload them again.
    const qsizetype shared = std::min(item.images.size(), item.photoIds.size());
    for (qsizetype i = 0; i < shared; ++i)
        m_photos.append(DraftPhoto{item.photoIds.at(i), item.images.at(i), std::nullopt});
}

std::optional<MarketStore> MarketEditScreen::ownStore() const
{
    // None is returned both when no store is chosen and when the chosen one is not in m_stores,
    // for example before the list is loaded.
    if (!m_storeId)
        return std::nullopt;
    for (const MarketStore &store : m_stores)
        if (store.id == *m_storeId)
            return store;
    return std::nullopt;
}

// ---- Validators ----

std::optional<QString> MarketEditScreen::titleError(const QString &text)
{
    // Lengths are taken after trimming, so "  ab " counts as 2 and is refused. The area and
    // description checks work the same way.
    if (text.trimmed().size() < 3)
        return QStringLiteral("Enter a title with at least 3 characters");
    return std::nullopt;
}

std::optional<QString> MarketEditScreen::durationError(const QString &text)
{
    // The duration is optional: a blank field is valid and goes out as null. Otherwise 5 and 1440
    // are both allowed, while 4 and 1441 are not.
    if (text.trimmed().isEmpty())
        return std::nullopt;
    const std::optional<qlonglong> minutes = marketEditorWhole(text);
    if (minutes && *minutes >= 5 && *minutes <= 1440)
        return std::nullopt;
    return QString::fromUtf8("Enter 5\u20131440 minutes");
}

std::optional<QString> MarketEditScreen::stockError(const QString &text)
{
    // Unlike the duration, a blank stock is an error, while 0 is accepted.
    const std::optional<qlonglong> units = marketEditorWhole(text);
    if (units && *units >= 0 && *units <= 1'000'000)
        return std::nullopt;
    return QString::fromUtf8("Enter 0\u20131000000 units");
}

std::optional<QString> MarketEditScreen::contactError(const QString &text)
{
    // After an optional "+" there must be 6 to 30 characters from digits, spaces, parentheses and
    // hyphens. "+12 345" passes with six after the plus, "12345" fails with five. The number is
    // optional, so an empty text is valid.
    static const QRegularExpression phone(QStringLiteral("^\\+?[0-9 ()-]{6,30}$"));
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || phone.match(trimmed).hasMatch())
        return std::nullopt;
    return QStringLiteral("Enter a valid phone number");
}

std::optional<QString> MarketEditScreen::areaError(const QString &text)
{
    if (text.trimmed().size() < 2)
        return QStringLiteral("Enter the area you serve");
    return std::nullopt;
}

std::optional<QString> MarketEditScreen::aboutError(const QString &text)
{
    if (text.trimmed().size() < 10)
        return QStringLiteral("Add a description with at least 10 characters");
    return std::nullopt;
}

// ---- The body ----

QJsonObject MarketEditScreen::requestBody(const QStringList &photoIds) const
{
    const bool service = serviceForm();
    // An unset category becomes an empty string for the comparisons below; the body itself gets
    // null for it.
    const QString category = m_category.value_or(QString());
    QJsonObject body;
    body.insert(QStringLiteral("clientId"), m_clientId);
    body.insert(QStringLiteral("title"), m_title->text().trimmed());
    body.insert(QStringLiteral("description"), m_about->toPlainText().trimmed());
    // A service priced by quote sends 0, whatever text the price field still holds.
    const bool quote = service && m_pricingType == QLatin1String("quote");
    body.insert(QStringLiteral("price"), quote ? 0.0 : m_price->text().trimmed().toDouble());
    body.insert(QStringLiteral("latitude"), m_location ? QJsonValue(m_location->latitude) : QJsonValue(QJsonValue::Null));
    body.insert(QStringLiteral("longitude"), m_location ? QJsonValue(m_location->longitude) : QJsonValue(QJsonValue::Null));
    // The address describes the pin, so it goes out only together with coordinates.
    body.insert(QStringLiteral("address"), m_location ? marketEditorOrNull(m_address) : QJsonValue(QJsonValue::Null));
    body.insert(QStringLiteral("storeId"), marketEditorOrNull(m_storeId));
    if (!service) {
        // Only the edit of an existing product names the stock it started from. An item opened
        // with 3 and changed to 10 sends 3 as the expected and 10 as the new quantity; a new
        // product sends just the latter.
        if (isEditing())
            body.insert(QStringLiteral("expectedStockQuantity"), m_expectedStock.value_or(0));
        body.insert(QStringLiteral("stockQuantity"), marketEditorWhole(m_stock->text()).value_or(0));
    }
    // Null covers a product as well as a service whose duration was left blank, since a blank text
    // is no whole number.
    const std::optional<qlonglong> minutes = service ? marketEditorWhole(m_duration->text()) : std::nullopt;
    body.insert(QStringLiteral("durationMinutes"), minutes ? QJsonValue(*minutes) : QJsonValue(QJsonValue::Null));
    body.insert(QStringLiteral("pricingType"), service ? m_pricingType : QStringLiteral("fixed"));
    body.insert(QStringLiteral("serviceDelivery"), service ? QJsonValue(m_serviceDelivery) : QJsonValue(QJsonValue::Null));
    body.insert(QStringLiteral("serviceArea"), service ? QJsonValue(m_area->text().trimmed()) : QJsonValue(QJsonValue::Null));
    body.insert(QStringLiteral("contactPhone"), m_contact->text().trimmed());
    body.insert(QStringLiteral("city"), marketEditorOrNull(m_city));
    body.insert(QStringLiteral("institutionId"), marketEditorOrNull(m_institutionId));
    body.insert(QStringLiteral("category"), marketEditorOrNull(m_category));
    body.insert(QStringLiteral("subcategory"), marketEditorOrNull(m_subcategory));
    // Audience is sent for clothing only, and a category that needs no condition gets a fixed
    // marker, so a value left in the draft does not travel with a category it does not fit.
    body.insert(QStringLiteral("audience"),
                category == QLatin1String("clothing") ? marketEditorOrNull(m_audience) : QJsonValue(QJsonValue::Null));
    body.insert(QStringLiteral("condition"), marketNeedsCondition(category) ? marketEditorOrNull(m_condition)
                                                                            : QJsonValue(QStringLiteral("not_applicable")));
    // save() first calls this with an empty list and replaces the key once the uploads have their
    // ids.
    body.insert(QStringLiteral("photoIds"), QJsonArray::fromStringList(photoIds));
    return body;
}

// ---- Stores ----

QCoro::Task<> MarketEditScreen::loadStore()
{
    QPointer self(this);
    auto api = m_api;
    // Each load takes a new ticket, which makes older ones stale. m_storeLoad holds the ticket
    // while the load runs and goes back to 0 when it ends.
    const quint64 ticket = m_storeLoads.next();
    m_storeLoad = ticket;
    m_storeErrorText.reset();
    rebuildStoreBlock();
    // Pages are gathered aside and replace m_stores only after the last one, so a load that fails
    // halfway leaves the earlier list as it was.
    QList<MarketStore> collected;
    std::exception_ptr failure;
    try {
        for (int page = 1;; ++page) {
            auto asking = api->myStores(page);
            const MarketStorePage reply = co_await std::move(asking);
            // This must be tested after each await, before any member is touched: the page may
            // have been closed, or a second load may have taken over the error text and the store
            // block.
            if (!self || !m_storeLoads.isCurrent(ticket))
                co_return; // gone, or a newer load runs
            collected += reply.stores;
            // A page that brings nothing ends the list, whatever it says of more.
            if (!reply.hasMore || reply.stores.isEmpty())
                break;
        }
    } catch (...) {
        // The failure is kept for after the block, so that a stale load ends without showing its
        // error over the newer one.
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!self || !m_storeLoads.isCurrent(ticket))
        co_return;
    if (failure) {
        qCInfo(lcUi).noquote() << "loading the seller's stores failed:" << chatFailureDetails(failure);
        m_storeErrorText = kStoreError;
    } else {
        m_stores = collected;
    }
    m_storeLoad = 0;
    rebuildStoreBlock();
}

// ---- User actions ----

void MarketEditScreen::setCategory(std::optional<QString> category)
{
    if (serviceForm())
        return;
    m_category = std::move(category);
    // Subcategory, audience and condition depend on the category, so choices made under the old
    // one are cleared before the controls are given the new values.
    m_subcategory.reset();
    m_audience.reset();
    m_condition.reset();
    if (m_categoryFields)
        m_categoryFields->setValues(m_category, m_subcategory, m_audience);
    rebuildConditionBox();
    updateControls();
}

void MarketEditScreen::setSubcategory(std::optional<QString> subcategory)
{
    m_subcategory = std::move(subcategory);
    if (m_categoryFields)
        m_categoryFields->setValues(m_category, m_subcategory, m_audience);
    if (m_serviceType) {
        // An unset or unknown subcategory gives -1, which leaves the combo box with nothing
        // selected.
        const int index = m_subcategory ? m_serviceType->findData(*m_subcategory) : -1;
        if (index != m_serviceType->currentIndex())
            m_serviceType->setCurrentIndex(index);
        if (FormField *field = fieldOf(m_serviceType))
            field->noteValueChanged();
    }
}

void MarketEditScreen::setAudience(std::optional<QString> audience)
{
    m_audience = std::move(audience);
    if (m_categoryFields)
        m_categoryFields->setValues(m_category, m_subcategory, m_audience);
}

void MarketEditScreen::setCondition(std::optional<QString> condition)
{
    m_condition = std::move(condition);
    if (m_conditionBox) {
        // As with the service type, -1 clears the selection when no condition is set or the box
        // does not offer it.
        const int index = m_condition ? m_conditionBox->findData(*m_condition) : -1;
        if (index != m_conditionBox->currentIndex())
            m_conditionBox->setCurrentIndex(index);
        if (FormField *field = fieldOf(m_conditionBox))
            field->noteValueChanged();
    }
}

void MarketEditScreen::setCity(std::optional<QString> city)
{
    m_city = std::move(city);
    if (m_cityPicker)
        m_cityPicker->setCity(m_city);
}

void MarketEditScreen::setInstitution(std::optional<QString> institutionId)
{
    m_institutionId = std::move(institutionId);
    if (m_campusPicker)
        m_campusPicker->setValues(m_institutionId, std::nullopt);
}

void MarketEditScreen::setPricingType(const QString &pricingType)
{
    m_pricingType = pricingType;
    if (m_pricingBox) {
        const int index = m_pricingBox->findData(pricingType);
        if (index != m_pricingBox->currentIndex())
            m_pricingBox->setCurrentIndex(index);
    }
    updateControls();
}

void MarketEditScreen::setServiceDelivery(const QString &delivery)
{
    m_serviceDelivery = delivery;
    // An online service has no place, so the pin and its address are dropped and go out as null.
    // Choosing another delivery later does not bring them back.
    if (delivery == QLatin1String("online")) {
        m_location.reset();
        m_address.reset();
    }
    if (m_deliveryBox) {
        const int index = m_deliveryBox->findData(delivery);
        if (index != m_deliveryBox->currentIndex())
            m_deliveryBox->setCurrentIndex(index);
    }
    updateControls();
}

void MarketEditScreen::setLocation(std::optional<LatLng> location)
{
    m_location = location;
    // The old address belonged to the old pin, so moving or clearing the pin drops it.
    m_address.reset();
    updateControls();
}

void MarketEditScreen::setStoreId(std::optional<QString> storeId)
{
    m_storeId = std::move(storeId);
    rebuildStoreBlock();
}

void MarketEditScreen::useStoreLocation()
{
    const std::optional<MarketStore> store = ownStore();
    if (!store || isSaving())
        return;
    // The members are set directly because setLocation() would clear the address, and here the
    // store's address belongs to the new pin.
    m_location = LatLng{store->latitude, store->longitude};
    m_address = store->address;
    updateControls();
}

void MarketEditScreen::removePhoto(int index)
{
    // The index is checked because it may come from a list that has since changed. Removal changes
    // only the draft: a stored photo is left out of the next body, and no delete request is sent
    // from here.
    if (isSaving() || index < 0 || index >= m_photos.size())
        return;
    m_photos.removeAt(index);
    rebuildPhotos();
}

// ---- Photos ----

QCoro::Task<> MarketEditScreen::pick()
{
    // A second pick, a pick during a save or a full draft ends quietly.
    if (isPicking() || isSaving() || m_photos.size() >= kMaxPhotos)
        co_return;
    // The lambda is a named local so that it lives in this coroutine's frame until the run has
    // ended.
    auto picking = [this] { return pickFiles(); };
    auto running = m_picking->run(picking);
    co_await std::move(running);
}

QCoro::Task<> MarketEditScreen::pickFiles()
{
    QPointer self(this);
    auto picking = pickPhotoFiles(this, kMaxPhotos - int(m_photos.size()));
    const QList<PickedFile> files = co_await std::move(picking);
    if (!self)
        co_return;
    // All files are read together, then taken in order.
    auto reading = runOnWorker([files] {
        QList<QByteArray> all;
        for (const PickedFile &file : files) {
            // A picked file may already carry its bytes; only the others are read from their path.
            if (file.bytes) {
                all.append(*file.bytes);
                continue;
            }
            QFile source(file.path);
            // One file that cannot be opened fails the whole batch here, before any photo has been
            // added to the draft.
            if (!source.open(QIODevice::ReadOnly))
                throw NestovaException(QStringLiteral("FileSystemException"), source.errorString());
            all.append(source.readAll());
        }
        return all;
    });
    const QList<QByteArray> contents = co_await std::move(reading);
    if (!self)
        co_return;
    // The free places are counted again because photos can be removed while the picker is open or
    // the files are being read.
    const int free = kMaxPhotos - int(m_photos.size());
    for (int i = 0; i < contents.size() && i < free; ++i) {
        // The size is checked as each photo is taken. If the third of four files is too large, the
        // first two stay in the draft and the last two are not added.
        if (contents.at(i).size() > kMaxPhotoBytes)
            throw AccommodationException(kTooLarge);
        m_photos.append(DraftPhoto{std::nullopt, std::nullopt, contents.at(i)});
    }
    m_photoErrorText.reset();
}

// ---- Publishing ----

void MarketEditScreen::reveal(QWidget *target)
{
    m_lastRevealed = target;
    revealAfterNextFrame(target, kRevealMs);
}

QCoro::Task<> MarketEditScreen::publish()
{
    if (isSaving())
        co_return;
    // Photos are no form field, so they are checked beside the form. Both checks run before the
    // page decides, which lets both kinds of error show at once.
    const QList<FormField *> invalid = m_form->invalidFields();
    m_photoErrorText = m_photos.isEmpty() ? std::optional<QString>(kPhotoNeeded) : std::nullopt;
    rebuildPhotos();
    if (!invalid.isEmpty() || m_photos.isEmpty()) {
        if (QWidget *focused = QApplication::focusWidget())
            focused->clearFocus();
        // Missing photos come first. When there are photos, the condition above guarantees at
        // least one invalid field, so first() has an element to return.
        reveal(m_photos.isEmpty() ? static_cast<QWidget *>(m_photoHeading) : invalid.first());
        co_return;
    }

    auto saving = [this] { return save(); };
    auto running = m_saving->run(saving);
    co_await std::move(running);
}

// Uploads the new photos, writes the listing and closes with true; a failure is thrown on to the
// runner once the uploads it leaves unused are gone.
QCoro::Task<> MarketEditScreen::save()
{
    QPointer self(this);
    // The api, photos, item id and body are all copied before the first await. The uploads and the
    // write can then go on without touching the page, which may be closed meanwhile, and later
    // edits to the draft do not change this attempt.
    auto api = m_api;
    const QList<DraftPhoto> photos = m_photos;
    const std::optional<QString> itemId = m_item ? std::optional<QString>(m_item->id) : std::nullopt;
    QJsonObject body = requestBody({});

    QStringList uploads;
    QStringList photoIds;
    bool uploadFailed = false;
    std::optional<MarketItem> saved;
    std::exception_ptr failure;
    try {
        for (const DraftPhoto &photo : photos) {
            // Ids are collected in draft order, stored and new alike: a stored "a", a new photo
            // uploaded as "x" and a stored "b" give a, x, b. Only "x" goes into uploads, the list
            // that cleanup may delete.
            if (photo.id) {
                photoIds.append(*photo.id);
                continue;
            }
            // The flag is raised before the upload and lowered only once an id is in hand, so it
            // stays up both when the request throws and when the reply has no id. It therefore
            // also tells that the listing write was never reached.
            uploadFailed = true;
            auto uploading = api->upload(photo.bytes.value_or(QByteArray()));
            const QJsonObject uploaded = co_await std::move(uploading);
            const QString id = uploaded.value(QStringLiteral("id")).toString();
            if (id.isEmpty())
                throw AccommodationException(
                    QStringLiteral("Nestova returned an unexpected response. Please try again shortly."));
            uploadFailed = false;
            uploads.append(id);
            photoIds.append(id);
        }
        body.insert(QStringLiteral("photoIds"), QJsonArray::fromStringList(photoIds));
        auto writing = api->write(body, itemId);
        saved = co_await std::move(writing);
    } catch (...) {
        // C++ does not allow co_await inside a catch block, so the failure is carried out and the
        // cleanup is awaited below.
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);

    if (!failure) {
        // The server may return a listing stored by an earlier attempt with the same client id. If
        // that one holds photo "x" and this attempt uploaded "y", then "y" belongs to no listing
        // and is deleted.
        QStringList unused;
        for (const QString &id : std::as_const(uploads))
            if (!saved->photoIds.contains(id))
                unused.append(id);
        auto discarding = marketEditorDiscardAll(api, unused);
        co_await std::move(discarding);
        // The cleanup above needs only the local api and ids, so it runs even when the page is
        // gone; only closing the page needs the page itself.
        if (!self)
            co_return;
        if (Navigator *navigator = Navigator::of(this))
            navigator->popRoute(this, true);
        co_return;
    }

    // A refused attempt leaves nothing behind. A write that got no answer may have been stored
    // with these photos, and a retry with the same client id returns that listing: they stay.
    bool answered = false;
    try {
        std::rethrow_exception(failure);
    } catch (const AccommodationException &e) {
        // A status code shows that the server did reply. A failure without one, or of another
        // type, leaves the outcome of the write unknown.
        answered = e.statusCode().has_value();
    } catch (...) {
    }
    // After a failed upload no write was sent, so nothing can refer to the earlier uploads: if the
    // third of three fails, the first two are deleted. The draft keeps its bytes, so a retry
    // uploads those photos again.
    if (uploadFailed || answered) {
        auto discarding = marketEditorDiscardAll(api, uploads);
        co_await std::move(discarding);
    } else if (!uploads.isEmpty()) {
        qCInfo(lcUi) << "the listing write got no answer; keeping its" << uploads.size() << "uploaded photos";
    }
    // The original failure goes to the m_saving runner, whose handler logs it and gives the text
    // to show; the page stays open for another try.
    std::rethrow_exception(failure);
}

} // namespace nestova
