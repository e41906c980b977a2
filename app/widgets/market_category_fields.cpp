/*
 * Keeps three dependent drop-downs in step with values owned by the caller. A user's choice goes
 * out through a callback and changes no stored value here; the caller answers with setValues(),
 * which stores all three values and runs refresh() to set selections, visibility and the
 * subcategory list. Entries carry a key as item data beside the visible label, and it is the key
 * that is reported and validated. An empty key stands for no choice throughout.
 */
#include "app/widgets/market_category_fields.h"

#include <QComboBox>
#include <QVBoxLayout>

#include "app/services/business/market_vocabulary.h"
#include "app/widgets/form_field.h"

namespace nestova {

namespace {

constexpr int kSpacing = 16;
const QString kClothing = QStringLiteral("clothing");

QComboBox *dropDown()
{
    auto *box = new QComboBox;
    // The size hint follows a fixed ten characters instead of the longest entry, so a long label
    // cannot force the form wider.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(10);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return box;
}

// Shows `value`; with none (or one the drop-down lacks) the no-restriction entry in the filter
// mode, else no selection.
void showValue(QComboBox *box, const std::optional<QString> &value, bool any)
{
    // findData() gives -1 for a key that is not listed, so an unknown value and a missing one take
    // the same path below.
    const int index = value ? box->findData(*value) : -1;
    box->setCurrentIndex(index >= 0 ? index : (any ? 0 : -1));
}

// Fills `box` with the no-restriction entry (when `anyLabel` is given) and `labels`.
void fill(QComboBox *box, const QString &anyLabel, const MarketLabels &labels, const std::optional<QString> &value)
{
    box->clear();
    // The no-restriction entry is added first because showValue() relies on finding it at index 0.
    // Its empty key is what connectChoice() reports as none.
    if (!anyLabel.isEmpty())
        box->addItem(anyLabel, QString());
    for (const auto &[key, label] : labels)
        box->addItem(label, key);
    showValue(box, value, !anyLabel.isEmpty());
}

void connectChoice(QComboBox *box, QObject *context, const MarketCategoryFields::OnChanged &onChanged)
{
    // `activated` fires for a user's choice but not for setCurrentIndex(), so refresh() can set
    // selections without calling back into the caller.
    QObject::connect(box, &QComboBox::activated, context, [box, onChanged](int index) {
        const QString value = box->itemData(index).toString();
        if (onChanged)
            onChanged(value.isEmpty() ? std::nullopt : std::optional<QString>(value));
    });
}

} // namespace

MarketCategoryFields::MarketCategoryFields(FormState *form, std::optional<QString> category,
                                           std::optional<QString> subcategory, std::optional<QString> audience,
                                           OnChanged onCategory, OnChanged onSubcategory, OnChanged onAudience,
                                           Options options, QWidget *parent)
    : QWidget(parent), m_category(std::move(category)), m_subcategory(std::move(subcategory)),
      m_audience(std::move(audience)), m_onCategory(std::move(onCategory)), m_onSubcategory(std::move(onSubcategory)),
      m_onAudience(std::move(onAudience)), m_options(options), m_categoryBox(dropDown()),
      m_subcategoryBox(dropDown()), m_audienceBox(dropDown())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);

    const bool any = m_options.any;
    // With nothing selected, currentData() is invalid and converts to an empty string, which the
    // validators treat as no choice.
    const auto keyOf = [](QComboBox *box) { return [box] { return box->currentData().toString(); }; };
    // This check needs only the mode, which stays fixed after construction, so it copies `any`.
    // The other two capture `this` because their answer depends on the category at the time of
    // validation.
    m_categoryField = new FormField(form, QStringLiteral("Category"), m_categoryBox, [any](const QString &value) {
        return any || !value.isEmpty() ? std::nullopt : std::optional<QString>(QStringLiteral("Choose a category"));
    });
    m_subcategoryField = new FormField(form, QStringLiteral("Subcategory"), m_subcategoryBox,
                                       [this](const QString &value) -> std::optional<QString> {
                                           // Passes while no category is set: the field is hidden
                                           // then, and an error on it would block the form without
                                           // being seen.
                                           if (m_options.any || !m_category || !value.isEmpty())
                                               return std::nullopt;
                                           return QStringLiteral("Choose a subcategory");
                                       });
    m_audienceField = new FormField(form, QStringLiteral("For"), m_audienceBox,
                                    [this](const QString &value) -> std::optional<QString> {
                                        // An unset optional never equals a string, so this lets
                                        // the field pass both without a category and with one
                                        // other than clothing.
                                        if (m_options.any || m_category != kClothing || !value.isEmpty())
                                            return std::nullopt;
                                        return QStringLiteral("Choose men, women or unisex");
                                    });
    m_categoryField->setValueReader(keyOf(m_categoryBox));
    m_subcategoryField->setValueReader(keyOf(m_subcategoryBox));
    m_audienceField->setValueReader(keyOf(m_audienceBox));
    layout->addWidget(m_categoryField);
    layout->addWidget(m_subcategoryField);
    layout->addWidget(m_audienceField);

    connectChoice(m_categoryBox, this, m_onCategory);
    connectChoice(m_subcategoryBox, this, m_onSubcategory);
    connectChoice(m_audienceBox, this, m_onAudience);
    setFieldsEnabled(m_options.enabled);
    refresh();
}

