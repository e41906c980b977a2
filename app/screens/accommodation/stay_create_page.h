#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QDate>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/services/business/stay_listing.h"
#include "app/services/business/stay_profile.h"
#include "app/services/utility/current_location_service.h"
#include "app/utils/campus_institution.h"
#include "app/utils/field_errors.h"
#include "app/utils/lat_lng.h"
#include "engine/image_picker.h"

class QAbstractButton;
class QCheckBox;
class QThreadPool;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace nestova {

class BusyAction;

class AccommodationApi;
class AppBar;
class ButtonLoadingIndicator;
class CurrentLocationButton;
class FormField;
class FormState;
class InstitutionPicker;
class ToggleSwitch;

// The page on which a provider publishes a new stay, or edits one of theirs: photos, title, type
// of place, institution, city, address, the property's position, rent, places, booking fee,
// facilities, who the place is for, a contact number and the date from which it is available.
// It closes with true after a successful save, and with nothing when the user leaves.
//
// Publishing validates the page, uploads the new photos one at a time, then creates or edits the
// listing with their ids. When the attempt is refused, its uploads are deleted again; when the
// save ended without any answer (time-out, lost connection), they are kept, since the server may
// have saved the listing with them.
class StayCreatePage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxPhotos = 10;
    static constexpr qint64 kMaxPhotoBytes = 5'242'880;
    static constexpr int kMaxFormWidth = 720;
    static constexpr int kTileSize = 100;
    static constexpr int kRevealMs = 350;
    static constexpr double kRevealAlignment = 0.15;

    static inline const QString kTooLargeText = QStringLiteral("Each photo must be 5 MB or smaller.");
    static inline const QString kCouldNotOpenText = QStringLiteral("Could not open photos. Check photo access and try again.");
    static inline const QString kLocationNeededText =
        QStringLiteral("Use your current location while at the property before publishing.");
    static inline const QString kPhotoNeededText = QStringLiteral("Add at least one photo of the place.");
    static inline const QString kPublishedText = QStringLiteral("Your place is published.");
    static inline const QString kUpdatedText = QStringLiteral("Listing updated.");
    static inline const QString kCouldNotCompleteText =
        QStringLiteral("Could not complete this request. Check your connection and try again.");
    static inline const QString kRentError = QStringLiteral("Enter a valid rent");
    static inline const QString kFeeError = QStringLiteral("Enter a valid USD fee with at most 2 decimal places");
    static inline const QString kIncludedFeeError = QStringLiteral("An included fee cannot exceed rent");

    // One photo picked on this page: its bytes and, once a worker has made it, its tile picture
    // (a null picture with `decoded` set: the bytes are no image).
    struct NewPhoto {
        quint64 key = 0;
        QByteArray bytes;
        QImage thumbnail;
        bool decoded = false;
    };

    StayCreatePage(std::shared_ptr<AccommodationApi> api, StayProfile profile, QList<CampusInstitution> institutions,
                   CurrentLocationService location, std::optional<StayListing> listing = std::nullopt,
                   QWidget *parent = nullptr);
    ~StayCreatePage() override;

    bool isEditing() const { return m_listing.has_value(); }

    // ---- Algorithms ----

    // The validator of title, city and address: the local rule first, then the server's message
    // for as long as the field holds exactly the value the server rejected.
    std::optional<QString> fieldValidation(const QString &field, const std::optional<QString> &value, int minLength,
                                           const QString &message) const;
    // The facilities card over `set`: one checkbox row per facility, in vocabulary order.
    QWidget *optionCheckboxes(QStringList &set);
    QCoro::Task<> pickLocation();
    void applyLocation(LatLng position);
    QCoro::Task<> pick();
    QCoro::Task<> addFiles(QList<PickedFile> files);
    QCoro::Task<> submit();
    QCoro::Task<> revealError(QWidget *field);
    // Opens the date picker of "Available from".
    QCoro::Task<> chooseAvailableFrom();

