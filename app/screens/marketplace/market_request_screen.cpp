/*
 * Lets a buyer review a group of items from one seller and send it as an order or booking request.
 * The constructor lays out the summary, the message box and, for products, the choice of
 * collection or delivery with an address and a map pin. State such as the fulfilment, the pin, the
 * error and the received order lives in members, and refresh() carries it into the widgets after
 * each change. send() checks the form, takes a snapshot with requestBody() and runs submit() under
 * a BusyAction; success closes the page with the order as its result, and failure leaves it open
 * with a message.
 */
#include "app/screens/marketplace/market_request_screen.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariant>

#include "app/screens/shared/free_location_picker.h"
#include "app/services/business/market_order_api.h"
#include "app/utils/failure_details.h"
#include "app/utils/order_texts.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/button_loading_indicator.h"
#include "app/widgets/current_location_button.h"
#include "app/widgets/form_field.h"
#include "app/widgets/form_state.h"
#include "app/widgets/network_image.h"
#include "app/widgets/order_frames.h"
#include "app/widgets/page_text.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/validate_and_reveal.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

// These words are at once the data of the combo box entries, the values chooseFulfilment() accepts
// and the "fulfilment" sent to the server, so a change here changes the request.
const QString kReviewDelivery = QStringLiteral("delivery");
const QString kReviewCollection = QStringLiteral("collection");

// The glyph is painted into a pixmap in a theme colour, so it has to be painted again in the
// callback whenever the theme changes.
QLabel *reviewIcon(const QString &glyph, int size, bool error = false)
{
    auto *icon = new QLabel;
    icon->setFixedSize(size, size);
    ThemeFollower::follow(icon, [icon, glyph, size, error](const MaterialTheme &theme) {
        const QRgb colour = error ? theme.scheme.error : theme.scheme.onSurfaceVariant;
        icon->setPixmap(AppFonts::icon(glyph, QColor::fromRgba(colour), size).pixmap(size, size));
    });
    return icon;
}

QLabel *reviewHeading(const QString &text, const QString &name)
{
    auto *label = plainText(text, name);
    QFont font = label->font();
    font.setBold(true);
    font.setPixelSize(16);
    label->setFont(font);
    return label;
}

QStringList reviewImages(const QJsonObject &item)
{
    QStringList images;
    for (const QJsonValue &image : item.value(QStringLiteral("images")).toArray())
        images << image.toString();
    return images;
}

// Anything but a number reads as one piece. Fifteen digits print 2 as "2" and 1.5 as "1.5", and
// hide binary rounding such as 0.30000000000000004, which becomes "0.3".
QString reviewQuantity(const QJsonObject &item)
{
    const QJsonValue quantity = item.value(QStringLiteral("quantity"));
    return quantity.isDouble() ? QString::number(quantity.toDouble(), 'g', 15) : QStringLiteral("1");
}

// The price line of one item of the summary.
QString reviewPriceLine(const QJsonObject &item)
{
    const QString type = item.value(QStringLiteral("pricingType")).toString();
    // Leaves before the price is read, because a quoted item would otherwise show a missing price
    // as an amount of 0.
    if (type == QLatin1String("quote"))
        return QStringLiteral("Price to be quoted");
    // "from" adds a prefix and still shows the quantity, "hourly" replaces the quantity with " /
    // hour", and any other type reads as price times quantity, such as the price followed by "×
    // 2".
    QString line = type == QLatin1String("from") ? QStringLiteral("From ") : QString();
    line += orderMoney(item.value(QStringLiteral("price")).toDouble());
    if (type == QLatin1String("hourly"))
        line += QStringLiteral(" / hour");
    else
        line += QString::fromUtf8(" \u00d7 ") + reviewQuantity(item);
    return line;
}

// An absent key reads as undefined and an explicit null as null; both count as missing. An empty
// string, 0 or false counts as present.
bool reviewPresent(const QJsonValue &value)
{
    return !value.isUndefined() && !value.isNull();
}

} // namespace

