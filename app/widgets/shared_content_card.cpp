/*
 * Builds the cards that show shared content and orders as a preview with a button that opens the
 * original. SharedCardFrame paints the outline, handles clicks and makes the parts (text, icon
 * rows, photos, dividers, the button); the two subclasses stack those parts in m_column from top
 * to bottom in their constructors and add the button last. The options steer them all: compact
 * drops photos and secondary lines, and opening blocks a second click. Colours are taken from the
 * theme while painting or in theme callbacks, so a card need not be rebuilt when the theme
 * changes.
 */
#include "app/widgets/shared_content_card.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "app/utils/iso_time.h"
#include "app/services/business/market_vocabulary.h"
#include "app/utils/order_texts.h"
#include "app/widgets/button_loading_indicator.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

// The side padding in pixels. The frame's own side margins are zero so that photos and bands can
// run from edge to edge; cardDetailsColumn() adds this padding for everything else.
constexpr int kCardPadding = 12;

QColor cardRgba(QRgb value)
{
    return QColor::fromRgba(value);
}

QColor cardAlpha(QRgb value, double alpha)
{
    QColor colour = QColor::fromRgba(value);
    colour.setAlphaF(alpha);
    return colour;
}

// An icon that follows the theme's primary colour (or `role`).
QLabel *cardIcon(const QString &name, int size, QRgb ColorScheme::*role = &ColorScheme::primary)
{
    auto *icon = new QLabel;
    icon->setFixedSize(size, size);
    // The colour is baked into the pixmap, so a new theme needs a new pixmap and not just a
    // repaint.
    ThemeFollower::follow(icon, [icon, name, size, role](const MaterialTheme &theme) {
        icon->setPixmap(AppFonts::icon(name, cardRgba(theme.scheme.*role), size).pixmap(size, size));
    });
    return icon;
}

// A box painted in one colour of the theme (no style sheet: cards are made while a chat scrolls).
class ShapeBox : public QWidget {
public:
    // The fill is a function and not a colour, so that each paint asks the current theme. The name
    // is read as Latin-1 and serves as the object name.
    ShapeBox(const char *name, std::function<QColor(const ColorScheme &)> fill, int radius, bool topOnly = false)
        : m_fill(std::move(fill)), m_radius(radius), m_topOnly(topOnly)
    {
        setObjectName(QLatin1String(name));
    }
    QColor fillColour() const { return m_fill(ThemeScope::of(this).scheme); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fillColour());
        if (m_topOnly) {
            // Rounded at the top only: the lower half squares the bottom corners off again.
            painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
            painter.drawRect(QRectF(0, height() / 2.0, width(), height() / 2.0));
            return;
        }
        painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    std::function<QColor(const ColorScheme &)> m_fill;
    int m_radius;
    bool m_topOnly;
};

// A rounded box filled with the primary colour at 10 percent. It has no parent until a layout
// takes it in.
ShapeBox *cardTintBox()
{
    return new ShapeBox("sharedCardTint", [](const ColorScheme &s) { return cardAlpha(s.primary, 0.10); }, 10);
}

// The status of an order on a faint tint of its colour.
class StatusChip : public QLabel {
public:
    StatusChip(const QString &text, bool cancelled) : QLabel(text), m_cancelled(cancelled)
    {
        setObjectName(QStringLiteral("sharedStatusChip"));
        QFont chipFont = font();
        chipFont.setPixelSize(12);
        chipFont.setWeight(QFont::DemiBold);
        setFont(chipFont);
        // These margins count towards the label's size hint, and paintEvent() centres the text in
        // what is left inside them, so the tint reaches past the text on all sides.
        setContentsMargins(8, 3, 8, 3);
        setProperty("statusRole", cancelled ? "error" : "primary");
    }
    // Read at paint time for both the text and the tint, so the two stay in the same hue.
    QColor colour() const
    {
        const ColorScheme &s = ThemeScope::of(this).scheme;
        return cardRgba(m_cancelled ? s.error : s.primary);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor c = colour();
        QColor tint = c;
        tint.setAlphaF(0.12);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
        painter.setPen(c);
        // The base paintEvent() is not called, so the text has to be drawn here, after the tint
        // that would otherwise cover it.
        painter.drawText(contentsRect(), Qt::AlignCenter, text());
    }

private:
    bool m_cancelled;
};

