/*
 * Lays out, paints and operates the cards of a list of stay applications. ApplicationRowSource
 * holds the records and hands them to the list, ApplicationRowKind measures and creates rows, and
 * ApplicationRow shows one record. All sizes come from applicationCardGeometry, which works from
 * font metrics and sizes taken beforehand, so a card's height can be found without making its
 * widgets. Layouts measured on the UI thread are kept in a store shared by the kind and its rows,
 * where binding a row finds them again. Button clicks go to ApplicationsScreen; the rows change no
 * record themselves.
 */
#include "app/utils/worker_task.h"
#include "app/screens/accommodation/applications_screen_rows.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QThread>
#include <QJsonArray>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <iterator>

#include "app/config/campus_palette.h"
#include "app/screens/accommodation/applicant_contact_actions.h"
#include "app/screens/accommodation/applications_screen.h"
#include "app/widgets/property_location_actions.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

// Cards stop growing at this width and are centred in wider rows. Beyond it the inside of a card
// no longer depends on the row's width, which is what lets ApplicationCardLayouts reuse a layout
// at another row width.
constexpr int kAppCardMaxWidth = 760;
constexpr int kAppCardSide = 12;   // between the list's edge and a card
constexpr int kAppCardOuter = 6;   // above and below a card
constexpr int kAppPad = 16;        // inside a card
constexpr int kAppGap = 8;         // between the parts of a card
constexpr int kAppIcon = 18;
constexpr int kAppIconGap = 6;
constexpr int kAppStatusHeight = 24;
constexpr int kAppChipHeight = 28;
constexpr int kAppButtonHeight = 40;
constexpr int kAppPricePad = 12;
// A height limit far above any card's, so that the bounding rectangle of wrapped text is bounded
// by its width alone.
constexpr int kAppTall = 1 << 20;

// Gives the height the text takes when wrapped at word boundaries. The flags match the ones
// paintEvent draws with; other flags in either place would make the text overflow or underfill its
// rectangle. Empty text takes no height, and a width below 1 is raised to 1.
int wrappedHeight(const QFont &font, const QString &text, int width)
{
    if (text.isEmpty())
        return 0;
    return QFontMetrics(font)
        .boundingRect(QRect(0, 0, std::max(1, width), kAppTall), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text)
        .height();
}

QFont applicationTextFont(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font(AppFonts::textFamily());
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Reads a server value that may come as text or as a number, so an id of 42 and an id of "42" give
// the same key. Null, missing, boolean and nested values all give an empty string, which callers
// treat as absent.
QString applicationTextOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return applicationTexts::serverNumber(value);
    return QString();
}

// Lays out boxes of the given widths in rows `width` wide, from (x, y); returns the bottom.
int flow(const std::vector<int> &widths, int height, int x, int y, int width, std::vector<QRect> &out)
{
    // A box that would pass the right edge starts a new row, except the first one, which has
    // nothing to move away from. With a width of 300, boxes of 120 and 150 share a row (120 + 8 +
    // 150 = 278); a third of 100 wraps to 36 below for a height of 28, and the bottom returned is
    // y + 64.
    int cx = x;
    int cy = y;
    bool first = true;
    for (const int w : widths) {
        // A box wider than the whole row is cut to the row's width, so a long chip stays inside
        // the card.
        const int boxWidth = std::min(w, width);
        if (!first && cx + boxWidth > x + width) {
            cx = x;
            cy += height + kAppGap;
        }
        out.emplace_back(cx, cy, boxWidth, height);
        cx += boxWidth + kAppGap;
        first = false;
    }
    return widths.empty() ? y : cy + height;
}

// This text and the opening one are shared by the measuring in take(), the layout and
// placeWidgets, so that the width reserved for the button is that of the words it shows.
const QString &viewListingText()
{
    static const QString text = QStringLiteral("View full listing");
    return text;
}
const QString &openingListingText()
{
    static const QString text = QStringLiteral("Opening listing…");
    return text;
}

// Leaves 12 pixels on both sides and keeps the result between 120 and 760: a row of 400 gives a
// card of 376, a row of 1000 gives 760. The lower bound keeps the widths inside the card positive
// when the list is very narrow or has no width yet.
int applicationCardWidth(int rowWidth)
{
    return std::max(120, std::min(rowWidth - 2 * kAppCardSide, kAppCardMaxWidth));
}

// Centres the card: a 760 card in a row of 1000 starts at 120. When the minimum card width exceeds
// the row, the card starts at 0 and not at a negative position.
int applicationCardX(int rowWidth, int cardWidth)
{
    return std::max(0, (rowWidth - cardWidth) / 2);
}

// Has to agree with applicationButtonVariant, which gives the "text" look to the same action:
// buttonWidth reserves less padding for that look.
bool textVariant(ApplicationAction action)
{
    return action == ApplicationAction::remove;
}

} // namespace

// ---- Texts ----

