/*
 * Declares the form widget together with what its callers need: the limits and error texts, static
 * field rules, coroutine operations, and read access to the state. The operations and setters work
 * on optional members such as the dates, institution, city and picked picture, and body()
 * describes a save from that state without changing it. The two flags m_event and m_existing
 * settle which of the four jobs the page does. Most views are raw pointers that start null, so
 * code that runs while the form is being built must not count on them.
 */
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QWidget>
#include <optional>

#include "app/services/business/campus_api.h"
#include "engine/async/generation.h"
#include "app/utils/campus_institution.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace nestova {

// Pointers to these types are all this header needs, so their own headers stay out. Code that
// calls a method on one of them has to include that header itself.
class BusyAction;
class CampusDiscoveryPicker;
class FormState;
class InstitutionPicker;
class SkeletonLoadingBar;
class ToggleSwitch;

// One form page for four jobs: creating or editing a channel, creating or editing a campus event.
// It closes with true only after a successful save, so its opener reloads only then. The save
// sends only the fields the form owns, and the picture only when one was picked or removed.
// Event times are chosen in local time and sent in UTC.
class CampusEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 680;
    static constexpr int kEventTitleMax = 120;
    static constexpr int kChannelTitleMax = 80;
    static constexpr int kEventAboutMax = 2000;
    static constexpr int kChannelAboutMax = 1000;
    static constexpr int kVenueMax = 255;
    // 5 * 1024 * 1024 bytes, which is the 5 MB named in kPictureError; change the two together.
    static constexpr qsizetype kMaxPictureBytes = 5'242'880;
    static constexpr int kPictureMaxWidth = 1600;
    static constexpr int kPictureQuality = 85;
    static constexpr int kDateRangeDays = 3650;
    // The inline keyword gives these texts one shared definition across every source file that
    // includes the header. They are built during static initialisation, so static initialisers
    // elsewhere must not read them, because the order between files is not fixed.
    static inline const QString kPictureError =
        QStringLiteral("Could not select this picture. Choose a JPEG, PNG or WebP up to 5 MB.");
    static inline const QString kDateError = QStringLiteral("Choose a future start and an end after the start.");
    static inline const QString kInstitutionsError = QStringLiteral("Could not load institutions. Try again.");
    static const QStringList &categories();

    // An empty `existing` means creating and a filled one means editing, while `event` chooses
    // between event and channel. The event screen, for example, passes true and its own event to
    // edit it. The object comes in by value, so nothing done in the form reaches the caller's
    // copy.
    CampusEditor(CampusApi api, bool event, std::optional<QJsonObject> existing, QWidget *parent = nullptr);
    ~CampusEditor() override;

    // ---- Field rules ----
    static std::optional<QString> titleError(const QString &text);
    static std::optional<QString> eventAboutError(const QString &text);
    static std::optional<QString> venueError(const QString &text);
    // Whether the event dates may be saved at `now`.
    static bool datesValid(const std::optional<QDateTime> &start, const std::optional<QDateTime> &end, const QDateTime &now);

    // ---- Operations ----
    QCoro::Task<> loadUniversities();
    QCoro::Task<> choosePicture();
    QCoro::Task<> date(bool end);
    QCoro::Task<> save();
    // Drops the picture (a picked one, or the stored one on the next save).
    void removePicture();
    // The body of a save.
    QJsonObject body() const;

    // ---- State ----
    bool isEvent() const { return m_event; }
    // The accessors that return references point into this widget. Copy the value before a
    // co_await during which the page may close.
    const std::optional<QJsonObject> &existing() const { return m_existing; }
    const std::optional<QDateTime> &start() const { return m_start; }
    const std::optional<QDateTime> &end() const { return m_end; }
    const std::optional<QString> &institutionId() const { return m_institutionId; }
    const std::optional<QString> &city() const { return m_city; }
    const QString &category() const { return m_category; }
    bool privateChannel() const { return m_private; }
    const std::optional<QByteArray> &pickedPicture() const { return m_picked; }
    bool pictureChanged() const { return m_pictureChanged; }
    // Not inline like its neighbours, because BusyAction is only forward declared here and cannot
    // be asked anything.
    bool saving() const;
    bool picking() const { return m_picking; }
    // A load counts as running until the newest ticket is the one taken in. With tickets 1 and 2
    // handed out and only 1 answered, 2 != 1 still reads as loading, so an older answer cannot end
    // the loading state of a newer request.
    bool loadingInstitutions() const { return m_institutionLoads.current() != m_institutionsAnswered; }
    const std::optional<QString> &institutionsError() const { return m_institutionsError; }
    const std::optional<QString> &dateError() const { return m_dateError; }
    const QList<CampusInstitution> &institutions() const { return m_institutions; }
    std::optional<QString> existingPicture() const;
    QString pageTitle() const;
    void setCategory(const QString &category);
    void setPrivateChannel(bool on);
    void setInstitution(std::optional<QString> institutionId);
    void setPlace(std::optional<QString> institutionId, std::optional<QString> city);

    // ---- Views, for tests ----
    QLineEdit *titleEdit() const { return m_title; }
    QPlainTextEdit *aboutEdit() const { return m_about; }
    QLineEdit *venueEdit() const { return m_venue; }
    QComboBox *categoryBox() const { return m_categoryBox; }
    QWidget *privateRow() const { return m_privateRow; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *removePictureButton() const { return m_removePicture; }
    QPushButton *pictureButton() const { return m_pictureButton; }
    QPushButton *clearUniversityButton() const { return m_clearUniversity; }
    QLabel *dateErrorLabel() const { return m_dateErrorLabel; }
    FormState *form() const { return m_form; }

private:
    void redraw();
    void rebuildPreview();
    void rebuildUniversity();

    CampusApi m_api;
    bool m_event;
    std::optional<QJsonObject> m_existing;
    std::optional<QDateTime> m_start;
    std::optional<QDateTime> m_end;
    std::optional<QString> m_institutionId;
    std::optional<QString> m_city;
    QString m_category = QStringLiteral("General");
    bool m_private = false;
    QList<CampusInstitution> m_institutions;
    Generation m_institutionLoads;
    quint64 m_institutionsAnswered = 0; // the ticket of the last load taken in
    std::optional<QString> m_institutionsError;
    // Read this with m_pictureChanged. Unchanged means the save leaves the picture out, changed
    // with bytes here means a new picture, and changed without bytes means the stored one is to be
    // removed. The bytes alone could not tell the first case from the last.
    std::optional<QByteArray> m_picked;
    bool m_pictureChanged = false;
    BusyAction *m_saving = nullptr;
    bool m_picking = false;
    std::optional<QString> m_dateError;

    // These are plain pointers to widgets. Once a widget has a parent in this form, Qt deletes it
    // with that parent, so it must not be deleted a second time.
    FormState *m_form = nullptr;
    QWidget *m_previewSlot = nullptr;
    QString m_previewKey;
    QPushButton *m_pictureButton = nullptr;
    QPushButton *m_removePicture = nullptr;
    QLineEdit *m_title = nullptr;
    QPlainTextEdit *m_about = nullptr;
    QComboBox *m_categoryBox = nullptr;
    QWidget *m_privateRow = nullptr;
    ToggleSwitch *m_privateSwitch = nullptr;
    QWidget *m_universitySlot = nullptr;
    InstitutionPicker *m_picker = nullptr;
    QPushButton *m_clearUniversity = nullptr;
    QLineEdit *m_venue = nullptr;
    CampusDiscoveryPicker *m_cityPicker = nullptr;
    QPushButton *m_startRow = nullptr;
    QPushButton *m_endRow = nullptr;
    QLabel *m_dateErrorLabel = nullptr;
    QPushButton *m_save = nullptr;
};

} // namespace nestova
