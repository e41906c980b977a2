/*
 * Shows the signed-in user's basket of one kind as one card per seller group, and carries out the
 * changes and requests made there. load() reads the basket into m_groups and render() rebuilds the
 * cards from it. Nothing is edited locally: a change goes to the server and the basket is then
 * read again. Changes and requests run through the one BusyAction m_changing, whose start and end
 * redraw the cards so that their buttons are disabled meanwhile. m_clientIds keeps one id per
 * seller and kind until a request has led to an order.
 */
#include "app/screens/marketplace/market_basket_screen.h"

#include <QFrame>
#include <QDateTime>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeZone>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include <cmath>
#include <algorithm>
#include <stdexcept>

#include "app/screens/marketplace/market_order_screen.h"
#include "app/screens/marketplace/market_orders_screen.h"
#include "app/screens/marketplace/market_request_screen.h"
#include "app/screens/marketplace/service_appointment_screen.h"
#include "app/services/business/market_order_api.h"
#include "app/utils/failure_details.h"
#include "app/utils/order_texts.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/campus_error.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/market_orders_button.h"
#include "app/widgets/network_image.h"
#include "app/widgets/order_frames.h"
#include "app/widgets/page_text.h"
#include "app/widgets/skeleton_loading_bar.h"
#include "app/widgets/skeleton_refresh_indicator.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_style.h"
#include "app/utils/whole_number.h"