namespace applicationTexts {

// An unknown status is shown as the server sent it. An empty result means no status badge: the
// geometry then gives the title the full width and leaves the badge's rectangle null, and
// paintEvent skips it.
QString statusLabel(const QJsonValue &status)
{
    const QString value = applicationTextOf(status);
    if (value == QLatin1String("pending"))
        return QStringLiteral("Awaiting review");
    if (value == QLatin1String("accepted"))
        return QStringLiteral("Accepted");
    if (value == QLatin1String("rejected"))
        return QStringLiteral("Declined");
    return value;
}

QString hint(const QJsonValue &status, bool providerView)
{
    const QString value = status.toString();
    if (value == QLatin1String("pending"))
        return providerView ? QStringLiteral("Review the student’s profile, then accept or decline.")
                            : QStringLiteral("Your application is with the provider. You can message them below.");
    if (value == QLatin1String("accepted"))
        return providerView ? QStringLiteral("Contact the student to arrange their move-in.")
                            : QStringLiteral("Contact the provider to agree on move-in details.");
    if (value == QLatin1String("rejected"))
        return QStringLiteral("This application was declined.");
    return QStringLiteral("View the application details below.");
}

// Accepts "room_1" to "room_10" and gives no chip for anything else.
std::optional<QString> roomType(const QJsonValue &propertyType)
{
    const QString key = propertyType.toString();
    if (!key.startsWith(QLatin1String("room_")))
        return std::nullopt;
    bool ok = false;
    const int count = key.mid(5).toInt(&ok);
    // The number is turned back into text and compared, so that only the plain spelling passes:
    // "room_2" gives "Room for 2 students", while "room_02" parses as 2 but is refused.
    if (!ok || count < 1 || count > 10 || key.mid(5) != QString::number(count))
        return std::nullopt;
    return count == 1 ? QStringLiteral("Room for 1 student") : QStringLiteral("Room for %1 students").arg(count);
}

std::optional<QString> genders(const QJsonValue &studentGenders)
{
    const QJsonArray list = studentGenders.toArray();
    if (list.isEmpty())
        return std::nullopt;
    // Two entries are taken as mixed without looking at what they are; for any other count the
    // first entry alone decides.
    if (list.size() == 2)
        return QStringLiteral("Mixed accommodation");
    const QString first = list.first().toString();
    if (first == QLatin1String("male"))
        return QStringLiteral("Boys only");
    if (first == QLatin1String("female"))
        return QStringLiteral("Girls only");
    return QStringLiteral("Accommodation preference not specified");
}

// A missing or null value means there is nothing to say and gives no chip, while a value that is
// present but unknown still gives one, reading "Available room: Not specified".
std::optional<QString> openRoom(const QJsonValue &vacancyGender)
{
    if (vacancyGender.isUndefined() || vacancyGender.isNull())
        return std::nullopt;
    const QString value = vacancyGender.toString();
    QString label = QStringLiteral("Not specified");
    if (value == QLatin1String("male"))
        label = QStringLiteral("Boys only");
    else if (value == QLatin1String("female"))
        label = QStringLiteral("Girls only");
    else if (value == QLatin1String("either"))
        label = QStringLiteral("Either boys or girls");
    return QStringLiteral("Available room: ") + label;
}

// Accepts a number or a numeric text, with spaces around it allowed, as long as it is whole: 3 and
// " 3 " give 3, while 2.5 and "many" give none.
std::optional<qint64> spaces(const QJsonValue &studentsNeeded)
{
    double number = 0;
    if (studentsNeeded.isDouble()) {
        number = studentsNeeded.toDouble();
    } else if (studentsNeeded.isString()) {
        bool ok = false;
        number = studentsNeeded.toString().trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // The size limit comes before the cast below: doubles up to 1e15 hold whole numbers exactly
    // and fit a qint64, whereas casting a larger or non-finite double would be undefined.
    if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) > 1e15)
        return std::nullopt;
    return qint64(number);
}

std::optional<QString> spacesChip(const QJsonValue &studentsNeeded)
{
    const std::optional<qint64> count = spaces(studentsNeeded);
    if (!count)
        return std::nullopt;
    // Zero has its own wording, so a full stay says so, whereas a value that could not be read
    // gives no chip at all.
    if (*count == 0)
        return QStringLiteral("No spaces available");
    return QString::number(*count) + (*count == 1 ? QStringLiteral(" space") : QStringLiteral(" spaces")) +
           QStringLiteral(" available");
}

// Uses the shortest digits that read back as the same double, so 99.5 shows as "99.5" with no
// rounding noise. Text passes through unchanged, and a missing value gives the word "null", so
// callers who want nothing shown must test for it first.
QString serverNumber(const QJsonValue &value)
{
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (value.isString())
        return value.toString();
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QStringLiteral("null");
}

// True counts, and so does the number 1. Texts such as "1" or "true" do not, and a missing value
// means the fee is additional.
bool feeIncluded(const QJsonValue &bookingFeeIncluded)
{
    return bookingFeeIncluded.toBool(false) || (bookingFeeIncluded.isDouble() && bookingFeeIncluded.toDouble() == 1);
}

// The order of the tests is the order of the chips on the card. A detail its helper cannot read
// leaves its chip out, and the ones after it move up.
QList<std::pair<QString, QString>> chips(const QJsonObject &application)
{
    QList<std::pair<QString, QString>> list;
    if (const auto room = roomType(application.value(QStringLiteral("propertyType"))))
        list.append({QStringLiteral("bed"), *room});
    if (const auto gender = genders(application.value(QStringLiteral("studentGenders"))))
        list.append({QStringLiteral("people"), *gender});
    if (const auto open = openRoom(application.value(QStringLiteral("vacancyGender"))))
        list.append({QStringLiteral("meeting_room"), *open});
    if (const auto count = spacesChip(application.value(QStringLiteral("studentsNeeded"))))
        list.append({QStringLiteral("person_add"), *count});
    return list;
}

} // namespace applicationTexts

// ---- Metrics and geometry ----

int ApplicationCardMetrics::buttonWidth(const QString &text, bool textVariantButton) const
{
    // The advances measured in take() are looked up first. A text not among them is still measured
    // correctly, only more slowly, so changing a button's wording without updating the list there
    // costs time but not layout.
    const auto kept = buttonAdvances.constFind(text);
    const int advance = kept != buttonAdvances.cend() ? *kept : QFontMetrics(button).horizontalAdvance(text);
    return advance + (textVariantButton ? 24 : 48) + 4;
}

int ApplicationCardMetrics::statusAdvance(const QString &text) const
{
    const auto kept = statusAdvances.constFind(text);
    return kept != statusAdvances.cend() ? *kept : QFontMetrics(status).horizontalAdvance(text);
}

