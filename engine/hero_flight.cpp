/*
 * Animates pictures between widgets that share a tag on two pages, on a transparent overlay above
 * both. Starting a flight lays out the page shown, pairs the heroes of the two pages by tag, takes
 * one picture per pair and then makes both widgets transparent. One animation moves a shared
 * progress from 0 to 1, and painting derives each frame from it. Landing, whether at the end,
 * early or for a newer flight, takes the effects off again and schedules the overlay's deletion.
 */
#include "engine/hero_flight.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QLayout>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <map>

#include "engine/log_categories.h"
#include "engine/motion.h"
#include "engine/ticker_mode.h"

namespace nestova {

namespace {

constexpr const char *kTagProperty = "transitionTag";
constexpr const char *kImageProperty = "transitionImage";
constexpr const char *kRadiusProperty = "transitionRadius";

// Visibility is asked relative to the page, so a page that is itself still hidden can already have
// shown heroes.
bool isShownIn(const QWidget *widget, const QWidget *page)
{
    return widget->isVisibleTo(page) && !widget->size().isEmpty() && TickerMode::heroesEnabled(widget);
}

// Every tag of `page` and its hero.
std::map<QString, QWidget *> heroesOf(QWidget *page)
{
    std::map<QString, QWidget *> heroes;
    for (QWidget *widget : page->findChildren<QWidget *>()) {
        const QString tag = widget->property(kTagProperty).toString();
        if (tag.isEmpty() || !isShownIn(widget, page))
            continue;
        // A new tag inserts a null entry that is filled below; of two widgets with one tag where
        // neither contains the other, the first found stays.
        QWidget *&hero = heroes[tag];
        // The deepest of nested heroes wins: it is the picture itself.
        if (!hero || hero->isAncestorOf(widget))
            hero = widget;
    }
    return heroes;
}

// Looks only for a tag, not whether its widget is shown, so it can run before the page is laid
// out.
bool hasTag(const QWidget *page)
{
    const QList<QWidget *> widgets = page->findChildren<QWidget *>();
    return std::any_of(widgets.begin(), widgets.end(),
                       [](const QWidget *widget) { return !widget->property(kTagProperty).toString().isEmpty(); });
}

// mapTo() requires `host` to be an ancestor of `widget`.
QRect frameIn(const QWidget *host, const QWidget *widget)
{
    return QRect(widget->mapTo(host, QPoint(0, 0)), widget->size());
}

QImage pictureOf(QWidget *hero)
{
    const QImage image = hero->property(kImageProperty).value<QImage>();
    if (!image.isNull())
        return image;
    return hero->grab().toImage();
}

// Rounds to the nearest pixel instead of cutting off: from 10 to 21 at 0.5 gives 15.5, so 16.
int lerp(int a, int b, double t)
{
    return int(std::lround(a + (b - a) * t));
}

QRect lerp(const QRect &a, const QRect &b, double t)
{
    return QRect(QPoint(lerp(a.left(), b.left(), t), lerp(a.top(), b.top(), t)),
                 QSize(lerp(a.width(), b.width(), t), lerp(a.height(), b.height(), t)));
}

// Zero opacity instead of hide() keeps the widget's place in its layout and leaves isVisible()
// true, which the running flight checks on its target. Only widgets given an effect here are
// recorded, so landing never removes an effect that was there before.
void hideHero(QWidget *widget, std::vector<QPointer<QWidget>> &hidden)
{
    if (widget->graphicsEffect())
        return; // its own effect stays; the flight goes over it
    auto *effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0);
    widget->setGraphicsEffect(effect);
    hidden.emplace_back(widget);
}

} // namespace

HeroFlight::HeroFlight(QWidget *host) : QWidget(host), m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("heroFlight"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(host->rect());
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(kDurationMs);
    m_animation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toDouble();
        // A landing place that went away (its page popped or covered meanwhile) ends the flight.
        for (const Flight &flight : m_flights)
            if (!flight.target || !flight.target->isVisible()) {
                land();
                return;
            }
        update();
    });
    connect(m_animation, &QVariantAnimation::finished, this, &HeroFlight::land);
}

// Covers a flight destroyed before it landed, for instance together with its host; after land()
// the hidden lists are empty and nothing happens here.
HeroFlight::~HeroFlight()
{
    for (Flight &flight : m_flights)
        for (const QPointer<QWidget> &widget : flight.hidden)
            if (widget)
                widget->setGraphicsEffect(nullptr);
}

QWidget *HeroFlight::heroOf(QWidget *page, const QString &tag)
{
    if (!page)
        return nullptr;
    const auto heroes = heroesOf(page);
    const auto it = heroes.find(tag);
    return it == heroes.end() ? nullptr : it->second;
}