namespace nestova {

namespace {

// The code asks only whether a kind equals this string; any other kind gets the product texts and
// controls.
const QString kBasketService = QStringLiteral("service");

// The orders button in every app bar opens this screen's orders list.
const bool kOrdersListRegistered = [] {
    // Runs while the program's static objects are initialised; the constant is there to have the
    // lambda called once. The button gets a builder function this way and needs no knowledge of
    // the orders screen.
    MarketOrdersButton::setOrdersListBuilder(
        [](std::shared_ptr<MarketOrderApi> api, QString mode, std::optional<QString> status, std::optional<QString> kind) {
            return new MarketOrdersScreen(std::move(api), std::move(mode), std::move(status), std::move(kind));
        });
    return true;
}();

QToolButton *basketIconButton(const QString &glyph, const QString &tooltip, const QString &name)
{
    auto *button = new QToolButton;
    button->setObjectName(name);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setIconSize(QSize(20, 20));
    button->setFixedSize(36, 36);
    button->setCursor(Qt::PointingHandCursor);
    // The icon is drawn in a theme colour, so it is set in the follower's callback, which receives
    // the theme, and not just once here.
    ThemeFollower::follow(button, [button, glyph](const MaterialTheme &theme) {
        button->setIcon(AppFonts::icon(glyph, QColor::fromRgba(theme.scheme.onSurfaceVariant), 20));
    });
    return button;
}

QStringList basketImages(const QJsonObject &item)
{
    QStringList images;
    for (const QJsonValue &image : item.value(QStringLiteral("images")).toArray())
        images << image.toString();
    return images;
}

int basketQuantity(const QJsonObject &item)
{
    // A quantity that is missing or not a number counts as 1. The clamp leaves room for the + 1
    // and - 1 of increase() and decrease(): 1,000,000,001 still fits in an int.
    const QJsonValue quantity = item.value(QStringLiteral("quantity"));
    return quantity.isDouble() ? std::clamp(wholeNumber<int>(quantity.toDouble()), -1'000'000'000, 1'000'000'000) : 1;
}

// The most of a product the basket takes: its stock when the server tells it, at most 99.
int basketQuantityLimit(const QJsonObject &item)
{
    // A stock of 5 gives 5, a stock of 250 gives 99, and an absent stock gives 99. The minimum is
    // taken in 64 bits, before the cast, so a very large stock cannot overflow the int.
    const QJsonValue stock = item.value(QStringLiteral("stockQuantity"));
    if (stock.isDouble() && stock.toDouble() >= 1)
        return int(std::min<qint64>(wholeNumber<qint64>(stock.toDouble()), MarketBasketScreen::kMaxQuantity));
    return MarketBasketScreen::kMaxQuantity;
}

bool basketAvailable(const QJsonObject &item)
{
    // Only a JSON true counts. A missing field, null or the text "true" makes the item
    // unavailable, which also blocks the request for its whole group.
    return item.value(QStringLiteral("available")) == QJsonValue(true);
}

bool basketPresent(const QJsonValue &value)
{
    // QJsonObject::value() gives undefined for a missing key and null for an explicit null; both
    // mean that there is no value.
    return !value.isUndefined() && !value.isNull();
}

// The notes dialog of one item: its note, and for services a preferred time. Closes with true on
// "Save"; the choices are read from `note` and `preferred` afterwards.
QWidget *notesDialog(const std::shared_ptr<MarketOrderApi> &api, const QJsonObject &item, QPlainTextEdit **note,
                     std::shared_ptr<QString> noteText, std::shared_ptr<std::optional<QString>> preferred)
{
    const bool service = item.value(QStringLiteral("kind")).toString() == kBasketService;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("basketNotesDialog"));
    content->setMinimumWidth(360);
    content->setMaximumWidth(480);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(12);
    auto *title = plainText(service ? QStringLiteral("Service details") : QStringLiteral("Item notes"), QStringLiteral("basketNotesTitle"));
    title->setProperty("role", "dialogTitle");
    column->addWidget(title);
    column->addWidget(plainText(service ? QStringLiteral("What do you need?") : QStringLiteral("Notes for the seller"), QStringLiteral("basketNotesLabel")));
    QLabel *counter = nullptr;
    *note = orderTextBox(service ? QStringLiteral("Describe the work or device.") : QString(), 2, 3, 1000, &counter, content);
    (*note)->setObjectName(QStringLiteral("basketNotesText"));
    (*note)->setPlainText(item.value(QStringLiteral("note")).toString());
    column->addWidget(*note);
    column->addWidget(counter);
    if (service) {
        column->addWidget(plainText(QStringLiteral("Preferred appointment"), QStringLiteral("basketNotesPreferredHeading")));
        auto *chosen = plainText(QString(), QStringLiteral("basketNotesPreferred"), "muted");
        column->addWidget(chosen);
        auto *row = new QHBoxLayout;
        auto *choose = new QPushButton(QStringLiteral("Choose date && time"));
        // The doubled ampersand is only button syntax, so the accessible name is given separately
        // with a single one.
        choose->setAccessibleName(QStringLiteral("Choose date & time"));
        choose->setObjectName(QStringLiteral("basketNotesChoose"));
        choose->setProperty("variant", "text");
        auto *clear = new QPushButton(QStringLiteral("Clear"));
        clear->setObjectName(QStringLiteral("basketNotesClear"));
        clear->setProperty("variant", "text");
        row->addWidget(choose);
        row->addWidget(clear);
        row->addStretch(1);
        column->addLayout(row);
        column->addWidget(plainText(QStringLiteral("This is a preference. The provider must confirm the appointment."), QStringLiteral("basketNotesPreferenceLine"), "muted"));
        // The lambda holds the shared pointer, not a copy of the time, so each call shows the
        // current choice. "Clear" is visible only while there is something to clear.
        const auto redraw = [chosen, clear, preferred] {
            chosen->setText(orderPreferredTime(*preferred ? QJsonValue(**preferred) : QJsonValue()));
            clear->setVisible(preferred->has_value());
        };
        redraw();
        // Changes only the shared choice. Nothing is sent here, and closing with "Cancel" drops
        // the change because editNotes() then stops before reading it.
        QObject::connect(clear, &QPushButton::clicked, content, [preferred, redraw] {
            preferred->reset();
            redraw();
        });
        const QString sellerId = item.value(QStringLiteral("sellerId")).toString();
        const QString listingId = item.value(QStringLiteral("listingId")).toString();
        QObject::connect(choose, &QPushButton::clicked, content, [content, api, sellerId, listingId, preferred, redraw] {
            QPointer<QWidget> dialog(content);
            // This coroutine lambda captures nothing and takes all it needs as parameters.
            // Parameters are copied into the coroutine's frame, while captures would be gone with
            // the temporary lambda at the end of this statement, before the picker answers.
            startDetached([](QPointer<QWidget> dialog, std::shared_ptr<MarketOrderApi> api, QString sellerId, QString listingId,
                             std::shared_ptr<std::optional<QString>> preferred, std::function<void()> redraw) -> QCoro::Task<> {
                auto picking = pickServiceAppointment(dialog, api->client(), sellerId, QStringList{listingId});
                const std::optional<QDateTime> at = co_await std::move(picking);
                // The dialog can close while the picker is open, and redraw holds plain pointers
                // to its widgets, so this check has to come first. A picker left without a choice
                // keeps the earlier time. A chosen time is stored as UTC text: 14:00 at UTC+2 ends
                // in "T12:00:00.000Z".
                if (!dialog || !at)
                    co_return;
                *preferred = at->toUTC().toString(Qt::ISODateWithMs);
                redraw();
            }(dialog, api, sellerId, listingId, preferred, redraw));
        });
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("basketNotesCancel"));
    cancel->setProperty("variant", "text");
    auto *save = new QPushButton(QStringLiteral("Save"));
    save->setObjectName(QStringLiteral("basketNotesSave"));
    save->setProperty("variant", "filled");
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    // Copies the pointer itself, so the close handler does not depend on the caller's variable
    // that `note` points to.
    QPlainTextEdit *box = *note;
    const auto close = [content, box, noteText](bool saved) {
        // The dialog's widgets go with its route: what it holds is kept before it closes.
        *noteText = box->toPlainText();
        // `saved` becomes the route's result, which editNotes() receives as a QVariant holding a
        // bool.
        if (Navigator *navigator = Navigator::of(content))
            navigator->popRoute(content, saved);
    };
    QObject::connect(cancel, &QPushButton::clicked, content, [close] { close(false); });
    QObject::connect(save, &QPushButton::clicked, content, [close] { close(true); });
    return content;
}

} // namespace