// Turns a JSON value into display text. Whole numbers lose their fraction (5.0 gives "5"), and
// others keep six significant digits (1234.567 gives "1234.57"). Null, missing, array and object
// values give an empty string, which the venue and description rows take as nothing to show.
QString cardTextOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double number = value.toDouble();
        return number == qint64(number) ? QString::number(qint64(number)) : QString::number(number);
    }
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

} // namespace

// ---- The frame ----

SharedCardFrame::SharedCardFrame(SharedCardOptions options, QWidget *parent)
    : QFrame(parent), m_options(std::move(options))
{
    setProperty("sharedCard", true);
    setCursor(m_options.opening ? Qt::ArrowCursor : Qt::PointingHandCursor);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, kCardPadding);
    m_column->setSpacing(8);
}

// Collects the text the card shows, in the order of the child widgets and with the button's text
// last. isVisibleTo() asks whether a widget would show if the card did, so this works before the
// card is on screen, and it also skips widgets inside a hidden parent.
QStringList SharedCardFrame::texts() const
{
    QStringList out;
    const QList<QWidget *> widgets = findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (!widget->isVisibleTo(this))
            continue;
        if (auto *label = qobject_cast<ElidedLabel *>(widget))
            out << label->text();
        else if (auto *plain = qobject_cast<QLabel *>(widget); plain && !plain->text().isEmpty())
            out << plain->text();
    }
    if (m_button)
        out << m_button->text();
    return out;
}

// Finds photos at any depth, such as a thumbnail in a row. The icon boxes that stand in for a
// missing picture are not among them.
QList<SharedPreviewPhoto *> SharedCardFrame::photos() const
{
    return findChildren<SharedPreviewPhoto *>();
}

void SharedCardFrame::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = ThemeScope::of(this).scheme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_orderCard ? cardAlpha(s.primary, 0.22) : cardRgba(s.outlineVariant), 1));
    painter.setBrush(cardRgba(s.surfaceContainerLow));
    // The half pixel inset puts the one pixel outline on pixel centres; on the bare rectangle half
    // of it would be cut off at the edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

// Wrapped text makes the height depend on the width, so the question goes to the layout, which the
// constructor has to have installed.
int SharedCardFrame::heightForWidth(int width) const
{
    return layout()->heightForWidth(width);
}

void SharedCardFrame::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    // A release outside the card cancels the click, as it does for a button. While the content is
    // opening, or when no open callback was given, a click does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && !m_options.opening &&
        m_options.open)
        m_options.open();
}

// Makes the text label used throughout the cards, cut to maxLines. It is returned without a
// parent, so the caller has to put it in a layout. Only muted text follows a theme colour set
// here; other text keeps the label's own colour.
QWidget *SharedCardFrame::text(const QString &text, int maxLines, int pixelSize, int weight, bool muted)
{
    auto *label = new ElidedLabel(text, maxLines);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    // Callers pass the numeric weights of QFont: 400 is normal, 600 demi-bold and 700 bold.
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    if (muted) {
        ThemeFollower::follow(label, [label](const MaterialTheme &theme) {
            label->setTextColor(theme.scheme.onSurfaceVariant);
        });
    }
    return label;
}

QWidget *SharedCardFrame::title(const QString &value, int maxLines)
{
    return text(value, maxLines, 15, 700);
}

QWidget *SharedCardFrame::label(const QString &icon, const QString &value)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Aligned to the top, so the icon stays beside the first line when the value wraps to a
    // second.
    layout->addWidget(cardIcon(icon, 16), 0, Qt::AlignTop);
    layout->addWidget(text(value, 2, 13), 1);
    return row;
}

