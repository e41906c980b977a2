#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/services/business/market_store.h"
#include "app/services/business/market_vocabulary.h"
#include "app/utils/lat_lng.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace nestova {

class BusyAction;
class CampusDiscoveryPicker;
class FormState;
class MarketCityPicker;
class MarketLocationField;
class MarketplaceApi;

// The store categories (key sent to the server, label shown), "other" last: the editor's
// choices, the directory's filter and the label on store pages and cards.
inline const MarketLabels &storeCategories() { return storeCategoryLabels(); }

// One photo of the store editor: a photo already on the server has its id and address; a newly
// picked one has its bytes only until it is uploaded.
struct StorePhoto {
    std::optional<QString> id;
    std::optional<QString> url;
    std::optional<QByteArray> bytes;
};

// Creates a store (no `store`) or edits one: name, description, address, up to three phones,
// weekly hours, city, category, up to ten photos, campus and the pinned shop location.
class StoreEditScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxPhotos = 10;
    static constexpr qint64 kMaxPhotoBytes = 5 * 1024 * 1024;
    static constexpr int kMaxPhones = 3;
    static inline const QString kTooLargeText = QStringLiteral("Each photo must be 5 MB or smaller.");
    static inline const QString kIncompleteText =
        QStringLiteral("Complete the details, add at least one photo and pin your shop location.");
    static inline const QString kDuplicatePhoneText = QStringLiteral("This phone number is already added");
    static inline const QString kInvalidPhoneText = QStringLiteral("Enter a valid phone number");
    static constexpr int kMaxName = 120;
    static constexpr int kMaxDescription = 3000;
    static constexpr int kMaxAddress = 250;
    static constexpr int kMaxPhone = 30;
    static constexpr int kPhotoTileWidth = 110;
    static constexpr int kPhotoTileHeight = 100;

    // The error of one text field: "Enter " and the label in lower case when the trimmed text is
    // shorter than `minimum`.
    static std::optional<QString> textError(const QString &label, int minimum, const QString &value);
    // The error of phone field `index` among `phones` (the texts of every field), checked on save.
    static std::optional<QString> phoneError(const QStringList &phones, int index);

    explicit StoreEditScreen(std::shared_ptr<MarketplaceApi> api, std::optional<MarketStore> store = std::nullopt,
                             QWidget *parent = nullptr);
    ~StoreEditScreen() override;

    // Adds picked photos (at most ten in all; none when any is over 5 MiB).
    QCoro::Task<> pick();
    // Validates, uploads the new photos one at a time and writes the store; closes on success.
    QCoro::Task<> save();
    // Deletes the store after the owner confirms; closes on success.
    QCoro::Task<> remove();

    // The layout's field changes.
    void setInstitution(std::optional<QString> institutionId);
    void setLocation(std::optional<LatLng> location);
    void setCategory(std::optional<QString> category);
    void setCity(std::optional<QString> city);
    void setOpeningHours(QString hours);
    // Adds a phone field (at most three).
    void addPhoneField();
    // Removes a phone field (only while there are two or more).
    void removePhoneField(int index);
    void removePhoto(int index);

    const std::optional<MarketStore> &existingStore() const { return m_store; }
    const QList<StorePhoto> &photos() const { return m_photos; }
    QList<QLineEdit *> phoneFields() const { return m_phones; }
    QLineEdit *nameField() const { return m_name; }
    QPlainTextEdit *descriptionField() const { return m_description; }
    QLineEdit *addressField() const { return m_address; }
    const QString &category() const { return m_category; }
    const std::optional<QString> &city() const { return m_city; }
    const std::optional<QString> &institution() const { return m_institution; }
    const std::optional<LatLng> &location() const { return m_location; }
    const QString &openingHours() const { return m_openingHours; }
    const std::optional<QString> &error() const { return m_error; }
    bool isSaving() const;
    bool isPicking() const { return m_picking; }
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *addPhotosButton() const { return m_addPhotos; }
    QPushButton *addPhoneButton() const { return m_addPhone; }
    QPushButton *deleteButton() const { return m_deleteButton; }
    QLabel *photoCounter() const { return m_photoCounter; }
    QLabel *errorLabel() const { return m_errorLabel; }
    // The "Remove phone number" buttons, in field order (none with one field).
    QList<QToolButton *> phoneRemoveButtons() const;
    // The "Remove photo" buttons of the tiles, in photo order.
    QList<QToolButton *> photoRemoveButtons() const;
    CampusDiscoveryPicker *campusPicker() const { return m_campusPicker; }
    MarketLocationField *locationField() const { return m_locationField; }
    MarketCityPicker *cityPicker() const { return m_cityPicker; }
    QComboBox *categoryBox() const { return m_categoryBox; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildForm(QVBoxLayout *column);
    QCoro::Task<> writeStore(std::shared_ptr<bool> written);
    QCoro::Task<> deleteStore(std::shared_ptr<bool> deleted);
    void redraw();
    void rebuildPhotos();
    void rebuildPhones();
    void guardBack();
    QJsonObject body(const QStringList &photoIds) const;

    std::shared_ptr<MarketplaceApi> m_api;
    std::optional<MarketStore> m_store;
    FormState *m_form;
    QLineEdit *m_name = nullptr;
    QPlainTextEdit *m_description = nullptr;
    QLineEdit *m_address = nullptr;
    QList<QLineEdit *> m_phones;
    QString m_openingHours;
    std::optional<QString> m_city;
    QString m_category = QStringLiteral("other");
    QList<StorePhoto> m_photos;
    std::optional<LatLng> m_location;
    std::optional<QString> m_institution;
    std::optional<QString> m_error;
    // The store's write or removal, one at a time; the form takes no input meanwhile.
    BusyAction *m_writing = nullptr;
    bool m_picking = false;
    bool m_guardSet = false;

    QScrollArea *m_scroll = nullptr;
    QWidget *m_formBody = nullptr;
    QVBoxLayout *m_phoneColumn = nullptr;
    QList<QWidget *> m_phoneRows;
    QPushButton *m_addPhone = nullptr;
    QWidget *m_photoTiles = nullptr;
    QLabel *m_photoCounter = nullptr;
    QPushButton *m_addPhotos = nullptr;
    QComboBox *m_categoryBox = nullptr;
    MarketCityPicker *m_cityPicker = nullptr;
    CampusDiscoveryPicker *m_campusPicker = nullptr;
    MarketLocationField *m_locationField = nullptr;
    QLabel *m_errorLabel = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_deleteButton = nullptr;
};

} // namespace nestova
