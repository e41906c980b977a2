/*
 * Shows one marketplace order or service booking and lets its buyer or seller act on it. load()
 * reads the order and the signed-in user together into m_order and m_viewerId, and render()
 * rebuilds the whole page from them. Status changes and notification retries run through m_acting,
 * one at a time; a successful one replaces m_order with the server's answer, and the page is
 * redrawn when the running state changes. Actions on the order return at once while there is none.
 * Coroutines check a QPointer before they touch the screen after a wait, since it may be gone by
 * then.
 */
#include "app/screens/marketplace/market_order_screen.h"

#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariant>

#include "app/screens/chat/open_direct_message.h"
#include "app/screens/marketplace/market_detail_screen.h"
#include "app/screens/marketplace/service_appointment_screen.h"
#include "app/services/business/market_order_api.h"
#include "app/services/business/marketplace_api.h"
#include "app/services/communication/social_api.h"
#include "app/utils/failure_details.h"
#include "app/utils/listing_marker.h"
#include "app/utils/order_texts.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/campus_error.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/confirm_dialog.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/network_image.h"
#include "app/widgets/order_frames.h"
#include "app/widgets/page_text.h"
#include "app/widgets/property_location_actions.h"
#include "app/widgets/skeleton_loading_bar.h"
#include "app/widgets/skeleton_refresh_indicator.h"
#include "app/widgets/tap_frame.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

constexpr int kActionsWidth = 440;
const QString kConfirmedLine = QStringLiteral("Your arrangements are confirmed. Message the other person if anything changes.");

// An order with no kind, or with a kind other than "service", is treated as a product order
// throughout the page.
bool isBooking(const QJsonObject &order)
{
    return order.value(QStringLiteral("kind")) == QLatin1String("service");
}

// Gives the index of the last lit step on the strip Requested, Confirmed, Completed. "ready" has
// no step of its own and stays on Confirmed. "pending" and any status not named here give 0.
int requestStage(const QString &status)
{
    if (status == QLatin1String("confirmed") || status == QLatin1String("ready"))
        return 1;
    if (status == QLatin1String("completed"))
        return 2;
    return 0;
}

// Only "pending" reads differently for the two sides. "confirmed", "ready" and any status not
// named here fall through to kConfirmedLine.
QString explanation(const QString &status, bool seller)
{
    if (status == QLatin1String("pending"))
        return seller ? QStringLiteral("Review the request and accept it when you are ready.")
                      : QStringLiteral("Waiting for the seller to accept your request.");
    if (status == QLatin1String("completed"))
        return QStringLiteral("This request is complete.");
    if (status == QLatin1String("cancelled"))
        return QStringLiteral("This request has been cancelled.");
    return kConfirmedLine;
}

// The pixmap is made inside the theme callback because its colour is fixed when it is drawn, so a
// new theme needs a new pixmap. The label is created without a parent and belongs to whichever
// widget's layout it is added to.
QLabel *requestIcon(const QString &glyph, int size, bool primary)
{
    auto *icon = new QLabel;
    icon->setFixedSize(size, size);
    ThemeFollower::follow(icon, [icon, glyph, size, primary](const MaterialTheme &theme) {
        const QRgb colour = primary ? theme.scheme.primary : theme.scheme.onSurfaceVariant;
        icon->setPixmap(AppFonts::icon(glyph, QColor::fromRgba(colour), size).pixmap(size, size));
    });
    return icon;
}

// HexArgb writes the alpha first, as #AARRGGBB, which is the order Qt style sheets expect for
// eight digits. `alpha` runs from 0 (invisible) to 1 (solid).
QString tinted(QRgb colour, double alpha)
{
    QColor tint = QColor::fromRgba(colour);
    tint.setAlphaF(alpha);
    return tint.name(QColor::HexArgb);
}

// A titled card: its icon (20 px, primary), the title in semibold, 18 px, then the children.
QFrame *fillRequestPanel(QFrame *panel, const QString &title, const QString &glyph, const QList<QWidget *> &children)
{
    // The style rule below finds the panel by this name. A QLabel is a QFrame too, so a rule for
    // every QFrame would draw the border and background around each text inside the panel.
    panel->setObjectName(QStringLiteral("requestPanel"));
    panel->setProperty("title", title);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(20, 20, 20, 20);
    // The children get no gap between them. A caller that wants one adds it inside a child, as
    // deliveryLocationLines() does with top margins, or as a spacer widget, as the notes panel
    // does.
    column->setSpacing(0);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(requestIcon(glyph, 20, true));
    auto *titleLabel = plainText(title, QStringLiteral("requestPanelTitle"), "subtitle");
    heading->addWidget(titleLabel, 1);
    column->addLayout(heading);
    column->addSpacing(18);
    for (QWidget *child : children)
        column->addWidget(child);
    // Takes up spare height, so the lines stay together at the top of a panel that is taller than
    // its content.
    column->addStretch(1);
    ThemeFollower::follow(panel, [panel](const MaterialTheme &theme) {
        panel->setStyleSheet(QStringLiteral("QFrame#requestPanel { background: %1; border: 1px solid %2; border-radius: 20px; }")
                                 .arg(ThemeStyle::css(theme.scheme.surface), ThemeStyle::css(theme.scheme.outlineVariant)));
    });
    return panel;
}

QFrame *requestPanel(const QString &title, const QString &glyph, const QList<QWidget *> &children)
{
    return fillRequestPanel(new QFrame, title, glyph, children);
}