// Collects the fonts and sizes every card needs, once for all rows. It creates widgets, so it must
// run on the UI thread; the result is then only read, which lets other threads measure cards with
// it.
ApplicationCardMetrics ApplicationCardMetrics::take()
{
    ApplicationCardMetrics m;
    m.title = applicationTextFont(16, QFont::Bold);
    m.status = applicationTextFont(12, QFont::DemiBold);
    m.body = applicationTextFont(14);
    m.chip = applicationTextFont(13);
    m.caption = applicationTextFont(11, QFont::Bold);
    m.price = applicationTextFont(16, QFont::Bold);
    m.button = applicationTextFont(14, QFont::DemiBold);
    const QFontMetrics buttonMetrics(m.button);
    for (const QString &text : {viewListingText(), openingListingText(), QStringLiteral("View profile"),
                                QStringLiteral("Message student"), QStringLiteral("Accept student"), QStringLiteral("Decline"),
                                QStringLiteral("Lister profile"), QStringLiteral("Message provider"), QStringLiteral("Reapply"),
                                QStringLiteral("Hide application"), QStringLiteral("Delete application")})
        m.buttonAdvances.insert(text, buttonMetrics.horizontalAdvance(text));
    const QFontMetrics statusMetrics(m.status);
    for (const char *status : {"pending", "accepted", "rejected"}) {
        const QString text = applicationTexts::statusLabel(QLatin1String(status));
        m.statusAdvances.insert(text, statusMetrics.horizontalAdvance(text));
    }
    // The sizes of the location and contact buttons are read from temporary widgets with sample
    // values, because applicationCardGeometry may run where no widget can be made. Polishing first
    // applies the style, on which the size hint depends. The height is raised to that of the
    // card's own buttons where it is smaller.
    PropertyLocationActions location(LatLng{0, 0}, false, false);
    location.ensurePolished();
    m.locationActions = location.sizeHint().expandedTo(QSize(1, kAppButtonHeight));
    ApplicantContactActions contact(QStringLiteral("0771234567"), QStringLiteral("there"), QString());
    contact.ensurePolished();
    m.contactActions = contact.sizeHint().expandedTo(QSize(1, kAppButtonHeight));
    return m;
}