QString MarketBasketScreen::priceLine(const QJsonObject &item)
{
    // Availability is tested before the pricing type, so an unavailable item shows no price, not
    // even "Request a quote".
    if (!basketAvailable(item))
        return QString::fromUtf8("Unavailable \u2014 remove before requesting");
    const QString type = item.value(QStringLiteral("pricingType")).toString();
    if (type == QLatin1String("quote"))
        return QStringLiteral("Request a quote");
    // The type only adds words around the amount. A price of 25 reads "From " plus orderMoney(25)
    // for "from", orderMoney(25) plus the hourly text for "hourly", and the bare amount for any
    // other type.
    QString line = type == QLatin1String("from") ? QStringLiteral("From ") : QString();
    line += orderMoney(item.value(QStringLiteral("price")).toDouble());
    if (type == QLatin1String("hourly"))
        line += QStringLiteral(" / hour; duration to confirm");
    return line;
}

QString MarketBasketScreen::deliveryLine(const QJsonObject &item)
{
    if (item.value(QStringLiteral("kind")).toString() != kBasketService)
        return {};
    const QString delivery = item.value(QStringLiteral("serviceDelivery")).toString();
    if (delivery == QLatin1String("online"))
        return QStringLiteral("Online service");
    if (delivery == QLatin1String("mobile"))
        return QStringLiteral("Provider travels to you");
    // Also the answer when the delivery field is missing or holds another value.
    return QStringLiteral("Visit the provider");
}

