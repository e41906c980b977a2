/*
 * Shows stays as price pins on a map, with a panel below for the chosen one. New listings enter
 * through setListings, which filters out those without a usable position and redraws the summary,
 * map and panel from the rest. A tap on a pin comes back as an id, is matched to a listing and
 * selected; the panel is rebuilt and, a frame later, scrolled into view. The selection is kept as
 * an id, so it outlives the replacement of the lists.
 */
#include "app/screens/accommodation/stays_map.h"

#include <QAbstractScrollArea>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

#include "app/utils/clock_animation.h"
#include "app/widgets/property_location_actions.h"
#include "app/widgets/theme_follower.h"
#include "engine/async/detached.h"
#include "engine/frame_callbacks.h"
#include "engine/motion.h"

namespace nestova {

namespace {

constexpr int kStaysMapRadius = 14;

// Gives the fewest digits that still read back as the same double, so two different coordinates do
// not end up as equal text.
QString shortestDecimal(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString staysCss(QRgb rgb)
{
    const QColor c = QColor::fromRgba(rgb);
    return c.name(QColor::HexRgb);
}

} // namespace

QList<StayListing> StaysMapState::pinned(const QList<StayListing> &listings)
{
    QList<StayListing> found;
    // Each coordinate is tested for presence before it is dereferenced. The limits are inclusive:
    // latitude 90 passes and 90.5 does not.
    for (const StayListing &listing : listings)
        if (listing.latitude && listing.longitude && std::isfinite(*listing.latitude) && std::isfinite(*listing.longitude) &&
            std::abs(*listing.latitude) <= 90 && std::abs(*listing.longitude) <= 180)
            found.append(listing);
    return found;
}

// A missing coordinate becomes 0, which is a real place on the map. Callers should pass only
// listings that came through pinned().
LatLng StaysMapState::point(const StayListing &listing)
{
    return LatLng{listing.latitude.value_or(0), listing.longitude.value_or(0)};
}

QString StaysMapState::positionText(const StayListing &listing)
{
    const LatLng at = point(listing);
    return shortestDecimal(at.latitude) + QLatin1Char(',') + shortestDecimal(at.longitude);
}

ListingMapPin StaysMapState::pin(const StayListing &listing)
{
    // A price without a fraction gets no decimals, any other gets two: 150 becomes "150" and 150.5
    // becomes "150.50".
    const bool whole = std::trunc(listing.monthlyPrice) == listing.monthlyPrice;
    ListingMapPin pin;
    pin.id = listing.id;
    pin.label = listing.currency + QLatin1Char(' ') + QString::number(listing.monthlyPrice, 'f', whole ? 0 : 2);
    pin.title = listing.title;
    pin.subtitle = listing.address + QStringLiteral(", ") + listing.city;
    const LatLng at = point(listing);
    pin.latitude = at.latitude;
    pin.longitude = at.longitude;
    return pin;
}

// The first part is present even for 0 pins; the others appear only when they apply. With 1, 2 and
// true the text is "1 place on map · 2 without a pin — see list · Load more below for more
// places".
QString StaysMapState::summaryText(int pinnedCount, int unpinnedCount, bool hasMore)
{
    QStringList parts;
    parts << QString::number(pinnedCount) + QLatin1Char(' ') +
                 (pinnedCount == 1 ? QStringLiteral("place") : QStringLiteral("places")) + QStringLiteral(" on map");
    if (unpinnedCount > 0)
        parts << QString::number(unpinnedCount) + QStringLiteral(" without a pin — see list");
    if (hasMore)
        parts << QStringLiteral("Load more below for more places");
    return parts.join(QStringLiteral(" · "));
}

// Holds the fixed settings only. The loader and style address belong to the instance and are added
// in render().
ListingMapView::Options StaysMapState::mapOptions()
{
    ListingMapView::Options options;
    options.fitMargin = kFitMargin;
    options.heightShare = 0.55;
    options.minHeight = 280;
    options.maxHeight = 520;
    options.minZoom = 2;
    options.maxZoom = 20;
    options.attribution = ListingMapView::openFreeMapAttribution();
    options.failureText = kFailureText;
    options.cornerRadius = kStaysMapRadius;
    return options;
}

StaysMapState::StaysMapState(QList<StayListing> listings, bool hasMore, OpenAction open, QWidget *parent,
                             std::shared_ptr<MapResourceLoader> loader, QUrl styleUrl)
    : QWidget(parent),
      m_hasMore(hasMore),
      m_open(std::move(open)),
      m_loader(std::move(loader)),
      m_styleUrl(std::move(styleUrl)),
      m_reveal(new ClockAnimation(this))
{
    setObjectName(QStringLiteral("staysMap"));
    m_reveal->setEasingCurve(QEasingCurve::InOutCubic);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 8);
    m_column->setSpacing(12);

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("staysMapSummary"));
    m_summary->setProperty("textStyle", "muted");
    m_summary->setWordWrap(true);
    m_column->addWidget(m_summary);

