#pragma once

#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;

namespace nestova {

class FormField;
class FormState;

// The "City or town" drop-down over the selectable towns. A city that is set but is not one of
// the towns (saved earlier) is offered first, so that it stays selectable; the filter mode
// (`any`) then offers "Any city", reported as none, and never refuses. In the editing mode a
// missing or empty city gives "Choose your city or town". It shows the city it is given and
// reports each choice; the caller keeps the value.
class MarketCityPicker : public QWidget {
    Q_OBJECT
public:
    using OnChanged = std::function<void(std::optional<QString> city)>;

    struct Options {
        bool any = false;
        bool enabled = true;
    };

    MarketCityPicker(FormState *form, std::optional<QString> city, OnChanged onChanged, Options options,
                     QWidget *parent = nullptr);

    void setCity(std::optional<QString> city);
    void setFieldsEnabled(bool enabled);
    bool validate();

    QComboBox *cityBox() const { return m_box; }
    FormField *cityField() const { return m_field; }

private:
    void rebuild();

    std::optional<QString> m_city;
    OnChanged m_onChanged;
    Options m_options;
    QString m_extra; // the listed city that is not a town, or empty
    QComboBox *m_box;
    FormField *m_field;
};

inline MarketCityPicker *marketCityPicker(FormState *form, std::optional<QString> city,
                                          MarketCityPicker::OnChanged onChanged, bool any = false, bool enabled = true)
{
    return new MarketCityPicker(form, std::move(city), std::move(onChanged), MarketCityPicker::Options{any, enabled});
}

} // namespace nestova