// Places every part of a card from top to bottom, with y moving down past each part and the gap
// after it. The result depends only on the record, the side it is viewed from, the width and the
// metrics, never on busy or opening marks; the kept layouts rely on this, as those marks are not
// part of their key. Parts the card does not have keep a null rectangle, by which painting and
// widget placing skip them.
ApplicationCardGeometry applicationCardGeometry(const ApplicationRowData &data, int width,
                                                const ApplicationCardMetrics &m)
{
    using namespace applicationTexts;
    const QJsonObject &a = data.application;
    ApplicationCardGeometry g;
    const int cardWidth = applicationCardWidth(width);
    const int cardX = applicationCardX(width, cardWidth);
    const int left = cardX + kAppPad;
    const int inner = cardWidth - 2 * kAppPad;
    int y = kAppCardOuter + kAppPad;

    // Title and status.
    const QString status = statusLabel(a.value(QStringLiteral("status")));
    // The badge is its text plus 20 pixels, and the title gives up that much and 12 more. In a row
    // of 400 the card has 344 inside; a badge text of 90 makes a badge of 110 and leaves 222 for
    // the title.
    const int statusWidth = status.isEmpty() ? 0 : m.statusAdvance(status) + 20;
    const int titleWidth = std::max(40, inner - (statusWidth ? statusWidth + 12 : 0));
    // An empty title still takes one line, so the card keeps its shape when the record has none.
    const int titleHeight = std::max(wrappedHeight(m.title, a.value(QStringLiteral("listingTitle")).toString(), titleWidth),
                                     QFontMetrics(m.title).height());
    g.title = QRect(left, y, titleWidth, titleHeight);
    if (statusWidth)
        g.status = QRect(left + inner - statusWidth, y, statusWidth, kAppStatusHeight);
    // The title and the badge stand side by side, so the taller of the two decides where the hint
    // starts.
    y += std::max(titleHeight, statusWidth ? kAppStatusHeight : 0) + kAppGap;

    // The hint.
    const int hintHeight = wrappedHeight(m.body, hint(a.value(QStringLiteral("status")), data.providerView), inner);
    g.hint = QRect(left, y, inner, hintHeight);
    y += hintHeight + kAppGap;

    // The applicant and the place.
    const int lineText = inner - kAppIcon - kAppIconGap;
    if (data.providerView) {
        const QString text = QStringLiteral("Applicant: ") + applicationTextOf(a.value(QStringLiteral("studentName")));
        const int h = std::max(kAppIcon, wrappedHeight(m.body, text, lineText));
        g.applicantIcon = QRect(left, y, kAppIcon, kAppIcon);
        g.applicant = QRect(left + kAppIcon + kAppIconGap, y, lineText, h);
        y += h + kAppGap;
    }
    // The city decides whether there is a place line: a record with an address but no city shows
    // none. Within the line, an empty part is left out together with its comma.
    if (a.contains(QStringLiteral("city")) && !a.value(QStringLiteral("city")).isNull()) {
        QStringList parts;
        for (const QString key : {QStringLiteral("address"), QStringLiteral("city")}) {
            const QString part = applicationTextOf(a.value(key));
            if (!part.isEmpty())
                parts << part;
        }
        // Kept in the geometry so that paintEvent draws exactly the text that was measured here.
        g.placeText = parts.join(QStringLiteral(", "));
        const int h = std::max(kAppIcon, wrappedHeight(m.body, g.placeText, lineText));
        g.placeIcon = QRect(left, y, kAppIcon, kAppIcon);
        g.place = QRect(left + kAppIcon + kAppIconGap, y, lineText, h);
        y += h + kAppGap;
    }

    // Chips.
    const QList<std::pair<QString, QString>> chipList = chips(a);
    if (!chipList.isEmpty()) {
        std::vector<int> widths;
        // A chip is its text plus 44 pixels for the icon and the spaces, so a text of 80 gives a
        // chip of 124. The sum has to leave enough room for what ApplicationsScreen::roomDetail
        // draws.
        for (const auto &chip : chipList)
            widths.push_back(10 + 16 + 6 + QFontMetrics(m.chip).horizontalAdvance(chip.second) + 12);
        std::vector<QRect> rects;
        y = flow(widths, kAppChipHeight, left, y, inner, rects) + kAppGap;
        for (int i = 0; i < chipList.size(); ++i)
            g.chips.push_back({rects[size_t(i)], chipList[i].first, chipList[i].second});
    }

    // The listing and its place on the map.
    {
        // The button gets the wider of its two texts, so it keeps its size when "Opening listing…"
        // replaces the usual one and nothing beside it has to move.
        std::vector<int> widths{std::max(m.buttonWidth(viewListingText()), m.buttonWidth(openingListingText()))};
        const bool hasPoint = applicationPoint(a).has_value();
        if (hasPoint)
            widths.push_back(m.locationActions.width());
        std::vector<QRect> rects;
        int bottom = y;
        int cx = left;
        int cy = y;
        for (size_t i = 0; i < widths.size(); ++i) {
            const int h = i == 0 ? kAppButtonHeight : m.locationActions.height();
            const int w = std::min(widths[i], inner);
            // The location buttons go below when they do not fit beside the listing button. With
            // 344 inside, widths of 160 and 200 need 368 with the gap, so the second starts a new
            // line, 8 pixels below the first.
            if (i > 0 && cx + w > left + inner) {
                cx = left;
                cy = bottom + kAppGap;
            }
            rects.emplace_back(cx, cy, w, h);
            bottom = std::max(bottom, cy + h);
            cx += w + kAppGap;
        }
        g.viewListing = rects[0];
        if (hasPoint)
            g.location = rects[1];
        y = bottom + kAppGap;
    }

    // The prices recorded with the application.
    if (a.contains(QStringLiteral("monthlyPrice"))) {
        const int panelInner = inner - 2 * kAppPricePad;
        int py = y + kAppPricePad;
        const int captionHeight = QFontMetrics(m.caption).height();
        g.priceCaption = QRect(left + kAppPricePad, py, panelInner, captionHeight);
        py += captionHeight + 4;
        // The price and fee texts are built again in paintEvent. A change of wording has to be
        // made in both places, or the text is drawn in a rectangle measured for other words.
        const QString priceText = QStringLiteral("USD ") + serverNumber(a.value(QStringLiteral("monthlyPrice"))) +
                                  QStringLiteral(" / head / month");
        const int priceHeight = std::max(QFontMetrics(m.price).height(), wrappedHeight(m.price, priceText, panelInner));
        g.priceLine = QRect(left + kAppPricePad, py, panelInner, priceHeight);
        py += priceHeight + 4;
        const QString feeText = QStringLiteral("Booking fee: USD ") + serverNumber(a.value(QStringLiteral("bookingFee"))) +
                                QStringLiteral(" · ") +
                                (feeIncluded(a.value(QStringLiteral("bookingFeeIncluded"))) ? QStringLiteral("Included in rent")
                                                                                              : QStringLiteral("Additional to rent"));
        const int feeHeight = wrappedHeight(m.chip, feeText, panelInner);
        g.feeLine = QRect(left + kAppPricePad, py, panelInner, feeHeight);
        py += feeHeight + kAppPricePad;
        g.price = QRect(left, y, inner, py - y);
        y = py + kAppGap;
    }

    // The divider and the actions.
    y += 4;
    g.dividerY = y;
    y += 1 + 12;
    struct Item {
        std::optional<ApplicationAction> action; // none: the contact buttons
        QString text;
    };
    // Buttons are laid out in the order they are added here. An item without an action stands for
    // the contact buttons, a widget of its own with its own size, which end up in g.contact and
    // not among the actions.
    std::vector<Item> items;
    const QString status0 = a.value(QStringLiteral("status")).toString();
    if (data.providerView) {
        items.push_back({ApplicationAction::viewProfile, QStringLiteral("View profile")});
        items.push_back({ApplicationAction::messageStudent, QStringLiteral("Message student")});
        // Only a phone number with digits to dial gets the contact buttons. bind() makes its
        // widget by the same test; the two must stay alike, or a widget would be made without a
        // place or a gap left without a widget.
        const QJsonValue phone = a.value(QStringLiteral("studentPhone"));
        if (ApplicantContactActions::dialDigits(phone.isString() ? std::optional<QString>(phone.toString()) : std::nullopt))
            items.push_back({std::nullopt, QString()});
        if (status0 == QLatin1String("pending")) {
            items.push_back({ApplicationAction::accept, QStringLiteral("Accept student")});
            items.push_back({ApplicationAction::decline, QStringLiteral("Decline")});
        }
    } else {
        const QJsonValue owner = a.value(QStringLiteral("ownerId"));
        // Both buttons need the owner's id when they are run, so a record without one offers
        // neither.
        if (!owner.isUndefined() && !owner.isNull()) {
            items.push_back({ApplicationAction::listerProfile, QStringLiteral("Lister profile")});
            items.push_back({ApplicationAction::messageProvider, QStringLiteral("Message provider")});
        }
        if (status0 == QLatin1String("rejected") && a.value(QStringLiteral("listingStatus")).toString() == QLatin1String("active"))
            items.push_back({ApplicationAction::reapply, QStringLiteral("Reapply")});
        // The status changes only the wording. Either text runs the same action, which reaches
        // manageApplication with reapply set to false.
        items.push_back({ApplicationAction::remove, status0 == QLatin1String("accepted") ? QStringLiteral("Hide application")
                                                                                          : QStringLiteral("Delete application")});
    }
    int cx = left;
    int cy = y;
    int bottom = y;
    bool first = true;
    for (const Item &item : items) {
        const QSize size = item.action ? QSize(std::min(inner, m.buttonWidth(item.text, textVariant(*item.action))), kAppButtonHeight)
                                       : QSize(std::min(inner, m.contactActions.width()), m.contactActions.height());
        // Items here can differ in height, so a new line starts below the tallest bottom reached
        // so far and not one fixed step further down.
        if (!first && cx + size.width() > left + inner) {
            cx = left;
            cy = bottom + kAppGap;
        }
        const QRect rect(QPoint(cx, cy), size);
        if (item.action)
            g.actions.push_back({*item.action, rect, item.text});
        else
            g.contact = rect;
        bottom = std::max(bottom, cy + size.height());
        cx += size.width() + kAppGap;
        first = false;
    }
    y = bottom + kAppPad;
    // The row is the card plus 6 pixels above and below: when y ends at 400, the card is 394 high
    // and the row 406.
    g.card = QRect(cardX, kAppCardOuter, cardWidth, y - kAppCardOuter);
    g.height = y + kAppCardOuter;
    return g;
}

// ---- Kept layouts ----

