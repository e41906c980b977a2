/*
 * Lets the user choose a coordinate by moving a map under a fixed pin, and returns that
 * coordinate, or nothing, as the result of a navigator route. Device lookups and map callbacks
 * change the shared position, ready flag, fallback flag and notice; refresh() then brings the
 * widgets into line and ends with a manual layout. A lookup that sets a new position also advances
 * the map generation, which makes buildMap() replace the map, while moving the map just updates
 * the position. Confirming is possible once the current map is ready, no lookup runs and the
 * position is not an untouched fallback.
 */
#include "app/screens/shared/free_location_picker.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/widgets/app_scaffold.h"
#include "app/widgets/breakpoint.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/desktop_free_map.h"
#include "app/widgets/loading_skeleton.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

// Side of the square pin in logical pixels. The label and the glyph share it, so a row found in
// the glyph is also an offset inside the label.
constexpr int kPinSize = 48;

// Six decimals are about 0.1 m of latitude, and trailing zeros are kept: -17.8292 is shown as
// "-17.829200".
QString positionText(LatLng p)
{
    return QStringLiteral("%1, %2").arg(p.latitude, 0, 'f', 6).arg(p.longitude, 0, 'f', 6);
}

// The lowest row of the glyph that holds ink: where the pin's tip is.
int inkBottom(const QImage &image)
{
    // Scans upwards, so the first hit is the lowest row. Alpha of 64 or less counts as empty,
    // which skips faint smoothed edges. A fully transparent image falls through to its last row.
    for (int y = image.height() - 1; y >= 0; --y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 64)
                return y;
        }
    }
    return image.height() - 1;
}