// Makes a photo band, or a box with the icon when the address is empty. Whether it is the top band
// is judged by m_column being empty at the time of the call, so nothing may be added to the column
// before a band that should have rounded corners.
QWidget *SharedCardFrame::photo(const QString &address, const QString &icon, int height, bool contain)
{
    // A band at the very top of the card follows its rounded corners.
    const bool top = m_column->count() == 0;
    QWidget *band = nullptr;
    if (!address.isEmpty()) {
        SharedPreviewPhoto *view = photoView(address, icon, contain ? NetworkImage::Fit::Contain : NetworkImage::Fit::Cover);
        // A reused view may come from another place in a card, so the radius is set both ways, 0
        // included.
        view->setTopCornerRadius(top ? 13 : 0);
        band = view;
    } else {
        band = new ShapeBox("sharedPhotoFallback", [](const ColorScheme &s) { return cardRgba(s.surfaceContainerHigh); },
                            top ? 13 : 0, top);
        auto *layout = new QHBoxLayout(band);
        layout->addWidget(cardIcon(icon, 32), 0, Qt::AlignCenter);
    }
    band->setFixedHeight(height);
    return band;
}

QWidget *SharedCardFrame::divider()
{
    auto *line = new ShapeBox("sharedCardDivider", [](const ColorScheme &s) { return cardRgba(s.outlineVariant); }, 0);
    line->setFixedHeight(1);
    return line;
}

// Hands back a photo view from an earlier card when one has the same address, so that the picture
// need not be set up again, and makes a new view otherwise. The icon and the fit go only to a new
// view.
SharedPreviewPhoto *SharedCardFrame::photoView(const QString &address, const QString &icon, NetworkImage::Fit fit)
{
    for (SharedPreviewPhoto *&old : m_options.reusablePhotos) {
        if (old && old->address() == address) {
            SharedPreviewPhoto *taken = old;
            // The loop variable is a reference, so this clears the entry in the list itself. A
            // second request for the same address then cannot take a widget that is already in
            // use.
            old = nullptr;
            // Detached from its old parent, so that it does not go when that parent is deleted.
            // setParent() also hides a widget, hence the show() below.
            taken->setParent(nullptr);
            taken->setInputs(address, m_options.photoLoader);
            taken->show();
            return taken;
        }
    }
    return new SharedPreviewPhoto(address, icon, m_options.photoLoader, fit);
}

// Adds the button at the current end of the column, so constructors call it last. The label and
// icon are stored because setOpening() replaces them and has to put them back. An empty busyLabel
// means no loading indicator.
void SharedCardFrame::addButton(const QString &label, const QString &icon, const QString &busyLabel)
{
    m_buttonLabel = label;
    m_buttonIcon = icon;
    m_button = new QPushButton;
    m_button->setObjectName(QStringLiteral("sharedCardButton"));
    m_button->setProperty("variant", "filled");
    m_button->setMinimumHeight(42);
    if (!busyLabel.isEmpty()) {
        // A layout inside the button places the indicator on top of the button's own face; the
        // stretch keeps it at the left.
        auto *inner = new QHBoxLayout(m_button);
        inner->setContentsMargins(12, 0, 0, 0);
        m_busy = new ButtonLoadingIndicator(busyLabel);
        inner->addWidget(m_busy, 0, Qt::AlignLeft | Qt::AlignVCenter);
        inner->addStretch(1);
    }
    // The icon has the theme's colour baked in, so a theme change runs setOpening() again with the
    // unchanged state, just to draw the icon anew.
    ThemeFollower::follow(m_button, [this](const MaterialTheme &) { setOpening(m_options.opening); });
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (!m_options.opening && m_options.open)
            m_options.open();
    });
    auto *row = new QHBoxLayout;
    row->setContentsMargins(kCardPadding, 0, kCardPadding, 0);
    row->addWidget(m_button);
    m_column->addLayout(row);
    // Gives the button its first text and icon. A card built while its content is already opening
    // starts out disabled and busy.
    setOpening(m_options.opening);
}

