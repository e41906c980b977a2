/*
 * Offers a fixed list of towns in one drop-down and reports the user's pick through a callback.
 * The stored city changes only through setCity(), which calls rebuild() to show it. A stored city
 * outside the list gets an entry of its own, so it stays visible and selectable.
 */
#include "app/widgets/market_city_picker.h"

#include <QComboBox>
#include <QVBoxLayout>

#include "app/utils/selectable_cities.h"
#include "app/widgets/form_field.h"

namespace nestova {

MarketCityPicker::MarketCityPicker(FormState *form, std::optional<QString> city, OnChanged onChanged, Options options,
                                   QWidget *parent)
    : QWidget(parent), m_city(std::move(city)), m_onChanged(std::move(onChanged)), m_options(options),
      m_box(new QComboBox)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_box->setMinimumContentsLength(10);
    m_box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    const bool any = m_options.any;
    m_field = new FormField(form, QStringLiteral("City or town"), m_box, [any](const QString &value) {
        return any || !value.isEmpty() ? std::nullopt
                                       : std::optional<QString>(QStringLiteral("Choose your city or town"));
    });
    // The field reads the entry's data, not its text, so "Any city" and an empty selection both
    // count as no city.
    m_field->setValueReader([box = m_box] { return box->currentData().toString(); });
    layout->addWidget(m_field);

    // Only a user's choice raises `activated`; the selection set in rebuild() does not come back
    // through here.
    connect(m_box, &QComboBox::activated, this, [this](int index) {
        const QString city = m_box->itemData(index).toString();
        if (m_onChanged)
            m_onChanged(city.isEmpty() ? std::nullopt : std::optional<QString>(city));
    });
    setFieldsEnabled(m_options.enabled);
    rebuild();
}

void MarketCityPicker::setCity(std::optional<QString> city)
{
    m_city = std::move(city);
    rebuild();
}

void MarketCityPicker::setFieldsEnabled(bool enabled)
{
    m_options.enabled = enabled;
    m_box->setEnabled(enabled);
}

bool MarketCityPicker::validate()
{
    return m_field->validate();
}

void MarketCityPicker::rebuild()
{
    const QStringList &towns = selectableCities();
    const bool saved = m_city && !m_city->isEmpty();
    // A saved city that is in the list, or no city at all, leaves this empty; one that is not in
    // the list becomes the first entry.
    const QString extra = saved && !towns.contains(*m_city) ? *m_city : QString();
    // The entries change only with the city that is not a town; otherwise the box keeps them
    // (it may be reporting a choice right now) and shows the new value.
    if (m_box->count() == 0 || extra != m_extra) {
        // The count check is needed for the first fill, when `extra` may be no different from
        // m_extra although the box has no entries yet.
        m_extra = extra;
        m_box->clear();
        if (!extra.isEmpty())
            m_box->addItem(extra, extra);
        if (m_options.any)
            m_box->addItem(QStringLiteral("Any city"), QString());
        for (const QString &town : towns)
            m_box->addItem(town, town);
    }
    const int anyIndex = m_options.any ? (m_extra.isEmpty() ? 0 : 1) : -1;
    // A saved city is found in either case, as a listed town or as the extra entry. Without one,
    // the filter mode selects "Any city" at index 0, and the editing mode gets -1, which shows no
    // selection.
    m_box->setCurrentIndex(saved ? m_box->findData(*m_city) : anyIndex);
}

} // namespace nestova
