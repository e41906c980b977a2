/*
 * Builds a bottom sheet for narrowing and sorting marketplace listings, in one variant for items
 * and one for services. The members hold the current choices, and the choose methods update a
 * member first and then push it back into its control; prices are the exception and live in their
 * line edits until they are read. Showing results validates the form and pops the route with a
 * filled MarketFilters, resetting pops a default one, and closing pops an invalid QVariant. The
 * coroutine that opened the sheet waits for that value and turns the invalid one into an empty
 * optional.
 */
#include "app/screens/marketplace/market_filter_sheet.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/services/business/market_vocabulary.h"
#include "app/utils/number_text.h"
#include "app/utils/price_error.h"
#include "app/widgets/app_sheet.h"
#include "app/widgets/campus_discovery_picker.h"
#include "app/widgets/form_field.h"
#include "app/widgets/form_state.h"
#include "app/widgets/market_category_fields.h"
#include "app/widgets/market_city_picker.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/validate_and_reveal.h"
#include "engine/app_fonts.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

// The "All services" and "Any condition" entries carry an empty string as item data. Mapping it to
// nullopt makes them mean that no filter is set.
std::optional<QString> noneIfEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

std::optional<double> priceOf(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed.toDouble();
}

// The first string of each pair is the value stored in the filters and the second is what the user
// sees. The first pair is also what the sort box falls back to when it is given an unknown key.
const QList<QPair<QString, QString>> &sortChoices()
{
    static const QList<QPair<QString, QString>> choices{
        {QStringLiteral("random"), QStringLiteral("Mixed order")},
        {QStringLiteral("newest"), QStringLiteral("Newest first")},
        {QStringLiteral("price_low"), QStringLiteral("Price: low to high")},
        {QStringLiteral("price_high"), QStringLiteral("Price: high to low")},
    };
    return choices;
}

} // namespace

