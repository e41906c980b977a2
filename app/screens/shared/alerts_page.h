#pragma once

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace nestova {

class AccommodationApi;
class AppScaffold;
class BusyAction;
class CampusDiscoveryPicker;
class FormField;
class FormState;
class ScreenBase;
class SkeletonRefreshIndicator;
class ToggleSwitch;

// Institution id → name, for the summaries of alerts.
using InstitutionNames = QHash<QString, QString>;

// What tells the two alert pages apart: the stays' alerts for new places and the marketplace's
// alerts for new items.
struct AlertKind {
    QString title;          // the page's title
    QString path;           // the collection, e.g. "/accommodation/alerts"
    QString typeKey;        // the filter the drop-down sets: "propertyType" or "category"
    QString typeLabel;      // "Room type" or "Category"
    QString anyType;        // the drop-down's first entry
    QList<QPair<QString, QString>> types; // (key, label) in the drop-down's order
    QString keywordsHint;   // "e.g. furnished"
    bool maxPrice = false;  // whether the form has the maximum price
    QString confirmAllTitle; // asked before an alert without filters is created
    std::function<QString(const QJsonObject &filters, const InstitutionNames &names)> label;
};

// The parts every alert summary shares.
namespace alert_labels {
inline const QString kSeparator = QStringLiteral(" · ");
inline const QString kSelectedCampus = QStringLiteral("Selected campus");
// The text a value of the server's JSON reads as: a string itself, an integer without a
// fraction ("150"), any other number in its shortest form with a fraction ("99.5", "150.0").
QString plainText(const QJsonValue &value);
bool isSet(const QJsonValue &value); // present and not null
// The campus part: the institution's name, or "Selected campus" when the names lack it.
QString campus(const QJsonValue &institutionId, const InstitutionNames &names);
// "Up to US$" and the price's plain text.
QString upTo(const QJsonValue &price);
// The label of `key` in `table`, else the key with its underscores as blanks.
QString typeLabel(const QJsonValue &key, const QList<QPair<QString, QString>> &table);
// Keywords between curly quotation marks.
QString keywords(const QString &search);
} // namespace alert_labels

// The page that lists the user's alerts of one kind and creates, pauses, resumes and deletes
// them. It keeps no copy of them: every change is sent and then the list is loaded again.
class AlertsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 720;
    static constexpr int kMaxKeywords = 100;
    static constexpr double kMaxPrice = 1000000;
    static inline const QString kSavedText = QStringLiteral("Alert saved");
    static inline const QString kSaveText = QStringLiteral("Save alert");
    static inline const QString kSavingText = QStringLiteral("Saving…");
    static inline const QString kEmptyText = QStringLiteral("No alerts yet");
    static inline const QString kInvalidPriceText = QStringLiteral("Enter a valid price");

    // Requests go through `api`, the opener's client; without one the page makes its own.
    AlertsPage(AlertKind kind, std::shared_ptr<AccommodationApi> api, QWidget *parent = nullptr);
    ~AlertsPage() override;

    // GET the alerts; only the newest load changes the page.
    QCoro::Task<> load();
    // Creates an alert of the form's filters (asking first when it has none), then loads again.
    QCoro::Task<> save();
    // Pauses or resumes `alert`, or deletes it, then loads again.
    QCoro::Task<> change(QJsonObject alert, bool remove = false);

    // The body a save sends for the form as it stands: only the filters that are set.
    QJsonObject body() const;
    // None when the price entry may be saved, else "Enter a valid price".
    static std::optional<QString> priceError(const QString &entry);

    const AlertKind &kind() const { return m_kind; }
    const QList<QJsonObject> &alerts() const { return m_alerts; }
    const InstitutionNames &institutionNames() const { return m_institutionNames; }
    const std::optional<QString> &error() const { return m_error; }
    bool isLoading() const;
    bool isBusy() const;
    quint64 loadCounter() const;
    const std::optional<QString> &institutionId() const { return m_institutionId; }
    const std::optional<QString> &type() const { return m_type; }

    AppScaffold *scaffold() const { return m_scaffold; }
    CampusDiscoveryPicker *campusPicker() const { return m_picker; }
    QComboBox *typeBox() const { return m_typeBox; }
    QLineEdit *keywordsEdit() const { return m_keywords; }
    QLineEdit *priceEdit() const { return m_price; } // null without the price
    FormField *priceField() const { return m_priceField; }
    QPushButton *saveButton() const { return m_saveButton; }
    QScrollArea *scrollArea() const { return m_scroll; }
    SkeletonRefreshIndicator *refreshIndicator() const { return m_refresh; }
    // The switch and the menu of the alert with `id` as shown now; null when it is not shown.
    ToggleSwitch *alertSwitch(const QString &id) const;
    QToolButton *alertMenu(const QString &id) const;

protected:
    void showEvent(QShowEvent *event) override;
    // Chooses an institution (none for "Any campus"), as the campus field does.
    void chooseInstitution(std::optional<QString> id);

private:
    QCoro::Task<> loadInstitutionNames();
    QCoro::Task<> send(QString method, std::optional<QString> id, std::optional<QJsonObject> body, bool reportSaved);
    QWidget *buildForm();
    void rebuildList();
    QWidget *buildAlertCard(const QJsonObject &alert);
    // Shows the failure over the alerts kept (or, before any loaded, in their place).
    void showError(const QString &text);
    void applyBusy(bool busy);
    bool shown() const;

    AlertKind m_kind;
    std::shared_ptr<AccommodationApi> m_api;
    bool m_ownsApi = false;
    QList<QJsonObject> m_alerts;
    InstitutionNames m_institutionNames;
    std::optional<QString> m_institutionId;
    std::optional<QString> m_type;
    std::optional<QString> m_error;
    bool m_started = false;
    BusyAction *m_busy;

    AppScaffold *m_scaffold = nullptr;
    QScrollArea *m_scroll = nullptr;
    SkeletonRefreshIndicator *m_refresh = nullptr;
    FormState *m_form = nullptr;
    CampusDiscoveryPicker *m_picker = nullptr;
    QComboBox *m_typeBox = nullptr;
    QLineEdit *m_keywords = nullptr;
    QLineEdit *m_price = nullptr;
    FormField *m_priceField = nullptr;
    QPushButton *m_saveButton = nullptr;
    QLabel *m_count = nullptr;
    // The list's place: the placeholder, the failure, or the alerts (with the failure box above
    // them when a later load or a change fails).
    ScreenBase *m_base = nullptr;
    QWidget *m_listView = nullptr;
    QVBoxLayout *m_list = nullptr;
};

} // namespace nestova
