#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/services/business/market_item.h"
#include "app/services/business/market_store.h"
#include "app/utils/lat_lng.h"
#include "engine/async/generation.h"
#include "engine/image_picker.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace nestova {

class AppBar;
class BusyAction;
class CampusDiscoveryPicker;
class CampusScrollController;
class FailureView;
class FormField;
class FormState;
class MarketCategoryFields;
class MarketCityPicker;
class MarketLocationField;
class MarketplaceApi;

// One photo of the item editor: a stored photo (its server id and address) or one picked in this
// form (its bytes).
struct DraftPhoto {
    std::optional<QString> id;
    std::optional<QString> url;
    std::optional<QByteArray> bytes;

    bool operator==(const DraftPhoto &other) const = default;
};

// The one form through which a seller publishes or edits a marketplace listing: a product (sold
// in units, with stock and condition) or a service (pricing type, way of delivery, optional
// appointment length). Photos, details, price and availability, location, store and description.
//
// Publishing validates the form, uploads the picked photos one at a time, creates the listing
// (POST, with the form's client id, the same for every attempt) or saves the edit (PUT), then
// deletes the uploads that the saved listing does not use, and closes with true. When the attempt
// was refused (an upload failed, or the server answered the write with an error), its uploads are
// deleted again; when the write got no answer they are kept, since the server may have saved the
// listing with them and a retry with the same client id returns that listing.
class MarketEditScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxPhotos = 10;
    static constexpr qint64 kMaxPhotoBytes = 5'242'880;
    static constexpr int kMaxFormWidth = 680;
    static constexpr int kTileWidth = 112;
    static constexpr int kStripHeight = 120;
    static constexpr int kRevealMs = 250;
    static constexpr int kMaxTitle = 180;
    static constexpr int kMaxArea = 250;
    static constexpr int kMaxPhone = 30;
    static constexpr int kMaxAbout = 5000;

    static inline const QString kStoreError = QStringLiteral("Store linking is unavailable. Retry to list under your store.");
    static inline const QString kPhotoNeeded = QStringLiteral("Add at least one photo");
    static inline const QString kTooLarge = QStringLiteral("Each photo must be 5 MB or smaller. Choose a smaller image.");
    static inline const QString kCouldNotOpen = QStringLiteral("Could not open photos. Check photo access and try again.");

    MarketEditScreen(bool services, std::shared_ptr<MarketplaceApi> api, std::optional<MarketItem> item = std::nullopt,
                     std::optional<MarketStore> store = std::nullopt, QWidget *parent = nullptr);
    ~MarketEditScreen() override;

    bool isEditing() const { return m_item.has_value(); }
    const std::optional<MarketItem> &item() const { return m_item; }
    const std::optional<MarketStore> &presetStore() const { return m_store; }
    const std::shared_ptr<MarketplaceApi> &api() const { return m_api; }

    // ---- Algorithms ----

    // A service form: an edited item of the category "services", or a new listing of a service
    // entry.
    bool serviceForm() const;
    // The loaded store whose id is the selected one, or none.
    std::optional<MarketStore> ownStore() const;
    // Loads all of the seller's own stores, page after page; also the store failure's retry. A
    // load asked while one runs replaces it: the newest list lands.
    QCoro::Task<> loadStore();
    // The add tile: picks up to the free slots and appends them.
    QCoro::Task<> pick();
    // The publish button.
    QCoro::Task<> publish();
    // The request body from the form's values now, with `photoIds`.
    QJsonObject requestBody(const QStringList &photoIds) const;

    // The validators, as the form runs them.
    static std::optional<QString> titleError(const QString &text);
    static std::optional<QString> durationError(const QString &text);
    static std::optional<QString> stockError(const QString &text);
    static std::optional<QString> contactError(const QString &text);
    static std::optional<QString> areaError(const QString &text);
    static std::optional<QString> aboutError(const QString &text);

    // ---- User actions ----

    void setCategory(std::optional<QString> category);
    void setSubcategory(std::optional<QString> subcategory);
    void setAudience(std::optional<QString> audience);
    void setCondition(std::optional<QString> condition);
    void setCity(std::optional<QString> city);
    void setInstitution(std::optional<QString> institutionId);
    void setPricingType(const QString &pricingType);
    void setServiceDelivery(const QString &delivery);
    // A new pin, or none: the address goes either way.
    void setLocation(std::optional<LatLng> location);
    void setStoreId(std::optional<QString> storeId);
    void useStoreLocation();
    void removePhoto(int index);

    // ---- State ----

    const QString &clientId() const { return m_clientId; }
    const QList<DraftPhoto> &photos() const { return m_photos; }
    const std::optional<QString> &category() const { return m_category; }
    const std::optional<QString> &subcategory() const { return m_subcategory; }
    const std::optional<QString> &audience() const { return m_audience; }
    const std::optional<QString> &condition() const { return m_condition; }
    const std::optional<QString> &city() const { return m_city; }
    const std::optional<QString> &institutionId() const { return m_institutionId; }
    const std::optional<QString> &storeId() const { return m_storeId; }
    const QList<MarketStore> &stores() const { return m_stores; }
    const QString &pricingType() const { return m_pricingType; }
    const QString &serviceDelivery() const { return m_serviceDelivery; }
    const std::optional<QString> &address() const { return m_address; }
    const std::optional<LatLng> &location() const { return m_location; }
    bool isLoadingStores() const { return m_storeLoad != 0; }
    const std::optional<QString> &storeError() const { return m_storeErrorText; }
    bool isSaving() const;
    bool isPicking() const;
    const std::optional<QString> &photoError() const { return m_photoErrorText; }
    // The widget that the last failed publish scrolled to (null before any).
    QWidget *lastRevealed() const { return m_lastRevealed; }

    // ---- Controls ----

    AppBar *appBar() const { return m_appBar; }
    QScrollArea *scrollArea() const { return m_scroll; }
    CampusScrollController *scrollController() const { return m_scrollController; }
    FormState *form() const { return m_form; }
    QLabel *photoHeading() const { return m_photoHeading; }
    QWidget *photoStrip() const { return m_strip; }
    QAbstractButton *addTile() const { return m_addTile; }
    QLabel *photoErrorLabel() const { return m_photoError; }
    QLineEdit *titleEdit() const { return m_title; }
    QComboBox *serviceTypeBox() const { return m_serviceType; }
    MarketCategoryFields *categoryFields() const { return m_categoryFields; }
    QComboBox *pricingBox() const { return m_pricingBox; }
    QComboBox *deliveryBox() const { return m_deliveryBox; }
    QLineEdit *areaEdit() const { return m_area; }
    QLineEdit *stockEdit() const { return m_stock; }
    QLineEdit *durationEdit() const { return m_duration; }
    QLineEdit *contactEdit() const { return m_contact; }
    QWidget *priceRow() const { return m_priceRow; }
    QLineEdit *priceEdit() const { return m_price; }
    QComboBox *conditionBox() const { return m_conditionBox; }
    QLabel *priceNote() const { return m_priceNote; }
    MarketCityPicker *cityPicker() const { return m_cityPicker; }
    CampusDiscoveryPicker *campusPicker() const { return m_campusPicker; }
    QWidget *locationBlock() const { return m_locationBlock; }
    MarketLocationField *locationField() const { return m_locationField; }
    QPushButton *storeLocationButton() const { return m_storeLocation; }
    QWidget *storeLoadingBar() const { return m_storeLoading; }
    // The store list's failure: the shared failure box, its sentence and its retry.
    FailureView *storeErrorRow() const { return m_storeErrorRow; }
    QLabel *storeErrorLabel() const;
    QPushButton *storeRetryButton() const;
    QComboBox *storeBox() const { return m_storeBox; }
    QPlainTextEdit *aboutEdit() const { return m_about; }
    QPushButton *publishButton() const { return m_publish; }
    // The publish button's label ("Publishing…" while saving).
    QString publishText() const;
    QWidget *publishIndicator() const { return m_publishIndicator; }
    FormField *fieldOf(QWidget *input) const;