// Copies the incoming choices into members before creating any control, because the controls take
// their starting values from them. In services mode the category is fixed to "services", whatever
// the filters say.
MarketFilterSheet::MarketFilterSheet(bool services, MarketFilters filters, QWidget *parent)
    : QWidget(parent), m_services(services),
      m_category(services ? std::optional<QString>(QStringLiteral("services")) : filters.category),
      m_subcategory(filters.subcategory), m_audience(filters.audience), m_city(filters.city), m_condition(filters.condition),
      m_institutionId(filters.institutionId), m_sort(filters.sort), m_form(new FormState(this))
{
    setObjectName(QStringLiteral("marketFilterSheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 12, 20, 20);
    column->setSpacing(12);

    auto *heading = new QHBoxLayout;
    auto *title = new QLabel(services ? QStringLiteral("Filter services") : QStringLiteral("Filter items"), this);
    title->setObjectName(QStringLiteral("marketFilterTitle"));
    title->setProperty("textStyle", "headline");
    heading->addWidget(title, 1);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("marketFilterClose"));
    m_close->setToolTip(QStringLiteral("Close filters"));
    m_close->setAutoRaise(true);
    m_close->setIconSize(QSize(24, 24));
    ThemeFollower::follow(m_close, [this](const MaterialTheme &theme) {
        m_close->setIcon(AppFonts::icon(QStringLiteral("close"), QColor::fromRgba(theme.scheme.onSurface), 24));
    });
    connect(m_close, &QToolButton::clicked, this, &MarketFilterSheet::closeSheet);
    heading->addWidget(m_close);
    column->addLayout(heading);

    if (services) {
        m_serviceBox = new QComboBox(this);
        m_serviceBox->setObjectName(QStringLiteral("marketFilterServiceType"));
        m_serviceBox->addItem(QStringLiteral("All services"), QString());
        if (const MarketLabels *types = marketSubcategoriesOf(QStringLiteral("services")))
            for (const auto &[key, label] : *types)
                m_serviceBox->addItem(label, key);
        const int index = m_subcategory ? m_serviceBox->findData(*m_subcategory) : 0;
        // findData returns -1 for a key that is not in the list; clamping to 0 then selects "All
        // services" instead of leaving the box blank.
        m_serviceBox->setCurrentIndex(std::max(0, index));
        // activated fires on user choices only, so the setCurrentIndex call inside
        // chooseSubcategory does not trigger this handler again.
        connect(m_serviceBox, &QComboBox::activated, this,
                [this](int index) { chooseSubcategory(noneIfEmpty(m_serviceBox->itemData(index).toString())); });
        column->addWidget(new FormField(nullptr, QStringLiteral("Service type"), m_serviceBox, {}, this));
    } else {
        m_categoryFields = marketCategoryFields(
            m_form, m_category, m_subcategory, m_audience, [this](std::optional<QString> value) { chooseCategory(value); },
            [this](std::optional<QString> value) { chooseSubcategory(value); },
            [this](std::optional<QString> value) { chooseAudience(value); }, true);
        m_categoryFields->setParent(this);
        column->addWidget(m_categoryFields);
    }

    m_cityPicker = marketCityPicker(m_form, m_city, [this](std::optional<QString> city) { chooseCity(city); }, true);
    m_cityPicker->setParent(this);
    column->addWidget(m_cityPicker);

    CampusDiscoveryPicker::Config campus;
    campus.institutionId = m_institutionId;
    campus.showCity = false;
    campus.anyInstitutionLabel = QStringLiteral("All campuses");
    campus.includeAllCategories = false;
    m_campusPicker = new CampusDiscoveryPicker(
        campus, [this](std::optional<QString> institutionId, std::optional<QString>) { chooseCampus(institutionId); }, this);
    column->addWidget(m_campusPicker);

    // This empty layout reserves the condition field's place between campus and prices, so the
    // field can come and go without disturbing its neighbours. It has to exist before
    // rebuildCondition runs.
    m_conditionSlot = new QVBoxLayout;
    m_conditionSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_conditionSlot);
    rebuildCondition();

    auto *prices = new QHBoxLayout;
    prices->setSpacing(12);
    m_min = new QLineEdit(this);
    m_min->setObjectName(QStringLiteral("marketFilterMin"));
    m_min->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    if (filters.minPrice)
        m_min->setText(decimalText(*filters.minPrice));
    m_max = new QLineEdit(this);
    m_max->setObjectName(QStringLiteral("marketFilterMax"));
    m_max->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    if (filters.maxPrice)
        m_max->setText(decimalText(*filters.maxPrice));
    m_minField = new FormField(m_form, QStringLiteral("Minimum USD"), m_min,
                               [](const QString &value) { return priceError(value, true); }, this);
    // The minimum is read when the check runs, not when the field is built, so the comparison uses
    // what m_min holds at that moment.
    m_maxField = new FormField(m_form, QStringLiteral("Maximum USD"), m_max,
                               [this](const QString &value) { return maximumError(value, m_min->text()); }, this);
    prices->addWidget(m_minField, 1);
    prices->addWidget(m_maxField, 1);
    column->addLayout(prices);
    connect(m_min, &QLineEdit::returnPressed, this, &MarketFilterSheet::showItems);
    connect(m_max, &QLineEdit::returnPressed, this, &MarketFilterSheet::showItems);

    m_sortBox = new QComboBox(this);
    m_sortBox->setObjectName(QStringLiteral("marketFilterSort"));
    for (const auto &[key, label] : sortChoices())
        m_sortBox->addItem(label, key);
    m_sortBox->setCurrentIndex(std::max(0, m_sortBox->findData(m_sort)));
    connect(m_sortBox, &QComboBox::activated, this, [this](int index) { chooseSort(m_sortBox->itemData(index).toString()); });
    column->addWidget(new FormField(nullptr, QStringLiteral("Sort by"), m_sortBox, {}, this));

    column->addSpacing(8);
    auto *buttons = new QHBoxLayout;
    m_reset = new QPushButton(QStringLiteral("Reset"), this);
    m_reset->setObjectName(QStringLiteral("marketFilterReset"));
    m_reset->setProperty("variant", "text");
    connect(m_reset, &QPushButton::clicked, this, &MarketFilterSheet::reset);
    buttons->addWidget(m_reset);
    buttons->addStretch(1);
    m_show = new QPushButton(services ? QStringLiteral("Show services") : QStringLiteral("Show items"), this);
    m_show->setObjectName(QStringLiteral("marketFilterShow"));
    m_show->setDefault(true);
    connect(m_show, &QPushButton::clicked, this, &MarketFilterSheet::showItems);
    buttons->addWidget(m_show);
    column->addLayout(buttons);
    column->addStretch(1);
}

