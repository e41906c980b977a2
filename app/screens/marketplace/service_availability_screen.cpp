/*
 * Edits a provider's appointment settings as one JSON record that is read from the server, changed
 * in memory and sent back whole. load fills m_settings, and buildEditor draws the form from it.
 * The setters change only the record, so the handlers call rebuild afterwards to replace the form
 * with one that matches. save runs write through m_saving, whose running state also triggers a
 * rebuild and locks the form meanwhile. A failed load shows a retry view, while a failed save
 * keeps the edits and shows its error inside the form.
 */
#include "app/screens/marketplace/service_availability_screen.h"

#include <QCheckBox>
#include <QFrame>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "app/screens/accommodation/stay_contact.h"
#include "app/services/business/accommodation_api.h"
#include "app/utils/failure_details.h"
#include "app/utils/failures.h"
#include "app/utils/service_time.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/time_date_pickers.h"
#include "app/widgets/toggle_switch.h"
#include "engine/app_fonts.h"
#include "engine/app_bar.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

constexpr int kAvailabilityWidth = 680;
const QString kDaysKey = QStringLiteral("days");
const QString kDaysOffKey = QStringLiteral("daysOff");
// The position in this list matches the position in the record's "days" array: 0 is Monday and 6
// is Sunday.
const QStringList kWeekdayNames{QStringLiteral("Monday"),   QStringLiteral("Tuesday"), QStringLiteral("Wednesday"),
                                QStringLiteral("Thursday"), QStringLiteral("Friday"),  QStringLiteral("Saturday"),
                                QStringLiteral("Sunday")};

} // namespace