    m_notice = new QLabel(kNoPinsText, this);
    m_notice->setObjectName(QStringLiteral("staysMapNotice"));
    m_notice->setProperty("textStyle", "body");
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->setWordWrap(true);
    m_notice->setContentsMargins(16, 32, 16, 32);
    m_column->addWidget(m_notice);

    m_hint = new QLabel(kHintText, this);
    m_hint->setObjectName(QStringLiteral("staysMapHint"));
    m_hint->setProperty("textStyle", "muted");
    m_hint->setWordWrap(true);
    m_column->addWidget(m_hint);

    // Comes last because it renders at once and needs the labels and the column to exist.
    setListings(std::move(listings), hasMore);
}

// m_pinned is recomputed before rendering, since the summary, the pins and the panel all read it.
// The selected id is kept: its panel stays if the stay is still pinned and goes away if not.
void StaysMapState::setListings(QList<StayListing> listings, bool hasMore)
{
    m_listings = std::move(listings);
    m_hasMore = hasMore;
    m_pinned = pinned(m_listings);
    render();
}

void StaysMapState::render()
{
    m_summary->setText(summaryText(int(m_pinned.size()), int(m_listings.size() - m_pinned.size()), m_hasMore));
    const bool any = !m_pinned.isEmpty();
    m_notice->setVisible(!any);
    // The map is created when the first pinned stay arrives, so a list without pins creates none.
    // Once created it is reused, and merely hidden while there are no pins.
    if (any && !m_map) {
        // The first time the box is drawn: the style is read from here on.
        ListingMapView::Options options = mapOptions();
        options.loader = m_loader;
        options.styleUrl = m_styleUrl;
        // The callback is a plain function with no receiver that Qt could disconnect, so the weak
        // pointer guards against a call after this widget is gone.
        QPointer<StaysMapState> self(this);
        m_map = new ListingMapView(std::move(options), [self](const ListingMapPin &pin) {
            if (self)
                self->chosen(pin);
        }, this);
        // A tap on the map clears the selection, which removes the panel and brings the hint back.
        connect(m_map, &ListingMapView::mapTapped, this, [this] {
            m_selectedId.reset();
            renderPanel();
        });
        // The map arrives after the column was filled, so it is inserted right after the notice;
        // appending it would put it below the hint.
        m_column->insertWidget(m_column->indexOf(m_notice) + 1, m_map);
    }
    if (m_map) {
        QList<ListingMapPin> pins;
        QStringList positions;
        pins.reserve(m_pinned.size());
        for (const StayListing &listing : m_pinned) {
            pins.append(pin(listing));
            positions.append(positionText(listing));
        }
        // The joined positions change when a pin moves, comes, goes or changes order, but not when
        // only a price or title changes.
        m_map->setPins(pins, positions.join(QLatin1Char(';')));
        m_map->setVisible(any);
    }
    renderPanel();
}