protected:
    void showEvent(QShowEvent *event) override;
    // The wheel over a drop-down scrolls the page instead of changing the choice.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fillFromItem();
    void buildPage();
    QWidget *buildPhotoSection(QWidget *parent);
    void rebuildPhotos();
    void rebuildConditionBox();
    void rebuildStoreBlock();
    void updateControls();
    void reveal(QWidget *target);
    QCoro::Task<> pickFiles();
    QCoro::Task<> save();

    bool m_services;
    std::shared_ptr<MarketplaceApi> m_api;
    std::optional<MarketItem> m_item;
    std::optional<MarketStore> m_store;

    QString m_clientId;
    QList<DraftPhoto> m_photos;
    std::optional<QString> m_category;
    std::optional<QString> m_subcategory;
    std::optional<QString> m_audience;
    std::optional<QString> m_condition;
    std::optional<QString> m_city;
    std::optional<QString> m_institutionId;
    std::optional<QString> m_storeId;
    QList<MarketStore> m_stores;
    QString m_pricingType = QStringLiteral("fixed");
    QString m_serviceDelivery = QStringLiteral("visit");
    std::optional<QString> m_address;
    std::optional<LatLng> m_location;
    // The stock when the editor opened (an edited product).
    std::optional<qint64> m_expectedStock;
    Generation m_storeLoads;
    quint64 m_storeLoad = 0; // the ticket of the store list on its way (0: none)
    std::optional<QString> m_storeErrorText;
    BusyAction *m_saving = nullptr;
    BusyAction *m_picking = nullptr;
    std::optional<QString> m_photoErrorText;
    bool m_guardSet = false;
    bool m_started = false;
    QPointer<QWidget> m_lastRevealed;

    AppBar *m_appBar = nullptr;
    QScrollArea *m_scroll = nullptr;
    CampusScrollController *m_scrollController = nullptr;
    FormState *m_form = nullptr;
    QLabel *m_photoHeading = nullptr;
    QWidget *m_strip = nullptr;
    QAbstractButton *m_addTile = nullptr;
    QLabel *m_photoError = nullptr;
    QLineEdit *m_title = nullptr;
    QComboBox *m_serviceType = nullptr;
    MarketCategoryFields *m_categoryFields = nullptr;
    QComboBox *m_pricingBox = nullptr;
    QComboBox *m_deliveryBox = nullptr;
    QWidget *m_areaField = nullptr;
    QLineEdit *m_area = nullptr;
    QLineEdit *m_stock = nullptr;
    QLineEdit *m_duration = nullptr;
    QLineEdit *m_contact = nullptr;
    QWidget *m_priceRow = nullptr;
    QLineEdit *m_price = nullptr;
    QWidget *m_conditionField = nullptr;
    QComboBox *m_conditionBox = nullptr;
    QLabel *m_priceNote = nullptr;
    MarketCityPicker *m_cityPicker = nullptr;
    CampusDiscoveryPicker *m_campusPicker = nullptr;
    QWidget *m_locationBlock = nullptr;
    MarketLocationField *m_locationField = nullptr;
    QPushButton *m_storeLocation = nullptr;
    QWidget *m_storeLoading = nullptr;
    FailureView *m_storeErrorRow = nullptr;
    QWidget *m_storeField = nullptr;
    QComboBox *m_storeBox = nullptr;
    QPlainTextEdit *m_about = nullptr;
    QPushButton *m_publish = nullptr;
    QWidget *m_publishIndicator = nullptr;
    QLabel *m_publishIcon = nullptr;
    QLabel *m_publishLabel = nullptr;
};

} // namespace nestova