std::optional<ApplicationCardGeometry> ApplicationCardLayouts::find(const ApplicationRowData &data, int width) const
{
    // The card's width is compared, not the row's, so rows of 1000 and 1200 share one layout, both
    // having a card of 760. The record is compared by content, so a record that changed under the
    // same id finds no match and is laid out anew.
    const int cardWidth = applicationCardWidth(width);
    for (const Kept &kept : m_kept) {
        if (kept.cardWidth != cardWidth || kept.providerView != data.providerView || kept.application != data.application)
            continue;
        // Everything in a card is placed from its left edge: another row width only moves it.
        ApplicationCardGeometry g = kept.geometry;
        // Only horizontal positions shift. A layout kept for a row of 1000 has its card at 120;
        // asked for at 1200, where the card starts at 220, every part moves by 100. Heights and
        // the divider stay as they are.
        const int dx = applicationCardX(width, cardWidth) - g.card.x();
        if (dx != 0) {
            for (QRect *rect : {&g.card, &g.title, &g.status, &g.hint, &g.applicantIcon, &g.applicant, &g.placeIcon, &g.place,
                                &g.viewListing, &g.location, &g.price, &g.priceCaption, &g.priceLine, &g.feeLine, &g.contact})
                if (*rect != QRect())
                    rect->translate(dx, 0);
            for (auto &chip : g.chips)
                chip.rect.translate(dx, 0);
            for (auto &button : g.actions)
                button.rect.translate(dx, 0);
        }
        return g;
    }
    return std::nullopt;
}

// Stores a layout without looking for an equal one, so callers try find() first. Once the store is
// full, entries are overwritten in turn, which keeps the memory for a long list bounded. There is
// no lock: the store is for the UI thread only.
void ApplicationCardLayouts::keep(const ApplicationRowData &data, int width, const ApplicationCardGeometry &geometry)
{
    Kept kept{data.application, data.providerView, applicationCardWidth(width), geometry};
    if (m_kept.size() < kKept) {
        m_kept.push_back(std::move(kept));
        return;
    }
    m_kept[m_next] = std::move(kept);
    m_next = (m_next + 1) % kKept;
}

// ---- Source ----

QString ApplicationRowSource::idAt(int row) const
{
    return m_ids.value(row);
}

int ApplicationRowSource::rowOf(const QString &id) const
{
    return m_rows.value(id, -1);
}

ApplicationRowSource::~ApplicationRowSource()
{
    // The containers are moved out and not destroyed as members, so that freeing a long list of
    // records is not left to this destructor.
    releaseOnWorker(std::move(m_items), std::move(m_pending), std::move(m_ids), std::move(m_rows));
}

// A row out of range gives an empty record, which paintEvent shows as plain background.
QVariant ApplicationRowSource::rowData(int row) const
{
    return QVariant::fromValue(ApplicationRowData{m_items.value(row), m_providerView});
}

// Takes a new list and tells the view as little as it can: a long first list is handed over in
// slices, the same applications in the same order report just the changed rows, and everything
// else is a full reset.
void ApplicationRowSource::setRows(QList<QJsonObject> items, bool providerView)
{
    ++m_handOver; // a hand-over in slices still under way stops here
    m_pending.clear();
    if (m_ids.isEmpty() && items.size() > kFirstRows) {
        // A long first list: its first rows go to the list at once, the rest after them in the
        // next turns of the event loop, so that the first cards show without waiting for all.
        m_items.clear();
        m_rows.clear();
        m_providerView = providerView;
        m_pending = std::move(items);
        takePending(kFirstRows);
        emit reset();
        handOverRest();
        return;
    }
    QStringList ids;
    ids.reserve(items.size());
    QHash<QString, int> rows;
    rows.reserve(items.size());
    for (int i = 0; i < items.size(); ++i) {
        QString id = applicationTextOf(items[i].value(QStringLiteral("id")));
        // Ids are the rows' keys: a missing or repeated one gets a key of its position.
        if (id.isEmpty() || rows.contains(id))
            id = QStringLiteral("#%1").arg(i);
        rows.insert(id, i);
        ids << id;
    }
    // The order of ids counts too, since a moved row cannot be reported as a changed one. The view
    // side counts because it changes the wording and the buttons of every card, even when the
    // records are equal.
    const bool same = ids == m_ids && providerView == m_providerView;
    // The old records are needed for the comparison below. When the ids are the same, both lists
    // have the same length, so indexing the old one by the new rows stays in range.
    QList<QJsonObject> before = std::exchange(m_items, std::move(items));
    m_ids = std::move(ids);
    m_rows = std::move(rows);
    m_providerView = providerView;
    if (same) {
        // The same applications again: only the rows whose record changed are measured anew.
        for (int row = 0; row < m_items.size(); ++row)
            if (m_items[row] != before[row])
                emit rowChanged(row);
        return;
    }
    emit reset();
}

// Moves the list on by up to count rows, starting where m_items ends: with 10 rows taken, 12
// pending and a count of 5, it takes rows 10 and 11. m_pending is kept whole until the end, so a
// position in it is also the row number, and fallback keys come out as setRows would give them.
void ApplicationRowSource::takePending(int count)
{
    const int end = int(std::min<qsizetype>(m_pending.size(), m_items.size() + count));
    m_items.reserve(m_pending.size());
    m_ids.reserve(m_pending.size());
    m_rows.reserve(m_pending.size());
    for (int i = int(m_items.size()); i < end; ++i) {
        QString id = applicationTextOf(m_pending[i].value(QStringLiteral("id")));
        if (id.isEmpty() || m_rows.contains(id))
            id = QStringLiteral("#%1").arg(i);
        m_rows.insert(id, i);
        m_ids << id;
        m_items.append(m_pending[i]);
    }
}

// Queues one slice and, if rows are left, queues itself again, so input and painting get their
// turn in between. Tying the call to this object drops it when the source is destroyed.
void ApplicationRowSource::handOverRest()
{
    QMetaObject::invokeMethod(
        this,
        [this, handOver = m_handOver] {
            // A newer setRows has raised the counter and replaced the rows. Going on would append
            // records of the old list to the new one.
            if (handOver != m_handOver)
                return;
            const int before = count();
            takePending(kSliceRows);
            // Sent after the rows are in place, so a listener that reads them at once finds them.
            emit newerInserted(count() - before);
            if (count() < m_pending.size())
                handOverRest();
            else
                m_pending.clear();
        },
        Qt::QueuedConnection);
}

