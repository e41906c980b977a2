#include "app/widgets/current_location_button.h"

#include <QEvent>
#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include "app/widgets/button_loading_indicator.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/async/timeout.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/platform_exception.h"
#include "engine/theme/theme_scope.h"
#include "app/widgets/page_text.h"

namespace nestova {

namespace {

constexpr int kDialogTextWidth = 360;
constexpr int kLocationIconSize = 18;

QCoro::Task<> openSettingsThenClose(CurrentLocationService service, LocationSettingsAction action,
                                    QPointer<QWidget> content)
{
    try {
        co_await service.openSettings(action);
    } catch (const std::exception &e) {
        // The dialog only offers a shortcut; a page that cannot be opened changes nothing.
        qCInfo(lcUi, "Settings page could not be opened: %s", e.what());
    }
    if (content) {
        if (Navigator *navigator = Navigator::of(content))
            navigator->popRoute(content);
    }
}

QWidget *buildFailureDialog(const LocationFailure &failure, CurrentLocationService service)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("locationFailureDialog"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);

    auto *title = new QLabel(QStringLiteral("Current location unavailable"), content);
    title->setProperty("role", "dialogTitle");
    title->setWordWrap(true);
    layout->addWidget(title);

    auto *message = plainLabel(failure.message(), content);
    message->setObjectName(QStringLiteral("locationFailureMessage"));
    message->setProperty("role", "dialogContent");
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setFixedWidth(kDialogTextWidth);
    layout->addWidget(message);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPointer<QWidget> guard(content);
    if (failure.action() != LocationSettingsAction::none) {
        auto *settings = new QPushButton(QStringLiteral("Open settings"), content);
        settings->setProperty("variant", "text");
        settings->setCursor(Qt::PointingHandCursor);
        QObject::connect(settings, &QPushButton::clicked, content, [service, action = failure.action(), guard] {
            startDetached(openSettingsThenClose(service, action, guard));
        });
        buttons->addWidget(settings);
    }
    auto *ok = new QPushButton(QStringLiteral("OK"), content);
    ok->setProperty("variant", "text");
    ok->setDefault(true);
    ok->setCursor(Qt::PointingHandCursor);
    QObject::connect(ok, &QPushButton::clicked, content, [guard] {
        if (guard) {
            if (Navigator *navigator = Navigator::of(guard))
                navigator->popRoute(guard);
        }
    });
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    return content;
}

} // namespace

QCoro::Task<> showLocationFailureDialog(const QWidget *context, LocationFailure failure, CurrentLocationService service)
{
    QWidget *dialog = buildFailureDialog(failure, service);
    co_await showDialog(context, dialog);
}

LocationFailure explainLocationFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const LocationFailure &f) {
        return f;
    } catch (const TimeoutException &) {
        return {QStringLiteral("Could not get your location in time. Try again while at the property using a GPS-enabled device."),
                LocationSettingsAction::none};
    } catch (const MissingPluginException &) {
        return {QStringLiteral("Current location is not supported on this device. Use a GPS-enabled phone at the property."),
                LocationSettingsAction::none};
    } catch (const PlatformException &e) {
        if (e.code() == QLatin1String("unsupported"))
            return {QStringLiteral("Current location is not supported on this device. Use a GPS-enabled phone at the property."),
                    LocationSettingsAction::none};
        qCInfo(lcUi, "Location request failed: %s", e.what());
    } catch (const std::exception &e) {
        qCInfo(lcUi, "Location request failed: %s", e.what());
    } catch (...) {
        qCInfo(lcUi, "Location request failed");
    }
    return {QStringLiteral("Could not get your current location. Check device location settings and try again while at the property."),
            LocationSettingsAction::none};
}

CurrentLocationButton::CurrentLocationButton(OnLocated onLocated, bool enabled, CurrentLocationService service,
                                             OnBusyChanged onBusyChanged, QWidget *parent)
    : QPushButton(parent),
      m_onLocated(std::move(onLocated)),
      m_onBusyChanged(std::move(onBusyChanged)),
      m_service(service),
      m_indicator(new ButtonLoadingIndicator(QStringLiteral("Loading"), std::nullopt, this)),
      m_ownerEnabled(enabled)
{
    setProperty("variant", "outlined");
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(kLocationIconSize, kLocationIconSize));
    connect(this, &QPushButton::clicked, this, [this] { startDetached(tap()); });
    m_indicator->setFixedSize(kLocationIconSize, kLocationIconSize);
    m_indicator->hide();
    restyle();
}

CurrentLocationButton::~CurrentLocationButton() = default;

void CurrentLocationButton::setOwnerEnabled(bool enabled)
{
    m_ownerEnabled = enabled;
    restyle();
}

bool CurrentLocationButton::event(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        const bool result = QPushButton::event(event);
        restyle();
        return result;
    }
    return QPushButton::event(event);
}

void CurrentLocationButton::restyle()
{
    const QColor color = QColor::fromRgba(ThemeScope::of(this).scheme.primary);
    if (m_busy) {
        setText(QStringLiteral("Getting your location…"));
        // An empty icon keeps the symbol's place; the busy mark is drawn over it.
        QPixmap blank(kLocationIconSize, kLocationIconSize);
        blank.fill(Qt::transparent);
        setIcon(QIcon(blank));
        setAccessibleDescription(QStringLiteral("Loading"));
    } else {
        setText(QStringLiteral("Use my current location"));
        setIcon(AppFonts::icon(QStringLiteral("my_location"), color, kLocationIconSize));
        setAccessibleDescription(QString());
    }
    setEnabled(m_ownerEnabled && !m_busy);
    m_indicator->setVisible(m_busy);
    placeIndicator();
}

void CurrentLocationButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    placeIndicator();
}

// Over the icon, which the style draws left of the text with the pair centred.
void CurrentLocationButton::placeIndicator()
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const int textWidth = option.fontMetrics.horizontalAdvance(text());
    const int labelWidth = kLocationIconSize + 4 + textWidth;
    const int x = contents.x() + std::max(0, (contents.width() - labelWidth) / 2);
    const int y = contents.y() + (contents.height() - kLocationIconSize) / 2;
    m_indicator->move(x, y);
}

void CurrentLocationButton::setBusy(bool busy)
{
    m_busy = busy;
    restyle();
}

QCoro::Task<> CurrentLocationButton::tap()
{
    if (m_busy || !m_ownerEnabled)
        co_return;
    QPointer<CurrentLocationButton> self(this);
    setBusy(true);
    if (m_onBusyChanged)
        m_onBusyChanged(true);

    std::exception_ptr failure;
    try {
        const LatLng position = co_await m_service.locate();
        if (self && self->m_ownerEnabled && self->m_onLocated)
            self->m_onLocated(position);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!self)
            co_return;
        setBusy(false);
        LocationFailure explained = explainLocationFailure(failure);
        co_await showLocationFailureDialog(this, explained, m_service);
    }
    if (!self)
        co_return;
    setBusy(false);
    if (m_onBusyChanged)
        m_onBusyChanged(false);
}

} // namespace nestova