// Makes a text box with a length limit and, when `counter` is given, a label that counts along.
// That label is handed back without a parent, so the caller must place it in a layout, and it has
// to live as long as the box can still be edited because the handler writes to it.
QPlainTextEdit *orderTextBox(const QString &hint, int minLines, int maxLines, int maxChars, QLabel **counter, QWidget *parent)
{
    auto *box = new QPlainTextEdit(parent);
    box->setPlaceholderText(hint);
    box->setTabChangesFocus(true);
    // The limits follow the font: with a line of 20 pixels, 3 to 6 lines give a height between 78
    // and 138. Longer text scrolls inside the box.
    const int line = box->fontMetrics().lineSpacing();
    box->setMinimumHeight(minLines * line + 18);
    box->setMaximumHeight(maxLines * line + 18);
    QLabel *count = nullptr;
    if (counter) {
        count = plainText(QStringLiteral("0/%1").arg(maxChars), QStringLiteral("textCounter"), "muted");
        count->setAlignment(Qt::AlignRight);
        *counter = count;
    }
    // QPlainTextEdit has no length limit of its own, so the text is cut after the change.
    // setPlainText() sends textChanged again, and that inner run finds the text within the limit
    // and stops. The length is in UTF-16 units, so an emoji can count as two.
    QObject::connect(box, &QPlainTextEdit::textChanged, box, [box, maxChars, count] {
        if (box->toPlainText().size() > maxChars) {
            box->setPlainText(box->toPlainText().left(maxChars));
            // Replacing the text puts the cursor at the start, so without this the next key typed
            // at the limit would land in front of the text.
            box->moveCursor(QTextCursor::End);
        }
        if (count)
            count->setText(QStringLiteral("%1/%2").arg(box->toPlainText().size()).arg(maxChars));
    });
    return box;
}

// Five decimals are always written, so 51.5 and -0.12 give "Pin added: 51.50000, -0.12000". The
// same text is the value of the pin field, so it must not be empty for an existing point.
QString MarketRequestScreen::pinText(LatLng point)
{
    return QStringLiteral("Pin added: ") + QString::number(point.latitude, 'f', 5) + QStringLiteral(", ") +
           QString::number(point.longitude, 'f', 5);
}

