/*
 * Draws the map pin card of a market form and runs the trip to the full-screen picker. The buttons
 * change nothing on the card themselves: they report the new pin, or its removal, through
 * m_onChanged, and the card shows it once the owner calls setLocation(). refresh() is the one
 * place that turns the pin, the wording and the enabled flag into texts and button states, so the
 * constructor and both setters end with it.
 */
#include "app/screens/marketplace/market_location_field.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/screens/shared/free_location_picker.h"
#include "app/services/utility/current_location_service.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/theme/theme_style.h"

namespace nestova {

MarketLocationField::MarketLocationField(std::optional<LatLng> location, OnChanged onChanged, bool enabled, bool store,
                                         QWidget *parent)
    : QFrame(parent), m_location(location), m_onChanged(std::move(onChanged)), m_enabled(enabled), m_store(store)
{
    setObjectName(QStringLiteral("marketLocationField"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("marketLocationIcon"));
    m_icon->setFixedSize(40, 40);
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->setFont(AppFonts::iconFont(22));
    row->addWidget(m_icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel(store ? QStringLiteral("Shop location") : QStringLiteral("Pickup or meeting point"), this);
    m_title->setObjectName(QStringLiteral("marketLocationTitle"));
    m_title->setProperty("textStyle", "subtitle");
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("marketLocationStatus"));
    m_status->setProperty("textStyle", "muted");
    m_status->setWordWrap(true);
    m_coordinates = new QLabel(this);
    m_coordinates->setObjectName(QStringLiteral("marketLocationCoordinates"));
    m_coordinates->setProperty("textStyle", "caption");
    m_coordinates->setTextInteractionFlags(Qt::TextSelectableByMouse);
    for (QLabel *label : {m_title, m_status, m_coordinates}) {
        label->setTextFormat(Qt::PlainText);
        texts->addWidget(label);
    }
    row->addLayout(texts, 1);
    layout->addLayout(row);

    m_choose = new QPushButton(this);
    m_choose->setObjectName(QStringLiteral("marketLocationChoose"));
    m_choose->setProperty("variant", "outlined");
    m_choose->setCursor(Qt::PointingHandCursor);
    layout->addWidget(m_choose);
    m_remove = new QPushButton(QStringLiteral("Remove pin"), this);
    m_remove->setObjectName(QStringLiteral("marketLocationRemove"));
    m_remove->setProperty("variant", "text");
    m_remove->setCursor(Qt::PointingHandCursor);
    layout->addWidget(m_remove, 0, Qt::AlignLeft);

    connect(m_choose, &QPushButton::clicked, this, [this] { startDetached(choose()); });
    // Reports "no pin" and leaves m_location alone; the pin stays on the card until the owner
    // answers with setLocation(). Without a pin or a callback a click does nothing.
    connect(m_remove, &QPushButton::clicked, this, [this] {
        if (m_enabled && m_location && m_onChanged)
            m_onChanged(std::nullopt);
    });
    // The style rules name their widgets by object name. A plain rule set on the card would also
    // reach its child labels and give them the border. The map icon is made again here because its
    // colour is fixed when it is drawn.
    ThemeFollower::follow(this, [this](const MaterialTheme &theme) {
        const ColorScheme &s = theme.scheme;
        setStyleSheet(QStringLiteral("#marketLocationField { border: 1px solid %1; border-radius: 16px; background: transparent; }"
                                     "#marketLocationIcon { background: %2; color: %3; border-radius: 12px; }")
                          .arg(ThemeStyle::css(s.outlineVariant), ThemeStyle::css(s.primaryContainer),
                               ThemeStyle::css(s.onPrimaryContainer)));
        m_choose->setIcon(AppFonts::icon(QStringLiteral("map"), QColor::fromRgba(s.primary), 18));
    });
    refresh();
}

void MarketLocationField::setLocation(std::optional<LatLng> location)
{
    m_location = location;
    refresh();
}

void MarketLocationField::setFieldEnabled(bool enabled)
{
    m_enabled = enabled;
    refresh();
}

QString MarketLocationField::coordinatesText(LatLng location)
{
    // Format 'f' keeps five decimals and never switches to an exponent: 6.123456 is written as
    // 6.12346, and 0.00001 as 0.00001 rather than 1e-05.
    return QString::number(location.latitude, 'f', 5) + QStringLiteral(", ") + QString::number(location.longitude, 'f', 5);
}

// Safe to repeat, since it sets each text and state outright. The wording for shop or meeting
// point matters only while there is no pin; with one, both kinds read "Location selected".
void MarketLocationField::refresh()
{
    const bool pinned = m_location.has_value();
    m_icon->setText(AppFonts::iconGlyph(pinned ? QStringLiteral("location_on") : QStringLiteral("add_location_alt")));
    m_status->setText(pinned ? QStringLiteral("Location selected")
                      : m_store ? QStringLiteral("Pin your shop so customers can find it.")
                                : QString::fromUtf8("Optional \u00b7 choose a public place to meet customers."));
    m_coordinates->setVisible(pinned);
    m_coordinates->setText(pinned ? coordinatesText(*m_location) : QString());
    m_choose->setText(pinned ? QStringLiteral("Change location") : QStringLiteral("Choose on map"));
    m_remove->setVisible(pinned);
    m_choose->setEnabled(m_enabled);
    m_remove->setEnabled(m_enabled);
}

// Leaves at once when the card is disabled or a picker is already open, so a second click cannot
// open another. Whatever has the keyboard focus loses it before the picker opens.
QCoro::Task<> MarketLocationField::choose()
{
    if (!m_enabled || m_choosing)
        co_return;
    QPointer self(this);
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    m_choosing = true;
    auto opening = FreeLocationPicker::open(this, m_store ? QStringLiteral("shop") : QStringLiteral("pickup point"),
                                            kPickerHint, m_location, CurrentLocationService());
    const std::optional<LatLng> picked = co_await std::move(opening);
    // The card may be destroyed while the picker is open, so this check comes before any member is
    // touched. m_choosing is then cleared whether or not a pin was picked, otherwise the button
    // would stay dead after a cancelled visit.
    if (!self)
        co_return;
    m_choosing = false;
    if (picked && m_onChanged)
        m_onChanged(*picked);
}

} // namespace nestova
