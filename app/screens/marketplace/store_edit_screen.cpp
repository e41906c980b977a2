#include "app/screens/marketplace/store_edit_screen.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/screens/marketplace/store_hours_picker.h"
#include "app/screens/shared/free_location_picker.h"
#include "app/screens/shared/photo_source_picker.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/market_vocabulary.h"
#include "app/services/business/marketplace_api.h"
#include "app/utils/failure_details.h"
#include "app/utils/failures.h"
#include "app/utils/worker_task.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/campus_error.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/confirm_removal.h"
#include "app/widgets/form_field.h"
#include "app/widgets/form_state.h"
#include "app/widgets/market_city_picker.h"
#include "app/widgets/network_image.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/validate_and_reveal.h"
#include "engine/app_bar.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "app/services/utility/current_location_service.h"

namespace nestova {

namespace {

constexpr int kStoreFormWidth = 680;
constexpr int kStoreThumbSide = 72;

FormField::Validator requiredText(QString message)
{
    return [message](const QString &value) -> std::optional<QString> {
        if (value.trimmed().isEmpty())
            return message;
        return std::nullopt;
    };
}

QJsonValue textOrNull(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

} // namespace

StoreEditScreen::StoreEditScreen(std::shared_ptr<MarketplaceApi> api, std::optional<MarketStore> store, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_store(std::move(store)), m_form(new FormState(this))
{
    setObjectName(QStringLiteral("storeEditScreen"));
    if (m_store) {
        const MarketStore &s = *m_store;
        m_category = marketLabelOf(storeCategoryLabels(), s.category) ? s.category : QStringLiteral("other");
        if (!s.city.isEmpty())
            m_city = s.city;
        m_openingHours = s.openingHours;
        m_institution = s.institutionId;
        m_location = LatLng{s.latitude, s.longitude};
        const qsizetype shared = std::min(s.photoIds.size(), s.images.size());
        for (qsizetype i = 0; i < shared && i < kMaxPhotos; ++i)
            m_photos.append(StorePhoto{s.photoIds[i], s.images[i], std::nullopt});
    }

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    QScrollArea *body = CentredColumn::scrolling(kStoreFormWidth, &column);
    auto *scaffold = new AppScaffold(body, this);
    scaffold->setAppBar(new AppBar(m_store ? QStringLiteral("Edit store") : QStringLiteral("Create store")));
    outer->addWidget(scaffold);
    m_scroll = body;
    buildForm(column);
    // The wheel scrolls the form; it never turns a choice the pointer happens to pass over.
    for (QComboBox *box : body->findChildren<QComboBox *>())
        box->installEventFilter(this);
    if (m_store) {
        m_name->setText(m_store->name);
        m_description->setPlainText(m_store->description);
        m_address->setText(m_store->address);
        const QStringList &phones = m_store->phones;
        if (!phones.isEmpty())
            m_phones.first()->setText(phones.first());
        for (qsizetype i = 1; i < std::min<qsizetype>(phones.size(), kMaxPhones); ++i) {
            addPhoneField();
            m_phones.last()->setText(phones[i]);
        }
    }
    redraw();
    startDetached(loadInstitutions());
}

StoreEditScreen::~StoreEditScreen() = default;

void StoreEditScreen::buildForm(QVBoxLayout *column)
{
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("storeNameField"));
    column->addWidget(new FormField(m_form, QStringLiteral("Store name"), m_name, requiredText(QStringLiteral("Enter the store name."))));

    m_categoryBox = new QComboBox;
    m_categoryBox->setObjectName(QStringLiteral("storeCategoryBox"));
    m_categoryBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_categoryBox->setMinimumContentsLength(12);
    for (const auto &[key, label] : storeCategoryLabels())
        m_categoryBox->addItem(label, key);
    m_categoryBox->setCurrentIndex(std::max(0, m_categoryBox->findData(m_category)));
    connect(m_categoryBox, &QComboBox::activated, this, [this](int index) { setCategory(m_categoryBox->itemData(index).toString()); });
    column->addWidget(new FormField(m_form, QStringLiteral("Category"), m_categoryBox, {}));

    m_description = new QPlainTextEdit;
    m_description->setObjectName(QStringLiteral("storeDescriptionField"));
    m_description->setFixedHeight(96);
    column->addWidget(new FormField(m_form, QStringLiteral("About the store"), m_description, {}));

    // A store may leave its city unset.
    column->addWidget(marketCityPicker(m_form, m_city, [this](std::optional<QString> city) { setCity(std::move(city)); }, true));

    m_address = new QLineEdit;
    m_address->setObjectName(QStringLiteral("storeAddressField"));
    column->addWidget(new FormField(m_form, QStringLiteral("Shop address"), m_address, requiredText(QStringLiteral("Enter the shop address."))));

    auto *phonesTitle = new QLabel(QStringLiteral("Phone numbers"));
    phonesTitle->setProperty("textStyle", "label");
    column->addWidget(phonesTitle);
    m_phoneColumn = new QVBoxLayout;
    m_phoneColumn->setSpacing(8);
    column->addLayout(m_phoneColumn);
    m_addPhone = new QPushButton(QStringLiteral("Add phone number"));
    m_addPhone->setObjectName(QStringLiteral("storeAddPhone"));
    m_addPhone->setProperty("variant", "text");
    connect(m_addPhone, &QPushButton::clicked, this, [this] { addPhoneField(); });
    column->addWidget(m_addPhone, 0, Qt::AlignLeft);
    addPhoneField();

    column->addWidget(new StoreHoursPicker(m_openingHours, [this](const QString &hours) { setOpeningHours(hours); }));

    m_campusBox = new QComboBox;
    m_campusBox->setObjectName(QStringLiteral("storeCampusBox"));
    m_campusBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_campusBox->setMinimumContentsLength(12);
    connect(m_campusBox, &QComboBox::activated, this, [this](int index) {
        const QString id = m_campusBox->itemData(index).toString();
        setInstitution(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
    });
    column->addWidget(new FormField(m_form, QStringLiteral("Campus"), m_campusBox, {}));

    auto *locationRow = new QHBoxLayout;
    m_locationText = new QLabel;
    m_locationText->setObjectName(QStringLiteral("storeLocationText"));
    m_locationText->setProperty("textStyle", "muted");
    m_locationText->setWordWrap(true);
    locationRow->addWidget(m_locationText, 1);
    auto *pin = new QPushButton(QStringLiteral("Pin shop location"));
    pin->setObjectName(QStringLiteral("storePinButton"));
    pin->setProperty("variant", "outlined");
    connect(pin, &QPushButton::clicked, this, [this] { startDetached(pinLocation()); });
    locationRow->addWidget(pin);
    column->addLayout(locationRow);

    auto *photosTitle = new QLabel(QStringLiteral("Photos"));
    photosTitle->setProperty("textStyle", "label");
    column->addWidget(photosTitle);
    m_photoColumn = new QVBoxLayout;
    m_photoColumn->setSpacing(8);
    column->addLayout(m_photoColumn);
    m_addPhotos = new QPushButton(QStringLiteral("Add photos"));
    m_addPhotos->setObjectName(QStringLiteral("storeAddPhotos"));
    m_addPhotos->setProperty("variant", "outlined");
    connect(m_addPhotos, &QPushButton::clicked, this, [this] { startDetached(pick()); });
    column->addWidget(m_addPhotos, 0, Qt::AlignLeft);

    m_errorLabel = new QLabel;
    m_errorLabel->setObjectName(QStringLiteral("storeEditError"));
    m_errorLabel->setProperty("textStyle", "error");
    m_errorLabel->setWordWrap(true);
    column->addWidget(m_errorLabel);

    m_saveButton = new QPushButton(QStringLiteral("Save store"));
    m_saveButton->setObjectName(QStringLiteral("storeSaveButton"));
    m_saveButton->setProperty("variant", "filled");
    connect(m_saveButton, &QPushButton::clicked, this, [this] { startDetached(save()); });
    column->addWidget(m_saveButton);
    if (m_store) {
        m_deleteButton = new QPushButton(QStringLiteral("Delete store"));
        m_deleteButton->setObjectName(QStringLiteral("storeDeleteButton"));
        m_deleteButton->setProperty("variant", "text");
        m_deleteButton->setProperty("role", "destructive");
        connect(m_deleteButton, &QPushButton::clicked, this, [this] { startDetached(deleteStore()); });
        column->addWidget(m_deleteButton, 0, Qt::AlignLeft);
    }
    column->addStretch(1);
}

bool StoreEditScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel && qobject_cast<QComboBox *>(watched) && m_scroll) {
        QCoreApplication::sendEvent(m_scroll->viewport(), event);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void StoreEditScreen::addPhoneField()
{
    if (m_phones.size() >= kMaxPhones)
        return;
    auto *field = new QLineEdit;
    field->setObjectName(QStringLiteral("storePhoneField%1").arg(m_phones.size() + 1));
    field->setPlaceholderText(QStringLiteral("Phone number"));
    m_phones.append(field);
    m_phoneColumn->addWidget(field);
    if (m_addPhone)
        m_addPhone->setVisible(m_phones.size() < kMaxPhones);
}

void StoreEditScreen::setInstitution(std::optional<QString> institutionId)
{
    m_institution = std::move(institutionId);
    redraw();
}

void StoreEditScreen::setLocation(LatLng location)
{
    m_location = location;
    redraw();
}

void StoreEditScreen::setCategory(std::optional<QString> category)
{
    if (category)
        m_category = *category;
    redraw();
}

void StoreEditScreen::setCity(std::optional<QString> city)
{
    m_city = std::move(city);
    redraw();
}

void StoreEditScreen::setOpeningHours(QString hours)
{
    m_openingHours = std::move(hours);
}

void StoreEditScreen::removePhoto(int index)
{
    if (m_saving || index < 0 || index >= m_photos.size())
        return;
    m_photos.removeAt(index);
    redraw();
}

QCoro::Task<> StoreEditScreen::pick()
{
    if (m_picking || m_saving)
        co_return;
    QPointer<StoreEditScreen> self(this);
    m_picking = true;
    redraw();
    std::exception_ptr failure;
    try {
        const int free = kMaxPhotos - int(m_photos.size());
        QList<PickedFile> files;
        if (free > 0) {
            auto picking = pickPhotoFiles(this, free);
            files = co_await std::move(picking);
        }
        // Every file is read at once; the bytes are awaited in the picker's order.
        std::vector<QCoro::Task<QByteArray>> readings;
        for (const PickedFile &file : std::as_const(files)) {
            if (file.bytes) {
                const QByteArray bytes = *file.bytes;
                readings.push_back(runOnWorker([bytes] { return bytes; }));
            } else {
                const QString path = file.path;
                readings.push_back(runOnWorker([path] {
                    QFile source(path);
                    if (!source.open(QIODevice::ReadOnly))
                        throw NestovaException(QStringLiteral("FileSystemException"), source.errorString());
                    return source.readAll();
                }));
            }
        }
        QList<QByteArray> contents;
        for (auto &reading : readings)
            contents.append(co_await std::move(reading));
        if (!self)
            co_return;
        for (const QByteArray &bytes : std::as_const(contents))
            if (bytes.size() > kMaxPhotoBytes)
                throw StateException(kTooLargeText);
        for (const QByteArray &bytes : std::as_const(contents)) {
            if (m_photos.size() >= kMaxPhotos)
                break;
            m_photos.append(StorePhoto{std::nullopt, std::nullopt, bytes});
        }
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!self)
        co_return;
    if (failure)
        startDetached(campusError(this, failure));
    m_picking = false;
    redraw();
}

QJsonObject StoreEditScreen::body(const QStringList &photoIds) const
{
    QString phone;
    QJsonArray phones;
    for (QLineEdit *field : m_phones) {
        const QString number = field->text().trimmed();
        if (number.isEmpty())
            continue;
        if (phone.isEmpty())
            phone = number;
        phones.append(number);
    }
    QJsonObject body{
        {QStringLiteral("name"), m_name->text().trimmed()},
        {QStringLiteral("category"), m_category},
        {QStringLiteral("description"), m_description->toPlainText().trimmed()},
        {QStringLiteral("city"), textOrNull(m_city)},
        {QStringLiteral("address"), m_address->text().trimmed()},
        {QStringLiteral("phone"), phone},
        {QStringLiteral("phones"), phones},
        {QStringLiteral("openingHours"), m_openingHours},
        {QStringLiteral("institutionId"), textOrNull(m_institution)},
        {QStringLiteral("latitude"), m_location ? m_location->latitude : 0.0},
        {QStringLiteral("longitude"), m_location ? m_location->longitude : 0.0},
        {QStringLiteral("photoIds"), QJsonArray::fromStringList(photoIds)},
    };
    if (m_store)
        body.insert(QStringLiteral("id"), m_store->id);
    return body;
}

QCoro::Task<> StoreEditScreen::save()
{
    if (m_saving || m_picking)
        co_return;
    QPointer<StoreEditScreen> self(this);
    const bool valid = validateAndReveal(m_form);
    if (!valid || m_photos.isEmpty() || !m_location) {
        m_error = kIncompleteText;
        redraw();
        startDetached(showAppError(this, kIncompleteText));
        co_return;
    }
    m_saving = true;
    m_error.reset();
    redraw();

    auto api = m_api;
    const QList<StorePhoto> photos = m_photos;
    // Everything but the photo ids is read now, so that the save ends even if the editor goes.
    QJsonObject request = body({});
    QStringList uploaded;
    QStringList photoIds;
    std::exception_ptr failure;
    bool discard = false;
    try {
        for (const StorePhoto &photo : photos) {
            if (photo.id) {
                photoIds.append(*photo.id);
                continue;
            }
            QJsonObject reply;
            try {
                reply = co_await api->upload(photo.bytes.value_or(QByteArray()));
            } catch (...) {
                discard = true;
                throw;
            }
            const QString id = reply.value(QStringLiteral("id")).toString();
            if (id.isEmpty()) {
                discard = true;
                throw FormatException(QStringLiteral("The uploaded photo has no id."));
            }
            uploaded.append(id);
            photoIds.append(id);
        }
        request.insert(QStringLiteral("photoIds"), QJsonArray::fromStringList(photoIds));
        try {
            co_await api->writeStore(request);
        } catch (const AccommodationException &refused) {
            // A refusal means the store was not written; without a reply it may have been, with
            // these photos, so they stay.
            discard = refused.statusCode().has_value();
            throw;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!failure) {
        if (self) {
            m_saving = false;
            if (Navigator *navigator = Navigator::of(this))
                navigator->popRoute(this);
        }
        co_return;
    }
    if (discard) {
        for (const QString &id : std::as_const(uploaded)) {
            try {
                co_await api->discard(id);
            } catch (...) {
                qCInfo(lcUi).noquote() << "an uploaded store photo could not be discarded:" << chatFailureDetails(std::current_exception());
            }
        }
    } else if (!uploaded.isEmpty()) {
        qCInfo(lcUi) << "the store write ended without a reply; its" << uploaded.size() << "new photos are kept";
    }
    if (!self)
        co_return;
    m_error = chatFailureDetails(failure);
    m_saving = false;
    redraw();
}

QCoro::Task<> StoreEditScreen::pinLocation()
{
    QPointer<StoreEditScreen> self(this);
    auto opening = FreeLocationPicker::open(this, QStringLiteral("shop"), std::nullopt, m_location, CurrentLocationService());
    const std::optional<LatLng> picked = co_await std::move(opening);
    if (self && picked)
        setLocation(*picked);
}

QCoro::Task<> StoreEditScreen::loadInstitutions()
{
    QPointer<StoreEditScreen> self(this);
    QList<CampusInstitution> institutions;
    try {
        institutions = co_await CampusInstitution::load();
    } catch (...) {
        qCInfo(lcUi).noquote() << "the institution list could not be read:" << chatFailureDetails(std::current_exception());
    }
    if (!self)
        co_return;
    m_institutions = std::move(institutions);
    redraw();
}

QCoro::Task<> StoreEditScreen::deleteStore()
{
    if (!m_store || m_saving || m_picking)
        co_return;
    QPointer<StoreEditScreen> self(this);
    auto asking = confirmRemoval(this, QStringLiteral("store"));
    if (!co_await std::move(asking) || !self)
        co_return;
    m_saving = true;
    redraw();
    auto api = m_api;
    std::exception_ptr failure;
    try {
        co_await api->deleteStore(m_store->id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_saving = false;
    redraw();
    if (failure) {
        co_await campusError(this, failure);
        co_return;
    }
    if (Navigator *navigator = Navigator::of(this))
        navigator->popRoute(this);
}

void StoreEditScreen::rebuildPhotos()
{
    clearLayout(m_photoColumn);
    for (int i = 0; i < m_photos.size(); ++i) {
        const StorePhoto &photo = m_photos[i];
        auto *row = new QWidget;
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        if (photo.bytes) {
            auto *thumb = new QLabel;
            thumb->setFixedSize(kStoreThumbSide, kStoreThumbSide);
            const QImage image = QImage::fromData(*photo.bytes);
            if (!image.isNull())
                thumb->setPixmap(QPixmap::fromImage(image.scaled(kStoreThumbSide, kStoreThumbSide, Qt::KeepAspectRatioByExpanding,
                                                                  Qt::SmoothTransformation)));
            line->addWidget(thumb);
        } else {
            auto *thumb = new NetworkImage;
            thumb->setFixedSize(kStoreThumbSide, kStoreThumbSide);
            thumb->setUrl(photo.url.value_or(QString()));
            line->addWidget(thumb);
        }
        auto *label = new QLabel(photo.id ? QStringLiteral("Photo %1").arg(i + 1) : QStringLiteral("Photo %1 (new)").arg(i + 1));
        line->addWidget(label, 1);
        auto *remove = new QPushButton(QStringLiteral("Remove"));
        remove->setProperty("variant", "text");
        remove->setEnabled(!m_saving);
        connect(remove, &QPushButton::clicked, this, [this, i] { removePhoto(i); });
        line->addWidget(remove);
        m_photoColumn->addWidget(row);
    }
}

void StoreEditScreen::redraw()
{
    rebuildPhotos();
    m_categoryBox->setCurrentIndex(std::max(0, m_categoryBox->findData(m_category)));
    const QSignalBlocker blocker(m_campusBox);
    m_campusBox->clear();
    m_campusBox->addItem(QStringLiteral("All campuses"), QString());
    for (const CampusInstitution &institution : std::as_const(m_institutions))
        m_campusBox->addItem(institution.name, institution.id);
    if (m_institution && m_campusBox->findData(*m_institution) < 0)
        m_campusBox->addItem(*m_institution, *m_institution);
    m_campusBox->setCurrentIndex(m_institution ? m_campusBox->findData(*m_institution) : 0);
    m_locationText->setText(m_location ? QStringLiteral("Pinned at %1, %2")
                                             .arg(m_location->latitude, 0, 'f', 6)
                                             .arg(m_location->longitude, 0, 'f', 6)
                                       : QStringLiteral("No location pinned yet"));
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
    const bool busy = m_saving || m_picking;
    m_saveButton->setEnabled(!busy);
    m_saveButton->setText(m_saving ? QStringLiteral("Saving…") : QStringLiteral("Save store"));
    m_addPhotos->setEnabled(!busy && m_photos.size() < kMaxPhotos);
    if (m_deleteButton)
        m_deleteButton->setEnabled(!busy);
}

} // namespace nestova