// Plain text format keeps characters such as "<" in a caller's noun or in a notice from being read
// as markup. The textStyle property is set before the label is first shown, in time for style
// sheet matching.
QLabel *makeLabel(const QString &text, const char *style, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setProperty("textStyle", style);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

FreeLocationPicker::FreeLocationPicker(QString noun, std::optional<QString> hint, std::optional<LatLng> initial,
                                       CurrentLocationService service, QWidget *parent)
    : QWidget(parent), m_noun(std::move(noun)), m_hint(std::move(hint)), m_service(service), m_position(initial)
{
    qRegisterMetaType<nestova::LatLng>();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new AppScaffold(nullptr, this);
    outer->addWidget(m_scaffold);

    auto *bar = new AppBar(QStringLiteral("Pin your ") + m_noun);
    auto *close = new QToolButton(bar);
    close->setObjectName(QStringLiteral("pickerClose"));
    close->setProperty("variant", "icon");
    close->setProperty("materialIcon", true);
    close->setText(AppFonts::iconGlyph(QStringLiteral("close")));
    close->setFont(AppFonts::iconFont(24));
    close->setToolTip(QStringLiteral("Close"));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QToolButton::clicked, this, &FreeLocationPicker::closePage);
    bar->setLeading(close);
    QToolButton *info = bar->addAction(QStringLiteral("info_outline"), QStringLiteral("Location information"),
                                       [this] { startDetached(showInformation()); });
    info->setObjectName(QStringLiteral("pickerInformation"));
    m_scaffold->setAppBar(bar);

    m_body = new QWidget;
    m_body->installEventFilter(this);
    m_scaffold->setBody(m_body);

    // Map area: the map of the current generation, or what stands in before there is a position.
    m_mapArea = new QWidget(m_body);
    m_mapArea->setObjectName(QStringLiteral("pickerMapArea"));
    m_locating = new BusyAction(this);
    // placeLocated() changes the state without refreshing. This connection shows the outcome when
    // the lookup ends, and it also updates the confirm button, since canConfirm() depends on the
    // running state.
    connect(m_locating, &BusyAction::runningChanged, this, [this] { refresh(); });
    m_waiting = new ScreenBase(m_mapArea);
    m_waiting->setObjectName(QStringLiteral("pickerWaiting"));
    m_waiting->setSkeleton(SkeletonLayout::map, 2, true);
    auto *waitingLine = new QWidget;
    auto *waitingLayout = new QVBoxLayout(waitingLine);
    waitingLayout->setContentsMargins(24, 24, 24, 24);
    m_waitingText = makeLabel(QStringLiteral("Get your current location to open the map. No guessed location will be used."),
                              "body", waitingLine);
    m_waitingText->setAlignment(Qt::AlignCenter);
    waitingLayout->addWidget(m_waitingText);
    m_waiting->showContent(waitingLine);

    m_banner = new QWidget(m_mapArea);
    m_banner->setObjectName(QStringLiteral("pickerBanner"));
    // The banner, pin and attribution lie over the map. Letting mouse events through means that a
    // drag begun on one of them still reaches what is below.
    m_banner->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A plain QWidget may not paint a style sheet background without this attribute; restyle()
    // gives the banner its colour that way.
    m_banner->setAttribute(Qt::WA_StyledBackground);
    auto *bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(12, 8, 12, 8);
    bannerRow->setSpacing(8);
    m_bannerIcon = new QLabel(m_banner);
    bannerRow->addWidget(m_bannerIcon);
    auto *bannerText = makeLabel(QStringLiteral("Move the map to position the pin"), "body", m_banner);
    bannerText->setObjectName(QStringLiteral("pickerBannerText"));
    // Unwrapped text makes the banner's size hint one full line wide, which layoutMapArea() takes
    // as the wanted width.
    bannerText->setWordWrap(false);
    bannerRow->addWidget(bannerText, 1);

    m_pin = new QLabel(m_mapArea);
    m_pin->setObjectName(QStringLiteral("pickerPin"));
    m_pin->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pin->setFixedSize(kPinSize, kPinSize);

    m_attribution = new QLabel(QStringLiteral("OpenFreeMap · © OpenMapTiles · © OpenStreetMap contributors"), m_mapArea);
    m_attribution->setObjectName(QStringLiteral("pickerAttribution"));
    m_attribution->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_attribution->setAttribute(Qt::WA_StyledBackground);
    m_attribution->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_attribution->setContentsMargins(8, 3, 8, 3);
    QFont small = m_attribution->font();
    small.setPixelSize(11);
    m_attribution->setFont(small);

    // Panel.
    m_panel = new QScrollArea(m_body);
    m_panel->setObjectName(QStringLiteral("pickerPanel"));
    m_panel->setWidgetResizable(true);
    m_panel->setFrameShape(QFrame::NoFrame);
    m_panel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_panelContent = new QWidget;
    auto *panelLayout = new QVBoxLayout(m_panelContent);
    panelLayout->setContentsMargins(16, 16, 16, 16);
    panelLayout->setSpacing(10);
    m_title = makeLabel(QStringLiteral("Confirm location"), "title", m_panelContent);
    panelLayout->addWidget(m_title);
    m_guidance = makeLabel(QString(), "body", m_panelContent);
    panelLayout->addWidget(m_guidance);
    m_noticeLabel = makeLabel(QString(), "error", m_panelContent);
    panelLayout->addWidget(m_noticeLabel);
    m_positionLabel = makeLabel(QString(), "body", m_panelContent);
    m_positionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    panelLayout->addWidget(m_positionLabel);
    m_locateButton = new QPushButton(m_panelContent);
    m_locateButton->setProperty("variant", "outlined");
    m_locateButton->setCursor(Qt::PointingHandCursor);
    m_locateButton->setIconSize(QSize(18, 18));
    m_locating->addControl(m_locateButton);
    connect(m_locateButton, &QPushButton::clicked, this, [this] { startDetached(locate()); });
    panelLayout->addWidget(m_locateButton);
    m_confirmButton = new QPushButton(QStringLiteral("Use this location"), m_panelContent);
    m_confirmButton->setProperty("variant", "filled");
    m_confirmButton->setCursor(Qt::PointingHandCursor);
    m_confirmButton->setIconSize(QSize(18, 18));
    connect(m_confirmButton, &QPushButton::clicked, this, &FreeLocationPicker::confirm);
    panelLayout->addWidget(m_confirmButton);
    panelLayout->addStretch(1);
    m_panel->setWidget(m_panelContent);

    // restyle() and layoutBody() return early until this is set, so a resize or theme call during
    // construction cannot touch widgets that do not exist yet. It has to precede the refresh()
    // below, or the first layout would be skipped.
    m_built = true;
    ThemeFollower::follow(this, [this](const MaterialTheme &) { restyle(); });
    refresh();
    // A given position has already opened the map in refresh(), and a lookup then waits for the
    // button. Without one the lookup starts at once.
    if (!m_position)
        startDetached(locate());
}