// Checks the maximum on its own first, then against the minimum. With a minimum of 20, a maximum
// of 15 returns kMinimumAbove, while 20 passes because equal bounds are allowed. If either side is
// blank there is nothing to compare and the range is accepted.
std::optional<QString> MarketFilterSheet::maximumError(const QString &maximum, const QString &minimum)
{
    if (auto error = priceError(maximum, true))
        return error;
    if (priceError(minimum, true))
        return std::nullopt; // the minimum's own error says what is wrong
    const auto low = priceOf(minimum);
    const auto high = priceOf(maximum);
    if (low && high && *low > *high)
        return kMinimumAbove;
    return std::nullopt;
}

// A new category drops the subcategory, audience and condition, since those were picked under the
// old one. They must be cleared before setValues and rebuildCondition, which display the members
// as they stand.
void MarketFilterSheet::chooseCategory(std::optional<QString> category)
{
    m_category = category;
    m_subcategory.reset();
    m_audience.reset();
    m_condition.reset();
    if (m_categoryFields)
        m_categoryFields->setValues(m_category, m_subcategory, m_audience);
    rebuildCondition();
}

// Serves both variants: exactly one of m_categoryFields and m_serviceBox is created by the
// constructor, hence the null checks. The audience and condition are left as they were.
void MarketFilterSheet::chooseSubcategory(std::optional<QString> subcategory)
{
    if (m_services)
        m_category = QStringLiteral("services");
    m_subcategory = subcategory;
    if (m_categoryFields)
        m_categoryFields->setValues(m_category, m_subcategory, m_audience);
    if (m_serviceBox)
        m_serviceBox->setCurrentIndex(std::max(0, m_subcategory ? m_serviceBox->findData(*m_subcategory) : 0));
}

void MarketFilterSheet::chooseAudience(std::optional<QString> audience)
{
    m_audience = audience;
    if (m_categoryFields)
        m_categoryFields->setValues(m_category, m_subcategory, m_audience);
}

void MarketFilterSheet::chooseCity(std::optional<QString> city)
{
    m_city = city;
    m_cityPicker->setCity(m_city);
}

void MarketFilterSheet::chooseCampus(std::optional<QString> institutionId)
{
    m_institutionId = institutionId;
    m_campusPicker->setValues(m_institutionId, std::nullopt);
}

// The box exists only while the category calls for a condition, so it may be null here. No choice,
// or a key the box lacks, selects "Any condition" at index 0.
void MarketFilterSheet::chooseCondition(std::optional<QString> condition)
{
    m_condition = condition;
    if (m_conditionBox)
        m_conditionBox->setCurrentIndex(std::max(0, m_condition ? m_conditionBox->findData(*m_condition) : 0));
}

void MarketFilterSheet::chooseSort(const QString &sort)
{
    m_sort = sort;
    m_sortBox->setCurrentIndex(std::max(0, m_sortBox->findData(sort)));
}