// m_service is worked out from m_group, and m_fulfilment from m_service. Members are initialised
// in the order of their declaration, so the class must keep these three in that order. A booking
// holds "arrange" for good, since chooseFulfilment() turns bookings away.
MarketRequestScreen::MarketRequestScreen(std::shared_ptr<MarketOrderApi> api, QJsonObject group, QString clientId, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_group(std::move(group)), m_clientId(std::move(clientId)),
      m_service(m_group.value(QStringLiteral("kind")).toString() == QLatin1String("service")),
      m_fulfilment(m_service ? QStringLiteral("arrange") : kReviewCollection)
{
    setObjectName(QStringLiteral("marketRequestScreen"));
    m_form = new FormState(this);
    m_sending = new BusyAction(this);
    // The start and the end of a send both reach the widgets through this connection, so submit()
    // can leave m_error set and rely on refresh() to show it.
    connect(m_sending, &BusyAction::runningChanged, this, &MarketRequestScreen::refresh);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 20, 20, 28);
    column->setSpacing(12);
    column->addWidget(reviewHeading(m_service ? QStringLiteral("Review your booking") : QStringLiteral("Review your items"),
                                     QStringLiteral("requestHeading")));
    column->addWidget(plainText(QStringLiteral("Send to @") + m_group.value(QStringLiteral("sellerUsername")).toString(), QStringLiteral("requestSeller"), "muted"));
    column->addWidget(buildSummary());

    // A booking gets neither the combo box nor the delivery section, which is why later methods
    // test those pointers before they use them.
    if (!m_service) {
        column->addSpacing(4);
        column->addWidget(reviewHeading(QStringLiteral("Collection or delivery"), QStringLiteral("requestArrangementHeading")));
        m_arrangement = new QComboBox;
        m_arrangement->setObjectName(QStringLiteral("requestArrangement"));
        m_arrangement->addItem(QStringLiteral("Collect from the seller"), kReviewCollection);
        m_arrangement->addItem(QStringLiteral("Request delivery"), kReviewDelivery);
        m_arrangement->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Connected after the entries are added on purpose. The first addItem() moves the index
        // from -1 to 0 and signals it, which would reach refresh() while the message box and the
        // send button do not exist yet.
        connect(m_arrangement, &QComboBox::currentIndexChanged, this,
                [this] { chooseFulfilment(m_arrangement->currentData().toString()); });
        column->addWidget(new FormField(nullptr, QStringLiteral("Preferred arrangement"), m_arrangement, {}));
        m_delivery = buildDeliverySection();
        column->addWidget(m_delivery);
    }

    column->addSpacing(4);
    column->addWidget(reviewHeading(m_service ? QStringLiteral("Booking details") : QStringLiteral("Message to the seller"),
                                     QStringLiteral("requestMessageHeading")));
    column->addWidget(plainText(m_service ? QStringLiteral("Tell the provider what you need and any arrangements to consider.")
                                            : QStringLiteral("Add any other instructions or questions for your seller."), QStringLiteral("requestMessageLine"), "muted"));
    QLabel *counter = nullptr;
    m_message = orderTextBox(m_service ? QStringLiteral("Describe the work, device or preferred arrangements.")
                                       : QStringLiteral("Add anything the seller should know."),
                             3, 6, kMaxMessage, &counter);
    m_message->setObjectName(QStringLiteral("requestMessage"));
    // Given no form and no validator, so the message never holds back a request; its length is
    // limited by the box itself.
    column->addWidget(new FormField(nullptr, QStringLiteral("Message (optional)"), m_message, {}));
    column->addWidget(counter);

    auto *notice = new QHBoxLayout;
    notice->setSpacing(8);
    notice->addWidget(reviewIcon(QStringLiteral("info"), 18), 0, Qt::AlignTop);
    notice->addWidget(plainText(QStringLiteral("This is a request, not a confirmed ") +
                                      (m_service ? QStringLiteral("appointment") : QStringLiteral("order")) +
                                      QStringLiteral(". No payment is taken."), QStringLiteral("requestNotice"), "muted"),
                      1);
    column->addLayout(notice);
    column->addStretch(1);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("requestScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(OrderFrames::page(body));

    auto *footer = new QFrame;
    footer->setObjectName(QStringLiteral("requestSendBar"));
    auto *footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(20, 12, 20, 16);
    footerColumn->setSpacing(8);
    m_errorLabel = plainText(QString(), QStringLiteral("requestError"), "error");
    m_errorLabel->hide();
    // The message sits in the footer, outside the scroll area, so a failure is visible next to the
    // button however far the page is scrolled.
    footerColumn->addWidget(m_errorLabel);
    m_sendButton = new QPushButton(QStringLiteral("Send request"));
    m_sendButton->setObjectName(QStringLiteral("requestSend"));
    m_sendButton->setProperty("variant", "filled");
    m_sendButton->setMinimumHeight(48);
    m_sendButton->setCursor(Qt::PointingHandCursor);
    m_sendingMark = new ButtonLoadingIndicator(QStringLiteral("Sending request"), std::nullopt, m_sendButton);
    // The mark is a child of the button outside any layout, so it is placed by hand: 16 pixels
    // from the left and centred in the minimum height of 48. A mark 20 pixels high would start at
    // 14.
    m_sendingMark->move(16, (48 - ButtonLoadingIndicator::kBox.height()) / 2);
    m_sendingMark->hide();
    ThemeFollower::follow(m_sendButton, [this](const MaterialTheme &theme) {
        m_sendButton->setIcon(AppFonts::icon(QStringLiteral("send"), QColor::fromRgba(theme.scheme.onPrimary), 18));
    });
    m_sending->addControl(m_sendButton);
    // A slot cannot wait for a coroutine, so the send runs detached. A second click during it is
    // turned away at the start of send().
    connect(m_sendButton, &QPushButton::clicked, this, [this] { startDetached(send()); });
    footerColumn->addWidget(m_sendButton);
    ThemeFollower::follow(footer, [footer](const MaterialTheme &theme) {
        footer->setStyleSheet(QStringLiteral("QFrame#requestSendBar { border-top: 1px solid %1; }")
                                  .arg(ThemeStyle::css(theme.scheme.outlineVariant)));
    });

    auto *page = new QWidget;
    auto *pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->setSpacing(0);
    pageColumn->addWidget(m_scroll, 1);
    pageColumn->addWidget(OrderFrames::footer(footer));

    auto *scaffold = new AppScaffold(page, this);
    scaffold->setAppBar(new AppBar(m_service ? QStringLiteral("Request a booking") : QStringLiteral("Review your order")));
    outer->addWidget(scaffold);
    // refresh() uses the message box, the error label, the send button and its mark without
    // testing them, so the first call has to wait until all are built.
    refresh();
}

MarketRequestScreen::~MarketRequestScreen() = default;

// Drawn once from m_group and not touched by refresh(), so it shows the group as it was when the
// page opened.
QWidget *MarketRequestScreen::buildSummary()
{
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("requestSummary"));
    ThemeFollower::follow(box, [box](const MaterialTheme &theme) {
        box->setStyleSheet(QStringLiteral("QFrame#requestSummary { border: 1px solid %1; border-radius: 16px; }")
                               .arg(ThemeStyle::css(theme.scheme.outlineVariant)));
    });
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    column->addWidget(reviewHeading(m_service ? QStringLiteral("Selected services") : QStringLiteral("Order summary"),
                                     QStringLiteral("requestSummaryTitle")));
    const QJsonArray items = m_group.value(QStringLiteral("items")).toArray();
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QJsonObject item = items.at(i).toObject();
        // Lines go between items and not above the first; the one below the last item is added
        // after the loop, where it separates the estimate.
        if (i > 0)
            column->addWidget(dividerLine());
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(OrderFrames::photo(reviewImages(item)), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = plainText(item.value(QStringLiteral("title")).toString(), QStringLiteral("requestItemTitle"));
        QFont font = title->font();
        font.setWeight(QFont::DemiBold);
        title->setFont(font);
        texts->addWidget(title);
        texts->addWidget(plainText(reviewPriceLine(item), QStringLiteral("requestItemPrice"), "muted"));
        const QString note = item.value(QStringLiteral("note")).toString();
        if (!note.isEmpty())
            texts->addWidget(plainText(note, QStringLiteral("requestItemNote")));
        // Shown when a time was given at all; both a missing key and a null leave the line out.
        if (reviewPresent(item.value(QStringLiteral("preferredAt"))))
            texts->addWidget(plainText(QStringLiteral("Preferred: ") + orderPreferredTime(item.value(QStringLiteral("preferredAt"))), QStringLiteral("requestItemPreferred"), "muted"));
        row->addLayout(texts, 1);
        column->addLayout(row);
    }
    column->addWidget(dividerLine());
    // The estimate comes from the group's own totals and is not added up from the rows above.
    column->addWidget(plainText(orderEstimate(m_group.value(QStringLiteral("totals")).toObject()), QStringLiteral("requestEstimate")));
    column->addWidget(plainText(m_service ? QStringLiteral("Your provider confirms the scope, price and appointment.")
                                            : QStringLiteral("Your seller confirms stock, arrangements and any delivery fees."), QStringLiteral("requestConfirmLine"), "muted"));
    return box;
}