ServiceAvailabilityScreen::ServiceAvailabilityScreen(std::shared_ptr<AccommodationApi> api, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_base(new ScreenBase), m_saving(new BusyAction(this))
{
    // Rebuilding at the start of a save disables the form and changes the button to "Saving…".
    // Rebuilding at its end unlocks the form and shows the error that write may have left.
    connect(m_saving, &BusyAction::runningChanged, this, [this] { rebuild(); });
    setObjectName(QStringLiteral("serviceAvailabilityScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_base->setSkeleton(SkeletonLayout::form, 1);
    m_base->setSkeletonMaxWidth(kAvailabilityWidth);
    m_base->setLoader([this] { return load(); });
    auto *scaffold = new AppScaffold(m_base, this);
    scaffold->setAppBar(new AppBar(QStringLiteral("Service availability")));
    layout->addWidget(scaffold);
    m_base->showLoading();
    startDetached(load());
}

ServiceAvailabilityScreen::~ServiceAvailabilityScreen() = default;

bool ServiceAvailabilityScreen::isSaving() const
{
    return m_saving->isRunning();
}

QCoro::Task<> ServiceAvailabilityScreen::load()
{
    QPointer<ServiceAvailabilityScreen> self(this);
    if (!m_error) // the failure stays shown while a retry runs
        m_base->showLoading();
    auto api = m_api;
    // The reply is gathered in a local value, so a failed read leaves any earlier m_settings
    // untouched.
    QJsonObject settings;
    std::exception_ptr failure;
    try {
        const QJsonObject reply = co_await api->request(QStringLiteral("GET"), QStringLiteral("/marketplace/availability/mine"));
        const QJsonValue value = reply.value(QStringLiteral("settings"));
        // Thrown inside the try block on purpose: a reply of the wrong shape then takes the same
        // path as a failed request and ends in the retry view.
        if (!value.isObject())
            throw FormatException(QStringLiteral("The availability settings are not a map."));
        settings = value.toObject();
    } catch (...) {
        failure = std::current_exception();
    }
    // The page may have been destroyed during the request. No member may be used before this
    // check.
    if (!self)
        co_return;
    if (failure) {
        m_error = chatFailureDetails(failure);
        // One button that reads the failure and tries again, centred on the page.
        auto *holder = new QWidget;
        auto *centre = new QVBoxLayout(holder);
        auto *retry = new FailureView(FailureView::Form::line, *m_error);
        retry->setObjectName(QStringLiteral("availabilityLoadFailure"));
        connect(retry, &FailureView::retryRequested, this, [this] { startDetached(load()); });
        centre->addStretch(1);
        centre->addWidget(retry, 0, Qt::AlignCenter);
        centre->addStretch(1);
        m_base->showContent(holder);
        co_return;
    }
    m_settings = std::move(settings);
    // The error is cleared before the rebuild because buildEditor prints m_error whenever it is
    // set.
    m_error.reset();
    rebuild();
}

// Does nothing until settings have been read, which protects buildEditor, as that dereferences
// m_settings without a test.
void ServiceAvailabilityScreen::rebuild()
{
    if (m_settings)
        m_base->showContent(buildEditor());
}

// This hides QWidget::setEnabled: called on the screen, it changes the "enabled" key of the record
// and not whether the widget takes input. Before the settings are read it has no effect.
void ServiceAvailabilityScreen::setEnabled(bool enabled)
{
    if (m_settings)
        m_settings->insert(QStringLiteral("enabled"), enabled);
}

// Stores the value as given, without a range check; the form itself offers 30, 60, 90 and 120.
void ServiceAvailabilityScreen::setDuration(int minutes)
{
    if (m_settings)
        m_settings->insert(QStringLiteral("durationMinutes"), minutes);
}

void ServiceAvailabilityScreen::setDay(int day, bool enabled, int start, int end)
{
    if (!m_settings || day < 0 || day > 6)
        return;
    QJsonArray days = m_settings->value(kDaysKey).toArray();
    // A short list is filled up to seven days so that `day` is a valid position. The added days
    // are off, with hours from 540 to 1020 minutes, which is 09:00 to 17:00. With two entries
    // present, setting day 4 first appends five, then overwrites the one at position 4.
    while (days.size() < 7)
        days.append(QJsonObject{{QStringLiteral("enabled"), false}, {QStringLiteral("start"), 540}, {QStringLiteral("end"), 1020}});
    // Starting from the existing entry keeps its other keys.
    QJsonObject entry = days.at(day).toObject();
    entry.insert(QStringLiteral("enabled"), enabled);
    entry.insert(QStringLiteral("start"), start);
    entry.insert(QStringLiteral("end"), end);
    days.replace(day, entry);
    // The array taken from the record is a copy, so the edit takes effect only when it is inserted
    // again.
    m_settings->insert(kDaysKey, days);
}

void ServiceAvailabilityScreen::addDayOff(const QDate &day)
{
    if (!m_settings)
        return;
    const QString key = dayKey(day);
    QJsonArray off = m_settings->value(kDaysOffKey).toArray();
    // A date already in the list is not added twice. New dates go to the end, so the list keeps
    // the order in which they were added, not calendar order.
    for (const QJsonValue &value : std::as_const(off))
        if (value.toString() == key)
            return;
    off.append(key);
    m_settings->insert(kDaysOffKey, off);
}

void ServiceAvailabilityScreen::removeDayOff(const QString &key)
{
    if (!m_settings)
        return;
    QJsonArray off = m_settings->value(kDaysOffKey).toArray();
    // Going backwards keeps the positions still to be visited valid after a removal, so repeated
    // entries of the same date are all removed.
    for (qsizetype i = off.size() - 1; i >= 0; --i)
        if (off.at(i).toString() == key)
            off.removeAt(i);
    m_settings->insert(kDaysOffKey, off);
}

// Returns at once when no settings were read, which is what allows write to dereference
// m_settings. The request runs inside m_saving so that isSaving reports it while it lasts.
QCoro::Task<> ServiceAvailabilityScreen::save()
{
    if (!m_settings)
        co_return;
    auto saving = m_saving->run([this] { return write(); });
    co_await std::move(saving);
}

QCoro::Task<> ServiceAvailabilityScreen::write()
{
    QPointer<ServiceAvailabilityScreen> self(this);
    auto api = m_api;
    std::exception_ptr failure;
    try {
        // The whole record is sent, including the hours and days off that the form hides while
        // slots are switched off.
        co_await api->request(QStringLiteral("PUT"), QStringLiteral("/marketplace/availability/mine"),
                              RequestOptions().withBody(*m_settings));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        m_error = chatFailureDetails(failure); // shown when the form is built again, as the save ends
        co_return;
    }
    // The message is given while this page is still on the navigator; the page closes after that.
    // It closes without a result value.
    notify(this, QStringLiteral("Availability saved"));
    if (Navigator *navigator = Navigator::of(this))
        navigator->popRoute(this);
}

QString ServiceAvailabilityScreen::timeText(int minutes)
{
    // Negative input counts as 0 and reads "00:00". Otherwise 570 splits into 9 hours and 30
    // minutes, and each part is padded to two digits: "09:30".
    const int hour = std::max(0, minutes) / 60;
    const int minute = std::max(0, minutes) % 60;
    return QStringLiteral("%1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0'));
}

QCoro::Task<> ServiceAvailabilityScreen::dayOff()
{
    QPointer<ServiceAvailabilityScreen> self(this);
    const QDateTime now = today();
    const QDate first = now.date();
    // The range ends 365 days after today, and the picker opens on today.
    const QDate last = now.addSecs(365LL * 24 * 3600).date();
    auto picking = TimeDatePickers::shared()->pickDate(this, first, last, first, QStringLiteral("Day off"));
    const std::optional<QDate> chosen = co_await std::move(picking);
    // addDayOff changes only the record, so the rebuild is needed for the new chip to appear.
    // Without a chosen date nothing changes.
    if (self && chosen) {
        self->addDayOff(*chosen);
        self->rebuild();
    }
}

// The key is taken by value because the coroutine still needs it after the picker closes, when the
// button that started it may have been replaced.
QCoro::Task<> ServiceAvailabilityScreen::time(int day, QString key)
{
    if (!m_settings)
        co_return;
    QPointer<ServiceAvailabilityScreen> self(this);
    // Missing entries or keys fall through as empty values and end as 0, so the picker then opens
    // at 00:00.
    const int value = m_settings->value(kDaysKey).toArray().at(day).toObject().value(key).toInt();
    // QTime accepts hours 0 to 23 only. An end of 1440 minutes gives hour 24, which the remainder
    // turns into 0, so the picker opens at 00:00 instead of with an invalid time.
    const QTime initial((std::max(0, value) / 60) % 24, std::max(0, value) % 60);
    auto picking = TimeDatePickers::shared()->pickTime(this, initial, key == QLatin1String("start") ? QStringLiteral("From")
                                                                                                    : QStringLiteral("Until"),
                                                       true);
    const std::optional<QTime> chosen = co_await std::move(picking);
    if (!self || !chosen || !self->m_settings)
        co_return;
    // The days are read again after the await, since the record may have changed while the picker
    // was open. The position is checked against this fresh list, as it may have become shorter.
    QJsonArray days = self->m_settings->value(kDaysKey).toArray();
    if (day < 0 || day >= days.size())
        co_return;
    QJsonObject entry = days.at(day).toObject();
    // The time is stored as minutes after midnight: 17:30 becomes 17 * 60 + 30 = 1050.
    entry.insert(key, chosen->hour() * 60 + chosen->minute());
    days.replace(day, entry);
    self->m_settings->insert(kDaysKey, days);
    self->rebuild();
}

// Builds a complete new form from m_settings, m_error and isSaving. It needs m_settings to be set,
// and rebuild makes sure of that.
QWidget *ServiceAvailabilityScreen::buildEditor()
{
    auto *holder = new QWidget;
    auto *outer = new QVBoxLayout(holder);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    QVBoxLayout *column = nullptr;
    QScrollArea *page = CentredColumn::scrolling(kAvailabilityWidth, &column);
    page->widget()->setEnabled(!isSaving()); // the form takes no input while it saves
    outer->addWidget(page, 1);
    // This reference serves only while the form is being built. The click handlers run later and
    // go back to m_settings themselves.
    const QJsonObject &settings = *m_settings;
    const auto text = [](const QString &value, const char *style, const QString &name = {}) {
        auto *label = new QLabel(value);
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        label->setProperty("textStyle", style);
        if (!name.isEmpty())
            label->setObjectName(name);
        return label;
    };

    column->addWidget(text(QStringLiteral("Working hours"), "title"));
    column->addWidget(text(QStringLiteral("Shared across your services. All times use Zimbabwe time (UTC+2). Existing confirmed bookings keep their appointment times."), "muted"));

    const bool enabled = settings.value(QStringLiteral("enabled")) == QJsonValue(true);
    auto *enabledRow = new QHBoxLayout;
    auto *enabledTexts = new QVBoxLayout;
    enabledTexts->addWidget(text(QStringLiteral("Offer appointment slots"), "subtitle"));
    enabledTexts->addWidget(text(QStringLiteral("Customers choose a time; you confirm the booking."), "muted"));
    enabledRow->addLayout(enabledTexts, 1);
    auto *enabledSwitch = new ToggleSwitch(enabled);
    enabledSwitch->setObjectName(QStringLiteral("availabilityEnabled"));
    connect(enabledSwitch, &QAbstractButton::clicked, this, [this, enabledSwitch] {
        // The handler stores the opposite of what the switch shows, and the rebuild then draws a
        // switch in the new state from the record.
        setEnabled(!enabledSwitch->isOn());
        rebuild();
    });
    enabledRow->addWidget(enabledSwitch, 0, Qt::AlignVCenter);
    column->addLayout(enabledRow);

    // With slots switched off, the length, weekly hours and days off are hidden but stay in the
    // record, so they reappear as they were when it is switched on again.
    if (enabled) {
        auto *durationRow = new QHBoxLayout;
        durationRow->addWidget(text(QStringLiteral("Appointment length"), "body"));
        auto *duration = new QComboBox;
        duration->setObjectName(QStringLiteral("availabilityDuration"));
        for (int minutes : {30, 60, 90, 120})
            duration->addItem(QStringLiteral("%1 minutes").arg(minutes), minutes);
        // A stored length that is not offered, such as 45, is not found and gives index -1. The
        // box then shows no selection, and the record keeps 45 until the user picks another.
        duration->setCurrentIndex(duration->findData(settings.value(QStringLiteral("durationMinutes")).toInt()));
        // `activated` is sent for a user's choice only, so setting the index above does not write
        // to the record.
        connect(duration, &QComboBox::activated, this, [this, duration](int index) {
            setDuration(duration->itemData(index).toInt());
            rebuild();
        });
        durationRow->addWidget(duration);
        durationRow->addStretch(1);
        column->addLayout(durationRow);

        const QJsonArray days = settings.value(kDaysKey).toArray();
        for (int day = 0; day < days.size(); ++day) {
            const QJsonObject entry = days.at(day).toObject();
            auto *card = new QFrame;
            card->setObjectName(QStringLiteral("availabilityDay"));
            card->setProperty("role", "card");
            auto *cardColumn = new QVBoxLayout(card);
            cardColumn->setContentsMargins(16, 12, 16, 12);
            auto *head = new QHBoxLayout;
            head->addWidget(text(kWeekdayNames.value(day), "subtitle"), 1);
            const bool on = entry.value(QStringLiteral("enabled")) == QJsonValue(true);
            auto *daySwitch = new ToggleSwitch(on);
            daySwitch->setObjectName(QStringLiteral("availabilityDaySwitch"));
            // Only "enabled" is changed here, so a day keeps its hours while it is off. The
            // captured `on` stays correct because the rebuild replaces this handler together with
            // its switch.
            connect(daySwitch, &QAbstractButton::clicked, this, [this, day, on] {
                QJsonArray all = m_settings->value(kDaysKey).toArray();
                QJsonObject changed = all.at(day).toObject();
                changed.insert(QStringLiteral("enabled"), !on);
                all.replace(day, changed);
                m_settings->insert(kDaysKey, all);
                rebuild();
            });
            head->addWidget(daySwitch);
            cardColumn->addLayout(head);
            if (on) {
                auto *hours = new QHBoxLayout;
                hours->setSpacing(12);
                // The same text serves as the key in the day's entry, as the choice of label and
                // as the argument that tells time which value to change.
                for (const QString key : {QStringLiteral("start"), QStringLiteral("end")}) {
                    auto *button = new QPushButton((key == QLatin1String("start") ? QStringLiteral("From ") : QStringLiteral("Until ")) +
                                                   timeText(entry.value(key).toInt()));
                    button->setObjectName(QStringLiteral("availabilityTime"));
                    button->setProperty("variant", "outlined");
                    connect(button, &QPushButton::clicked, this, [this, day, key] { startDetached(time(day, key)); });
                    hours->addWidget(button, 1);
                }
                cardColumn->addLayout(hours);
            }
            column->addWidget(card);
        }

        auto *offHead = new QHBoxLayout;
        offHead->addWidget(text(QStringLiteral("Days off"), "title"), 1);
        auto *addOff = new QPushButton(QStringLiteral("Add date"));
        addOff->setObjectName(QStringLiteral("availabilityAddDayOff"));
        addOff->setProperty("variant", "text");
        addOff->setIcon(AppFonts::icon(QStringLiteral("add"), palette().color(QPalette::ButtonText), 18));
        connect(addOff, &QPushButton::clicked, this, [this] { startDetached(dayOff()); });
        offHead->addWidget(addOff);
        column->addLayout(offHead);
        const QJsonArray off = settings.value(kDaysOffKey).toArray();
        if (off.isEmpty())
            column->addWidget(text(QStringLiteral("No days off added."), "muted", QStringLiteral("availabilityNoDaysOff")));
        auto *chips = new QHBoxLayout;
        chips->setSpacing(8);
        for (const QJsonValue &value : off) {
            const QString key = value.toString();
            auto *chip = new QPushButton(key + QStringLiteral("  ✕"));
            chip->setObjectName(QStringLiteral("availabilityDayOff"));
            chip->setProperty("variant", "outlined");
            chip->setToolTip(QStringLiteral("Remove"));
            // The date is captured by value, since the rebuild replaces the chip that this handler
            // belongs to.
            connect(chip, &QPushButton::clicked, this, [this, key] {
                removeDayOff(key);
                rebuild();
            });
            chips->addWidget(chip);
        }
        chips->addStretch(1);
        column->addLayout(chips);
    }

    column->addWidget(text(QStringLiteral("Booking reminders"), "title"));
    column->addWidget(text(QStringLiteral("Customers and providers receive reminders 24 hours and 30 minutes before a confirmed appointment. Short-notice bookings receive the remaining reminder. Cancelled and completed bookings do not send reminders."), "muted"));
    // This is where a failed save becomes visible. The edits are still in m_settings, so the user
    // can press save again.
    if (m_error)
        column->addWidget(text(*m_error, "error", QStringLiteral("availabilityError")));

    // The bar sits below the scrolling area, so the save button stays in view. It is also outside
    // the part that is disabled during a save, which is why the button is disabled separately.
    auto *bar = new QWidget;
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 12, 16, 16);
    auto *save = new QPushButton(isSaving() ? QStringLiteral("Saving…") : QStringLiteral("Save availability"));
    save->setObjectName(QStringLiteral("availabilitySave"));
    save->setProperty("variant", "filled");
    save->setEnabled(!isSaving());
    save->setMinimumWidth(240);
    // The local button named `save` hides the method of that name, so the call has to go through
    // `this`.
    connect(save, &QPushButton::clicked, this, [this] { startDetached(this->save()); });
    barRow->addStretch(1);
    barRow->addWidget(save);
    barRow->addStretch(1);
    outer->addWidget(bar);
    return holder;
}

} // namespace nestova