void ApplicationRowSource::touchAll()
{
    for (int row = 0; row < m_items.size(); ++row)
        emit rowChanged(row);
}

// ---- Kind ----

ApplicationRowKind::ApplicationRowKind(ApplicationsScreen *screen)
    : m_screen(screen), m_metrics(std::make_shared<const ApplicationCardMetrics>(ApplicationCardMetrics::take())),
      m_layouts(std::make_shared<ApplicationCardLayouts>())
{
}

bool ApplicationRowKind::handles(const QVariant &data) const
{
    // The exact type is checked because measure() and estimate() cast the stored pointer directly;
    // with another type in the variant that cast would read the wrong memory.
    return data.metaType() == QMetaType::fromType<ApplicationRowData>();
}

int ApplicationRowKind::measure(const QVariant &data, int width) const
{
    if (!handles(data))
        return applicationCardGeometry(ApplicationRowData(), width, *m_metrics).height;
    const ApplicationRowData &row = *static_cast<const ApplicationRowData *>(data.constData());
    // Off the UI thread the layout is computed and thrown away, because the store of layouts has
    // no lock. The metrics may be read from there, as they are shared as const and do not change
    // after take().
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        return applicationCardGeometry(row, width, *m_metrics).height;
    // Measured on the UI thread: the row is about to be shown, and its binding takes this layout.
    if (const std::optional<ApplicationCardGeometry> kept = m_layouts->find(row, width))
        return kept->height;
    const ApplicationCardGeometry geometry = applicationCardGeometry(row, width, *m_metrics);
    m_layouts->keep(row, width, geometry);
    return geometry.height;
}

// A rough height from constants, with no text measured. The base comes to 269; a provider's card
// with a price has 269 + 24 + 90 = 383, and 443 in a row narrower than 480, where buttons and text
// wrap more.
int ApplicationRowKind::estimate(const QVariant &data, int width) const
{
    if (!handles(data))
        return 0;
    // Read in place: the list asks every row for an estimate.
    const ApplicationRowData &row = *static_cast<const ApplicationRowData *>(data.constData());
    int height = 2 * kAppCardOuter + 2 * kAppPad + 24 + 3 * kAppGap + 40 + kAppButtonHeight * 2 + 17 + 40;
    if (row.providerView)
        height += 24;
    if (row.application.contains(QStringLiteral("monthlyPrice")))
        height += 90;
    return width < 480 ? height + 60 : height;
}

QString ApplicationRowKind::accessibleName(const QVariant &data) const
{
    const QJsonObject a = data.value<ApplicationRowData>().application;
    return a.value(QStringLiteral("listingTitle")).toString() + QStringLiteral(", ") +
           applicationTexts::statusLabel(a.value(QStringLiteral("status")));
}

TimelineRow *ApplicationRowKind::create(QWidget *parent) const
{
    // All rows get the same metrics and the same store, which is how a layout made by measure() is
    // there when a row binds that record.
    return new ApplicationRow(m_screen, m_metrics, m_layouts, parent);
}

// ---- Row ----

ApplicationRow::ApplicationRow(ApplicationsScreen *screen, std::shared_ptr<const ApplicationCardMetrics> metrics,
                               std::shared_ptr<ApplicationCardLayouts> layouts, QWidget *parent)
    : TimelineRow(parent), m_screen(screen), m_metrics(std::move(metrics)), m_layouts(std::move(layouts))
{
}

namespace {

const char *applicationButtonVariant(ApplicationAction action)
{
    switch (action) {
    case ApplicationAction::viewListing:
    case ApplicationAction::accept:
        return "filled";
    case ApplicationAction::reapply:
        return "tonal";
    case ApplicationAction::remove:
        return "text";
    default:
        return "outlined";
    }
}

} // namespace

// Returns the card's button for an action, making it on first use. Buttons stay with the row when
// it is bound to another record; placeWidgets hides the ones that record does not need.
QPushButton *ApplicationRow::ensureButton(ApplicationAction action)
{
    // m_buttons is sorted by action, so this finds either the button itself or the place where a
    // new one belongs, with its neighbours for the tab order.
    auto at = std::find_if(m_buttons.begin(), m_buttons.end(), [action](const auto &kept) { return kept.first >= action; });
    if (at != m_buttons.end() && at->first == action)
        return at->second;
    auto *button = new QPushButton(this);
    button->setProperty("variant", applicationButtonVariant(action));
    button->setCursor(Qt::PointingHandCursor);
    // Hidden until placeWidgets gives it a rectangle and a text; otherwise an empty button could
    // show in the row's corner.
    button->hide();
    // Only the action is captured. run() reads the record at the time of the click, so the
    // connection stays right after the row is bound again.
    connect(button, &QPushButton::clicked, this, [this, action] { run(action); });
    // Focus passes through a card's actions in their order, whenever each was made.
    if (at != m_buttons.begin())
        QWidget::setTabOrder(std::prev(at)->second, button);
    else if (at != m_buttons.end())
        QWidget::setTabOrder(button, at->second);
    if (action == ApplicationAction::remove) {
        button->setObjectName(QStringLiteral("removeApplication"));
        // Removing is destructive: its text is drawn in the theme's error colour.
        ThemeFollower::follow(button, [button](const MaterialTheme &theme) {
            button->setStyleSheet(QStringLiteral("QPushButton { color: %1; } QPushButton:disabled { color: %2; }")
                                      .arg(ThemeStyle::css(theme.scheme.error), ThemeStyle::css(theme.scheme.outline)));
        });
    }
    m_buttons.insert(at, {action, button});
    return button;
}

QPushButton *ApplicationRow::button(ApplicationAction action) const
{
    // A button the card has not needed yet is made hidden on asking.
    return const_cast<ApplicationRow *>(this)->ensureButton(action);
}