// "quote" returns before the price is read, so a number sent along with it is not shown. "from"
// and "hourly" add words after the amount, and any other type, or none, shows the amount alone. A
// price that is missing or not a number counts as 0.
QString itemPrice(const QJsonObject &item)
{
    const QString type = item.value(QStringLiteral("pricingType")).toString();
    if (type == QLatin1String("quote"))
        return QStringLiteral("Quote required");
    QString price = orderMoney(item.value(QStringLiteral("price")).toDouble());
    if (type == QLatin1String("from"))
        price += QStringLiteral(" (starting price)");
    else if (type == QLatin1String("hourly"))
        price += QStringLiteral(" / hour; duration to confirm");
    return price;
}

QString quantityText(const QJsonValue &quantity)
{
    // A quantity that is missing or not a number counts as 1. Whole values go through an integer
    // because QString::number(double) keeps six significant digits: 2.0 gives "2" and 1.5 gives
    // "1.5", but 1234567 as a double would give "1.23457e+06".
    const double value = quantity.toDouble(1);
    return value == qint64(value) ? QString::number(qint64(value)) : QString::number(value);
}

// The delivery panel's lines: the address, the directions, the fee note and the map actions.
QList<QWidget *> deliveryLocationLines(const QJsonObject &location)
{
    QList<QWidget *> children;
    auto *address = plainText(location.value(QStringLiteral("address")).toString(), QStringLiteral("deliveryAddress"), "subtitle");
    children << address;
    const QJsonValue directions = location.value(QStringLiteral("directions"));
    // Directions are optional: a missing, null, empty or non-text value adds no line at all. The
    // holder exists only to carry the gap above the text, as the panel puts none between its
    // children.
    if (directions.isString() && !directions.toString().isEmpty()) {
        auto *holder = new QWidget;
        auto *column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 8, 0, 0);
        column->addWidget(plainText(directions.toString(), QStringLiteral("deliveryDirections"), "muted"));
        children << holder;
    }
    auto *fees = new QWidget;
    auto *feeColumn = new QVBoxLayout(fees);
    feeColumn->setContentsMargins(0, 12, 0, 0);
    feeColumn->addWidget(plainText(QStringLiteral("Delivery and any fees must be confirmed with the seller."), QStringLiteral("deliveryFees"), "caption"));
    children << fees;
    const QJsonValue latitude = location.value(QStringLiteral("latitude"));
    const QJsonValue longitude = location.value(QStringLiteral("longitude"));
    // Both coordinates must be JSON numbers. Zero is a valid coordinate and passes, while null or
    // text leaves out the map actions and keeps the address and the fee note.
    if (latitude.isDouble() && longitude.isDouble()) {
        auto *holder = new QWidget;
        auto *column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 16, 0, 0);
        column->addWidget(new PropertyLocationActions(LatLng{latitude.toDouble(), longitude.toDouble()}, false, true));
        children << holder;
    }
    return children;
}

} // namespace

// ---- DeliveryLocationDetails ----

DeliveryLocationDetails::DeliveryLocationDetails(const QJsonObject &location, QWidget *parent) : QFrame(parent)
{
    // This object is itself the panel's frame, which is why fillRequestPanel() takes an existing
    // frame instead of always making one.
    fillRequestPanel(this, QStringLiteral("Delivery location"), QStringLiteral("local_shipping"),
                     deliveryLocationLines(location));
}

// ---- RequestColumns ----

RequestColumns::RequestColumns(QWidget *first, QWidget *second, QWidget *parent)
    : QWidget(parent), m_first(first), m_second(second), m_outer(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("requestColumns"));
    m_outer->setContentsMargins(0, 0, 0, 0);
    // Starts stacked whatever the width; the first resize event switches to columns if there is
    // room for them.
    arrange(false);
}

// Two columns need enough width and text that is not too large. The second condition keeps 14
// times the scale under 20: a scale of 1.4 gives 19.6 and allows columns, while 1.5 gives 21 and
// stacks the panels at any width.
bool RequestColumns::sideBySide(int width, double textScale)
{
    return width >= kMinWidth && 14.0 * textScale < 20.0;
}

void RequestColumns::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Uses the width from the event and rebuilds only when the answer changes, so a resize that
    // stays on the same side of the limit leaves the layout as it is.
    const bool wanted = sideBySide(event->size().width(), ThemeScope::of(this).textScale);
    if (wanted != m_sideBySide)
        arrange(wanted);
}

// Rebuilds the layout around the same two widgets. Deleting a layout item does not delete the
// widget it holds, so m_first and m_second survive and are added again. In the two-column form the
// outer layout holds a nested row, which is emptied before it is deleted.
void RequestColumns::arrange(bool sideBySide)
{
    m_sideBySide = sideBySide;
    while (QLayoutItem *item = m_outer->takeAt(0)) {
        if (QLayout *inner = item->layout()) {
            while (QLayoutItem *child = inner->takeAt(0))
                delete child;
        }
        delete item;
    }
    if (sideBySide) {
        auto *row = new QHBoxLayout;
        row->setSpacing(16);
        // Equal stretch gives both panels the same width. Top alignment leaves each at its own
        // height, so the shorter one is not pulled down to match the longer.
        row->addWidget(m_first, 1, Qt::AlignTop);
        row->addWidget(m_second, 1, Qt::AlignTop);
        m_outer->addLayout(row);
    } else {
        m_outer->setSpacing(16);
        m_outer->addWidget(m_first);
        m_outer->addWidget(m_second);
    }
}

