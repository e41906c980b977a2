#pragma once

#include <QCoroTask>
#include <QMetaType>
#include <QString>
#include <QWidget>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace nestova {

class CampusDiscoveryPicker;
class FormField;
class FormState;
class MarketCategoryFields;
class MarketCityPicker;

// What narrows the marketplace list; every field but the sort may be absent.
struct MarketFilters {
    std::optional<QString> category;
    std::optional<QString> subcategory;
    std::optional<QString> audience;
    std::optional<QString> city;
    std::optional<QString> condition;
    std::optional<QString> institutionId;
    std::optional<double> minPrice;
    std::optional<double> maxPrice;
    QString sort = QStringLiteral("random");

    bool operator==(const MarketFilters &other) const = default;
};

// The sheet in which the marketplace list is narrowed by category, city, campus, condition and
// price, and sorted. It edits a copy of the list's filters: the show button (after the price
// checks) and "Reset" close it with complete filters, the close button and a dismissal with
// nothing. The services form offers service types in place of the product categories and
// always returns the category "services".
class MarketFilterSheet : public QWidget {
    Q_OBJECT
public:
    static inline const QString kMinimumAbove = QStringLiteral("Must be at least minimum");

    MarketFilterSheet(bool services, MarketFilters filters, QWidget *parent = nullptr);

    // Shows the sheet over `context`'s navigator; the filters it closed with, or none.
    static QCoro::Task<std::optional<MarketFilters>> show(const QWidget *context, bool services, MarketFilters filters);

    // The maximum field's check, given the minimum field's text.
    static std::optional<QString> maximumError(const QString &maximum, const QString &minimum);

    // The choices, as the drop-downs make them (none for an "all" / "any" entry).
    void chooseCategory(std::optional<QString> category);
    void chooseSubcategory(std::optional<QString> subcategory);
    void chooseAudience(std::optional<QString> audience);
    void chooseCity(std::optional<QString> city);
    void chooseCampus(std::optional<QString> institutionId);
    void chooseCondition(std::optional<QString> condition);
    void chooseSort(const QString &sort);

    // The filters of the sheet's state now (prices as the fields read).
    MarketFilters result() const;
    // The show button: validates and, when every field passes, closes with the result.
    void showItems();
    // "Reset": closes at once with no filters (the services form keeps its category).
    void reset();
    // The close button: closes with nothing.
    void closeSheet();

    bool isServices() const { return m_services; }
    QLineEdit *minimumEdit() const { return m_min; }
    QLineEdit *maximumEdit() const { return m_max; }
    FormField *minimumField() const { return m_minField; }
    FormField *maximumField() const { return m_maxField; }
    // The condition drop-down; null while the category has no condition.
    QComboBox *conditionBox() const { return m_conditionBox; }
    QComboBox *sortBox() const { return m_sortBox; }
    QComboBox *serviceTypeBox() const { return m_serviceBox; }
    MarketCategoryFields *categoryFields() const { return m_categoryFields; }
    MarketCityPicker *cityPicker() const { return m_cityPicker; }
    CampusDiscoveryPicker *campusPicker() const { return m_campusPicker; }
    QPushButton *showButton() const { return m_show; }
    QPushButton *resetButton() const { return m_reset; }
    QToolButton *closeButton() const { return m_close; }

private:
    void rebuildCondition();

    bool m_services;
    std::optional<QString> m_category;
    std::optional<QString> m_subcategory;
    std::optional<QString> m_audience;
    std::optional<QString> m_city;
    std::optional<QString> m_condition;
    std::optional<QString> m_institutionId;
    QString m_sort;
    FormState *m_form;
    MarketCategoryFields *m_categoryFields = nullptr;
    QComboBox *m_serviceBox = nullptr;
    MarketCityPicker *m_cityPicker;
    CampusDiscoveryPicker *m_campusPicker;
    QVBoxLayout *m_conditionSlot;
    QWidget *m_conditionField = nullptr;
    QComboBox *m_conditionBox = nullptr;
    QLineEdit *m_min;
    QLineEdit *m_max;
    FormField *m_minField;
    FormField *m_maxField;
    QComboBox *m_sortBox;
    QPushButton *m_reset;
    QPushButton *m_show;
    QToolButton *m_close;
};

} // namespace nestova

Q_DECLARE_METATYPE(nestova::MarketFilters)