// Shows a record in this row, which may have shown another before. The layout comes from the store
// when measure() left it there and is computed otherwise.
void ApplicationRow::bind(const QString &id, const QVariant &data, RowStateStore &)
{
    Q_UNUSED(id);
    m_data = data.value<ApplicationRowData>();
    // The card is laid out once per binding; its buttons are made (in their order) before the
    // map and contact widgets, which come after them in the focus chain.
    // A row not placed yet is bound before the list gives it its width, the list's own.
    const int at = !m_placed && parentWidget() ? parentWidget()->width() : width();
    std::optional<ApplicationCardGeometry> kept = m_layouts->find(m_data, at);
    m_geometry = kept ? *std::move(kept) : applicationCardGeometry(m_data, at, *m_metrics);
    m_geometryWidth = at;
    ensureButton(ApplicationAction::viewListing);
    for (const auto &shown : m_geometry.actions)
        ensureButton(shown.action);
    const QJsonObject &a = m_data.application;
    const std::optional<LatLng> point = applicationPoint(a);
    const QString locationKey = point ? PropertyLocationActions::coordinatesText(*point) : QString();
    // The location widget is rebuilt only when the coordinates' text changes, so binding the same
    // place again keeps the widget. No point gives an empty key, which removes a widget left by
    // the previous record.
    if (locationKey != m_locationKey || (point && !m_location)) {
        delete m_location;
        m_location = nullptr;
        if (point) {
            m_location = new PropertyLocationActions(*point, false, false, this);
            m_location->setObjectName(QStringLiteral("applicationLocation"));
        }
        m_locationKey = locationKey;
    }
    const QJsonValue phoneValue = a.value(QStringLiteral("studentPhone"));
    const std::optional<QString> phone = phoneValue.isString() ? std::optional<QString>(phoneValue.toString()) : std::nullopt;
    const QJsonValue nameValue = a.value(QStringLiteral("studentName"));
    const QString name = nameValue.isString() && !nameValue.toString().isEmpty() ? nameValue.toString() : QStringLiteral("there");
    const QString title = a.value(QStringLiteral("listingTitle")).toString();
    const bool wantsContact = m_data.providerView && ApplicantContactActions::dialDigits(phone).has_value();
    // Everything the contact widget is built from goes into the key, so a change of phone, name or
    // title makes a new one. A wanted widget's key contains line breaks and so can't equal the
    // empty key of a card without one.
    const QString contactKey = wantsContact ? phone.value_or(QString()) + QLatin1Char('\n') + name + QLatin1Char('\n') + title : QString();
    if (contactKey != m_contactKey) {
        delete m_contact;
        m_contact = nullptr;
        if (wantsContact)
            m_contact = new ApplicantContactActions(phone, name, title, this);
        m_contactKey = contactKey;
    }
    placeWidgets();
    update();
}

// Drops the record, so that a repaint shows only the background. No real width equals -1, so a
// resize before the next bind can't mistake the old layout for a current one. The buttons and
// widgets stay for the next record.
void ApplicationRow::unbind()
{
    m_data = {};
    m_geometryWidth = -1;
}

void ApplicationRow::resizeEvent(QResizeEvent *event)
{
    TimelineRow::resizeEvent(event);
    // From now on the row's own width can be relied on, and bind() uses it in place of the
    // parent's.
    m_placed = true;
    // A row is bound at its width as a rule: only another width lays the card out again.
    if (width() != m_geometryWidth)
        place();
}

void ApplicationRow::place()
{
    std::optional<ApplicationCardGeometry> kept = m_layouts->find(m_data, width());
    m_geometry = kept ? *std::move(kept) : applicationCardGeometry(m_data, width(), *m_metrics);
    m_geometryWidth = width();
    for (const auto &shown : m_geometry.actions)
        ensureButton(shown.action);
    placeWidgets();
}

// Brings the child widgets in line with m_geometry and with the screen's running actions. The
// running marks are read here, so a card shows a change of them only once it is bound or placed
// again.
void ApplicationRow::placeWidgets()
{
    const QString applicationId = applicationTextOf(m_data.application.value(QStringLiteral("id")));
    const QString listingId = applicationTextOf(m_data.application.value(QStringLiteral("listingId")));
    const bool busy = m_screen && m_screen->isBusy(applicationId);
    const bool opening = m_screen && m_screen->isOpening(listingId);
    for (const auto &[action, button] : m_buttons) {
        QRect rect;
        QString text;
        if (action == ApplicationAction::viewListing) {
            rect = m_geometry.viewListing;
            text = opening ? openingListingText() : viewListingText();
            button->setEnabled(!opening);
        } else {
            // A button left from an earlier record finds no entry here, keeps an empty rectangle
            // and is hidden below. That is how Accept and Decline disappear once an application is
            // no longer pending.
            for (const auto &shown : m_geometry.actions)
                if (shown.action == action) {
                    rect = shown.rect;
                    text = shown.text;
                }
            // Only the actions that change the application are blocked while one of them runs;
            // profiles and messages stay usable.
            const bool guarded = action == ApplicationAction::accept || action == ApplicationAction::decline ||
                                 action == ApplicationAction::reapply || action == ApplicationAction::remove;
            button->setEnabled(!(guarded && busy));
        }
        if (rect.isEmpty()) {
            button->hide();
            continue;
        }
        // The text is set only when it differs, so that placing a card again does not make
        // unchanged buttons update their text and size hint.
        if (button->text() != text)
            button->setText(text);
        button->setGeometry(rect);
        button->show();
    }
    if (m_location) {
        m_location->setGeometry(m_geometry.location);
        m_location->setVisible(!m_geometry.location.isEmpty());
    }
    if (m_contact) {
        m_contact->setGeometry(m_geometry.contact);
        m_contact->setVisible(!m_geometry.contact.isEmpty());
    }
}

