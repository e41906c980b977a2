#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/services/business/market_store.h"
#include "app/utils/campus_institution.h"
#include "app/utils/lat_lng.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace nestova {

class FormState;
class MarketplaceApi;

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

    explicit StoreEditScreen(std::shared_ptr<MarketplaceApi> api, std::optional<MarketStore> store = std::nullopt,
                             QWidget *parent = nullptr);
    ~StoreEditScreen() override;

    // Adds picked photos (at most ten in all; none when any is over 5 MiB).
    QCoro::Task<> pick();
    // Validates, uploads the new photos one at a time and writes the store; closes on success.
    QCoro::Task<> save();

    // The layout's field changes.
    void setInstitution(std::optional<QString> institutionId);
    void setLocation(LatLng location);
    void setCategory(std::optional<QString> category);
    void setCity(std::optional<QString> city);
    void setOpeningHours(QString hours);
    // Adds a phone field (at most three).
    void addPhoneField();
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
    bool isSaving() const { return m_saving; }
    bool isPicking() const { return m_picking; }
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *addPhotosButton() const { return m_addPhotos; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildForm(QVBoxLayout *column);
    void redraw();
    void rebuildPhotos();
    void rebuildPhones();
    QCoro::Task<> pinLocation();
    QCoro::Task<> loadInstitutions();
    QCoro::Task<> deleteStore();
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
    bool m_saving = false;
    bool m_picking = false;
    QList<CampusInstitution> m_institutions;

    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_phoneColumn = nullptr;
    QPushButton *m_addPhone = nullptr;
    QVBoxLayout *m_photoColumn = nullptr;
    QPushButton *m_addPhotos = nullptr;
    QComboBox *m_categoryBox = nullptr;
    QComboBox *m_campusBox = nullptr;
    QLabel *m_locationText = nullptr;
    QLabel *m_errorLabel = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_deleteButton = nullptr;
};

} // namespace nestova