// Removes the old field, then adds a new one only in the items variant and only if the category
// needs a condition. It reads m_category and m_condition, so both must be up to date before the
// call.
void MarketFilterSheet::rebuildCondition()
{
    // Built again for every category, showing the state's condition.
    if (m_conditionField) {
        m_conditionSlot->removeWidget(m_conditionField);
        delete m_conditionField;
        m_conditionField = nullptr;
        // Cleared together with the field so that chooseCondition's null check does not let a
        // stale pointer through when no new box is built.
        m_conditionBox = nullptr;
    }
    if (m_services || !marketNeedsCondition(m_category.value_or(QString())))
        return;
    m_conditionBox = new QComboBox;
    // The category key is part of the object name, so the box is named differently for each
    // category.
    m_conditionBox->setObjectName(QStringLiteral("filter-condition-") + m_category.value_or(QString()));
    m_conditionBox->addItem(QStringLiteral("Any condition"), QString());
    for (const auto &[key, label] : marketConditionLabels())
        m_conditionBox->addItem(label, key);
    m_conditionBox->setCurrentIndex(std::max(0, m_condition ? m_conditionBox->findData(*m_condition) : 0));
    connect(m_conditionBox, &QComboBox::activated, this,
            [this](int index) { chooseCondition(noneIfEmpty(m_conditionBox->itemData(index).toString())); });
    m_conditionField = new FormField(nullptr, QStringLiteral("Condition"), m_conditionBox, {}, this);
    m_conditionSlot->addWidget(m_conditionField);
}

// Combines the member choices with the prices parsed from the line edits. It does no validation
// itself; showItems does that before calling it, so priceOf sees text that has been checked.
MarketFilters MarketFilterSheet::result() const
{
    MarketFilters filters;
    filters.category = m_services ? std::optional<QString>(QStringLiteral("services")) : m_category;
    filters.subcategory = m_subcategory;
    filters.audience = m_audience;
    filters.city = m_city;
    filters.institutionId = m_institutionId;
    filters.condition = m_condition;
    filters.minPrice = priceOf(m_min->text());
    filters.maxPrice = priceOf(m_max->text());
    filters.sort = m_sort;
    return filters;
}

// Reached from the show button and from Enter in either price field. If validation fails the sheet
// stays open with its input intact; otherwise the result travels through the popped route to the
// coroutine in show.
void MarketFilterSheet::showItems()
{
    if (!validateAndReveal(m_form))
        return;
    if (Navigator *navigator = Navigator::of(this))
        navigator->popRoute(this, QVariant::fromValue(result()));
}

// Closes the sheet instead of clearing its controls, and skips validation, so a bad price cannot
// block a reset. The caller receives real filters, with only the services category kept, and can
// tell this apart from closing.
void MarketFilterSheet::reset()
{
    MarketFilters filters;
    if (m_services)
        filters.category = QStringLiteral("services");
    if (Navigator *navigator = Navigator::of(this))
        navigator->popRoute(this, QVariant::fromValue(filters));
}

// The invalid QVariant marks a dismissal, which show reports as nullopt, so the choices made in
// the sheet are discarded.
void MarketFilterSheet::closeSheet()
{
    if (Navigator *navigator = Navigator::of(this))
        navigator->popRoute(this, QVariant());
}

// Opens the sheet and finishes once its route is popped. An empty optional means the user left
// without applying anything, so the caller can keep its current filters; a reset yields a value
// instead.
QCoro::Task<std::optional<MarketFilters>> MarketFilterSheet::show(const QWidget *context, bool services, MarketFilters filters)
{
    auto *sheet = new MarketFilterSheet(services, std::move(filters));
    auto *body = new AppSheet(sheet);
    body->setObjectName(QStringLiteral("marketFilterSheetBody"));
    ModalOptions options;
    options.heightFraction = 0.9;
    auto showing = showBottomSheet(context, body, options);
    // Execution is suspended here while the sheet is open. After it resumes only the returned
    // value is used, not the sheet or body pointers, so their lifetime past the pop does not
    // matter.
    const QVariant result = co_await std::move(showing);
    if (!result.isValid() || !result.canConvert<MarketFilters>())
        co_return std::nullopt;
    co_return result.value<MarketFilters>();
}

} // namespace nestova