FreeLocationPicker::~FreeLocationPicker() = default;

// Gives no value both when there is no navigator and when the page closes without a choice,
// because an empty QVariant does not convert to LatLng. The strings are taken by value so that the
// coroutine owns them, and context is not used after the suspension.
QCoro::Task<std::optional<LatLng>> FreeLocationPicker::open(const QWidget *context, QString noun,
                                                             std::optional<QString> hint, std::optional<LatLng> initial,
                                                             CurrentLocationService service)
{
    Navigator *navigator = Navigator::of(context);
    if (!navigator)
        co_return std::nullopt;
    auto *page = new FreeLocationPicker(std::move(noun), std::move(hint), initial, service);
    const QVariant result = co_await navigator->push(page, QStringLiteral("free-location-picker"));
    if (!result.canConvert<LatLng>())
        co_return std::nullopt;
    co_return result.value<LatLng>();
}

// The map receives these values in its constructor, so a call here affects maps built later and
// leaves the present one as it is.
void FreeLocationPicker::setMapSource(std::shared_ptr<MapResourceLoader> loader, QUrl styleUrl)
{
    m_loader = std::move(loader);
    m_styleUrl = std::move(styleUrl);
}

bool FreeLocationPicker::isLocating() const
{
    return m_locating->isRunning();
}

// Each part blocks a different case: no position yet, a map still loading, a lookup that may
// replace the position, and the fallback place before the user has moved away from it.
bool FreeLocationPicker::canConfirm() const
{
    return m_position && m_mapReady && !isLocating() && !m_fallback;
}

// The page can be closed while the lookup is pending. The QPointer is therefore tested after the
// wait, and the service is copied to a local so that the wait itself does not depend on the page.
// A coroutine lambda's captures live in the lambda object, which must outlast the task.
QCoro::Task<> FreeLocationPicker::locate()
{
    QPointer<FreeLocationPicker> self(this);
    auto locating = [self]() -> QCoro::Task<> {
        // Removes the notice of an earlier attempt before waiting, so that it does not stand
        // beside the running lookup.
        self->m_notice.clear();
        self->refresh();
        CurrentLocationService service = self->m_service;
        std::optional<LatLng> found;
        try {
            found = co_await service.locate();
        } catch (const std::exception &) {
            // Every failure is handled alike below.
        }
        if (self)
            self->placeLocated(found);
    };
    auto running = m_locating->run(std::move(locating));
    co_await std::move(running);
}

// A fix replaces the position and the map. A failure without a position opens the fallback place,
// while a failure with one keeps position and map and just sets a notice. If that kept position is
// still the fallback, the Harare wording is used again.
void FreeLocationPicker::placeLocated(std::optional<LatLng> found)
{
    if (found) {
        m_position = found;
        m_fallback = false;
        m_mapReady = false;
        // Marks the present map as outdated: buildMap() will replace it, and a late ready call
        // from it is ignored. m_mapReady is cleared alongside so that confirming waits for the new
        // map.
        m_mapGeneration.next();
    } else {
        if (!m_position) {
            m_position = kFallbackPosition;
            m_mapReady = false;
            m_fallback = true;
            m_mapGeneration.next();
        }
        m_notice = m_fallback ? QStringLiteral("Map opened at Harare, not your detected location. Move the pin to your ") +
                                    m_noun + QStringLiteral(" before confirming.")
                              : QStringLiteral("Could not get an accurate device location. You can still select your ") +
                                    m_noun + QStringLiteral(" on the map.");
    }
}