MarketBasketScreen::MarketBasketScreen(std::shared_ptr<MarketOrderApi> api, QString kind, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_kind(std::move(kind))
{
    setObjectName(QStringLiteral("marketBasketScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    // Has to exist before the first render(), which asks isBusy(). The signal redraws the cards at
    // the start of a change, to disable their buttons, and at its end, to enable them again.
    m_changing = new BusyAction(this);
    connect(m_changing, &BusyAction::runningChanged, this, [this] { render(); });
    m_base = new ScreenBase;
    m_base->setObjectName(QStringLiteral("basketBody"));
    m_base->setSkeleton(SkeletonLayout::cards, 2, true);
    // Retrying, refreshing the list and opening the screen all go through load(), so they share
    // its handling of outdated answers and failures.
    m_base->setLoader([this] { return load(); });
    FailureView *failure = m_base->failureView();
    failure->setIconShown(false);
    failure->messageLabel()->setObjectName(QStringLiteral("basketError"));
    failure->messageLabel()->setProperty("textStyle", "error");
    failure->retryButton()->setObjectName(QStringLiteral("basketRetry"));
    failure->retryButton()->setProperty("variant", "text");

    auto *listHolder = new QWidget;
    auto *listColumn = new QVBoxLayout(listHolder);
    listColumn->setContentsMargins(16, 16, 16, 24);
    listColumn->setSpacing(12);
    m_loadingBar = new SkeletonLoadingBar(8);
    m_loadingBar->setObjectName(QStringLiteral("basketLoadingBar"));
    listColumn->addWidget(m_loadingBar);
    m_list = new QVBoxLayout;
    m_list->setSpacing(12);
    listColumn->addLayout(m_list);
    listColumn->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("basketList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(OrderFrames::page(listHolder));
    m_listView = new SkeletonRefreshIndicator(scroll, [this] { return load(); });
    m_base->showContent(m_listView);
    // Called after showContent() so that the screen starts in the loading state. The render()
    // below then returns early and the placeholder stays until load() has an answer.
    m_base->showLoading();

    auto *scaffold = new AppScaffold(m_base, this);
    auto *bar = new AppBar(m_kind == kBasketService ? QStringLiteral("Service basket") : QStringLiteral("Basket"));
    bar->addActionWidget(new MarketOrdersButton(m_api, m_kind));
    scaffold->setAppBar(bar);
    outer->addWidget(scaffold);

    render();
    // Started after the widgets are built, because its answer is drawn into them.
    startDetached(load());
}

MarketBasketScreen::~MarketBasketScreen() = default;

std::optional<QString> MarketBasketScreen::clientIdFor(const QString &sellerId, const QString &kind) const
{
    // The key must be put together exactly as in sendRequest(). There is no entry before the first
    // request to a seller or after one that led to an order.
    const auto found = m_clientIds.constFind(sellerId + QLatin1Char(':') + kind);
    if (found == m_clientIds.constEnd())
        return std::nullopt;
    return *found;
}

bool MarketBasketScreen::isLoading() const
{
    return m_base->state() == ScreenBase::State::loading;
}

bool MarketBasketScreen::isBusy() const
{
    return m_changing->isRunning();
}

QCoro::Task<> MarketBasketScreen::load()
{
    QPointer self(this);
    auto api = m_api;
    // The client is passed as a parameter, not captured, because the coroutine outlives the
    // temporary lambda that starts it.
    auto pending = m_base->guard([](std::shared_ptr<MarketOrderApi> api) -> QCoro::Task<QList<QJsonObject>> {
        const QJsonObject cart = co_await api->cart();
        // The cards format what they read: a reply they cannot draw is a failed load.
        requireBasketReply(cart);
        co_return maps(cart.value(QStringLiteral("groups")));
    }(api));
    LoadAnswer<QList<QJsonObject>> answer = co_await std::move(pending);
    // A cancellation is passed on before the screen is looked at, so it never ends up as an error
    // text.
    rethrowIfCancelled(answer.failure);
    // Drops the answer when the screen is gone or when it is no longer the current one, so a slow
    // early reply cannot overwrite a later one.
    if (!self || !answer.current)
        co_return;
    if (answer.value) {
        m_groups = *answer.value;
        m_error.reset();
        // Leaves the loading state before render() is called; otherwise render() would return
        // early and the new groups would not be drawn.
        m_base->showContent(m_listView);
    } else {
        // m_groups keeps its last content, but render() shows the error in its place until a load
        // succeeds and resets m_error.
        m_error = chatFailureDetails(answer.failure);
    }
    render();
}

QCoro::Task<> MarketBasketScreen::change(std::function<QCoro::Task<>()> run)
{
    // The change is handed over as a function and not as a started task, so the request is made
    // only when the BusyAction gets to applyChange().
    auto changing = m_changing->run([this, run] { return applyChange(run); });
    co_await std::move(changing);
}

QCoro::Task<> MarketBasketScreen::applyChange(std::function<QCoro::Task<>()> run)
{
    QPointer self(this);
    std::exception_ptr failure;
    try {
        auto running = run();
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    // The order matters: a cancellation goes on to the caller even when the screen is gone, and
    // the check after it guards the use of `this` below.
    rethrowIfCancelled(failure);
    if (!self)
        co_return;
    if (failure) {
        // Detached, so the busy state ends without waiting for the error dialog to be closed. The
        // cards keep what was last loaded.
        startDetached(campusError(this, failure));
    } else {
        // The reload is part of the busy action. The buttons stay disabled until the new
        // quantities are there, so a quick second press cannot work from the old ones.
        auto reloading = load();
        co_await std::move(reloading);
    }
}

QCoro::Task<> MarketBasketScreen::increase(QJsonObject item)
{
    // `item` is the copy taken when the row was drawn, and the new quantity is sent as a total,
    // not as a step: from 3 the update says 4. At the limit nothing is sent.
    const int quantity = basketQuantity(item);
    if (quantity >= basketQuantityLimit(item))
        co_return;
    auto api = m_api;
    const QString id = item.value(QStringLiteral("listingId")).toString();
    auto changing = change([api, id, quantity]() { return api->update(id, QJsonObject{{QStringLiteral("quantity"), quantity + 1}}); });
    co_await std::move(changing);
}

QCoro::Task<> MarketBasketScreen::decrease(QJsonObject item)
{
    const int quantity = basketQuantity(item);
    // The last piece is not taken away here: from 2 the update says 1, and at 1 nothing is sent.
    // Taking the item out altogether is the work of remove().
    if (quantity <= 1)
        co_return;
    auto api = m_api;
    const QString id = item.value(QStringLiteral("listingId")).toString();
    auto changing = change([api, id, quantity]() { return api->update(id, QJsonObject{{QStringLiteral("quantity"), quantity - 1}}); });
    co_await std::move(changing);
}

QCoro::Task<> MarketBasketScreen::remove(QJsonObject item)
{
    auto api = m_api;
    // The id is copied into the lambda, which may run after this line's `item` has been left
    // behind. The row goes only with the reload after a successful removal.
    const QString id = item.value(QStringLiteral("listingId")).toString();
    auto changing = change([api, id]() { return api->remove(id); });
    co_await std::move(changing);
}

QCoro::Task<> MarketBasketScreen::editNotes(QJsonObject item)
{
    // The dialog itself is open outside m_changing; only the update after "Save" runs inside it.
    if (isBusy())
        co_return;
    const bool service = item.value(QStringLiteral("kind")).toString() == kBasketService;
    const QJsonValue startAt = item.value(QStringLiteral("preferredAt"));
    // Shared with the dialog, which writes the choice into it, and still valid when the dialog's
    // widgets are gone. An empty optional stands for no preferred time.
    auto preferred = std::make_shared<std::optional<QString>>(
        startAt.isString() ? std::optional<QString>(startAt.toString()) : std::nullopt);
    QPlainTextEdit *noteBox = nullptr;
    auto noteText = std::make_shared<QString>();
    QWidget *dialog = notesDialog(m_api, item, &noteBox, noteText, preferred);
    QPointer self(this);
    auto showing = showDialog(this, dialog);
    const QVariant closed = co_await std::move(showing);
    // Only a bool true counts as "Save". The type is tested first because QVariant::toBool() would
    // also convert other types, such as a non-empty string.
    if (!self || closed.typeId() != QMetaType::Bool || !closed.toBool())
        co_return;
    // The note is sent even when it is empty, so an old text can be replaced by nothing. For a
    // service a cleared time goes out as an explicit null; for a product the key is left out.
    QJsonObject changes{{QStringLiteral("note"), noteText->trimmed()}};
    if (service)
        changes.insert(QStringLiteral("preferredAt"), *preferred ? QJsonValue(**preferred) : QJsonValue(QJsonValue::Null));
    auto api = m_api;
    const QString id = item.value(QStringLiteral("listingId")).toString();
    auto changing = change([api, id, changes]() { return api->update(id, changes); });
    co_await std::move(changing);
}

QCoro::Task<> MarketBasketScreen::request(QJsonObject group)
{
    // Uses the same BusyAction as the item changes. The basket stays busy until sendRequest()
    // ends, which includes the time the request page and then the order page are open.
    auto requesting = m_changing->run([this, group] { return sendRequest(group); });
    co_await std::move(requesting);
}

QCoro::Task<> MarketBasketScreen::sendRequest(QJsonObject group)
{
    QPointer self(this);
    // One id per seller and kind: seller "s1" with services has the key "s1:service", apart from
    // the same seller's products.
    const QString key = group.value(QStringLiteral("sellerId")).toString() + QLatin1Char(':') +
                        group.value(QStringLiteral("kind")).toString();
    // Created on the first attempt only. Coming back without an order and trying again hands the
    // request page the same id.
    if (!m_clientIds.contains(key))
        m_clientIds.insert(key, QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QString clientId = m_clientIds.value(key);
    std::exception_ptr failure;
    try {
        Navigator *navigator = Navigator::of(this);
        // Lands in the catch below, so it is handled like a failed request: the error dialog, then
        // a reload.
        if (!navigator)
            throw std::runtime_error("The basket is not shown.");
        auto requesting = navigator->push(new MarketRequestScreen(m_api, group, clientId), QStringLiteral("MarketRequestScreen"));
        const QVariant result = co_await std::move(requesting);
        if (!self)
            co_return;
        // The request page returns the order as a JSON object; any other result means that no
        // order came back.
        if (result.typeId() != QMetaType::QJsonObject) {
            // Back without an order: the client id stays for the next attempt.
            auto reloading = load();
            co_await std::move(reloading);
        } else {
            const QJsonObject order = result.toJsonObject();
            // Removed before anything else can fail, so the next request to this seller gets a
            // fresh id even if the reload or the order page goes wrong.
            m_clientIds.remove(key);
            auto reloading = load();
            co_await std::move(reloading);
            // The screen can be destroyed during any wait, so `self` is tested again before `this`
            // is used.
            if (!self)
                co_return;
            if (Navigator *current = Navigator::of(this)) {
                auto opening = current->push(new MarketOrderScreen(m_api, order.value(QStringLiteral("id")).toString()),
                                             QStringLiteral("MarketOrderScreen"));
                co_await std::move(opening);
                if (self) {
                    auto again = load();
                    co_await std::move(again);
                }
            }
        }
    } catch (...) {
        // C++ does not allow co_await inside a handler, so the failure is kept and the reload that
        // follows it is awaited further down.
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!self)
        co_return;
    if (failure) {
        startDetached(campusError(this, failure));
        // Unlike applyChange(), a failure here reloads too, and does so while the error dialog may
        // still be open.
        auto reloading = load();
        co_await std::move(reloading);
    }
}

void MarketBasketScreen::render()
{
    // The error is tested first, so it wins over the loading state and over groups left from an
    // earlier load.
    if (m_error) {
        m_base->showFailure(*m_error);
        return;
    }
    if (isLoading())
        return; // the placeholder until the first answer
    m_base->showContent(m_listView);
    m_loadingBar->setVisible(isBusy());
    clearLayout(m_list);
    // The reply can hold groups of both kinds. They are filtered before the test for emptiness, so
    // a basket with only services shows the empty text on the product screen.
    QList<QJsonObject> shown;
    for (const QJsonObject &group : std::as_const(m_groups))
        if (group.value(QStringLiteral("kind")).toString() == m_kind)
            shown.append(group);
    if (shown.isEmpty())
        m_list->addWidget(plainText(m_kind == kBasketService ? kServiceEmptyText : kProductEmptyText, QStringLiteral("basketEmpty"), "muted"));
    for (const QJsonObject &group : std::as_const(shown))
        m_list->addWidget(groupCard(group));
}

QWidget *MarketBasketScreen::groupCard(const QJsonObject &group)
{
    const bool service = group.value(QStringLiteral("kind")).toString() == kBasketService;
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("basketGroup"));
    // The selector names the object because QLabel is a QFrame too; a plain QFrame rule would put
    // the border around the card's labels as well.
    ThemeFollower::follow(card, [card](const MaterialTheme &theme) {
        card->setStyleSheet(QStringLiteral("QFrame#basketGroup { border: 1px solid %1; border-radius: 16px; }")
                                .arg(ThemeStyle::css(theme.scheme.outlineVariant)));
    });
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(10);
    auto *seller = plainText(QStringLiteral("@") + group.value(QStringLiteral("sellerUsername")).toString(), QStringLiteral("basketSeller"));
    QFont font = seller->font();
    font.setBold(true);
    seller->setFont(font);
    column->addWidget(seller);
    // A single unavailable item is enough to turn this false: with three items and one of them
    // unavailable, the group cannot be requested until that one is removed.
    bool allAvailable = true;
    for (const QJsonObject &item : maps(group.value(QStringLiteral("items")))) {
        allAvailable = allAvailable && basketAvailable(item);
        column->addWidget(itemRow(item));
        column->addWidget(dividerLine());
    }
    column->addWidget(plainText(orderEstimate(group.value(QStringLiteral("totals")).toObject()), QStringLiteral("basketEstimate")));
    column->addWidget(plainText(service ? QStringLiteral("Quote-only work and hourly duration need a confirmed price. Preferred times are not appointments until accepted.")
                                         : QStringLiteral("Stock, delivery availability and fees are confirmed by the seller."), QStringLiteral("basketGroupLine"), "muted"));
    auto *send = new QPushButton(service ? QStringLiteral("Request booking") : QStringLiteral("Request order"));
    send->setObjectName(QStringLiteral("basketRequest"));
    send->setProperty("variant", "filled");
    send->setCursor(Qt::PointingHandCursor);
    send->setEnabled(!isBusy() && allAvailable);
    ThemeFollower::follow(send, [send](const MaterialTheme &theme) {
        send->setIcon(AppFonts::icon(QStringLiteral("send"), QColor::fromRgba(theme.scheme.onPrimary), 18));
    });
    // The group is captured by value, so the request keeps its data when render() replaces this
    // card, which happens as soon as the busy state changes.
    connect(send, &QPushButton::clicked, this, [this, group] { startDetached(request(group)); });
    column->addWidget(send, 0, Qt::AlignLeft);
    return card;
}

QWidget *MarketBasketScreen::itemRow(const QJsonObject &item)
{
    const bool service = item.value(QStringLiteral("kind")).toString() == kBasketService;
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("basketItem"));
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(OrderFrames::photo(basketImages(item)), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = plainText(item.value(QStringLiteral("title")).toString(), QStringLiteral("basketItemTitle"));
    QFont font = title->font();
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    texts->addWidget(title);
    // The error style goes with the "Unavailable" text that priceLine() gives under the same
    // condition.
    texts->addWidget(plainText(priceLine(item), QStringLiteral("basketItemPrice"), basketAvailable(item) ? nullptr : "error"));
    const QString store = item.value(QStringLiteral("storeName")).toString();
    if (!store.isEmpty())
        texts->addWidget(plainText(store, QStringLiteral("basketItemStore"), "caption"));
    const QString note = item.value(QStringLiteral("note")).toString();
    if (!note.isEmpty())
        texts->addWidget(plainText(note, QStringLiteral("basketItemNote")));
    // A cleared time may be an explicit null, as editNotes() sends it, so testing for the key
    // alone would not do.
    if (basketPresent(item.value(QStringLiteral("preferredAt"))))
        texts->addWidget(plainText(QStringLiteral("Preferred: ") + orderPreferredTime(item.value(QStringLiteral("preferredAt"))), QStringLiteral("basketItemPreferred"), "muted"));
    if (service)
        texts->addWidget(plainText(deliveryLine(item), QStringLiteral("basketItemDelivery"), "caption"));
    top->addLayout(texts, 1);
    auto *removeButton = basketIconButton(QStringLiteral("close"), QStringLiteral("Remove from basket"), QStringLiteral("basketRemove"));
    removeButton->setEnabled(!isBusy());
    // The handler keeps its own copy of the item and does not refer back to the row, which the
    // next render() replaces.
    connect(removeButton, &QToolButton::clicked, this, [this, item] { startDetached(remove(item)); });
    top->addWidget(removeButton, 0, Qt::AlignTop);
    column->addLayout(top);

    auto *controls = new QHBoxLayout;
    controls->setSpacing(4);
    // "&&": a single ampersand would be taken for a keyboard mnemonic.
    auto *notes = new QPushButton(service ? QStringLiteral("Details && preferred time") : QStringLiteral("Add notes"));
    notes->setAccessibleName(service ? QStringLiteral("Details & preferred time") : QStringLiteral("Add notes"));
    notes->setObjectName(QStringLiteral("basketNotes"));
    notes->setProperty("variant", "text");
    notes->setCursor(Qt::PointingHandCursor);
    notes->setEnabled(!isBusy());
    ThemeFollower::follow(notes, [notes](const MaterialTheme &theme) {
        notes->setIcon(AppFonts::icon(QStringLiteral("edit_note"), QColor::fromRgba(theme.scheme.primary), 18));
    });
    connect(notes, &QPushButton::clicked, this, [this, item] { startDetached(editNotes(item)); });
    controls->addWidget(notes);
    controls->addStretch(1);
    // A service has no quantity to change, so it gets no counter.
    if (!service) {
        const int quantity = basketQuantity(item);
        auto *minus = basketIconButton(QStringLiteral("remove"), QStringLiteral("Decrease quantity"), QStringLiteral("basketDecrease"));
        // The two buttons are enabled under the conditions that decrease() and increase() test
        // themselves. With a stock of 3 and a quantity of 3, minus is enabled and plus is not;
        // with a quantity of 1 it is the other way round.
        minus->setEnabled(!isBusy() && quantity > 1);
        connect(minus, &QToolButton::clicked, this, [this, item] { startDetached(decrease(item)); });
        auto *count = plainText(QString::number(quantity), QStringLiteral("basketQuantity"));
        count->setAlignment(Qt::AlignCenter);
        count->setMinimumWidth(28);
        auto *plus = basketIconButton(QStringLiteral("add"), QStringLiteral("Increase quantity"), QStringLiteral("basketIncrease"));
        plus->setEnabled(!isBusy() && quantity < basketQuantityLimit(item));
        connect(plus, &QToolButton::clicked, this, [this, item] { startDetached(increase(item)); });
        controls->addWidget(minus);
        controls->addWidget(count);
        controls->addWidget(plus);
    }
    column->addLayout(controls);
    return row;
}

} // namespace nestova