// Switches the card between ready and opening. The state is stored first, because the card's
// click, the button's click and the theme callback all read it. It also works on a card without a
// button, where just the cursor changes.
void SharedCardFrame::setOpening(bool opening)
{
    m_options.opening = opening;
    setCursor(opening ? Qt::ArrowCursor : Qt::PointingHandCursor);
    if (!m_button)
        return;
    m_button->setText(opening ? QStringLiteral("Opening\u2026") : m_buttonLabel);
    m_button->setEnabled(!opening);
    if (m_busy)
        m_busy->setVisible(opening);
    // While opening, the icon is cleared, which leaves the place at the left to the indicator.
    if (!m_buttonIcon.isEmpty() && !opening)
        m_button->setIcon(AppFonts::icon(m_buttonIcon, cardRgba(ThemeScope::of(this).scheme.onPrimary), 18));
    else
        m_button->setIcon(QIcon());
}

namespace {

// A column of entries with the card's side padding.
QVBoxLayout *cardDetailsColumn(QVBoxLayout *into)
{
    auto *details = new QVBoxLayout;
    details->setContentsMargins(kCardPadding, 0, kCardPadding, 0);
    details->setSpacing(6);
    // Attached at once, so the entries appear at this point in the card, and whatever the outer
    // column receives later comes below them.
    into->addLayout(details);
    return details;
}

} // namespace

// ---- Content card ----

QString SharedContentCard::roomLabel(const QString &propertyType)
{
    // One student is handled apart for the singular wording; the pattern below starts at 2.
    if (propertyType == QLatin1String("room_1"))
        return QStringLiteral("Room for 1 student");
    // Accepts 2 to 10, so "room_4" gives "Room for 4 students", while "room_11" and "room_04" fall
    // to the general wording. Being static, it is compiled once.
    static const QRegularExpression room(QStringLiteral("^room_([2-9]|10)$"));
    const QRegularExpressionMatch match = room.match(propertyType);
    if (match.hasMatch())
        return QStringLiteral("Room for ") + match.captured(1) + QStringLiteral(" students");
    return QStringLiteral("Student accommodation");
}

// Picks the block and the button's wording from the type held in value; kind is consulted only for
// JSON content, where an event and a post look alike. The options have been moved into the base
// class, so the body reads m_options.
SharedContentCard::SharedContentCard(SharedPreviewValue value, QString kind, SharedCardOptions options, QWidget *parent)
    : SharedCardFrame(std::move(options), parent)
{
    setObjectName(QStringLiteral("sharedContentCard"));
    QString button;
    if (const auto *item = std::get_if<MarketItem>(&value)) {
        // A product and a service share one type, so this flag decides between two layouts. The
        // service card has no photo band and needs padding at the top in either size.
        if (item->isService()) {
            m_column->addSpacing(kCardPadding);
            serviceBlock(*item);
            button = QStringLiteral("View service");
        } else {
            // A full card starts with a photo that touches the top edge. A compact one has no
            // photo, so padding takes its place.
            if (m_options.compact)
                m_column->addSpacing(kCardPadding);
            productBlock(*item);
            button = QStringLiteral("View product");
        }
    } else if (const auto *store = std::get_if<MarketStore>(&value)) {
        storeBlock(*store);
        button = QStringLiteral("Visit store");
    } else if (const auto *stay = std::get_if<StayListing>(&value)) {
        if (m_options.compact)
            m_column->addSpacing(kCardPadding);
        stayBlock(*stay);
        button = QStringLiteral("View stay");
    } else if (kind == QLatin1String("event")) {
        eventBlock(std::get<QJsonObject>(value));
        button = QStringLiteral("View event");
    } else {
        // Any kind other than "event" ends here and is laid out as a board post.
        m_column->addSpacing(kCardPadding);
        boardBlock(std::get<QJsonObject>(value));
        button = QStringLiteral("View post");
    }
    // Trimmed, so that a caption of spaces alone does not leave a divider with nothing under it.
    const QString caption = m_options.caption.trimmed();
    if (!caption.isEmpty()) {
        auto *details = cardDetailsColumn(m_column);
        details->addWidget(divider());
        details->addWidget(text(caption, 4, 13));
    }
    addButton(button);
}