void FreeLocationPicker::onMapMoved(LatLng centre)
{
    if (!m_position) {
        m_position = centre;
        refresh();
        return;
    }
    // A shift above the threshold on one axis is enough to count as moving the pin. Smaller ones
    // are still stored, but they do not lift the fallback block or clear the notice.
    const bool counts = std::abs(centre.latitude - m_position->latitude) > kMoveThreshold ||
                        std::abs(centre.longitude - m_position->longitude) > kMoveThreshold;
    // The generation stays the same here. Advancing it would make refresh() rebuild the map under
    // the user's hand on each move.
    m_position = centre;
    if (counts) {
        m_fallback = false;
        m_notice.clear();
    }
    refresh();
}

void FreeLocationPicker::onMapReady(quint64 generation)
{
    // A map of an older generation is gone already; its word no longer counts.
    if (!m_mapGeneration.isCurrent(generation))
        return;
    m_mapReady = true;
    refresh();
}

// Repeats the test behind the button's enabled state, so a call that arrives by another way cannot
// return an unready position.
void FreeLocationPicker::confirm()
{
    if (!canConfirm())
        return;
    finish(m_position);
}

void FreeLocationPicker::closePage()
{
    finish(std::nullopt);
}

// The flag lets just the first result through, so a second click while the route is closing
// neither emits again nor pops twice. No choice travels as an empty QVariant, which open() turns
// back into no value.
void FreeLocationPicker::finish(std::optional<LatLng> result)
{
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT finished(result);
    if (Navigator *navigator = Navigator::of(this))
        navigator->popRoute(this, result ? QVariant::fromValue(*result) : QVariant());
}

// A hint given by the caller replaces the whole standard text and is not combined with it.
QString FreeLocationPicker::informationText() const
{
    if (m_hint)
        return *m_hint;
    return QStringLiteral("The map starts at your saved property location or your device’s current location. Move the map "
                          "until the pin is over the property, then confirm. Location permission and internet access are "
                          "needed. A laptop may not provide an accurate fix. If device location is unavailable, Harare is "
                          "shown only as a starting view. Move the pin to your ") +
           m_noun +
           QStringLiteral(" before confirming. Addresses are entered manually; there is no paid address lookup. Map data: "
                          "OpenFreeMap, © OpenMapTiles and © OpenStreetMap contributors.");
}

QCoro::Task<> FreeLocationPicker::showInformation()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("mapInformationDialog"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);
    auto *title = new QLabel(QStringLiteral("Map location"), content);
    title->setProperty("role", "dialogTitle");
    layout->addWidget(title);
    auto *text = new QLabel(informationText(), content);
    text->setObjectName(QStringLiteral("mapInformationText"));
    text->setProperty("role", "dialogContent");
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    // A wrapping label has no natural width of its own. Fixing it at 400 settles the line breaks
    // and with them the dialog's height.
    text->setFixedWidth(400);
    layout->addWidget(text);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *ok = new QPushButton(QStringLiteral("OK"), content);
    ok->setProperty("variant", "text");
    ok->setDefault(true);
    QPointer<QWidget> guard(content);
    connect(ok, &QPushButton::clicked, content, [guard] {
        if (guard)
            if (Navigator *navigator = Navigator::of(guard))
                navigator->popRoute(guard);
    });
    row->addWidget(ok);
    layout->addLayout(row);
    // Nothing of the page is used after this wait, so it does not matter if the page goes away
    // while the dialog is open.
    co_await showDialog(this, content);
}

