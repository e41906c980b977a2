#include "app/screens/marketplace/service_availability_screen.h"

#include <QCheckBox>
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
#include "app/widgets/centred_column.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/time_date_pickers.h"
#include "engine/app_bar.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

constexpr int kAvailabilityWidth = 680;
const QString kDaysKey = QStringLiteral("days");
const QString kDaysOffKey = QStringLiteral("daysOff");
const QStringList kWeekdayNames{QStringLiteral("Monday"),   QStringLiteral("Tuesday"), QStringLiteral("Wednesday"),
                                QStringLiteral("Thursday"), QStringLiteral("Friday"),  QStringLiteral("Saturday"),
                                QStringLiteral("Sunday")};

} // namespace

ServiceAvailabilityScreen::ServiceAvailabilityScreen(std::shared_ptr<AccommodationApi> api, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_base(new ScreenBase)
{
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

QCoro::Task<> ServiceAvailabilityScreen::load()
{
    QPointer<ServiceAvailabilityScreen> self(this);
    m_base->showLoading();
    auto api = m_api;
    QJsonObject settings;
    std::exception_ptr failure;
    try {
        const QJsonObject reply = co_await api->request(QStringLiteral("GET"), QStringLiteral("/marketplace/availability/mine"));
        const QJsonValue value = reply.value(QStringLiteral("settings"));
        if (!value.isObject())
            throw FormatException(QStringLiteral("The availability settings are not a map."));
        settings = value.toObject();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        m_error = chatFailureDetails(failure);
        m_base->showFailure(*m_error);
        co_return;
    }
    m_settings = std::move(settings);
    m_error.reset();
    rebuild();
}

void ServiceAvailabilityScreen::rebuild()
{
    if (m_settings)
        m_base->showContent(buildEditor());
}

void ServiceAvailabilityScreen::setEnabled(bool enabled)
{
    if (m_settings)
        m_settings->insert(QStringLiteral("enabled"), enabled);
}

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
    while (days.size() < 7)
        days.append(QJsonObject{{QStringLiteral("enabled"), false}, {QStringLiteral("start"), 540}, {QStringLiteral("end"), 1020}});
    QJsonObject entry = days.at(day).toObject();
    entry.insert(QStringLiteral("enabled"), enabled);
    entry.insert(QStringLiteral("start"), start);
    entry.insert(QStringLiteral("end"), end);
    days.replace(day, entry);
    m_settings->insert(kDaysKey, days);
}

void ServiceAvailabilityScreen::addDayOff(const QDate &day)
{
    if (!m_settings)
        return;
    const QString key = dayKey(day);
    QJsonArray off = m_settings->value(kDaysOffKey).toArray();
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
    for (qsizetype i = off.size() - 1; i >= 0; --i)
        if (off.at(i).toString() == key)
            off.removeAt(i);
    m_settings->insert(kDaysOffKey, off);
}

QCoro::Task<> ServiceAvailabilityScreen::save()
{
    if (m_saving || !m_settings)
        co_return;
    QPointer<ServiceAvailabilityScreen> self(this);
    m_saving = true;
    rebuild();
    auto api = m_api;
    std::exception_ptr failure;
    try {
        co_await api->request(QStringLiteral("PUT"), QStringLiteral("/marketplace/availability/mine"),
                              RequestOptions().withBody(*m_settings));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_saving = false;
    if (failure) {
        rebuild();
        co_await showAppError(this, chatFailureDetails(failure));
        co_return;
    }
    notify(this, QStringLiteral("Availability saved"));
    if (Navigator *navigator = Navigator::of(this))
        navigator->popRoute(this);
}

QWidget *ServiceAvailabilityScreen::buildEditor()
{
    QVBoxLayout *column = nullptr;
    QScrollArea *page = CentredColumn::scrolling(kAvailabilityWidth, &column);
    const QJsonObject &settings = *m_settings;

    auto *enabled = new QCheckBox(QStringLiteral("Customers book free appointment slots"));
    enabled->setObjectName(QStringLiteral("availabilityEnabled"));
    enabled->setChecked(settings.value(QStringLiteral("enabled")).toBool());
    connect(enabled, &QCheckBox::toggled, this, [this](bool on) { setEnabled(on); });
    column->addWidget(enabled);

    auto *durationRow = new QHBoxLayout;
    durationRow->addWidget(new QLabel(QStringLiteral("Appointment length")));
    auto *duration = new QComboBox;
    duration->setObjectName(QStringLiteral("availabilityDuration"));
    for (int minutes : {30, 60, 90, 120})
        duration->addItem(QStringLiteral("%1 minutes").arg(minutes), minutes);
    const int current = settings.value(QStringLiteral("durationMinutes")).toInt(60);
    if (duration->findData(current) < 0)
        duration->addItem(QStringLiteral("%1 minutes").arg(current), current);
    duration->setCurrentIndex(duration->findData(current));
    connect(duration, &QComboBox::activated, this, [this, duration](int index) { setDuration(duration->itemData(index).toInt()); });
    durationRow->addWidget(duration);
    durationRow->addStretch(1);
    column->addLayout(durationRow);

    auto *hoursTitle = new QLabel(QStringLiteral("Weekly hours"));
    hoursTitle->setProperty("textStyle", "title");
    column->addWidget(hoursTitle);
    auto *grid = new QGridLayout;
    const QJsonArray days = settings.value(kDaysKey).toArray();
    for (int day = 0; day < 7; ++day) {
        const QJsonObject entry = days.at(day).toObject();
        auto *on = new QCheckBox(kWeekdayNames[day]);
        on->setObjectName(QStringLiteral("availabilityDay%1").arg(day));
        on->setChecked(entry.value(QStringLiteral("enabled")).toBool());
        auto *start = new QTimeEdit(timeOfMinutes(entry.value(QStringLiteral("start")).toInt(540)));
        auto *end = new QTimeEdit(timeOfMinutes(entry.value(QStringLiteral("end")).toInt(1020)));
        for (QTimeEdit *edit : {start, end})
            edit->setDisplayFormat(QStringLiteral("HH:mm"));
        auto apply = [this, day, on, start, end] { setDay(day, on->isChecked(), minutesOfDay(start->time()), minutesOfDay(end->time())); };
        connect(on, &QCheckBox::toggled, this, apply);
        connect(start, &QTimeEdit::timeChanged, this, apply);
        connect(end, &QTimeEdit::timeChanged, this, apply);
        grid->addWidget(on, day, 0);
        grid->addWidget(start, day, 1);
        grid->addWidget(end, day, 2);
    }
    column->addLayout(grid);

    auto *offTitle = new QLabel(QStringLiteral("Days off"));
    offTitle->setProperty("textStyle", "title");
    column->addWidget(offTitle);
    const QJsonArray off = settings.value(kDaysOffKey).toArray();
    for (const QJsonValue &value : off) {
        const QString key = value.toString();
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(key), 1);
        auto *remove = new QPushButton(QStringLiteral("Remove"));
        remove->setProperty("variant", "text");
        connect(remove, &QPushButton::clicked, this, [this, key] {
            removeDayOff(key);
            rebuild();
        });
        row->addWidget(remove);
        column->addLayout(row);
    }
    auto *addOff = new QPushButton(QStringLiteral("Add a day off"));
    addOff->setObjectName(QStringLiteral("availabilityAddDayOff"));
    addOff->setProperty("variant", "outlined");
    connect(addOff, &QPushButton::clicked, this, [this] {
        startDetached([](QPointer<ServiceAvailabilityScreen> self) -> QCoro::Task<> {
            const QDate first = today().date();
            auto picking = TimeDatePickers::shared()->pickDate(self, first, first.addDays(365), first, QStringLiteral("Day off"));
            const std::optional<QDate> chosen = co_await std::move(picking);
            if (self && chosen) {
                self->addDayOff(*chosen);
                self->rebuild();
            }
        }(this));
    });
    column->addWidget(addOff, 0, Qt::AlignLeft);

    auto *save = new QPushButton(m_saving ? QStringLiteral("Saving…") : QStringLiteral("Save availability"));
    save->setObjectName(QStringLiteral("availabilitySave"));
    save->setProperty("variant", "filled");
    save->setEnabled(!m_saving);
    connect(save, &QPushButton::clicked, this, [this] { startDetached(this->save()); });
    column->addWidget(save);
    return page;
}

} // namespace nestova