void SharedContentCard::productBlock(const MarketItem &item)
{
    // value(0) gives an empty address when there are no images, and photo() then draws the icon
    // box. The final argument fits the whole product into the band without cropping.
    if (!m_options.compact)
        m_column->addWidget(photo(item.images.value(0), QStringLiteral("shopping_bag"), 156, true));
    auto *details = cardDetailsColumn(m_column);
    details->addWidget(label(QStringLiteral("shopping_bag"), item.categoryLabel()));
    details->addWidget(title(item.title));
    details->addWidget(text(item.priceLabel(), 1, 14, 700));
    if (!m_options.compact && !item.city.isEmpty())
        details->addWidget(label(QStringLiteral("location_on"), item.city));
}

void SharedContentCard::serviceBlock(const MarketItem &item)
{
    auto *details = cardDetailsColumn(m_column);
    details->addWidget(label(QStringLiteral("handyman"), QStringLiteral("Service")));
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    if (!m_options.compact) {
        // The column already holds the padding and the details by now, so photo() gives this
        // thumbnail square corners.
        QWidget *thumb = photo(item.images.value(0), QStringLiteral("handyman"), 64);
        thumb->setFixedWidth(56);
        row->addWidget(thumb, 0, Qt::AlignTop);
    }
    row->addWidget(title(item.title), 1);
    details->addLayout(row);
    details->addWidget(text(item.priceLabel(), 1, 14, 700));
    // Any other delivery value, an empty one included, reads as a visit to the provider.
    if (item.serviceDelivery == QLatin1String("online"))
        details->addWidget(label(QStringLiteral("public"), QStringLiteral("Available online")));
    else if (item.serviceDelivery == QLatin1String("mobile"))
        details->addWidget(label(QStringLiteral("room_service"), QStringLiteral("Travels to you")));
    else
        details->addWidget(label(QStringLiteral("room_service"), QStringLiteral("Visit the provider")));
    if (!m_options.compact && !item.city.isEmpty())
        details->addWidget(text(item.city));
}

void SharedContentCard::storeBlock(const MarketStore &store)
{
    // The photo and the tinted band meet without a gap.
    auto *stack = new QVBoxLayout;
    stack->setSpacing(0);
    if (!m_options.compact)
        stack->addWidget(photo(store.images.value(0), QStringLiteral("storefront"), 98));
    // Attached only after the photo was made: photo() has to find m_column empty to round the top
    // corners.
    m_column->addLayout(stack);
    auto *band = new ShapeBox("sharedCardBand", [](const ColorScheme &s) { return cardRgba(s.primaryContainer); }, 0);
    auto *bandColumn = new QVBoxLayout(band);
    bandColumn->setContentsMargins(kCardPadding, 10, kCardPadding, 10);
    bandColumn->setSpacing(6);
    bandColumn->addWidget(label(QStringLiteral("storefront"), QStringLiteral("Store")));
    bandColumn->addWidget(title(store.name));
    // A category without a known label reads "Store".
    bandColumn->addWidget(text(marketLabelOf(storeCategoryLabels(), store.category).value_or(QStringLiteral("Store"))));
    stack->addWidget(band);
    auto *details = cardDetailsColumn(m_column);
    // The place reads as address, then city, joined by a comma; a compact card leaves the address
    // out. With neither known, an invitation to browse fills the row.
    if (!store.city.isEmpty() || !store.address.isEmpty()) {
        QStringList parts;
        if (!m_options.compact && !store.address.isEmpty())
            parts << store.address;
        if (!store.city.isEmpty())
            parts << store.city;
        details->addWidget(label(QStringLiteral("location_on"), parts.join(QStringLiteral(", "))));
    } else {
        details->addWidget(text(QStringLiteral("Browse this store\u2019s listings")));
    }
}