// Runs on each refresh() and returns at once while the map belongs to the current generation.
// Otherwise it drops the old map and, if there is a position, builds one centred there.
void FreeLocationPicker::buildMap()
{
    if (m_map && m_mapGeneration.isCurrent(m_builtGeneration))
        return;
    // Deletion is deferred because this can run inside one of the map's own callbacks, through
    // onMapMoved() and refresh(), where deleting at once would destroy the object still executing.
    if (m_map)
        m_map->deleteLater();
    m_map = nullptr;
    if (!m_position)
        return;
    // Captured by value in the ready callback. If this map is built as generation 3 and a lookup
    // moves on to 4, its late call still says 3 and leaves the confirm button disabled.
    const quint64 generation = m_mapGeneration.current();
    QPointer<FreeLocationPicker> self(this);
    m_map = new DesktopFreeMap(
        *m_position,
        [self](LatLng centre) {
            if (self)
                self->onMapMoved(centre);
        },
        [self, generation] {
            if (self)
                self->onMapReady(generation);
        },
        m_mapArea, m_loader, m_styleUrl);
    m_map->setObjectName(QStringLiteral("pickerMap"));
    // The pin and its banner point at the map: not at the retry view.
    connect(m_map, &DesktopFreeMap::stateChanged, this, [this] { refresh(); });
    m_builtGeneration = generation;
    // A child created after its parent is visible stays hidden until shown. Lowering it then puts
    // it beneath the pin, banner and attribution, which were created earlier.
    m_map->show();
    m_map->lower();
}

// The map is settled first because the lines below read its state. The layout comes last because
// changed texts and hidden labels alter the height that the panel needs.
void FreeLocationPicker::refresh()
{
    buildMap();
    const bool hasPosition = m_position.has_value();
    m_waiting->setVisible(!hasPosition);
    // The parent of m_waitingText is the padded widget made in the constructor, so leaving the
    // loading state shows that same widget again.
    if (!hasPosition && isLocating())
        m_waiting->showLoading();
    else if (!hasPosition)
        m_waiting->showContent(m_waitingText->parentWidget());
    // A failed map hides the banner and pin but keeps the position, its label and the attribution.
    const bool mapFailed = m_map && m_map->state() == DesktopFreeMap::State::Failed;
    m_banner->setVisible(hasPosition && !mapFailed);
    m_pin->setVisible(hasPosition && !mapFailed);
    m_attribution->setVisible(hasPosition);

    m_guidance->setText(m_fallback ? QStringLiteral("Move the pin to the correct place first.")
                                   : QStringLiteral("Check the pin before using this location."));
    m_noticeLabel->setText(m_notice);
    m_noticeLabel->setVisible(!m_notice.isEmpty());
    m_positionLabel->setVisible(hasPosition);
    if (hasPosition)
        m_positionLabel->setText(positionText(*m_position));
    const QColor primary = QColor::fromRgba(ThemeScope::of(this).scheme.primary);
    m_locateButton->setText(isLocating() ? QStringLiteral("Getting your location…") : QStringLiteral("Use my current location"));
    m_locateButton->setIcon(AppFonts::icon(QStringLiteral("my_location"), primary, 18));
    m_confirmButton->setEnabled(canConfirm());
    layoutBody();
}

void FreeLocationPicker::restyle()
{
    if (!m_built)
        return;
    const MaterialTheme theme = ThemeScope::of(this);
    const QColor primary = QColor::fromRgba(theme.scheme.primary);
    const QColor onSurface = QColor::fromRgba(theme.scheme.onSurface);
    QColor surface = QColor::fromRgba(theme.scheme.surface);

    QImage pin = AppFonts::icon(QStringLiteral("location_on"), primary, kPinSize).pixmap(kPinSize, kPinSize).toImage();
    m_pin->setPixmap(QPixmap::fromImage(pin));
    // On a high-density screen the pixmap can hold more pixels than 48, so it is scaled back
    // before measuring. In a 96-pixel image, ink ending near row 87 lands at about row 43, and
    // adding 1 gives an offset of 44, the distance from the label's top to just below the tip.
    m_pinTipOffset = inkBottom(pin.scaled(kPinSize, kPinSize)) + 1;
    m_bannerIcon->setPixmap(AppFonts::icon(QStringLiteral("open_with"), onSurface, 18).pixmap(18, 18));
    m_banner->setStyleSheet(QStringLiteral("#pickerBanner { background: %1; border-radius: 12px; }")
                                .arg(ThemeStyle::css(theme.scheme.surfaceContainerHigh)));
    // A little transparency lets the map show faintly through the attribution strip.
    surface.setAlphaF(0.92f);
    m_attribution->setStyleSheet(QStringLiteral("#pickerAttribution { background: %1; color: %2; }")
                                     .arg(ThemeStyle::css(surface.rgba()), ThemeStyle::css(onSurface.rgba())));
    m_noticeLabel->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeStyle::css(theme.scheme.error)));
    m_confirmButton->setIcon(AppFonts::icon(QStringLiteral("check"), QColor::fromRgba(theme.scheme.onPrimary), 18));
    m_locateButton->setIcon(AppFonts::icon(QStringLiteral("my_location"), primary, 18));
}