void MarketCategoryFields::setValues(std::optional<QString> category, std::optional<QString> subcategory,
                                     std::optional<QString> audience)
{
    // Until the caller passes a new category here, the validators and the visibility of the other
    // fields still follow the old one, even if the category box already displays the user's pick.
    m_category = std::move(category);
    m_subcategory = std::move(subcategory);
    m_audience = std::move(audience);
    refresh();
}

void MarketCategoryFields::setFieldsEnabled(bool enabled)
{
    m_options.enabled = enabled;
    for (QComboBox *box : {m_categoryBox, m_subcategoryBox, m_audienceBox})
        box->setEnabled(enabled);
}

bool MarketCategoryFields::validate()
{
    bool valid = true;
    // validate() stands on the left of && so that it runs for each field; the other way round, the
    // first failure would keep later fields from showing their errors.
    for (FormField *field : {m_categoryField, m_subcategoryField, m_audienceField})
        valid = field->validate() && valid;
    return valid;
}

void MarketCategoryFields::refresh()
{
    const bool any = m_options.any;
    // Only the subcategories depend on another value; the other drop-downs keep their entries
    // and show the value they are given.
    if (m_categoryBox->count() == 0) {
        MarketLabels categories = marketCategoryLabels();
        // Only this local list loses the entry. A stored category of "services" would therefore
        // find no match and show as no selection, or as "All categories" in the filter mode.
        categories.removeIf([](const auto &entry) { return entry.first == QLatin1String("services"); });
        fill(m_categoryBox, any ? QStringLiteral("All categories") : QString(), categories, m_category);
        fill(m_audienceBox, any ? QStringLiteral("Everyone") : QString(), marketAudienceLabels(), m_audience);
    }
    // Needed on later calls, when the lists are not refilled; it also puts a box back to the given
    // value if the caller did not accept the user's choice.
    showValue(m_categoryBox, m_category, any);
    showValue(m_audienceBox, m_audience, any);
    // Hiding leaves m_audience as it is, so a value the caller keeps passing shows again when
    // clothing returns.
    m_audienceField->setHidden(m_category != kClothing);

    m_subcategoryField->setHidden(!m_category);
    // Going from clothing to none and back to clothing refills nothing, because m_subcategoriesOf
    // still names clothing. A different category rebuilds the list, and this usually happens
    // inside the category box's own signal, which is harmless to the list being changed as it
    // belongs to another box.
    if (m_category && m_category != m_subcategoriesOf) {
        m_subcategoriesOf = m_category;
        // A null result is treated as an empty list, which leaves just "All subcategories" in the
        // filter mode.
        const MarketLabels *subcategories = marketSubcategoriesOf(*m_category);
        fill(m_subcategoryBox, any ? QStringLiteral("All subcategories") : QString(),
             subcategories ? *subcategories : MarketLabels(), m_subcategory);
    }
    // Covers a change of subcategory within the same category, where the block above is skipped.
    showValue(m_subcategoryBox, m_subcategory, any);
}

} // namespace nestova