    // The validators of the number fields, as the form runs them.
    static std::optional<QString> rentError(const QString &text);
    static std::optional<QString> studentsError(const QString &text, const QString &propertyType);
    static std::optional<QString> feeError(const QString &text, bool included, const QString &rentText);
    // The most places a type of place can have: N for "room_N", else 50.
    static int maxStudents(const QString &propertyType);
    // The entries of the city drop-down: the towns, then `current` when it is none of them.
    static QStringList cityEntries(const QString &current);
    // The rent and fee as the edit form shows them.
    static QString amountText(double amount);

    // ---- User actions (what the controls do) ----

    void setPropertyType(const QString &key);
    void setCity(const QString &city);
    // "mixed", "male" or "female".
    void chooseAudience(const QString &key);
    // "male", "female" or "either".
    void chooseVacancyGender(const QString &key);
    void setFeeIncluded(bool included);
    void setAmenity(const QString &key, bool ticked);
    void setAvailableFrom(std::optional<QDate> date);
    void setInstitution(const QStringList &ids);
    void removeRetainedPhoto(int index);
    void removeNewPhoto(int index);

    // ---- State ----

    const QString &propertyType() const { return m_propertyType; }
    const std::optional<QString> &institutionId() const { return m_institutionId; }
    const QString &cityText() const { return m_city; }
    const QString &latitudeText() const { return m_latitude; }
    const QString &longitudeText() const { return m_longitude; }
    const QStringList &amenities() const { return m_amenities; }
    const QStringList &studentGenders() const { return m_studentGenders; }
    const std::optional<QString> &vacancyGender() const { return m_vacancyGender; }
    const std::optional<QDate> &availableFrom() const { return m_availableFrom; }
    bool feeIncluded() const { return m_feeIncluded; }
    bool isMixed() const { return m_studentGenders.size() == 2; }
    const QStringList &retainedPhotoUrls() const { return m_retainedPhotoUrls; }
    const QList<NewPhoto> &newPhotos() const { return m_newPhotos; }
    int photoCount() const { return int(m_retainedPhotoUrls.size() + m_newPhotos.size()); }
    bool isSaving() const;
    bool isPicking() const { return m_picking; }
    // While the location button finds the device's position.
    bool isLocating() const;
    const QString &progressText() const { return m_progressText; }
    const FieldErrors &serverFieldErrors() const { return m_serverFieldErrors; }
    const QHash<QString, QString> &rejectedValues() const { return m_rejectedValues; }
    // The anchor of each body key's control, in the order the page reveals them.
    const QList<QPair<QString, QPointer<QWidget>>> &listingFieldAnchors() const { return m_anchors; }
    QWidget *anchor(const QString &key) const;
    // The field that the last reveal scrolled to (null before any).
    QWidget *lastRevealed() const { return m_lastRevealed; }
    // The body's first seventeen keys, title to availableFrom, from the page's values now.
    QJsonObject listingFields() const;
    // The text of the "Available from" row.
    QString availableFromText() const;

    // ---- Controls ----

