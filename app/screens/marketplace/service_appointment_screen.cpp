/*
 * Lets a customer pick an appointment instant for one seller and hands it back to whoever opened
 * the page. pickServiceAppointment pushes the screen on the navigator and awaits the value that
 * chooseSlot or chooseTime passes to popRoute. Inside the screen, load asks the server for the
 * slots of m_day and stores either the reply or an error text, and render redraws the page from
 * those two fields. A new day goes through setDay, which starts another load. Days and times are
 * taken on the UTC+2 clock, while the returned instant is in UTC.
 */
#include "app/screens/marketplace/service_appointment_screen.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/services/business/accommodation_api.h"
#include "app/utils/failure_details.h"
#include "app/utils/iso_time.h"
#include "app/utils/service_time.h"
#include "app/utils/url_path.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/item_snack_bar.h"
#include "app/widgets/skeleton_loading_bar.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/time_date_pickers.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

constexpr int kAppointmentWidth = 680;

} // namespace

ServiceAppointmentScreen::ServiceAppointmentScreen(std::shared_ptr<AccommodationApi> api, QString sellerId,
                                                   std::optional<QStringList> listingIds, std::optional<QString> orderId,
                                                   QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_sellerId(std::move(sellerId)), m_listingIds(std::move(listingIds)),
      m_orderId(std::move(orderId)), m_day(today().date())
{
    setObjectName(QStringLiteral("serviceAppointmentScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    QScrollArea *body = CentredColumn::scrolling(kAppointmentWidth, &column);
    auto *scaffold = new AppScaffold(body, this);
    scaffold->setAppBar(new AppBar(QStringLiteral("Choose an appointment")));
    outer->addWidget(scaffold);
    auto *zone = new QLabel(QStringLiteral("Zimbabwe time (UTC+2)"));
    zone->setObjectName(QStringLiteral("appointmentZone"));
    zone->setProperty("textStyle", "subtitle");
    QFont semiBold = zone->font();
    semiBold.setWeight(QFont::DemiBold);
    zone->setFont(semiBold);
    column->addWidget(zone);
    auto *note = new QLabel(QStringLiteral("Choosing a time does not reserve it. The provider confirms your appointment."));
    note->setObjectName(QStringLiteral("appointmentNote"));
    note->setWordWrap(true);
    note->setProperty("textStyle", "muted");
    column->addWidget(note);
    // render clears and refills this inner layout alone, so the time zone label and the note above
    // it are built once and stay in place.
    m_content = new QVBoxLayout;
    m_content->setSpacing(12);
    column->addSpacing(4);
    column->addLayout(m_content);
    column->addStretch(1);
    render();
    // A constructor cannot await, so the first load runs detached. The coroutine starts at once,
    // so m_content must exist before this line because load calls render.
    startDetached(load());
}

ServiceAppointmentScreen::~ServiceAppointmentScreen() = default;

QCoro::Task<> ServiceAppointmentScreen::load()
{
    // The page can be destroyed while the request is under way, so members may be touched after
    // the await only once this pointer has been tested.
    QPointer<ServiceAppointmentScreen> self(this);
    // Each load takes a new ticket, which outdates the ones before it. If the user picks one day
    // and then another before the first answer arrives, the first answer no longer holds the
    // current ticket and is dropped, whatever order the replies come in.
    const quint64 ticket = m_requests.next();
    // Clearing both fields is what puts the page in the loading state, since isLoading is true
    // exactly when neither is set. The render that follows shows the loading bar and removes the
    // old day's slots.
    m_error.reset();
    m_slots.reset();
    render();
    QueryParams query;
    query.append(qMakePair(QStringLiteral("date"), dayKey(m_day)));
    // The ids travel as one comma-separated value, so "a" and "b" become "a,b". Without a list the
    // parameter is left out altogether.
    if (m_listingIds)
        query.append(qMakePair(QStringLiteral("listingIds"), m_listingIds->join(QLatin1Char(','))));
    if (m_orderId)
        query.append(qMakePair(QStringLiteral("orderId"), *m_orderId));
    // The local copy shares ownership of the api, so it outlives the await even when the screen
    // and its m_api are gone.
    auto api = m_api;
    std::optional<QJsonObject> reply;
    // The exception is kept rather than handled in the catch block, so that a failure passes the
    // same check below as a reply does, and an outdated one never reaches the page.
    std::exception_ptr failure;
    try {
        reply = co_await api->request(QStringLiteral("GET"), idPath(QStringLiteral("/marketplace/availability"), m_sellerId,
                                                                    QStringLiteral("/slots")),
                                      RequestOptions().withQuery(std::move(query)));
    } catch (...) {
        failure = std::current_exception();
    }
    // The pointer is tested first because m_requests is itself a member of the screen.
    if (!self || !m_requests.isCurrent(ticket))
        co_return;
    if (reply)
        m_slots = std::move(reply);
    else
        m_error = chatFailureDetails(failure);
    render();
}

void ServiceAppointmentScreen::setDay(const QDate &day)
{
    // The day is stored before the load starts, because load reads m_day for its query and render
    // writes it on the day button.
    m_day = day;
    startDetached(load());
}

void ServiceAppointmentScreen::chooseSlot(const QString &isoInstant)
{
    // A start that cannot be read as a time leaves the page open and unchanged.
    const std::optional<QDateTime> instant = readIsoTime(isoInstant);
    if (!instant)
        return;
    if (Navigator *navigator = Navigator::of(this))
        navigator->popRoute(this, QVariant::fromValue(instant->toUTC()));
}

bool ServiceAppointmentScreen::chooseTime(const QTime &time)
{
    // The time is combined with m_day, the day shown on the page: 09:00 there is 07:00 UTC. An
    // instant equal to the present moment is refused as well, so at 10:00 sharp a choice of 10:00
    // today returns false.
    const QDateTime instant = serviceInstant(m_day, time);
    if (instant.toMSecsSinceEpoch() <= Clock::current().nowMs())
        return false;
    if (Navigator *navigator = Navigator::of(this))
        navigator->popRoute(this, QVariant::fromValue(instant));
    return true;
}

QCoro::Task<> ServiceAppointmentScreen::chooseDay()
{
    QPointer<ServiceAppointmentScreen> self(this);
    const QDateTime now = today();
    const QDate first = now.date();
    // Fifty-nine days of 24 hours are added to today, so the range holds 60 dates with both ends
    // counted. From 1 March the last one is 29 April.
    const QDate last = now.addSecs(qint64(kLastBookableDay) * 24 * 3600).date();
    auto picking = TimeDatePickers::shared()->pickDate(this, first, last, m_day, QStringLiteral("Appointment day"));
    const std::optional<QDate> chosen = co_await std::move(picking);
    // The picker may answer after the page has been destroyed or is no longer shown, or may give
    // no date at all. In each case the day stays as it was and nothing is loaded.
    if (self && chosen && Navigator::isShown(self))
        self->setDay(*chosen);
}

QCoro::Task<> ServiceAppointmentScreen::customTime()
{
    QPointer<ServiceAppointmentScreen> self(this);
    auto picking = TimeDatePickers::shared()->pickTime(this, QTime(9, 0), QStringLiteral("Preferred time"), true);
    const std::optional<QTime> chosen = co_await std::move(picking);
    if (!self || !chosen || !Navigator::isShown(self))
        co_return;
    if (!self->chooseTime(*chosen))
        showSnackBar(self, itemSnackBar(kFutureText)); // 4 seconds
}

// Redraws everything below the note from m_day, m_slots and m_error. Call it after changing any of
// them, as nothing here updates itself.
void ServiceAppointmentScreen::render()
{
    clearLayout(m_content);
    const auto text = [](const QString &value, const char *style, const QString &name) {
        auto *label = new QLabel(value);
        label->setObjectName(name);
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        label->setProperty("textStyle", style);
        return label;
    };
    auto *dayButton = new QPushButton(dayKey(m_day));
    dayButton->setObjectName(QStringLiteral("appointmentDay"));
    dayButton->setProperty("variant", "outlined");
    dayButton->setCursor(Qt::PointingHandCursor);
    ThemeFollower::follow(dayButton, [dayButton](const MaterialTheme &theme) {
        dayButton->setIcon(AppFonts::icon(QStringLiteral("calendar_month"), QColor::fromRgba(theme.scheme.primary), 18));
    });
    connect(dayButton, &QPushButton::clicked, this, [this] { startDetached(chooseDay()); });
    m_content->addWidget(dayButton, 0, Qt::AlignLeft);
    if (isLoading()) {
        auto *bar = new SkeletonLoadingBar(8);
        bar->setObjectName(QStringLiteral("appointmentLoading"));
        m_content->addWidget(bar);
    }
    if (m_error) {
        auto *failure = new FailureView(FailureView::Form::line, *m_error);
        failure->setObjectName(QStringLiteral("appointmentFailure"));
        connect(failure, &FailureView::retryRequested, this, [this] { startDetached(load()); });
        m_content->addWidget(failure, 0, Qt::AlignLeft);
    }
    if (!m_slots)
        return;
    // Only a JSON true counts as enabled. A missing key, null, 1 or the string "true" all lead to
    // the branch where the customer proposes a time.
    if (m_slots->value(QStringLiteral("enabled")) != QJsonValue(true)) {
        m_content->addWidget(text(QStringLiteral("This provider arranges times directly. Send your preferred time for confirmation."),
                                  "body", QStringLiteral("appointmentDirect")));
        auto *time = new QPushButton(QStringLiteral("Choose preferred time"));
        time->setObjectName(QStringLiteral("appointmentTime"));
        time->setProperty("variant", "filled");
        time->setCursor(Qt::PointingHandCursor);
        connect(time, &QPushButton::clicked, this, [this] { startDetached(customTime()); });
        m_content->addWidget(time, 0, Qt::AlignLeft);
        return;
    }
    const QJsonValue duration = m_slots->value(QStringLiteral("durationMinutes"));
    // A number prints without needless decimals, so 60 gives "60" and 37.5 gives "37.5". Any other
    // type goes through its variant text, so the string "60" also reads "60".
    const QString minutes = duration.isDouble() ? QString::number(duration.toDouble()) : duration.toVariant().toString();
    m_content->addWidget(text(minutes + QStringLiteral(" minute appointments"), "subtitle", QStringLiteral("appointmentLength")));
    const QJsonArray freeSlots = m_slots->value(QStringLiteral("slots")).toArray();
    if (freeSlots.isEmpty()) {
        m_content->addWidget(
            text(QStringLiteral("No available times on this date. Choose another day."), "muted", QStringLiteral("appointmentNone")));
        return;
    }
    auto *grid = new QWidget;
    auto *flow = new FlowLayout(10, 10, false, grid);
    for (const QJsonValue &value : freeSlots) {
        const QString instant = value.toString();
        auto *slot = new QPushButton(slotLabel(instant));
        slot->setObjectName(QStringLiteral("appointmentSlot"));
        slot->setProperty("variant", "outlined");
        slot->setCursor(Qt::PointingHandCursor);
        // The handler keeps its own copy of the server's text, so the chosen instant is read from
        // the original string and not from the button's label.
        connect(slot, &QPushButton::clicked, this, [this, instant] { chooseSlot(instant); });
        flow->addWidget(slot);
    }
    m_content->addWidget(grid);
}

QCoro::Task<std::optional<QDateTime>> pickServiceAppointment(const QWidget *context, std::shared_ptr<AccommodationApi> api,
                                                            QString sellerId, std::optional<QStringList> listingIds,
                                                            std::optional<QString> orderId)
{
    // Without a navigator around `context` the page cannot be shown, and the caller gets the same
    // empty result as when the user leaves.
    Navigator *navigator = Navigator::of(context);
    if (!navigator)
        co_return std::nullopt;
    auto *page = new ServiceAppointmentScreen(std::move(api), std::move(sellerId), std::move(listingIds), std::move(orderId));
    const QVariant chosen = co_await navigator->push(page, QStringLiteral("ServiceAppointmentScreen"));
    // The route's result is a QVariant that holds nothing when the page closed without a choice.
    // Testing the type as well as validity keeps other values from being converted to a date.
    if (chosen.typeId() != QMetaType::QDateTime || !chosen.toDateTime().isValid())
        co_return std::nullopt;
    co_return chosen.toDateTime();
}

} // namespace nestova