void SharedContentCard::stayBlock(const StayListing &stay)
{
    if (!m_options.compact)
        m_column->addWidget(photo(stay.images.value(0), QStringLiteral("bed"), 128));
    auto *details = cardDetailsColumn(m_column);
    details->addWidget(label(QStringLiteral("bed"), roomLabel(stay.propertyType)));
    details->addWidget(title(stay.title));
    if (!stay.city.isEmpty())
        details->addWidget(label(QStringLiteral("location_on"), stay.city));
    details->addWidget(divider());
    // The price is printed with two decimals: 350 in USD gives "USD 350.00 / head / month".
    details->addWidget(text(stay.currency + QLatin1Char(' ') + QString::number(stay.monthlyPrice, 'f', 2) +
                                QStringLiteral(" / head / month"),
                            1, 14, 700));
    if (!m_options.compact)
        details->addWidget(text(stay.vacanciesLabel(), 1, 12, 400, true));
}

void SharedContentCard::eventBlock(const QJsonObject &event)
{
    QDateTime start;
    const QJsonValue startsAt = event.value(QStringLiteral("startsAt"));
    // A time that cannot be read becomes an invalid QDateTime, and the date box further down is
    // then left out.
    if (startsAt.isString())
        start = readIsoTime(startsAt.toString()).value_or(QDateTime());
    const QJsonValue cover = event.value(QStringLiteral("coverUrl"));
    // The cover has to be the first thing in the column to get rounded corners. Without one,
    // padding keeps the heading off the card's edge.
    if (!m_options.compact && cover.isString())
        m_column->addWidget(photo(cover.toString(), QStringLiteral("event"), 96));
    else
        m_column->addSpacing(kCardPadding);
    auto *details = cardDetailsColumn(m_column);
    details->addWidget(label(QStringLiteral("event"), QStringLiteral("Campus event")));
    if (start.isValid()) {
        // The time is shown in the viewer's own time zone, with US English names whatever the
        // system language: "Fri, Mar 7" above "6:30 PM".
        const QDateTime local = start.toLocalTime();
        const QLocale us(QLocale::English, QLocale::UnitedStates);
        auto *box = cardTintBox();
        auto *boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(10, 8, 10, 8);
        boxColumn->setSpacing(2);
        boxColumn->addWidget(text(us.toString(local, QStringLiteral("ddd, MMM d")), 1, 14, 700));
        boxColumn->addWidget(text(us.toString(local, QStringLiteral("h:mm AP")), 1, 13));
        details->addWidget(box);
    }
    const QJsonValue name = event.value(QStringLiteral("title"));
    // The default stands in for a missing or null title only; a title that is a number is shown as
    // text.
    details->addWidget(title(name.isUndefined() || name.isNull() ? QStringLiteral("Campus event") : cardTextOf(name)));
    const QString venue = cardTextOf(event.value(QStringLiteral("venue")));
    if (!venue.isEmpty())
        details->addWidget(label(QStringLiteral("place"), venue));
}

void SharedContentCard::boardBlock(const QJsonObject &post)
{
    const QString kind = post.value(QStringLiteral("kind")).toString();
    // The starting values serve requests and also any kind that is not known here; "lost" and
    // "found" replace them.
    QString icon = QStringLiteral("push_pin");
    QString kindLabel = QStringLiteral("Request");
    if (kind == QLatin1String("lost")) {
        icon = QStringLiteral("search");
        kindLabel = QStringLiteral("Lost item");
    } else if (kind == QLatin1String("found")) {
        icon = QStringLiteral("inventory_2");
        kindLabel = QStringLiteral("Found item");
    }
    auto *details = cardDetailsColumn(m_column);
    details->addWidget(label(icon, kindLabel));
    details->addWidget(divider());
    const QJsonValue name = post.value(QStringLiteral("title"));
    details->addWidget(title(name.isUndefined() || name.isNull() ? QStringLiteral("Shared post") : cardTextOf(name)));
    if (!m_options.compact) {
        QString first;
        // Takes the first entry that is a string and passes over others. When "images" is missing
        // or is not an array, toArray() gives an empty one and no photo is added.
        for (const QJsonValue &image : post.value(QStringLiteral("images")).toArray()) {
            if (image.isString()) {
                first = image.toString();
                break;
            }
        }
        // The icon of the post's kind is passed along as the photo's icon.
        if (!first.isEmpty())
            details->addWidget(photo(first, icon, 96));
        const QString description = cardTextOf(post.value(QStringLiteral("description")));
        if (!description.isEmpty())
            details->addWidget(text(description, 3, 13));
    }
    const QJsonValue budget = post.value(QStringLiteral("budget"));
    // The kind must be exactly "request", which is narrower than the label above. A budget of 0 is
    // still shown, as "Budget: USD 0".
    if (kind == QLatin1String("request") && !budget.isUndefined() && !budget.isNull())
        details->addWidget(text(QStringLiteral("Budget: USD ") + cardTextOf(budget), 1, 13, 600));
}