    AppBar *appBar() const { return m_appBar; }
    QScrollArea *scrollArea() const { return m_scroll; }
    FormState *form() const { return m_form; }
    QLabel *photosHeading() const { return m_photosHeading; }
    QAbstractButton *addPhotosTile() const { return m_addTile; }
    QWidget *photoTiles() const { return m_tiles; }
    QLineEdit *titleEdit() const { return m_title; }
    QComboBox *typeBox() const { return m_typeBox; }
    InstitutionPicker *institutionPicker() const { return m_institutionPicker; }
    QComboBox *cityBox() const { return m_cityBox; }
    QLineEdit *addressEdit() const { return m_address; }
    CurrentLocationButton *locationButton() const { return m_locationButton; }
    QPushButton *pinButton() const { return m_pinButton; }
    QWidget *coordinatesCard() const { return m_coordinatesCard; }
    QWidget *locationActions() const { return m_locationActions; }
    QLineEdit *rentEdit() const { return m_rent; }
    QLineEdit *studentsEdit() const { return m_students; }
    QLineEdit *feeEdit() const { return m_fee; }
    ToggleSwitch *feeSwitch() const { return m_feeSwitch; }
    QComboBox *audienceBox() const { return m_audienceBox; }
    QComboBox *vacancyBox() const { return m_vacancyBox; }
    QLineEdit *phoneEdit() const { return m_phone; }
    QAbstractButton *availableFromRow() const { return m_dateRow; }
    QToolButton *clearDateButton() const { return m_clearDate; }
    QWidget *progressRow() const { return m_progressRow; }
    QLabel *progressLabel() const { return m_progressLabel; }
    QPushButton *submitButton() const { return m_submit; }
    FormField *fieldOf(const QString &key) const { return m_fields.value(key); }

Q_SIGNALS:
    // The progress text of a save changed.
    void progressChanged(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;
    // The wheel over a drop-down scrolls the page instead of changing the choice.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildPage();
    QWidget *buildPhotoSection();
    void buildVacancyField();
    void rebuildPhotos();
    // A photo's picture arrived: only its tile changes.
    void showThumbnail(const NewPhoto &photo);
    void rebuildLocation();
    void updateControls();
    void updateDateRow();
    void setProgress(const QString &text);
    QCoro::Task<> decodeThumbnail(quint64 key, QByteArray bytes);
    void revealFirstError();
    QCoro::Task<> publish();
    QCoro::Task<> submitOnce();
    QCoro::Task<> openRetainedPhoto(int index);

    std::shared_ptr<AccommodationApi> m_api;
    StayProfile m_profile;
    QList<CampusInstitution> m_institutions;
    CurrentLocationService m_location;
    std::optional<StayListing> m_listing;

    // The form's values that have no input of their own.
    QString m_city;
    QString m_latitude;
    QString m_longitude;
    QString m_propertyType = QStringLiteral("room_1");
    std::optional<QString> m_institutionId;
    std::optional<QString> m_vacancyGender;
    std::optional<QDate> m_availableFrom;
    bool m_feeIncluded = false;
    QStringList m_amenities;
    QStringList m_studentGenders;
    QStringList m_retainedPhotoUrls;
    QList<NewPhoto> m_newPhotos;
    quint64 m_nextPhotoKey = 1;
    // Decodes the tiles' pictures: two at a time, so that a pick of ten photos leaves the UI
    // thread its share of the processor.
    QThreadPool *m_decoders = nullptr;
    FieldErrors m_serverFieldErrors;
    QHash<QString, QString> m_rejectedValues;

    // Publishing: the uploads and the listing's save, one run at a time.
    BusyAction *m_publishing = nullptr;
    bool m_picking = false;
    bool m_guardSet = false;
    QString m_progressText;
    QPointer<QWidget> m_lastRevealed;

    AppBar *m_appBar = nullptr;
    QScrollArea *m_scroll = nullptr;
    FormState *m_form = nullptr;
    QHash<QString, FormField *> m_fields;
    QList<QPair<QString, QPointer<QWidget>>> m_anchors;
    QLabel *m_photosHeading = nullptr;
    QWidget *m_tiles = nullptr;
    QAbstractButton *m_addTile = nullptr;
    QLineEdit *m_title = nullptr;
    QComboBox *m_typeBox = nullptr;
    InstitutionPicker *m_institutionPicker = nullptr;
    QComboBox *m_cityBox = nullptr;
    QLineEdit *m_address = nullptr;
    CurrentLocationButton *m_locationButton = nullptr;
    QPushButton *m_pinButton = nullptr;
    QWidget *m_locationBox = nullptr;
    QWidget *m_coordinatesCard = nullptr;
    QWidget *m_locationActions = nullptr;
    QLineEdit *m_rent = nullptr;
    QLineEdit *m_students = nullptr;
    QLineEdit *m_fee = nullptr;
    ToggleSwitch *m_feeSwitch = nullptr;
    QLabel *m_feeSubtitle = nullptr;
    QList<QCheckBox *> m_amenityBoxes;
    QComboBox *m_audienceBox = nullptr;
    QWidget *m_vacancyAnchor = nullptr;
    QComboBox *m_vacancyBox = nullptr;
    QLineEdit *m_phone = nullptr;
    QAbstractButton *m_dateRow = nullptr;
    QLabel *m_dateText = nullptr;
    QLabel *m_dateChevron = nullptr;
    QToolButton *m_clearDate = nullptr;
    QWidget *m_progressRow = nullptr;
    QLabel *m_progressLabel = nullptr;
    QPushButton *m_submit = nullptr;
};

} // namespace nestova