// Passes a click to the screen. Actions that take time are started and not awaited; their
// confirmation and the reload afterwards are the screen's part.
void ApplicationRow::run(ApplicationAction action)
{
    if (!m_screen)
        return;
    const QPointer<ApplicationsScreen> screen = m_screen;
    // Copies are taken because the row can be unbound or given another record while the action is
    // under way; the action must stay with the application that was clicked.
    const QJsonObject a = m_data.application;
    const auto userOf = [&a](const char *key) { return applicationTextOf(a.value(QLatin1String(key))); };
    switch (action) {
    case ApplicationAction::viewListing:
        startDetached(screen->viewListing(a));
        break;
    case ApplicationAction::accept:
        startDetached(screen->decide(a, QStringLiteral("accepted")));
        break;
    case ApplicationAction::decline:
        startDetached(screen->decide(a, QStringLiteral("rejected")));
        break;
    case ApplicationAction::reapply:
        startDetached(screen->manageApplication(a, true));
        break;
    case ApplicationAction::remove:
        startDetached(screen->manageApplication(a, false));
        break;
    case ApplicationAction::viewProfile:
        screen->openApplicantProfile(a);
        break;
    case ApplicationAction::messageStudent:
        screen->openMessage(userOf("studentId"));
        break;
    case ApplicationAction::listerProfile:
        screen->openUserProfile(userOf("ownerId"));
        break;
    case ApplicationAction::messageProvider:
        screen->openMessage(userOf("ownerId"));
        break;
    }
}

// Paints all that is not a widget, in the rectangles of m_geometry and without measuring anything.
// Texts, fonts and wrapping flags therefore have to be the ones applicationCardGeometry measured
// with.
void ApplicationRow::paintEvent(QPaintEvent *)
{
    using namespace applicationTexts;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const MaterialTheme &theme = ThemeScope::of(this);
    const CampusPalette palette = CampusPalette::fromTheme(theme);
    const ColorScheme &s = theme.scheme;
    painter.fillRect(rect(), QColor::fromRgba(theme.scaffoldBackground));
    // An unbound row, or one without a record, ends here with just the background. Its m_geometry
    // may still be that of the previous card.
    if (m_data.application.isEmpty())
        return;
    const ApplicationCardGeometry &g = m_geometry;
    const QJsonObject &a = m_data.application;
    const ApplicationCardMetrics &m = *m_metrics;

    painter.setPen(QPen(QColor::fromRgba(s.outlineVariant), 1));
    painter.setBrush(QColor::fromRgba(s.surfaceContainerLow));
    // The half-pixel inset centres the 1-pixel outline on whole pixels and keeps it inside the
    // card's rectangle.
    painter.drawRoundedRect(QRectF(g.card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);

    const QColor onSurface = QColor::fromRgba(s.onSurface);
    const QColor muted = QColor::fromRgba(s.onSurfaceVariant);
    const int wrap = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;

    painter.setFont(m.title);
    painter.setPen(onSurface);
    painter.drawText(g.title, wrap, a.value(QStringLiteral("listingTitle")).toString());

    if (!g.status.isEmpty()) {
        const QString status = a.value(QStringLiteral("status")).toString();
        // The secondary colours serve a pending application and any unknown status; only accepted
        // and rejected have their own.
        QRgb fill = s.secondaryContainer, text = s.onSecondaryContainer;
        if (status == QLatin1String("accepted")) {
            fill = s.primaryContainer;
            text = s.onPrimaryContainer;
        } else if (status == QLatin1String("rejected")) {
            fill = s.errorContainer;
            text = s.onErrorContainer;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(fill));
        // A radius of half the height gives the badge fully round ends.
        painter.drawRoundedRect(QRectF(g.status), kAppStatusHeight / 2.0, kAppStatusHeight / 2.0);
        painter.setPen(QColor::fromRgba(text));
        painter.setFont(m.status);
        painter.drawText(g.status, Qt::AlignCenter, statusLabel(a.value(QStringLiteral("status"))));
    }

    painter.setFont(m.body);
    painter.setPen(muted);
    painter.drawText(g.hint, wrap, hint(a.value(QStringLiteral("status")), m_data.providerView));

    const auto iconAt = [&](const QRect &rect, const QString &name, QColor colour, int size) {
        painter.drawPixmap(rect.topLeft(), AppFonts::icon(name, colour, size).pixmap(size, size));
    };
    painter.setPen(onSurface);
    if (!g.applicant.isEmpty()) {
        iconAt(g.applicantIcon, QStringLiteral("person"), muted, kAppIcon);
        painter.setPen(onSurface);
        painter.drawText(g.applicant, wrap, QStringLiteral("Applicant: ") + applicationTextOf(a.value(QStringLiteral("studentName"))));
    }
    if (!g.place.isEmpty()) {
        iconAt(g.placeIcon, QStringLiteral("place"), muted, kAppIcon);
        painter.setPen(onSurface);
        painter.drawText(g.place, wrap, g.placeText);
    }

    // The painter is handed to code that may change its pen, brush and font, so the steps after
    // this one set what they need again.
    for (const auto &chip : g.chips)
        ApplicationsScreen::roomDetail(painter, chip.rect, chip.icon, chip.text, m.chip, theme);

    if (!g.price.isEmpty()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(s.surfaceContainerHighest));
        painter.drawRoundedRect(QRectF(g.price), 10, 10);
        painter.setFont(m.caption);
        painter.setPen(muted);
        painter.drawText(g.priceCaption, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("PRICE AT APPLICATION"));
        painter.setFont(m.price);
        painter.setPen(onSurface);
        painter.drawText(g.priceLine, wrap,
                         QStringLiteral("USD ") + serverNumber(a.value(QStringLiteral("monthlyPrice"))) +
                             QStringLiteral(" / head / month"));
        painter.setFont(m.chip);
        painter.setPen(muted);
        painter.drawText(g.feeLine, wrap,
                         QStringLiteral("Booking fee: USD ") + serverNumber(a.value(QStringLiteral("bookingFee"))) +
                             QStringLiteral(" · ") +
                             (feeIncluded(a.value(QStringLiteral("bookingFeeIncluded"))) ? QStringLiteral("Included in rent")
                                                                                           : QStringLiteral("Additional to rent")));
    }

    painter.setPen(QPen(QColor::fromRgba(palette.border()), 1));
    // Drawn at half a pixel down so that the 1-pixel line fills one row of pixels and is not
    // blurred over two by antialiasing.
    painter.drawLine(QPointF(g.card.left() + kAppPad, g.dividerY + 0.5), QPointF(g.card.right() - kAppPad, g.dividerY + 0.5));
}

} // namespace nestova