void StaysMapState::renderPanel()
{
    const StayListing *shown = nullptr;
    // The id is looked up among the pinned stays on every call. A stay that is no longer there
    // leaves shown null, which is handled as no selection.
    if (m_selectedId)
        for (const StayListing &listing : m_pinned)
            if (listing.id == *m_selectedId) {
                shown = &listing;
                break;
            }
    const bool any = !m_pinned.isEmpty();
    m_hint->setVisible(any && !shown);
    QString signature;
    // The signature joins the fields the panel displays, plus the id and position. Line breaks
    // keep neighbouring fields apart, so "ab" and "c" differ from "a" and "bc".
    if (shown)
        signature = shown->id + QLatin1Char('\n') + shown->title + QLatin1Char('\n') + shown->address + QLatin1Char('\n') +
                    shown->city + QLatin1Char('\n') + shown->priceLabel() + QLatin1Char('\n') + shown->vacanciesLabel() +
                    QLatin1Char('\n') + QString::number(int(shown->stale)) + QLatin1Char('\n') + positionText(*shown);
    // Equal content keeps the existing panel, so a new page of listings does not rebuild it. The
    // second test covers a panel that is missing although the signature matches.
    if (signature == m_panelFor && (bool(m_panel) == bool(shown)))
        return;
    m_panelFor = signature;
    if (m_panel) {
        m_column->removeWidget(m_panel);
        // deleteLater waits for the event loop, so the old panel is hidden now and the pointer
        // cleared by hand; otherwise it would still count as the current panel.
        m_panel->hide();
        m_panel->deleteLater();
        m_panel = nullptr;
    }
    if (!shown)
        return;

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("staysMapPanel"));
    ThemeFollower::styleSheet(panel, [](const MaterialTheme &theme) {
        return QStringLiteral("QFrame#staysMapPanel { background: %1; border: 1px solid %2; border-radius: %3px; }")
            .arg(staysCss(theme.scheme.surface), staysCss(theme.scheme.outlineVariant))
            .arg(kStaysMapRadius);
    });
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(6);
    auto addLine = [&](const QString &text, const char *style, const QString &name) {
        auto *label = new QLabel(text, panel);
        label->setObjectName(name);
        label->setProperty("textStyle", style);
        label->setWordWrap(true);
        column->addWidget(label);
        return label;
    };
    addLine(shown->title, "title", QStringLiteral("staysMapPanelTitle"));
    addLine(shown->address + QStringLiteral(", ") + shown->city, "body", QStringLiteral("staysMapPanelAddress"));
    addLine(shown->priceLabel() + QStringLiteral(" · ") + shown->vacanciesLabel(), "body", QStringLiteral("staysMapPanelPrice"));
    if (shown->stale)
        addLine(QStringLiteral("Availability not recently confirmed"), "muted", QStringLiteral("staysMapPanelStale"));
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    auto *view = new QPushButton(QStringLiteral("View place"), panel);
    view->setObjectName(QStringLiteral("staysMapView"));
    view->setCursor(Qt::PointingHandCursor);
    // shown points into m_pinned, which setListings replaces, so the click handler keeps its own
    // copy.
    const StayListing listing = *shown;
    connect(view, &QPushButton::clicked, this, [this, listing] {
        if (m_open)
            m_open(listing);
    });
    actions->addWidget(view);
    actions->addWidget(new PropertyLocationActions(point(listing), false, true, panel));
    actions->addStretch(1);
    column->addSpacing(6);
    column->addLayout(actions);
    m_column->addWidget(panel);
    m_panel = panel;
}

// The pin is only a marker's data, so the full listing is found by id. An id that is no longer
// pinned is ignored.
void StaysMapState::chosen(const ListingMapPin &chosenPin)
{
    for (const StayListing &listing : m_pinned)
        if (listing.id == chosenPin.id) {
            select(listing);
            return;
        }
}

void StaysMapState::select(const StayListing &listing)
{
    m_selectedId = listing.id;
    renderPanel();
    // The new panel has no final geometry until the layout has run, so scrolling waits for the
    // next frame.
    afterNextFrame(this, [this] { revealPanel(); });
}

void StaysMapState::revealPanel()
{
    if (!m_panel || !isVisible())
        return;
    QAbstractScrollArea *area = nullptr;
    // Walks up to the nearest enclosing scroll area; without one there is nothing to scroll.
    for (QWidget *up = parentWidget(); up && !area; up = up->parentWidget())
        area = qobject_cast<QAbstractScrollArea *>(up);
    if (!area)
        return;
    QScrollBar *bar = area->verticalScrollBar();
    const QRect inView(m_panel->mapTo(area->viewport(), QPoint(0, 0)), m_panel->size());
    const int from = bar->value();
    // Aligns the panel's bottom edge with the viewport's. QRect::bottom() is top + height - 1,
    // hence the + 1. With the bar at 100, a viewport 600 high and a panel 150 high at 520,
    // bottom() is 669 and the target is 100 + 670 - 600 = 170, clamped to the bar's range.
    const int to = std::clamp(from + inView.bottom() + 1 - area->viewport()->height(), bar->minimum(), bar->maximum());
    if (to == from)
        return;
    // Every reveal connects a new handler. Dropping the earlier one keeps a previous target from
    // pulling the bar on the same ticks, and also applies when reduced motion jumps straight
    // there.
    m_reveal->disconnect(this);
    QPointer<QScrollBar> target(bar);
    if (Motion::reduced()) {
        bar->setValue(to);
        return;
    }
    connect(m_reveal, &ClockAnimation::ticked, this, [target, from, to](double eased) {
        // Interpolates between the two bar values: from 100 to 170, an eased value of 0.5 gives
        // 135. The weak pointer covers a scroll area destroyed during the animation.
        if (target)
            target->setValue(int(std::lround(from + (to - from) * eased)));
    });
    m_reveal->start(kRevealDuration);
}

// Before the first pinned stay there is no map, and the task then finishes without loading
// anything.
QCoro::Task<> StaysMapState::loadStyle()
{
    if (m_map)
        co_await m_map->loadStyle();
}

// Adds no behaviour of its own; it gives public access to the base, whose constructor is
// protected.
StaysMap::StaysMap(QList<StayListing> listings, bool hasMore, OpenAction open, QWidget *parent,
                   std::shared_ptr<MapResourceLoader> loader, QUrl styleUrl)
    : StaysMapState(std::move(listings), hasMore, std::move(open), parent, std::move(loader), std::move(styleUrl))
{
}

} // namespace nestova