// ---- Order card ----

QString SharedOrderCard::amountText(const QJsonObject &order)
{
    // The amount is chosen in order: the final amount if set, even when it is 0; then an estimate
    // if part of the order has no fixed price; then the minimum subtotal, or 0 when that is
    // missing.
    const QJsonValue finalAmount = order.value(QStringLiteral("finalAmount"));
    if (!finalAmount.isUndefined() && !finalAmount.isNull())
        return orderMoney(finalAmount.toDouble());
    const QJsonObject totals = order.value(QStringLiteral("totals")).toObject();
    // Only a JSON true counts; a 1 or the string "true" does not.
    const auto isTrue = [&totals](const char *key) {
        const QJsonValue flag = totals.value(QLatin1String(key));
        return flag.isBool() && flag.toBool();
    };
    if (isTrue("requiresQuote") || isTrue("hasQuote") || isTrue("hasHourly"))
        return orderEstimate(totals);
    return orderMoney(totals.value(QStringLiteral("minimumSubtotal")).toDouble(0));
}

// Recognises the caption made of fixed wording and a status, such as "Product order request ·
// pending. Open to review the items, price and arrangements." The pattern covers the whole trimmed
// text, so a caption with one more word is not standard and is shown. A status may hold lower-case
// letters and underscores.
bool SharedOrderCard::isStandardCaption(const QString &caption)
{
    static const QRegularExpression standard(QStringLiteral(
        "^(Product order|Service booking) request \u00B7 [a-z_]+\\. Open to review the items, price and arrangements\\.$"));
    return standard.match(caption.trimmed()).hasMatch();
}

