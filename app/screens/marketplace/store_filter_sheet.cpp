/*
 * Lets the user choose a campus, a city and a store category to filter stores by, and hands the
 * choice back to the awaiting caller. The constructor fills the controls from the selection passed
 * in, and later picks change only that working copy in m_selection. The three buttons each end the
 * route through the Navigator with a different result: the edited selection, an empty selection,
 * or an invalid QVariant. The static show() awaits that result and turns it into an optional, so a
 * caller can tell "clear the filters" from "leave them as they were".
 */
#include "app/screens/marketplace/store_filter_sheet.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/screens/marketplace/store_edit_screen.h"
#include "app/widgets/app_sheet.h"
#include "app/widgets/campus_discovery_picker.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/navigator.h"

namespace nestova {

StoreFilterSheet::StoreFilterSheet(StoreFilterSelection selection, QWidget *parent)
    : QWidget(parent), m_selection(std::move(selection))
{
    setObjectName(QStringLiteral("storeFilterSheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 12, 20, 20);
    column->setSpacing(12);

    auto *heading = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("Store filters"), this);
    title->setObjectName(QStringLiteral("storeFilterTitle"));
    title->setProperty("textStyle", "headline");
    heading->addWidget(title, 1);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("storeFilterClose"));
    m_close->setToolTip(QStringLiteral("Close filters"));
    m_close->setAccessibleName(QStringLiteral("Close filters"));
    m_close->setAutoRaise(true);
    m_close->setIconSize(QSize(24, 24));
    // The icon is drawn in the theme's onSurface colour, so it is set from the theme callback
    // instead of once here.
    ThemeFollower::follow(m_close, [this](const MaterialTheme &theme) {
        m_close->setIcon(AppFonts::icon(QStringLiteral("close"), QColor::fromRgba(theme.scheme.onSurface), 24));
    });
    connect(m_close, &QToolButton::clicked, this, &StoreFilterSheet::closeSheet);
    heading->addWidget(m_close);
    column->addLayout(heading);

    auto *lead = new QLabel(QStringLiteral("Choose where and what to browse."), this);
    lead->setProperty("textStyle", "muted");
    lead->setWordWrap(true);
    column->addWidget(lead);

    // The picker starts from the incoming campus and city; later changes come back only through
    // the callback, which stores both values together.
    CampusDiscoveryPicker::Config campus;
    campus.institutionId = m_selection.campus;
    campus.city = m_selection.city;
    campus.showCity = true;
    campus.showInstitution = true;
    campus.anyInstitutionLabel = QStringLiteral("All campuses");
    campus.includeAllCategories = false;
    m_campus = new CampusDiscoveryPicker(
        campus, [this](std::optional<QString> institutionId, std::optional<QString> city) { chooseCampus(institutionId, city); }, this);
    m_campus->setObjectName(QStringLiteral("storeFilterCampus"));
    column->addWidget(m_campus);

    auto *categoryLabel = new QLabel(QStringLiteral("Store category"), this);
    categoryLabel->setProperty("role", "fieldLabel");
    column->addWidget(categoryLabel);
    m_categoryBox = new QComboBox(this);
    m_categoryBox->setObjectName(QStringLiteral("storeFilterCategory"));
    // Bases the width hint on about 12 characters instead of the longest label, so a long category
    // name can't force the sheet wider; the Expanding policy still lets the box fill the row.
    m_categoryBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_categoryBox->setMinimumContentsLength(12);
    m_categoryBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Index 0 carries an empty string as its data, which the activated handler below maps to "no
    // category".
    m_categoryBox->addItem(QStringLiteral("All categories"), QString());
    for (const auto &[key, label] : storeCategories())
        m_categoryBox->addItem(label, key);
    // findData gives -1 for a key that isn't in the list, and max turns that into 0, so the box
    // never starts blank. The first store category sits at index 1, after "All categories".
    m_categoryBox->setCurrentIndex(m_selection.category ? std::max(0, m_categoryBox->findData(*m_selection.category)) : 0);
    categoryLabel->setBuddy(m_categoryBox);
    // activated fires only on a user's pick, not when the index is set from code.
    connect(m_categoryBox, &QComboBox::activated, this, [this](int index) {
        const QString key = m_categoryBox->itemData(index).toString();
        chooseCategory(key.isEmpty() ? std::nullopt : std::optional<QString>(key));
    });
    column->addWidget(m_categoryBox);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_reset = new QPushButton(QStringLiteral("Reset"), this);
    m_reset->setObjectName(QStringLiteral("storeFilterReset"));
    m_reset->setProperty("variant", "outlined");
    connect(m_reset, &QPushButton::clicked, this, &StoreFilterSheet::reset);
    buttons->addWidget(m_reset, 1);
    m_apply = new QPushButton(QStringLiteral("Apply filters"), this);
    m_apply->setObjectName(QStringLiteral("storeFilterApply"));
    m_apply->setProperty("variant", "filled");
    m_apply->setDefault(true);
    connect(m_apply, &QPushButton::clicked, this, &StoreFilterSheet::apply);
    buttons->addWidget(m_apply, 1);
    column->addLayout(buttons);
}

// Replaces both values on every call, so a nullopt clears the earlier campus or city instead of
// keeping it.
void StoreFilterSheet::chooseCampus(std::optional<QString> campus, std::optional<QString> city)
{
    m_selection.campus = std::move(campus);
    m_selection.city = std::move(city);
}

void StoreFilterSheet::chooseCategory(std::optional<QString> category)
{
    m_selection.category = std::move(category);
}

// Does nothing when no Navigator is found; otherwise the selection travels as a QVariant that
// show() unpacks.
void StoreFilterSheet::apply()
{
    if (Navigator *navigator = Navigator::of(this))
        navigator->popRoute(this, QVariant::fromValue(m_selection));
}

// Pops at once with a default-constructed selection, without touching m_selection or the controls.
// The result is still a valid QVariant, so the caller receives a selection, not nullopt.
void StoreFilterSheet::reset()
{
    if (Navigator *navigator = Navigator::of(this))
        navigator->popRoute(this, QVariant::fromValue(StoreFilterSelection{}));
}

void StoreFilterSheet::closeSheet()
{
    // The invalid QVariant marks a dismissal; edits made in the sheet are dropped.
    if (Navigator *navigator = Navigator::of(this))
        navigator->popRoute(this, QVariant());
}

QCoro::Task<std::optional<StoreFilterSelection>> StoreFilterSheet::show(const QWidget *context, StoreFilterSelection selection)
{
    auto *sheet = new StoreFilterSheet(std::move(selection));
    auto *body = new AppSheet(sheet);
    body->setObjectName(QStringLiteral("storeFilterSheetBody"));
    // Sized to its content; the sheet's frame draws the drag handle.
    auto showing = showBottomSheet(context, body, ModalOptions{});
    const QVariant result = co_await std::move(showing);
    // An invalid result, as from closeSheet(), or one of another type becomes nullopt, meaning no
    // choice was made.
    if (!result.isValid() || !result.canConvert<StoreFilterSelection>())
        co_return std::nullopt;
    co_return result.value<StoreFilterSelection>();
}

} // namespace nestova
