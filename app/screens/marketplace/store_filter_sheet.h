#pragma once

#include <QCoroTask>
#include <QMetaType>
#include <QString>
#include <QWidget>
#include <optional>

class QComboBox;
class QPushButton;
class QToolButton;

namespace nestova {

class CampusDiscoveryPicker;

// What the store filters narrow the directory to; all none is the reset value.
struct StoreFilterSelection {
    std::optional<QString> campus;
    std::optional<QString> city;
    std::optional<QString> category;

    bool operator==(const StoreFilterSelection &other) const = default;
};

// The bottom sheet of the store directory's filters: campus and city, and the store category.
// Closing it gives nothing; "Reset" gives the reset value, "Apply filters" the choices made.
class StoreFilterSheet : public QWidget {
    Q_OBJECT
public:
    explicit StoreFilterSheet(StoreFilterSelection selection, QWidget *parent = nullptr);

    // Shows the sheet over `context`'s navigator; none when it was closed without a choice.
    static QCoro::Task<std::optional<StoreFilterSelection>> show(const QWidget *context, StoreFilterSelection selection);

    void chooseCampus(std::optional<QString> campus, std::optional<QString> city);
    void chooseCategory(std::optional<QString> category);
    // The sheet's buttons.
    void apply();
    void reset();
    void closeSheet();

    const StoreFilterSelection &selection() const { return m_selection; }
    CampusDiscoveryPicker *campusPicker() const { return m_campus; }
    QComboBox *categoryBox() const { return m_categoryBox; }
    QToolButton *closeButton() const { return m_close; }
    QPushButton *resetButton() const { return m_reset; }
    QPushButton *applyButton() const { return m_apply; }

private:
    StoreFilterSelection m_selection;
    CampusDiscoveryPicker *m_campus;
    QComboBox *m_categoryBox;
    QToolButton *m_close;
    QPushButton *m_reset;
    QPushButton *m_apply;
};

} // namespace nestova

Q_DECLARE_METATYPE(nestova::StoreFilterSelection)
