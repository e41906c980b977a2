#pragma once

#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;

namespace nestova {

class FormField;
class FormState;

// The category, subcategory and audience drop-downs of a product, 16 apart: "Category" always,
// "Subcategory" while a category is set, "For" while the category is clothing. Services are not
// offered. It keeps no choice of its own: it shows the values it is given (setValues) and reports
// each choice through its callbacks; the caller clears dependent values when the category
// changes.
//
// In the editing mode each shown drop-down must hold a value and says so when validated; in the
// filter mode (`any`) each gains a first entry for no restriction ("All categories", "All
// subcategories", "Everyone"), which is reported as none, and nothing is ever refused.
class MarketCategoryFields : public QWidget {
    Q_OBJECT
public:
    using OnChanged = std::function<void(std::optional<QString> value)>;

    struct Options {
        bool any = false;
        bool enabled = true;
    };

    MarketCategoryFields(FormState *form, std::optional<QString> category, std::optional<QString> subcategory,
                         std::optional<QString> audience, OnChanged onCategory, OnChanged onSubcategory,
                         OnChanged onAudience, Options options, QWidget *parent = nullptr);

    // The caller's values after a change: the drop-downs show them; a new category brings its
    // own subcategories.
    void setValues(std::optional<QString> category, std::optional<QString> subcategory,
                   std::optional<QString> audience);
    // Off while the form saves: the values show, the drop-downs do not open.
    void setFieldsEnabled(bool enabled);
    // Validates the shown drop-downs (each shows its error); true when all pass.
    bool validate();

    QComboBox *categoryBox() const { return m_categoryBox; }
    QComboBox *subcategoryBox() const { return m_subcategoryBox; }
    QComboBox *audienceBox() const { return m_audienceBox; }
    FormField *categoryField() const { return m_categoryField; }
    FormField *subcategoryField() const { return m_subcategoryField; }
    FormField *audienceField() const { return m_audienceField; }

private:
    void refresh();

    std::optional<QString> m_category;
    std::optional<QString> m_subcategory;
    std::optional<QString> m_audience;
    OnChanged m_onCategory;
    OnChanged m_onSubcategory;
    OnChanged m_onAudience;
    Options m_options;
    // The category whose subcategories the subcategory drop-down lists.
    std::optional<QString> m_subcategoriesOf;
    QComboBox *m_categoryBox;
    QComboBox *m_subcategoryBox;
    QComboBox *m_audienceBox;
    FormField *m_categoryField;
    FormField *m_subcategoryField;
    FormField *m_audienceField;
};

// The category fields as one column for a form.
inline MarketCategoryFields *marketCategoryFields(FormState *form, std::optional<QString> category,
                                                  std::optional<QString> subcategory, std::optional<QString> audience,
                                                  MarketCategoryFields::OnChanged onCategory,
                                                  MarketCategoryFields::OnChanged onSubcategory,
                                                  MarketCategoryFields::OnChanged onAudience, bool any = false,
                                                  bool enabled = true)
{
    return new MarketCategoryFields(form, std::move(category), std::move(subcategory), std::move(audience),
                                    std::move(onCategory), std::move(onSubcategory), std::move(onAudience),
                                    MarketCategoryFields::Options{any, enabled});
}

} // namespace nestova