SharedOrderCard::SharedOrderCard(QJsonObject order, QString orderId, SharedCardOptions options, QWidget *parent)
    : SharedCardFrame(std::move(options), parent)
{
    setObjectName(QStringLiteral("sharedOrderCard"));
    // Gives the outline a tint of the primary colour in paintEvent().
    m_orderCard = true;
    // There is no photo band on this card, so the top is padded like the bottom.
    m_column->setContentsMargins(0, kCardPadding, 0, kCardPadding);
    const bool service = order.value(QStringLiteral("kind")).toString() == QLatin1String("service");
    const QString status = order.value(QStringLiteral("status")).toString();
    QList<QJsonObject> items;
    // Entries that are not objects are dropped here, so the "more" count below leaves them out
    // too.
    for (const QJsonValue &value : order.value(QStringLiteral("items")).toArray()) {
        if (value.isObject())
            items << value.toObject();
    }
    auto *details = cardDetailsColumn(m_column);
    details->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    auto *iconBox = cardTintBox();
    iconBox->setFixedSize(40, 40);
    auto *iconLayout = new QHBoxLayout(iconBox);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    iconLayout->addWidget(cardIcon(service ? QStringLiteral("event_note") : QStringLiteral("receipt"), 22), 0,
                          Qt::AlignCenter);
    header->addWidget(iconBox);
    auto *heading = new QVBoxLayout;
    heading->setSpacing(2);
    heading->addWidget(text(service ? QStringLiteral("Service booking") : QStringLiteral("Product order"), 1, 15, 700));
    // The first eight characters are enough to tell requests apart at a glance; a shorter id is
    // shown whole.
    heading->addWidget(text(QStringLiteral("Request #") + orderId.left(8), 1, 12, 400, true));
    header->addLayout(heading, 1);
    details->addLayout(header);

    auto *chip = new StatusChip(orderStatus(status), status == QLatin1String("cancelled"));
    details->addWidget(chip, 0, Qt::AlignLeft);

    if (!m_options.compact && !items.isEmpty()) {
        const QJsonObject &first = items.first();
        const QJsonArray images = first.value(QStringLiteral("images")).toArray();
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        QWidget *thumb = nullptr;
        if (!images.isEmpty() && images.first().isString()) {
            // Called directly and not through photo(), as this is a small square beside text and
            // not a band with a height and corners of its own.
            thumb = photoView(images.first().toString(), QStringLiteral("shopping_bag"), NetworkImage::Fit::Cover);
        } else {
            thumb = cardTintBox();
            auto *fallback = new QHBoxLayout(thumb);
            fallback->setContentsMargins(0, 0, 0, 0);
            fallback->addWidget(cardIcon(service ? QStringLiteral("handyman") : QStringLiteral("shopping_bag"), 22), 0,
                                Qt::AlignCenter);
        }
        thumb->setFixedSize(42, 42);
        row->addWidget(thumb, 0, Qt::AlignTop);
        auto *itemColumn = new QVBoxLayout;
        itemColumn->setSpacing(2);
        const QJsonValue itemTitle = first.value(QStringLiteral("title"));
        const QString shownTitle = itemTitle.isString() ? itemTitle.toString()
                                   : service            ? QStringLiteral("Requested service")
                                                        : QStringLiteral("Requested item");
        itemColumn->addWidget(text(shownTitle, 2, 13, 600));
        const QJsonValue quantity = first.value(QStringLiteral("quantity"));
        // A missing quantity counts as 1. Three items, the first with a quantity of 2, read "2
        // requested · +2 more" for a product order.
        QString line = (quantity.isUndefined() || quantity.isNull() ? QStringLiteral("1") : cardTextOf(quantity)) +
                       (service ? QStringLiteral(" booking") : QStringLiteral(" requested"));
        if (items.size() >= 2)
            line += QStringLiteral(" \u00B7 +") + QString::number(items.size() - 1) + QStringLiteral(" more");
        itemColumn->addWidget(text(line, 1, 12, 400, true));
        row->addLayout(itemColumn, 1);
        details->addLayout(row);
    }

    auto *amountRow = new QHBoxLayout;
    // The same test as in amountText(), so that the heading and the amount beside it agree; change
    // both together.
    const bool confirmed = !order.value(QStringLiteral("finalAmount")).isUndefined() &&
                           !order.value(QStringLiteral("finalAmount")).isNull();
    amountRow->addWidget(text(confirmed ? QStringLiteral("Confirmed total") : QStringLiteral("Subtotal"), 1, 13, 400, true));
    QWidget *amount = text(amountText(order), 2, 14, 700);
    // The cast holds because text() makes an ElidedLabel and returns it as a plain QWidget.
    static_cast<ElidedLabel *>(amount)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    amountRow->addWidget(amount, 1);
    details->addLayout(amountRow);

    const QString caption = m_options.caption.trimmed();
    // The standard caption repeats what the card already says, so just a caption with other
    // wording is shown, and not on a compact card.
    if (!m_options.compact && !caption.isEmpty() && !isStandardCaption(caption))
        details->addWidget(text(caption, 4, 13));

    // Order cards pass a busy text, so their button shows a loading indicator while opening, which
    // the content cards do without.
    addButton(service ? QStringLiteral("View booking") : QStringLiteral("View order"), QStringLiteral("open_in_new"),
              QStringLiteral("Opening request"));
}

} // namespace nestova
