/*
 * Builds a row with a map button and, on request, a copy button for one fixed point. The map
 * button starts openInMaps() as a detached coroutine, while the copy button calls
 * copyCoordinates() directly. Both hand their message to report(), which shows it only while the
 * widget is still shown.
 */
#include "app/widgets/property_location_actions.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>

#include "app/utils/chat_location.h"
#include "app/widgets/item_snack_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/clipboard.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/theme/theme_scope.h"
#include "engine/url_launcher.h"

namespace nestova {

PropertyLocationActions::PropertyLocationActions(LatLng point, bool copy, bool directions, QWidget *parent)
    : QWidget(parent), m_point(point), m_directions(directions)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const QColor primary = QColor::fromRgba(ThemeScope::of(this).scheme.primary);
    m_open = new QPushButton(directions ? QStringLiteral("Directions in Google Maps")
                                        : QStringLiteral("Open in Google Maps"));
    m_open->setObjectName(QStringLiteral("locationOpen"));
    m_open->setProperty("variant", "outlined");
    m_open->setIcon(AppFonts::icon(QStringLiteral("open_in_new"), primary, 18));
    connect(m_open, &QPushButton::clicked, this, [this] { startDetached(openInMaps()); });
    row->addWidget(m_open);
    if (copy) {
        m_copy = new QPushButton(QStringLiteral("Copy coordinates"));
        m_copy->setObjectName(QStringLiteral("locationCopy"));
        m_copy->setProperty("variant", "text");
        m_copy->setIcon(AppFonts::icon(QStringLiteral("content_copy"), primary, 18));
        connect(m_copy, &QPushButton::clicked, this, &PropertyLocationActions::copyCoordinates);
        row->addWidget(m_copy);
    }
    row->addStretch(1);
}

QString PropertyLocationActions::coordinatesText(const LatLng &point)
{
    // Fixed notation keeps trailing zeros and never switches to an exponent: 12.5 and -0.5 give
    // "12.500000, -0.500000". The %1 and %2 places ignore the locale, so the decimal mark stays a
    // point.
    return QStringLiteral("%1, %2").arg(point.latitude, 0, 'f', 6).arg(point.longitude, 0, 'f', 6);
}

QCoro::Task<> PropertyLocationActions::openInMaps()
{
    // The widget may be destroyed while the launcher is awaited. The link and the copy flag are
    // therefore read from the members first, and `self` is tested before the widget is used again.
    QPointer self(this);
    const QUrl link = m_directions ? googleMapsDirectionsUri(m_point) : googleMapsPropertyUri(m_point);
    const bool offersCopy = m_copy != nullptr;
    bool opened = false;
    try {
        opened = co_await platform<UrlLauncher>().openUrl(link);
    } catch (const std::exception &e) {
        qCWarning(lcUi, "The web map could not be opened: %s", e.what());
    }
    // A thrown error and a plain false both arrive here as not opened. Success needs no message,
    // because the map itself is the answer.
    if (opened || !self)
        co_return;
    // The text that suggests copying is used only when this row has a copy button.
    self->report(offersCopy ? kOpenFailedWithCopyText : kOpenFailedText);
}

void PropertyLocationActions::copyCoordinates()
{
    try {
        platform<Clipboard>().setText(coordinatesText(m_point));
    } catch (const std::exception &e) {
        qCWarning(lcUi, "The coordinates could not be copied: %s", e.what());
        report(kCopyFailedText);
        return;
    }
    report(kCopiedText);
}

void PropertyLocationActions::report(const QString &text)
{
    if (Navigator::isShown(this))
        showSnackBar(this, itemSnackBar(text));
}

} // namespace nestova
