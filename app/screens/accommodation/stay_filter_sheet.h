#pragma once

#include <QCoroTask>
#include <QList>
#include <QWidget>
#include <optional>

#include "app/services/business/stay_filters.h"
#include "app/utils/campus_institution.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace nestova {

class FormField;
class FormState;

// The sheet in which the stays list is narrowed by campus, type of place, maximum rent and
// city. It sends nothing itself: "Show places" closes it with the new filters (currency always
// "USD", the search text as it was given); dismissing it gives nothing.
class StayFilterSheet : public QWidget {
    Q_OBJECT
public:
    static inline const QString kInvalidRent = QStringLiteral("Enter a valid rent");

    StayFilterSheet(StayFilters filters, QList<CampusInstitution> institutions, QWidget *parent = nullptr);

    // Shows the sheet over `context`'s navigator; the filters it closed with, or none.
    static QCoro::Task<std::optional<StayFilters>> show(const QWidget *context, StayFilters filters,
                                                        QList<CampusInstitution> institutions);

    // The rent field's check: none for a blank text or a finite number above 0.
    static std::optional<QString> rentError(const QString &text);
    // The result for the sheet's state now.
    StayFilters result() const;
    // Validates and, when valid, closes the sheet with the result.
    void showPlaces();

    // The city entries, in order: "Any city", the chosen city, then the other towns.
    QStringList cityEntries() const;
    void chooseCampus(const QString &id);
    void chooseType(const QString &key);
    void chooseCity(const QString &city);

    const std::optional<QString> &campus() const { return m_campus; }
    const std::optional<QString> &property() const { return m_property; }
    const QString &city() const { return m_city; }
    QComboBox *campusBox() const { return m_campusBox; }
    QComboBox *typeBox() const { return m_typeBox; }
    QLineEdit *rentEdit() const { return m_rent; }
    FormField *rentField() const { return m_rentField; }
    QComboBox *cityBox() const { return m_cityBox; }
    QToolButton *moreToggle() const { return m_more; }
    bool moreExpanded() const;
    QPushButton *showButton() const { return m_show; }

private:
    void rebuildCities();

    StayFilters m_filters;
    QList<CampusInstitution> m_institutions;
    std::optional<QString> m_campus;
    std::optional<QString> m_property;
    QString m_city;
    FormState *m_form;
    QComboBox *m_campusBox;
    QComboBox *m_typeBox;
    QLineEdit *m_rent;
    FormField *m_rentField;
    QToolButton *m_more;
    QWidget *m_moreBody;
    QComboBox *m_cityBox;
    QPushButton *m_show;
};

} // namespace nestova

Q_DECLARE_METATYPE(nestova::StayFilters)