bool FreeLocationPicker::eventFilter(QObject *watched, QEvent *event)
{
    // The body gets its size from the page frame's layout, after the page's own resize.
    if (watched == m_body && event->type() == QEvent::Resize)
        layoutBody();
    // The event is observed and passed on, so the body still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void FreeLocationPicker::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutBody();
}

void FreeLocationPicker::layoutBody()
{
    if (!m_built)
        return;
    const QSize available = m_body->size();
    const int w = available.width();
    const int h = available.height();
    // Being wide enough is not sufficient: a tall window that reaches the breakpoint still stacks
    // the panel below the map.
    m_sideBySide = breakpoints::kLocationPickerSideBySide.reachedBy(w) && w > h;
    if (m_sideBySide) {
        const int panelWidth = std::min(kPanelMaxWidth, w);
        m_mapArea->setGeometry(0, 0, w - panelWidth, h);
        m_panel->setGeometry(w - panelWidth, 0, panelWidth, h);
    } else {
        // Wrapped labels grow taller as the width shrinks, so the height is asked for at the real
        // width. The plain size hint serves layouts without that dependency.
        const int content = m_panelContent->layout()->hasHeightForWidth()
                                ? m_panelContent->layout()->totalHeightForWidth(w)
                                : m_panelContent->sizeHint().height();
        // The panel takes what its content needs, up to a fixed share of the height. With a cap of
        // 360, content of 300 gets 300, while content of 500 gets 360 and scrolls. The map takes
        // the rest.
        const int panelHeight = std::min(content, int(std::floor(h * kStackedPanelMaxShare)));
        m_mapArea->setGeometry(0, 0, w, h - panelHeight);
        m_panel->setGeometry(0, h - panelHeight, w, panelHeight);
    }
    layoutMapArea();
}

// Has to agree with the centre that the map reports, since that coordinate becomes the result. The
// division drops a half pixel: a width of 401 gives 200.
QPoint FreeLocationPicker::pinTip() const
{
    return QPoint(m_mapArea->width() / 2, m_mapArea->height() / 2);
}

void FreeLocationPicker::layoutMapArea()
{
    const QRect area = m_mapArea->rect();
    if (m_map)
        m_map->setGeometry(area);
    m_waiting->setGeometry(area);
    // Leaves at least 12 pixels on both sides. For a wanted width of 290, an area of 300 gives 276
    // at x 12, and an area of 600 gives 290 at x 155.
    const int bannerWidth = std::min(area.width() - 24, m_banner->sizeHint().width());
    m_banner->setGeometry((area.width() - bannerWidth) / 2, 12, bannerWidth, m_banner->sizeHint().height());
    const QPoint tip = pinTip();
    // The tip, the glyph's lowest inked row, stands on the map's exact centre.
    m_pin->move(tip.x() - kPinSize / 2, tip.y() - m_pinTipOffset);
    const int attributionHeight = m_attribution->sizeHint().height();
    m_attribution->setGeometry(0, area.height() - attributionHeight, area.width(), attributionHeight);
    // Restores the stacking on each layout, whatever map has been added since. Where they overlap,
    // the pin covers the banner and the attribution covers both.
    m_banner->raise();
    m_pin->raise();
    m_attribution->raise();
}

} // namespace nestova
