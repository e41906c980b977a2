/*
 * Lets the user edit a copy of the stays filters and hands the edited set back to the caller.
 * Picks in the drop-downs go straight into the sheet's own campus, property and city values, while
 * the rent stays as text in its field until a result is built. Closing through showPlaces
 * validates the rent first, then pops the route with the result packed in a QVariant. The
 * coroutine that opened the sheet waits for that variant and unpacks it.
 */
#include "app/screens/accommodation/stay_filter_sheet.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDoubleValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/services/business/stay_listing.h"
#include "app/utils/number_text.h"
#include "app/utils/selectable_cities.h"
#include "app/widgets/app_sheet.h"
#include "app/widgets/form_field.h"
#include "app/widgets/form_state.h"
#include "app/widgets/validate_and_reveal.h"
#include "engine/app_fonts.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

constexpr int kSheetMargin = 24;
constexpr int kCampusListHeight = 300;
const QString kAnyCampus = QStringLiteral("Any university / college");
const QString kAnyType = QStringLiteral("Any type");
const QString kAnyCity = QStringLiteral("Any city");

} // namespace

// The chosen campus, type and city are copied out of m_filters, not out of the moved-from
// parameter. This relies on m_filters being declared before them in the class, since members are
// initialised in declaration order.
StayFilterSheet::StayFilterSheet(StayFilters filters, QList<CampusInstitution> institutions, QWidget *parent)
    : QWidget(parent), m_filters(std::move(filters)), m_institutions(std::move(institutions)),
      m_campus(m_filters.institutionId), m_property(m_filters.propertyType), m_city(m_filters.city),
      m_form(new FormState(this))
{
    setObjectName(QStringLiteral("stayFilterSheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kSheetMargin, kSheetMargin, kSheetMargin, kSheetMargin);
    column->setSpacing(16);

    auto *heading = new QLabel(QStringLiteral("Find your place"), this);
    heading->setProperty("textStyle", "title");
    column->addWidget(heading);

    // The campus: a drop-down the user can type into, narrowed to the entries that contain the text.
    m_campusBox = new QComboBox(this);
    m_campusBox->setObjectName(QStringLiteral("stayFilterCampus"));
    m_campusBox->setEditable(true);
    // Typed text serves only to search; without NoInsert, pressing Enter on an unknown name would
    // add it as a new entry.
    m_campusBox->setInsertPolicy(QComboBox::NoInsert);
    // The first entry carries an empty string as its data, which chooseCampus turns into no campus
    // filter.
    m_campusBox->addItem(kAnyCampus, QString());
    for (const CampusInstitution &institution : m_institutions)
        m_campusBox->addItem(institution.name, institution.id);
    // 300 / 30 gives at most 10 visible rows; the view's maximum height caps the list in pixels as
    // well.
    m_campusBox->setMaxVisibleItems(std::max(1, kCampusListHeight / 30));
    m_campusBox->view()->setMaximumHeight(kCampusListHeight);
    auto *completer = new QCompleter(m_campusBox->model(), m_campusBox);
    completer->setFilterMode(Qt::MatchContains);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->popup()->setMaximumHeight(kCampusListHeight);
    m_campusBox->setCompleter(completer);
    // findData gives -1 for an id that is not in the list, and the box then falls back to the
    // first entry.
    const int campusIndex = m_campus ? m_campusBox->findData(*m_campus) : 0;
    m_campusBox->setCurrentIndex(campusIndex >= 0 ? campusIndex : 0);
    // activated fires on a user's pick and not on setCurrentIndex, so the preselection above does
    // not run this handler.
    connect(m_campusBox, &QComboBox::activated, this, [this](int index) {
        chooseCampus(m_campusBox->itemData(index).toString());
    });
    connect(completer, qOverload<const QModelIndex &>(&QCompleter::activated), this, [this](const QModelIndex &index) {
        // The index belongs to the completer's filtered list, so its row number does not fit the
        // combo box. The entry is looked up by its text instead.
        const int row = m_campusBox->findText(index.data().toString());
        if (row >= 0) {
            m_campusBox->setCurrentIndex(row);
            // setCurrentIndex does not emit activated, so the choice has to be stored here by
            // hand.
            chooseCampus(m_campusBox->itemData(row).toString());
        }
    });
    column->addWidget(new FormField(nullptr, QStringLiteral("University / college"), m_campusBox, {}, this));

    m_typeBox = new QComboBox(this);
    m_typeBox->setObjectName(QStringLiteral("stayFilterType"));
    m_typeBox->addItem(kAnyType, QString());
    // Each type shows its label but stores its key as item data; the key is what goes into the
    // filters.
    for (const auto &[key, label] : selectablePropertyTypes())
        m_typeBox->addItem(label, key);
    const int typeIndex = m_property ? m_typeBox->findData(*m_property) : 0;
    m_typeBox->setCurrentIndex(typeIndex >= 0 ? typeIndex : 0);
    connect(m_typeBox, &QComboBox::activated, this, [this](int index) { chooseType(m_typeBox->itemData(index).toString()); });
    column->addWidget(new FormField(nullptr, QStringLiteral("Type of place"), m_typeBox, {}, this));

    m_rent = new QLineEdit(this);
    m_rent->setObjectName(QStringLiteral("stayFilterRent"));
    // The hint only shapes an on-screen keyboard. Other text can still be typed or pasted, which
    // is why rentError has to check it.
    m_rent->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    if (m_filters.maxPrice)
        m_rent->setText(decimalText(*m_filters.maxPrice));
    // This is the only field given m_form, so it is the one whose check is tied to the form that
    // showPlaces validates. The drop-downs pass nullptr and an empty check.
    m_rentField = new FormField(m_form, QStringLiteral("Maximum rent per head (USD / month)"), m_rent,
                                [](const QString &value) { return rentError(value); }, this);
    connect(m_rent, &QLineEdit::returnPressed, this, &StayFilterSheet::showPlaces);
    column->addWidget(m_rentField);

    m_more = new QToolButton(this);
    m_more->setObjectName(QStringLiteral("stayFilterMore"));
    m_more->setText(QStringLiteral("More filters"));
    m_more->setCheckable(true);
    m_more->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_more->setStyleSheet(QStringLiteral("QToolButton#stayFilterMore { padding: 0 8px; font-size: 15px; font-weight: 600; }"));
    m_moreBody = new QWidget(this);
    auto *more = new QVBoxLayout(m_moreBody);
    more->setContentsMargins(0, 0, 0, 0);
    m_cityBox = new QComboBox(m_moreBody);
    m_cityBox->setObjectName(QStringLiteral("stayFilterCity"));
    connect(m_cityBox, &QComboBox::activated, this, [this](int index) { chooseCity(m_cityBox->itemData(index).toString()); });
    more->addWidget(new FormField(nullptr, QStringLiteral("City"), m_cityBox, {}, m_moreBody));
    // Brings the body's visibility and the arrow icon in line with the toggle's checked state.
    const auto syncMore = [this] {
        const bool open = m_more->isChecked();
        m_moreBody->setVisible(open);
        m_more->setIcon(AppFonts::icon(open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
                                       QColor::fromRgba(ThemeScope::of(this).scheme.onSurface), 20));
    };
    connect(m_more, &QToolButton::toggled, this, syncMore);
    // A sheet opened with a city already set starts expanded, so that the active filter can be
    // seen.
    m_more->setChecked(!m_filters.city.isEmpty());
    // setChecked emits toggled only on a change. With no city the button stays unchecked and
    // nothing fires, so this call is what hides the body and sets the first icon.
    syncMore();
    rebuildCities();
    column->addWidget(m_more, 0, Qt::AlignLeft);
    column->addWidget(m_moreBody);

    m_show = new QPushButton(QStringLiteral("Show places"), this);
    m_show->setObjectName(QStringLiteral("stayFilterShow"));
    m_show->setDefault(true);
    connect(m_show, &QPushButton::clicked, this, &StayFilterSheet::showPlaces);
    column->addWidget(m_show);
    column->addStretch(1);
}

std::optional<QString> StayFilterSheet::rentError(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0)
        return kInvalidRent;
    return std::nullopt;
}

// Starts from default filters and copies field by field, so a field added to StayFilters is
// dropped here until it gets its own line. The search text comes from the filters the sheet was
// opened with.
StayFilters StayFilterSheet::result() const
{
    StayFilters result;
    result.search = m_filters.search;
    result.city = m_city;
    result.institutionId = m_campus;
    const QString rent = m_rent->text().trimmed();
    // Blank rent leaves maxPrice unset. The parse is not checked: "abc" would give a limit of 0,
    // so callers validate first, as showPlaces does.
    if (!rent.isEmpty())
        result.maxPrice = rent.toDouble();
    result.currency = QStringLiteral("USD");
    result.propertyType = m_property;
    return result;
}

// Invalid rent keeps the sheet open. Both the button and Enter in the rent field come through
// here.
void StayFilterSheet::showPlaces()
{
    if (!validateAndReveal(m_form))
        return;
    // The variant holds a StayFilters, the type that show() tests for on the other side. Without a
    // navigator nothing is closed.
    if (Navigator *navigator = Navigator::of(this))
        navigator->popRoute(this, QVariant::fromValue(result()));
}

// The chosen city moves to second place and is skipped further down so it is not listed twice.
// With towns A, B, C and B chosen, the entries are "Any city", B, A, C. A chosen city outside the
// selectable towns still gets its entry.
QStringList StayFilterSheet::cityEntries() const
{
    QStringList entries{kAnyCity};
    if (!m_city.isEmpty())
        entries << m_city;
    for (const QString &town : selectableCities())
        if (town != m_city)
            entries << town;
    return entries;
}

void StayFilterSheet::rebuildCities()
{
    m_cityBox->clear();
    const QStringList entries = cityEntries();
    // Only the first entry stores an empty string, so picking "Any city" clears the city instead
    // of filtering by that label.
    for (int i = 0; i < int(entries.size()); ++i)
        m_cityBox->addItem(entries[i], i == 0 ? QString() : entries[i]);
    // cityEntries puts a chosen city at index 1, so no search is needed. Changing that order would
    // select the wrong row.
    m_cityBox->setCurrentIndex(m_city.isEmpty() ? 0 : 1);
}

void StayFilterSheet::chooseCampus(const QString &id)
{
    m_campus = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

void StayFilterSheet::chooseType(const QString &key)
{
    m_property = key.isEmpty() ? std::nullopt : std::optional<QString>(key);
}

void StayFilterSheet::chooseCity(const QString &city)
{
    m_city = city;
    // The entries are ordered by m_city, so it has to be stored before the list is rebuilt.
    rebuildCities();
}

bool StayFilterSheet::moreExpanded() const
{
    return m_more->isChecked();
}

// The filters and institutions are taken by value and moved into the sheet. The context is used
// only before the wait, so it need not outlive it.
QCoro::Task<std::optional<StayFilters>> StayFilterSheet::show(const QWidget *context, StayFilters filters,
                                                              QList<CampusInstitution> institutions)
{
    auto *sheet = new StayFilterSheet(std::move(filters), std::move(institutions));
    auto *body = new AppSheet(sheet);
    body->setObjectName(QStringLiteral("stayFilterSheetBody"));
    ModalOptions options;
    options.heightFraction = 0.9;
    auto showing = showBottomSheet(context, body, options);
    const QVariant result = co_await std::move(showing);
    // A sheet dismissed without a result leaves no StayFilters in the variant; the caller then
    // gets nullopt, which differs from a set of filters that are all empty.
    if (!result.canConvert<StayFilters>() || !result.isValid())
        co_return std::nullopt;
    co_return result.value<StayFilters>();
}

} // namespace nestova