// ---- MarketOrderScreen ----

namespace {

struct OrderAndViewer {
    QJsonObject order;
    QString viewerId;
};

// The order and the signed-in user, both asked at once; the order's failure is the one told.
QCoro::Task<OrderAndViewer> readOrderAndViewer(std::shared_ptr<MarketOrderApi> api, QString orderId)
{
    // QCoro tasks start as soon as they are called, so both requests are under way before the
    // first co_await. Awaiting each call directly would make the second wait for the first to
    // finish.
    auto client = api->client();
    auto reading = api->detail(orderId);
    auto asking = client->currentUser();
    OrderAndViewer read;
    // Holds the first failure instead of letting it leave the function, so that the user request
    // is still awaited after the order request has failed.
    std::exception_ptr failure;
    try {
        read.order = co_await std::move(reading);
        requireOrderRecord(read.order);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        const QJsonObject user = co_await std::move(asking);
        read.viewerId = user.value(QStringLiteral("id")).toString();
    } catch (...) {
        // A failed user request fails the whole read even when the order arrived, because the page
        // depends on the viewer's id to tell seller from buyer. It never replaces a failure of the
        // order itself.
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return read;
}

} // namespace

MarketOrderScreen::MarketOrderScreen(std::shared_ptr<MarketOrderApi> api, QString orderId, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_orderId(std::move(orderId))
{
    setObjectName(QStringLiteral("marketOrderScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_acting = new BusyAction(this);
    // A change of the running state redraws the page. That shows or removes the busy bar and also
    // brings in the order that an action has stored, so sendChange() and sendNotification() need
    // no render() of their own on success.
    connect(m_acting, &BusyAction::runningChanged, this, [this] { render(); });
    m_base = new ScreenBase;
    m_base->setObjectName(QStringLiteral("requestBody"));
    m_base->setSkeleton(SkeletonLayout::cards, 2, true);
    m_base->setFailureForm(FailureView::Form::plain);
    m_base->failureView()->setObjectName(QStringLiteral("requestFailure"));
    m_base->layout()->setAlignment(m_base->failureView(), Qt::AlignCenter);
    m_base->setLoader([this] { return load(); });
    m_page = new QWidget;
    m_frame = new QVBoxLayout(m_page);
    m_frame->setContentsMargins(0, 0, 0, 0);
    m_frame->setSpacing(0);
    m_base->showContent(m_page);
    m_base->showLoading();
    auto *scaffold = new AppScaffold(m_base, this);
    scaffold->setAppBar(new AppBar(QStringLiteral("Request details")));
    outer->addWidget(scaffold);
    // There is neither an order nor an error yet, so this first call only shows the loading state.
    render();
    // A QCoro task runs straight away up to its first suspension. load() therefore comes last,
    // once m_base, m_page and m_frame exist for the render() it ends with.
    startDetached(load());
}

bool MarketOrderScreen::viewerIsSeller() const
{
    // False until the order is read. The check for an empty id matters because a missing sellerId
    // reads as an empty string and would otherwise equal an unknown viewer's id. The rest of the
    // page treats whoever is not the seller as the buyer.
    return m_order && !m_viewerId.isEmpty() && m_order->value(QStringLiteral("sellerId")).toString() == m_viewerId;
}

bool MarketOrderScreen::isBusy() const
{
    return m_acting->isRunning();
}

// Serves the first read, the pull to refresh and the reread after a failed change. A failure sets
// m_error and leaves m_order alone, so an order read earlier stays usable; a success replaces the
// order and clears the error.
QCoro::Task<> MarketOrderScreen::load()
{
    QPointer self(this);
    auto pending = m_base->guard(readOrderAndViewer(m_api, m_orderId));
    LoadAnswer<OrderAndViewer> answer = co_await std::move(pending);
    // Nothing is stored when the screen is gone or the answer is no longer marked current, and
    // nothing is drawn either.
    if (!self || !answer.current)
        co_return;
    if (answer.failure) {
        m_error = chatFailureDetails(answer.failure);
    } else {
        m_order = std::move(answer.value->order);
        m_viewerId = answer.value->viewerId;
        m_error.reset();
    }
    render();
}

// Starts a status change unless another action is running or there is no order. confirm() and
// cancel() make the same check before their dialogs, but another action can start while a dialog
// is open, so it is needed again here.
QCoro::Task<> MarketOrderScreen::change(QString status, QJsonObject extra)
{
    if (m_acting->isRunning() || !m_order)
        co_return;
    auto changing = m_acting->run([this, status, extra] { return sendChange(status, extra); });
    co_await std::move(changing);
}

// The part of change() that m_acting runs. It relies on change() having checked that m_order is
// set, since it dereferences it without looking.
QCoro::Task<> MarketOrderScreen::sendChange(QString status, QJsonObject extra)
{
    QPointer self(this);
    QJsonObject body{{QStringLiteral("status"), status}};
    // The version sent is the one on the order this screen holds. An order without a version sends
    // no such key at all, rather than a null.
    const QJsonValue version = m_order->value(QStringLiteral("version"));
    if (!version.isUndefined())
        body.insert(QStringLiteral("version"), version);
    // These entries go in last, so one named "status" or "version" would replace the value set
    // above. confirm() uses them to add "scheduledAt".
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        body.insert(it.key(), it.value());
    // The local copy keeps the API object alive for the whole request, even if the screen and its
    // m_api are destroyed in the meantime.
    auto api = m_api;
    std::exception_ptr failure;
    try {
        QJsonObject changed = co_await api->change(m_orderId, body);
        // Checked before it is stored: if the check throws, m_order keeps its old value and the
        // answer is handled as a failed change.
        requireOrderRecord(changed);
        if (self)
            m_order = std::move(changed);
    } catch (...) {
        // C++ does not allow co_await inside a catch block, so the failure is kept here and shown
        // after the block.
        failure = std::current_exception();
    }
    if (failure && self) {
        co_await campusError(self, failure);
        // Once the user has been told, the order is read again so that the page shows it as the
        // server has it now. The screen is checked a second time because it can be closed while
        // the message is up.
        if (self)
            co_await load();
    }
}

// Shows a dialog built here and, if the answer is yes, sends the status "confirmed". The kind of
// order and the seller's id are read before the dialog opens, so its wording and the later request
// agree even if m_order is replaced while it is open.
QCoro::Task<> MarketOrderScreen::confirm()
{
    if (m_acting->isRunning() || !m_order)
        co_return;
    QPointer self(this);
    const bool booking = isBooking(*m_order);
    const QString sellerId = m_order->value(QStringLiteral("sellerId")).toString();
    // Holds the appointment time picked in the dialog, empty until there is one. It is shared
    // because the picker's coroutine and this function both use it and either may end first.
    auto chosen = std::make_shared<std::optional<QString>>();

    auto *dialog = new QWidget;
    dialog->setObjectName(QStringLiteral("confirmRequestDialog"));
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(16);
    auto *title = plainText(booking ? QStringLiteral("Confirm booking?") : QStringLiteral("Confirm order?"), QStringLiteral("confirmTitle"), nullptr);
    title->setProperty("role", "dialogTitle");
    column->addWidget(title);
    auto *text = plainText(booking ? QStringLiteral("Accept this booking request. You can arrange any remaining details in chat.")
                                     : QStringLiteral("Accept this order and reserve the requested items from your available stock."), QStringLiteral("confirmText"), nullptr);
    text->setProperty("role", "dialogContent");
    text->setFixedWidth(360);
    column->addWidget(text);
    // Only a booking is offered a time; a product order gets the question and the two buttons
    // alone.
    if (booking) {
        column->addSpacing(4);
        auto *line = plainText(QStringLiteral("Appointment time (optional)"), QStringLiteral("confirmAppointment"), "body");
        column->addWidget(line);
        auto *pick = new QPushButton(QStringLiteral("Set confirmed appointment"));
        pick->setObjectName(QStringLiteral("confirmPickTime"));
        pick->setProperty("variant", "text");
        ThemeFollower::follow(pick, [pick](const MaterialTheme &theme) {
            pick->setIcon(AppFonts::icon(QStringLiteral("calendar_month"), QColor::fromRgba(theme.scheme.primary), 18));
        });
        auto client = m_api->client();
        // The picker can still be open when the dialog closes, so its coroutine watches the dialog
        // and the text line through QPointers instead of holding plain pointers.
        QPointer<QWidget> dialogGuard(dialog);
        QPointer<QLabel> lineGuard(line);
        const QString orderId = m_orderId;
        connect(pick, &QPushButton::clicked, dialog, [dialogGuard, lineGuard, client, sellerId, orderId, chosen] {
            // Everything the coroutine needs is passed as an argument, because arguments are
            // copied into its frame. Captures would live in the lambda object, which is destroyed
            // at the end of this statement while the coroutine is still waiting for the picker.
            startDetached([](QPointer<QWidget> dialog, QPointer<QLabel> line, std::shared_ptr<AccommodationApi> client,
                             QString sellerId, QString orderId, std::shared_ptr<std::optional<QString>> chosen) -> QCoro::Task<> {
                if (!dialog)
                    co_return;
                // Leaving the picker without a time keeps an earlier choice. A picked time is
                // stored in UTC with milliseconds: 10:30 in a zone one hour ahead of UTC becomes a
                // text ending in T09:30:00.000Z. The dialog's line is then written from that
                // stored text, so it shows what will be sent.
                const std::optional<QDateTime> at = co_await pickServiceAppointment(dialog, client, sellerId, std::nullopt, orderId);
                if (!at || !dialog)
                    co_return;
                *chosen = at->toUTC().toString(Qt::ISODateWithMs);
                if (line)
                    line->setText(orderPreferredTime(**chosen));
            }(dialogGuard, lineGuard, client, sellerId, orderId, chosen));
        });
        column->addWidget(pick, 0, Qt::AlignLeft);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *back = new QPushButton(QStringLiteral("Back"));
    back->setObjectName(QStringLiteral("confirmBack"));
    back->setProperty("variant", "text");
    auto *accept = new QPushButton(QStringLiteral("Confirm"));
    accept->setObjectName(QStringLiteral("confirmAccept"));
    accept->setDefault(true);
    buttons->addWidget(back);
    buttons->addWidget(accept);
    column->addLayout(buttons);
    // Both buttons close the dialog through the navigator, and the bool they pass becomes the
    // answer awaited below.
    connect(back, &QPushButton::clicked, dialog, [dialog] {
        if (Navigator *navigator = Navigator::of(dialog))
            navigator->popRoute(dialog, false);
    });
    connect(accept, &QPushButton::clicked, dialog, [dialog] {
        if (Navigator *navigator = Navigator::of(dialog))
            navigator->popRoute(dialog, true);
    });
    const QVariant answer = co_await showDialog(this, dialog);
    // Only a bool that is true goes on, which is what Confirm passes. Back passes false, and an
    // answer of any other type, such as an empty variant, also counts as no.
    if (!self || answer.typeId() != QMetaType::Bool || !answer.toBool())
        co_return;
    QJsonObject extra;
    // Without a picked time the key is left out, so the request says nothing about an appointment.
    if (booking && chosen->has_value())
        extra.insert(QStringLiteral("scheduledAt"), **chosen);
    co_await change(QStringLiteral("confirmed"), extra);
}

// Sends "cancelled" after the user agrees. The status is not looked at here: requestActions()
// decides who sees the button and at which stage.
QCoro::Task<> MarketOrderScreen::cancel()
{
    if (m_acting->isRunning() || !m_order)
        co_return;
    QPointer self(this);
    auto asking = askToConfirm(this, {QStringLiteral("cancelRequest"), QStringLiteral("Cancel this request?"),
                                      QStringLiteral("The other person will see it as cancelled. No payment is taken in the app."),
                                      QStringLiteral("Cancel request"), false, QStringLiteral("Keep request")});
    const bool confirmed = co_await std::move(asking);
    if (!self || !confirmed)
        co_return;
    co_await change(QStringLiteral("cancelled"));
}

// Goes through m_acting like a status change, so the two cannot run at the same time and a second
// click during the request is ignored.
QCoro::Task<> MarketOrderScreen::retryNotification()
{
    if (m_acting->isRunning() || !m_order)
        co_return;
    auto sending = m_acting->run([this] { return sendNotification(); });
    co_await std::move(sending);
}

// Stores the order that comes back, so the next render() decides from its fields whether the
// notice and the retry button are still needed. A failure is told to the user, but unlike in
// sendChange() the order is not read again.
QCoro::Task<> MarketOrderScreen::sendNotification()
{
    QPointer self(this);
    auto api = m_api;
    std::exception_ptr failure;
    try {
        QJsonObject order = co_await api->notify(m_orderId);
        requireOrderRecord(order);
        if (self)
            m_order = std::move(order);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self)
        co_await campusError(self, failure);
}

// Opens a chat with the other side: the buyer when the viewer is the seller, otherwise the seller.
// It does not use m_acting, so it also works while a change is being sent. The marker carries this
// order's id into the conversation.
QCoro::Task<> MarketOrderScreen::message()
{
    if (!m_order)
        co_return;
    const QString other = viewerIsSeller() ? m_order->value(QStringLiteral("buyerId")).toString()
                                           : m_order->value(QStringLiteral("sellerId")).toString();
    co_await openDirectMessage(this, std::make_shared<SocialApi>(m_api->client()), other,
                               listingMarker(QStringLiteral("order"), m_orderId),
                               QStringLiteral("Hi, I'm contacting you about this request."));
}

// The listing is read first because the detail screen is built from a complete MarketItem, not
// from an id. Every way through the try block that does not throw also returns, so the lines after
// it run only with a failure in hand.
QCoro::Task<> MarketOrderScreen::openListing(QString listingId)
{
    QPointer self(this);
    auto client = m_api->client();
    std::exception_ptr failure;
    try {
        auto marketplace = std::make_shared<MarketplaceApi>(client);
        MarketItem item = co_await marketplace->detail(listingId);
        if (!self)
            co_return;
        Navigator *navigator = Navigator::of(self);
        if (!navigator)
            co_return;
        auto pushing = navigator->push(new MarketDetailScreen(std::make_shared<MarketplaceApi>(client), std::move(item)),
                                       QStringLiteral("MarketDetailScreen"));
        co_await std::move(pushing);
        co_return;
    } catch (const std::exception &) {
        failure = std::current_exception();
    }
    if (self)
        co_await campusError(self, failure);
}

// Builds the footer buttons from the viewer's side and the status. A seller sees "Confirm request"
// while the order is pending, "Mark ready" and "Mark completed" once it is confirmed, and of these
// only "Mark completed" when it is ready. The chat button is there at every stage. m_order must be
// set, which render() makes sure of.
QWidget *MarketOrderScreen::requestActions()
{
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("requestActions"));
    holder->setMaximumWidth(kActionsWidth);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const bool seller = viewerIsSeller();
    const QString status = m_order->value(QStringLiteral("status")).toString();
    // The helper captures by reference and is used only during this call. The click handler
    // outlives the call, so it takes its own copy of `action`.
    const auto add = [&](const QString &label, const char *variant, const std::function<QCoro::Task<>()> &action,
                         bool lockable, int height = 48) {
        auto *button = new QPushButton(label);
        button->setObjectName(QStringLiteral("requestAction"));
        if (variant)
            button->setProperty("variant", variant);
        button->setMinimumHeight(height);
        button->setCursor(Qt::PointingHandCursor);
        // Lockable buttons are those that lead to a status change. One built while an action runs
        // starts disabled, since the page is also redrawn in the middle of an action. Each is
        // handed to m_acting as a control as well.
        if (lockable) {
            button->setEnabled(!isBusy());
            m_acting->addControl(button);
        }
        connect(button, &QPushButton::clicked, this, [action] { startDetached(action()); });
        column->addWidget(button);
        return button;
    };
    if (seller && status == QLatin1String("pending"))
        add(QStringLiteral("Confirm request"), nullptr, [this] { return confirm(); }, true);
    if (seller && status == QLatin1String("confirmed"))
        add(QStringLiteral("Mark ready"), "outlined", [this] { return change(QStringLiteral("ready")); }, true);
    if (seller && (status == QLatin1String("confirmed") || status == QLatin1String("ready")))
        add(QStringLiteral("Mark completed"), nullptr, [this] { return change(QStringLiteral("completed")); }, true);
    QPushButton *chat = add(QStringLiteral("Message in app"), "tonal", [this] { return message(); }, false);
    ThemeFollower::follow(chat, [chat](const MaterialTheme &theme) {
        chat->setIcon(AppFonts::icon(QStringLiteral("chat_bubble_outline"), QColor::fromRgba(theme.scheme.onSecondaryContainer), 18));
    });
    // The two sides differ only at "ready", where the seller can still cancel and the buyer no
    // longer can. A completed or cancelled order offers the button to neither.
    const bool cancellable = seller ? (status == QLatin1String("pending") || status == QLatin1String("confirmed") ||
                                       status == QLatin1String("ready"))
                                    : (status == QLatin1String("pending") || status == QLatin1String("confirmed"));
    if (cancellable) {
        QPushButton *drop = add(QStringLiteral("Cancel request"), "text", [this] { return cancel(); }, true, 44);
        ThemeFollower::follow(drop, [drop](const MaterialTheme &theme) {
            drop->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(ThemeStyle::css(theme.scheme.error)));
        });
    }
    return holder;
}

// Rebuilds the page from m_order, m_error and the busy state. It runs after a load and whenever an
// action starts or ends, so the widgets made here are short-lived and none is kept in a member of
// the screen.
void MarketOrderScreen::render()
{
    clearLayout(m_frame);
    if (!m_order) {
        // A failed read of an order already shown leaves it shown.
        if (m_error)
            m_base->showFailure(*m_error);
        else
            m_base->showLoading();
        return;
    }
    m_base->showContent(m_page);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("requestScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(OrderFrames::page(buildBody()));
    // Pulling down calls the same load() as the first read, and its closing render() replaces this
    // scroll area together with everything in it.
    m_frame->addWidget(new SkeletonRefreshIndicator(scroll, [this] { return load(); }), 1);

    auto *footer = new QFrame;
    footer->setObjectName(QStringLiteral("requestFooter"));
    auto *footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(20, 12, 20, 16);
    footerColumn->setSpacing(0);
    if (isBusy()) {
        auto *bar = new SkeletonLoadingBar(8);
        bar->setObjectName(QStringLiteral("requestBusyBar"));
        footerColumn->addWidget(bar);
        footerColumn->addSpacing(10);
    }
    // The buttons fill a centred column at most 440 px wide.
    auto *centred = new QHBoxLayout;
    centred->addStretch(1);
    QWidget *actions = requestActions();
    actions->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The weight of 1000 against 1 on each side gives the buttons nearly all the width until they
    // reach their maximum; the two stretches then share what is left. In a row 800 px wide the
    // buttons take 440 and each side gets 180.
    centred->addWidget(actions, 1000);
    centred->addStretch(1);
    footerColumn->addLayout(centred);
    ThemeFollower::follow(footer, [footer](const MaterialTheme &theme) {
        footer->setStyleSheet(QStringLiteral("QFrame#requestFooter { border-top: 1px solid %1; }")
                                  .arg(ThemeStyle::css(theme.scheme.outlineVariant)));
    });
    m_frame->addWidget(OrderFrames::footer(footer));
}

// Builds the scrolled part of the page and needs m_order to be set. The header, the summary beside
// the arrangements, and the payment line are always there. The appointment and the notes appear
// only when the order has them, and they add their own space above, so a missing one leaves no
// gap.
QWidget *MarketOrderScreen::buildBody()
{
    const QJsonObject &order = *m_order;
    const bool booking = isBooking(order);
    const bool seller = viewerIsSeller();
    const QString status = order.value(QStringLiteral("status")).toString();

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);

    // RequestHeader: kind, party, status chip, amount, explanation and progress.
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("requestHeader"));
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(0);
    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    auto *square = new QLabel;
    square->setFixedSize(48, 48);
    square->setAlignment(Qt::AlignCenter);
    const QString glyph = booking ? QStringLiteral("edit_calendar") : QStringLiteral("receipt_long");
    ThemeFollower::follow(square, [square, glyph](const MaterialTheme &theme) {
        square->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 12px; }").arg(tinted(theme.scheme.primary, 0.12)));
        square->setPixmap(AppFonts::icon(glyph, QColor::fromRgba(theme.scheme.primary), 26).pixmap(26, 26));
    });
    top->addWidget(square);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(plainText(booking ? QStringLiteral("Service booking") : QStringLiteral("Product order"), QStringLiteral("requestKind"), "title"));
    // Names the other side: the seller sees the buyer's username and everyone else sees the
    // seller's.
    names->addWidget(plainText(QStringLiteral("With @") +
                                     order.value(seller ? QStringLiteral("buyerUsername") : QStringLiteral("sellerUsername")).toString(), QStringLiteral("requestParty"), "muted"));
    top->addLayout(names, 1);
    headerColumn->addLayout(top);
    headerColumn->addSpacing(20);
    auto *chip = plainText(orderStatus(status), QStringLiteral("requestStatus"), nullptr);
    chip->setWordWrap(false);
    // A cancelled order gets the error colour on its status chip and, further down, no progress
    // strip, as none of the three steps would describe it.
    const bool cancelled = status == QLatin1String("cancelled");
    ThemeFollower::follow(chip, [chip, cancelled](const MaterialTheme &theme) {
        const QRgb colour = cancelled ? theme.scheme.error : theme.scheme.primary;
        chip->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; font-weight: 600; border-radius: 12px; padding: 4px 12px; }")
                                .arg(ThemeStyle::css(colour), tinted(colour, 0.09)));
    });
    headerColumn->addWidget(chip, 0, Qt::AlignLeft);
    headerColumn->addSpacing(24);
    // Only a JSON number counts as a confirmed total, and that includes 0. If the value is missing
    // or null, the line shows the estimate made from the order's totals instead.
    const QJsonValue finalAmount = order.value(QStringLiteral("finalAmount"));
    auto *amount = plainText(finalAmount.isDouble() ? QStringLiteral("Confirmed total: ") + orderMoney(finalAmount.toDouble())
                                                      : orderEstimate(order.value(QStringLiteral("totals")).toObject()), QStringLiteral("requestAmount"), "title");
    headerColumn->addWidget(amount);
    headerColumn->addSpacing(8);
    headerColumn->addWidget(plainText(explanation(status, seller), QStringLiteral("requestExplanation"), "muted"));
    if (!cancelled) {
        headerColumn->addSpacing(24);
        auto *strip = new QHBoxLayout;
        strip->setSpacing(8);
        const int stage = requestStage(status);
        const QStringList labels{QStringLiteral("Requested"), QStringLiteral("Confirmed"), QStringLiteral("Completed")};
        for (int i = 0; i < labels.size(); ++i) {
            auto *step = new QVBoxLayout;
            step->setSpacing(6);
            auto *bar = new QFrame;
            bar->setFixedHeight(4);
            auto *label = plainText(labels[i], QStringLiteral("requestStage"), "caption");
            // Steps up to and including the current stage are lit. "pending" gives stage 0 and
            // lights Requested alone, "ready" gives 1 and lights Requested and Confirmed, and
            // "completed" gives 2 and lights all three.
            const bool lit = i <= stage;
            label->setProperty("lit", lit);
            ThemeFollower::follow(bar, [bar, label, lit](const MaterialTheme &theme) {
                const QRgb colour = lit ? theme.scheme.primary : theme.scheme.outlineVariant;
                bar->setStyleSheet(QStringLiteral("QFrame { background: %1; border-radius: 2px; }").arg(ThemeStyle::css(colour)));
                label->setStyleSheet(QStringLiteral("QLabel { color: %1; }")
                                         .arg(ThemeStyle::css(lit ? theme.scheme.primary : theme.scheme.onSurfaceVariant)));
            });
            step->addWidget(bar);
            step->addWidget(label);
            strip->addLayout(step, 1);
        }
        headerColumn->addLayout(strip);
    }
    column->addWidget(header);
    column->addSpacing(20);

    // The summary panel: one row per item.
    QList<QWidget *> rows;
    const QList<QJsonObject> items = maps(order.value(QStringLiteral("items")));
    for (int i = 0; i < items.size(); ++i) {
        const QJsonObject &item = items[i];
        // A divider goes before each row but the first, so three items put five widgets in the
        // panel and no line ends up at its edge.
        if (i > 0) {
            auto *divider = new QFrame;
            divider->setProperty("role", "divider");
            rows << divider;
        }
        const QString listingId = item.value(QStringLiteral("listingId")).toString();
        // The tap comes long after this pass of the loop, so the handler holds its own copy of the
        // listing id and watches the screen through a QPointer.
        QPointer self(this);
        auto *row = new TapFrame([self, listingId] {
            if (self)
                startDetached(self->openListing(listingId));
        });
        row->setObjectName(QStringLiteral("requestItem"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 8, 0, 8);
        line->setSpacing(12);
        QStringList images;
        for (const QJsonValue &image : item.value(QStringLiteral("images")).toArray())
            images << image.toString();
        line->addWidget(OrderFrames::photo(images), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(plainText(item.value(QStringLiteral("title")).toString(), QStringLiteral("requestItemTitle"), "subtitle"));
        texts->addWidget(plainText(quantityText(item.value(QStringLiteral("quantity"))) + QStringLiteral(" × ") + itemPrice(item), QStringLiteral("requestItemPrice"), "muted"));
        const QString note = item.value(QStringLiteral("note")).toString();
        if (!note.isEmpty())
            texts->addWidget(plainText(note, QStringLiteral("requestItemNote"), "muted"));
        // Both checks are needed: isNull() is false for a missing key, which reads as undefined,
        // so without contains() an item with no preferred time would still get the line.
        if (item.contains(QStringLiteral("preferredAt")) && !item.value(QStringLiteral("preferredAt")).isNull())
            texts->addWidget(plainText(QStringLiteral("Preferred: ") + orderPreferredTime(item.value(QStringLiteral("preferredAt"))), QStringLiteral("requestItemPreferred"), "muted"));
        line->addLayout(texts, 1);
        line->addWidget(requestIcon(QStringLiteral("chevron_right"), 20, false), 0, Qt::AlignVCenter);
        rows << row;
    }
    QFrame *summary = requestPanel(booking ? QStringLiteral("Booking summary") : QStringLiteral("Order summary"),
                                   booking ? QStringLiteral("handyman") : QStringLiteral("shopping_bag"), rows);
    QFrame *arrangements = nullptr;
    const QJsonValue location = order.value(QStringLiteral("deliveryLocation"));
    // The delivery panel needs both the delivery choice and a location object. It is tested before
    // the kind of order, so a booking that has both shows the address rather than the general
    // arrangements text.
    if (order.value(QStringLiteral("fulfilment")) == QLatin1String("delivery") && location.isObject())
        arrangements = new DeliveryLocationDetails(location.toObject());
    else if (booking)
        arrangements = requestPanel(QStringLiteral("Arrangements"), QStringLiteral("event_available"),
                                    {plainText(QStringLiteral("Agree the work, location and timing with your provider."), "body")});
    else
        arrangements = requestPanel(QStringLiteral("Collection"), QStringLiteral("storefront"),
                                    {plainText(QStringLiteral("Agree a collection point and time with the seller."), "body")});
    column->addWidget(new RequestColumns(summary, arrangements));

    const QJsonValue scheduled = order.value(QStringLiteral("scheduledAt"));
    // A missing key and an explicit null both mean that no appointment is set, and QJsonValue
    // tells the two apart, so each is tested. The panel follows the time alone and also appears on
    // a completed or cancelled order that has one.
    if (!scheduled.isUndefined() && !scheduled.isNull()) {
        column->addSpacing(16);
        QList<QWidget *> lines{plainText(QStringLiteral("Confirmed appointment: ") + orderPreferredTime(scheduled), QStringLiteral("requestAppointment"), "body")};
        // Reminders are mentioned only while the appointment is still ahead in the order's
        // progress: not before the seller has confirmed, and not after the booking is completed or
        // cancelled.
        if (booking && (status == QLatin1String("confirmed") || status == QLatin1String("ready"))) {
            auto *holder = new QWidget;
            auto *holderColumn = new QVBoxLayout(holder);
            holderColumn->setContentsMargins(0, 8, 0, 0);
            holderColumn->addWidget(plainText(QStringLiteral("Booking reminders are sent to you and the other participant before this appointment."), QStringLiteral("requestReminders"), "muted"));
            lines << holder;
        }
        column->addWidget(requestPanel(QStringLiteral("Appointment"), QStringLiteral("calendar_month"), lines));
    }

    const QString note = order.value(QStringLiteral("note")).toString();
    const QString confirmation = order.value(QStringLiteral("confirmationNote")).toString();
    if (!note.isEmpty() || !confirmation.isEmpty()) {
        column->addSpacing(16);
        QList<QWidget *> lines;
        if (!note.isEmpty())
            lines << plainText(QStringLiteral("Customer note: ") + note, QStringLiteral("requestNote"), "body");
        // The spacer is added only between two notes. The panel puts no space between its
        // children, so without it the customer's note and the provider's reply would touch.
        if (!note.isEmpty() && !confirmation.isEmpty()) {
            auto *gap = new QWidget;
            gap->setFixedHeight(12);
            lines << gap;
        }
        if (!confirmation.isEmpty())
            lines << plainText(QStringLiteral("Provider confirmation: ") + confirmation, QStringLiteral("requestConfirmationNote"), "body");
        column->addWidget(requestPanel(QStringLiteral("Notes & instructions"), QStringLiteral("notes"), lines));
    }

    column->addSpacing(20);
    // Only a JSON true shows the notice; a missing value, false, or a text such as "true" does
    // not.
    if (order.value(QStringLiteral("messagePending")) == QJsonValue(true)) {
        column->addWidget(plainText(QStringLiteral("Request saved. The chat notification has not been delivered yet."), QStringLiteral("requestNotice"), "muted"));
        // The retry button is offered only to the person whose action came last on the order; the
        // other side sees the notice alone. The test for an empty viewer id stops a missing
        // lastActorId, which reads as an empty string, from matching an unknown viewer.
        if (order.value(QStringLiteral("lastActorId")).toString() == m_viewerId && !m_viewerId.isEmpty()) {
            auto *retry = new QPushButton(QStringLiteral("Retry chat notification"));
            retry->setObjectName(QStringLiteral("requestRetryNotification"));
            retry->setProperty("variant", "text");
            // The page is redrawn when an action starts, so a button built at that moment must
            // begin disabled. It is also registered with m_acting, like the lockable footer
            // buttons.
            retry->setEnabled(!isBusy());
            m_acting->addControl(retry);
            connect(retry, &QPushButton::clicked, this, [this] { startDetached(retryNotification()); });
            column->addWidget(retry, 0, Qt::AlignLeft);
        }
        column->addSpacing(20);
    }
    auto *payment = new QHBoxLayout;
    payment->setSpacing(8);
    payment->addWidget(requestIcon(QStringLiteral("info_outline"), 18, false), 0, Qt::AlignTop);
    payment->addWidget(plainText(QStringLiteral("Arrange payment directly only after agreeing the details. Nestova has not charged you."), QStringLiteral("requestPayment"), "muted"),
                       1);
    column->addLayout(payment);
    column->addStretch(1);
    return body;
}

} // namespace nestova