HeroFlight *HeroFlight::start(QWidget *host, QWidget *from, QWidget *to, bool push)
{
    if (!host || !from || !to || Motion::reduced())
        return nullptr;
    // The pushed page is looked at first: it is the small one, and most pages have no hero.
    if (!hasTag(push ? to : from))
        return nullptr;
    // The page shown is laid out now, so that its heroes stand where they will be seen.
    if (QLayout *layout = to->layout())
        layout->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); // the nested layouts too
    const auto pushed = heroesOf(push ? to : from);
    if (pushed.empty())
        return nullptr;
    // One flight at a time: one still in the air lands first, its heroes shown again.
    for (HeroFlight *earlier : host->findChildren<HeroFlight *>(Qt::FindDirectChildrenOnly))
        earlier->land();
    const auto other = heroesOf(push ? from : to);
    // On a push the pushed page is the one arriving; on a pop it is the one leaving. The picture
    // below follows it: the target's on a push, the source's on a pop.
    const auto &leaving = push ? other : pushed;
    const auto &arriving = push ? pushed : other;
    auto *flight = new HeroFlight(host);
    for (const auto &[tag, source] : leaving) {
        const auto match = arriving.find(tag);
        if (match == arriving.end())
            continue;
        QWidget *target = match->second;
        Flight one;
        one.tag = tag;
        one.fromRect = frameIn(host, source);
        one.target = target;
        one.toRect = frameIn(host, target);
        one.fromRadius = source->property(kRadiusProperty).toInt();
        one.toRadius = target->property(kRadiusProperty).toInt();
        one.picture = pictureOf(push ? target : source);
        // Skipped before either hero is hidden, so a pair without a picture simply stays visible.
        if (one.picture.isNull())
            continue;
        hideHero(source, one.hidden);
        hideHero(target, one.hidden);
        flight->m_flights.push_back(std::move(one));
    }
    if (flight->m_flights.empty()) {
        delete flight;
        return nullptr;
    }
    for (const Flight &one : flight->m_flights)
        qCDebug(lcUi).noquote() << "hero flight" << one.tag << (push ? "in" : "back") << "from" << one.fromRect << "to" << one.toRect;
    flight->raise();
    flight->show();
    flight->m_animation->start();
    return flight;
}

QStringList HeroFlight::tags() const
{
    QStringList tags;
    for (const Flight &flight : m_flights)
        tags << flight.tag;
    return tags;
}

// Follows the target while it shares the overlay's window, so a layout change during the flight
// moves the landing place; otherwise the frame recorded at the start is used.
QRect HeroFlight::targetRect(const Flight &flight) const
{
    if (flight.target && flight.target->window() == window())
        return frameIn(parentWidget(), flight.target);
    return flight.toRect;
}

QRect HeroFlight::frameOf(const QString &tag) const
{
    for (const Flight &flight : m_flights)
        if (flight.tag == tag)
            return lerp(flight.fromRect, targetRect(flight), m_progress);
    return QRect();
}

// Can be reached from a progress step, the animation's end, a newer flight or a caller, so the
// flag makes repeated calls harmless. Deletion is deferred because the call may come from inside
// the animation's own signal.
void HeroFlight::land()
{
    if (m_landed)
        return;
    m_landed = true;
    m_animation->stop();
    qCDebug(lcUi).noquote() << "hero flight landed at" << m_progress;
    for (Flight &flight : m_flights) {
        for (const QPointer<QWidget> &widget : flight.hidden)
            if (widget)
                widget->setGraphicsEffect(nullptr);
        flight.hidden.clear();
    }
    hide();
    deleteLater();
}

void HeroFlight::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const Flight &flight : m_flights) {
        const QRect frame = lerp(flight.fromRect, targetRect(flight), m_progress);
        if (frame.isEmpty())
            continue;
        // The picture fitted whole into the frame, centred, in a frame with rounded corners.
        const QSizeF fitted = QSizeF(flight.picture.size()).scaled(QSizeF(frame.size()), Qt::KeepAspectRatio);
        // QRect::center() works in whole pixels with an inclusive right edge: for a frame from 0
        // that is 90 wide it gives 44, and the added 1 makes that the true middle, 45.
        const QRectF place(frame.center().x() + 1 - fitted.width() / 2, frame.center().y() + 1 - fitted.height() / 2,
                           fitted.width(), fitted.height());
        // From radius 40 to 0, a quarter of the way gives 30. Half the picture's width and height
        // cap it, so a large radius on a square picture makes a circle.
        const double radius = flight.fromRadius + (flight.toRadius - flight.fromRadius) * m_progress;
        QPainterPath clip;
        clip.addRoundedRect(place, std::min(radius, place.width() / 2), std::min(radius, place.height() / 2));
        painter.save();
        painter.setClipPath(clip);
        painter.drawImage(place, flight.picture);
        painter.restore();
    }
}

} // namespace nestova