// Builds the section for product requests. Its fields join m_form, which send() validates only
// when delivery is chosen, so filling them in is not asked of someone who collects. The section is
// hidden and shown rather than rebuilt, and typed text survives a change of arrangement.
QWidget *MarketRequestScreen::buildDeliverySection()
{
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("requestDelivery"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(10);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(reviewIcon(QStringLiteral("local_shipping"), 20));
    heading->addWidget(reviewHeading(QStringLiteral("Delivery location"), QStringLiteral("requestDeliveryHeading")), 1);
    column->addLayout(heading);
    column->addWidget(plainText(QStringLiteral("Shared only with your seller for this order. Delivery and fees still need their confirmation."), QStringLiteral("requestDeliveryLine"), "muted"));

    m_address = orderTextBox(QStringLiteral("Residence, street, building or room"), 2, 4, kMaxDeliveryText);
    m_address->setObjectName(QStringLiteral("requestAddress"));
    m_addressField = new FormField(m_form, QStringLiteral("Delivery address"), m_address, [](const QString &value) -> std::optional<QString> {
        // Spaces around the text do not count: "  ab " has two characters left and is refused,
        // while "12A" passes. requestBody() trims in the same way, so what is checked is what is
        // sent.
        if (value.trimmed().size() < 3)
            return kAddressError;
        return std::nullopt;
    });
    column->addWidget(m_addressField);

    m_directions = orderTextBox(QStringLiteral("For example: main gate, opposite the library"), 2, 3, kMaxDeliveryText);
    m_directions->setObjectName(QStringLiteral("requestDirections"));
    column->addWidget(new FormField(m_form, QStringLiteral("Directions or landmark (optional)"), m_directions, {}));

    // The pin field: its value is the delivery point.
    auto *pin = new QWidget;
    pin->setObjectName(QStringLiteral("requestPin"));
    auto *pinColumn = new QVBoxLayout(pin);
    pinColumn->setContentsMargins(0, 0, 0, 0);
    pinColumn->setSpacing(8);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_mapButton = new QPushButton;
    m_mapButton->setObjectName(QStringLiteral("requestChooseOnMap"));
    m_mapButton->setProperty("variant", "outlined");
    m_mapButton->setCursor(Qt::PointingHandCursor);
    ThemeFollower::follow(m_mapButton, [this](const MaterialTheme &theme) {
        m_mapButton->setIcon(AppFonts::icon(QStringLiteral("map"), QColor::fromRgba(theme.scheme.primary), 18));
    });
    connect(m_mapButton, &QPushButton::clicked, this, [this] { startDetached(chooseOnMap()); });
    buttons->addWidget(m_mapButton);
    // Finding a location takes time and the page may be closed meanwhile, so both callbacks test
    // this pointer first. The second one calls refresh() because isLocating() decides whether the
    // map, remove and send buttons are enabled.
    QPointer self(this);
    m_locationButton = new CurrentLocationButton(
        [self](LatLng point) {
            if (self)
                self->setDeliveryPoint(point);
        },
        true, CurrentLocationService{},
        [self](bool) {
            if (self)
                self->refresh();
        });
    m_locationButton->setObjectName(QStringLiteral("requestCurrentLocation"));
    buttons->addWidget(m_locationButton);
    buttons->addStretch(1);
    pinColumn->addLayout(buttons);

    // The row with the pin's coordinates and its remove button is shown by refresh() only while
    // there is a point.
    m_pinRow = new QWidget;
    auto *pinRow = new QHBoxLayout(m_pinRow);
    pinRow->setContentsMargins(0, 0, 0, 0);
    pinRow->setSpacing(8);
    pinRow->addWidget(reviewIcon(QStringLiteral("location_on"), 18));
    m_pinLabel = plainText(QString(), QStringLiteral("requestPinText"));
    pinRow->addWidget(m_pinLabel, 1);
    m_removePin = new QToolButton;
    m_removePin->setObjectName(QStringLiteral("requestRemovePin"));
    m_removePin->setToolTip(QStringLiteral("Remove delivery pin"));
    m_removePin->setAccessibleName(QStringLiteral("Remove delivery pin"));
    m_removePin->setAutoRaise(true);
    m_removePin->setCursor(Qt::PointingHandCursor);
    m_removePin->setFixedSize(32, 32);
    ThemeFollower::follow(m_removePin, [this](const MaterialTheme &theme) {
        m_removePin->setIcon(AppFonts::icon(QStringLiteral("close"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 18));
    });
    // Removing the pin goes through setDeliveryPoint() like setting one, so the field is validated
    // again and reports that a pin is required.
    connect(m_removePin, &QToolButton::clicked, this, [this] { setDeliveryPoint(std::nullopt); });
    pinRow->addWidget(m_removePin);
    pinColumn->addWidget(m_pinRow);
    pinColumn->addWidget(plainText(QStringLiteral("Your seller can open this pin in Google Maps for directions."), QStringLiteral("requestPinLine"), "muted"));

    m_pinField = new FormField(m_form, QStringLiteral("Delivery map pin (required)"), pin, [](const QString &value) -> std::optional<QString> {
        // The test is for an empty text and not for zero coordinates, so a point at 0, 0 counts as
        // a pin.
        if (value.isEmpty())
            return kPinError;
        return std::nullopt;
    });
    // The field wraps a plain widget with buttons, so it needs to be told its value. The reader
    // takes it from m_point at the time of asking, which is why m_point must be set before
    // validate() is called.
    m_pinField->setValueReader([this] { return m_point ? pinText(*m_point) : QString(); });
    column->addWidget(m_pinField);
    return section;
}

void MarketRequestScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A page can be shown many times, for example when it is uncovered, and the guard is to be set
    // once.
    if (m_guardSet)
        return;
    // The navigator is looked up here and not in the constructor, since the page is not yet placed
    // in one at that time. If none is found the flag stays false and the next show tries again.
    if (Navigator *navigator = Navigator::of(this)) {
        m_guardSet = true;
        QPointer self(this);
        // While a request is on its way the page stays.
        navigator->setPopGuard(this, std::function<bool()>([self] { return !self || !self->isSending(); }));
    }
}

void MarketRequestScreen::chooseFulfilment(const QString &fulfilment)
{
    // Bookings have no such choice, unknown words would end up in the request, and during a send
    // the body has already been made, so in these cases nothing changes.
    if (m_service || isSending() || (fulfilment != kReviewCollection && fulfilment != kReviewDelivery))
        return;
    m_fulfilment = fulfilment;
    if (m_arrangement) {
        const int index = m_arrangement->findData(fulfilment);
        // When the call comes from the combo box the index already matches. When it comes from
        // code, the box is moved with its signals blocked, so that it does not call back into this
        // method.
        if (m_arrangement->currentIndex() != index) {
            const QSignalBlocker blocker(m_arrangement);
            m_arrangement->setCurrentIndex(index);
        }
    }
    refresh();
}

// The one way in for a pin, from the map, from the current location or, with an empty value, from
// the remove button.
void MarketRequestScreen::setDeliveryPoint(std::optional<LatLng> point)
{
    // A booking has no pin field, so a point given to it is dropped.
    if (!m_pinField)
        return;
    // The field sees the new value first, so that its validation follows it.
    const std::optional<LatLng> previous = m_point;
    m_point = point;
    // Validation runs only on a real change, so clearing a pin that was never set does not bring
    // up an error.
    if (previous != point)
        m_pinField->validate();
    refresh();
}

// False for a booking, which has no location button.
bool MarketRequestScreen::isLocating() const
{
    return m_locationButton && m_locationButton->isBusy();
}

QCoro::Task<> MarketRequestScreen::chooseOnMap()
{
    // The map stays shut during a send, whose body is already fixed, and while a location is being
    // found, so that two sources do not compete for the same pin.
    if (isSending() || isLocating())
        co_return;
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    QPointer self(this);
    // The current pin is passed along, so the picker knows the point chosen before.
    auto picking = FreeLocationPicker::open(
        this, QStringLiteral("delivery location"),
        QStringLiteral("Move the map to your delivery location and confirm the pin. Only you and your seller can see this location in the order."),
        m_point, CurrentLocationService{});
    const std::optional<LatLng> chosen = co_await std::move(picking);
    // Without a chosen point the old pin is kept; leaving the picker does not remove it. The page
    // itself may also be gone by now.
    if (self && chosen)
        setDeliveryPoint(chosen);
}

// Takes the request from the members and text boxes as they are now. The client id was set in the
// constructor, so another try after a failure carries the same one, and the fingerprint is passed
// on from the group unchanged.
QJsonObject MarketRequestScreen::requestBody() const
{
    QJsonObject body;
    body.insert(QStringLiteral("clientId"), m_clientId);
    body.insert(QStringLiteral("sellerId"), m_group.value(QStringLiteral("sellerId")));
    body.insert(QStringLiteral("kind"), m_group.value(QStringLiteral("kind")));
    body.insert(QStringLiteral("fingerprint"), m_group.value(QStringLiteral("fingerprint")));
    body.insert(QStringLiteral("fulfilment"), m_fulfilment);
    // Someone who types an address and then switches to collection sends no location, although the
    // text is still in the hidden boxes.
    if (m_fulfilment == kReviewDelivery) {
        QJsonObject location{{QStringLiteral("address"), m_address->toPlainText().trimmed()},
                             {QStringLiteral("directions"), m_directions->toPlainText().trimmed()}};
        if (m_point) {
            location.insert(QStringLiteral("latitude"), m_point->latitude);
            location.insert(QStringLiteral("longitude"), m_point->longitude);
        }
        body.insert(QStringLiteral("deliveryLocation"), location);
    }
    body.insert(QStringLiteral("note"), m_message->toPlainText().trimmed());
    return body;
}

// A received order keeps this true after the runner has finished. It closes the gap between the
// answer and the page's removal, in which the button would otherwise work again and could send a
// second request.
bool MarketRequestScreen::isSending() const
{
    return m_sending->isRunning() || m_order.has_value();
}

QCoro::Task<> MarketRequestScreen::send()
{
    // A location still being found could change the pin after the check, so sending waits for it
    // as well.
    if (isSending() || isLocating())
        co_return;
    // Validated only for delivery: with collection the address and pin fields are hidden, and
    // their errors would block the request with nothing to see.
    if (m_fulfilment == kReviewDelivery && !validateAndReveal(m_form))
        co_return;
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    // Cleared before the run, so the old message goes when sending starts and a message found
    // afterwards belongs to this attempt.
    m_error.reset();
    QPointer self(this);
    // The body is built here, when the lambda is made, and held by value, so the request is the
    // one that was just checked. The lambda is a named local so that it stays alive through the
    // wait below.
    auto submitting = [this, body = requestBody()] { return submit(body); };
    auto running = m_sending->run(submitting);
    co_await std::move(running);
    // The page may be gone after a success, and without an error there is nothing to announce.
    if (!self || !m_error)
        co_return;
    // Read out as a live region: the failure is the reason nothing happened.
    QAccessibleEvent announce(m_errorLabel, QAccessible::Alert);
    QAccessible::updateAccessibility(&announce);
}

// Runs inside the BusyAction started by send() and reports through members: m_order for success
// and m_error for failure. The body is taken by value because the coroutine outlives the call that
// started it.
QCoro::Task<> MarketRequestScreen::submit(QJsonObject body)
{
    QPointer self(this);
    auto api = m_api;
    std::optional<QJsonObject> order;
    // The exception is stored and handled after the block, so that success, failure and
    // cancellation are told apart in one place.
    std::exception_ptr failure;
    try {
        auto sending = api->submit(body);
        order = co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancelled request is not a failure to show, so it is passed on before any message is made.
    rethrowIfCancelled(failure);
    // After the wait the page may be gone, and its members must not be touched; the outcome is
    // then dropped.
    if (!self)
        co_return;
    if (order) {
        // The page leaves with the order; it stays sending until it is gone.
        m_order = order;
        // The order travels back as the result of the route, to whoever opened this page.
        if (Navigator *navigator = Navigator::of(this))
            navigator->popRoute(this, QVariant::fromValue(*order));
        co_return;
    }
    m_error = chatFailureDetails(failure); // shown when the runner clears
}

// Brings every changeable widget in line with the members. It only reads state, so calling it more
// often than needed does no harm, and whatever changes that state has to call it.
void MarketRequestScreen::refresh()
{
    const bool delivery = m_fulfilment == kReviewDelivery;
    const bool sending = isSending();
    if (m_arrangement)
        m_arrangement->setEnabled(!sending);
    if (m_delivery)
        m_delivery->setVisible(delivery);
    m_message->setEnabled(!sending);
    // The address box stands for the whole delivery section: its widgets are created together, so
    // one test covers them all.
    if (m_address) {
        m_address->setEnabled(!sending);
        m_directions->setEnabled(!sending);
        m_mapButton->setText(m_point ? QStringLiteral("Change map pin") : QStringLiteral("Choose on map"));
        // The map and remove buttons also wait for the location search, since both would change
        // the pin it is about to set. The location button is told only about sending and knows its
        // own search.
        m_mapButton->setEnabled(!sending && !isLocating());
        m_locationButton->setOwnerEnabled(!sending);
        m_pinRow->setVisible(m_point.has_value());
        m_pinLabel->setText(m_point ? pinText(*m_point) : QString());
        m_removePin->setEnabled(!sending && !isLocating());
    }
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
    m_sendButton->setText(sending ? QString::fromUtf8("Sending\u2026") : QStringLiteral("Send request"));
    // The same two conditions open send(), so the button is enabled just when a click would be
    // accepted.
    m_sendButton->setEnabled(!sending && !isLocating());
    m_sendingMark->setVisible(sending);
}

} // namespace nestova
