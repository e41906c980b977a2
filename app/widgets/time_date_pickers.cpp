/*
 * Builds the time and date dialogs and turns the value they close with into an optional result. A
 * pick coroutine builds the content, shows it and waits; the buttons close the route through the
 * Navigator with a QVariant, which the coroutine then checks by type. An empty QVariant stands for
 * a dismissal, while a missing optional from the OK callback leaves the dialog open. The choice
 * lives in the widgets alone and is read when OK is clicked.
 */
#include "app/widgets/time_date_pickers.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QVariant>

#include <QTextCharFormat>
#include <QToolButton>

#include "app/utils/local_now.h"
#include "app/utils/app_instances.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/theme/theme_style.h"
#include "engine/clock.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

// Hours and minutes written with two digits, as a clock shows them.
class ClockField : public QSpinBox {
public:
    explicit ClockField(QWidget *parent) : QSpinBox(parent)
    {
        // Typed, stepped with the arrow keys or the wheel; large digits like a clock face.
        setButtonSymbols(QSpinBox::NoButtons);
        setAlignment(Qt::AlignCenter);
        // Stepping past an end goes round to the other: minute 59 steps up to 0, and 0 steps down
        // to 59.
        setWrapping(true);
        setFixedWidth(72);
        setStyleSheet(QStringLiteral("QSpinBox { font-size: 24px; }"));
    }

    // An entry left empty until the user types: the value underneath stays, but nothing is
    // chosen yet.
    void clearEntry() { lineEdit()->clear(); }
    // Asks the text, not value(): the number underneath stays set after clearEntry, so value()
    // cannot tell an empty entry from a chosen one.
    bool isEmpty() const { return text().isEmpty(); }

protected:
    // Pads to two digits in base 10, so 7 is shown as "07" and 12 stays "12".
    QString textFromValue(int value) const override { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

    // A spin box puts its last value back into an empty entry when it is shown, loses the focus
    // or takes Return; an empty entry stays empty here, and Return goes on to the dialog.
    void showEvent(QShowEvent *event) override
    {
        // Read before the base handler runs, because that handler may put the text back and the
        // entry would then look filled.
        const bool empty = isEmpty();
        QSpinBox::showEvent(event);
        if (empty)
            clearEntry();
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        const bool empty = isEmpty();
        QSpinBox::focusOutEvent(event);
        if (empty)
            clearEntry();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (isEmpty() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
            event->ignore();
            return;
        }
        QSpinBox::keyPressEvent(event);
    }
};

// The content of a dialog: `body` under the help text, with "Cancel" and "OK" below; `chosen`
// gives the value "OK" closes it with, or none to keep it open.
QWidget *dialogFrame(const QString &helpText, QWidget *body, std::function<std::optional<QVariant>()> chosen)
{
    // Made without a parent: the caller takes the widget over. Since body is given content as its
    // parent below, the two are deleted together.
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(16);
    auto *help = new QLabel(helpText, content);
    help->setObjectName(QStringLiteral("pickerHelpText"));
    help->setTextFormat(Qt::PlainText);
    help->setProperty("textStyle", "muted");
    layout->addWidget(help);
    body->setParent(content);
    layout->addWidget(body);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), content);
    cancel->setProperty("variant", "text");
    // Keeps Cancel from turning into the default button when it takes the focus, so that OK keeps
    // that role.
    cancel->setAutoDefault(false);
    auto *ok = new QPushButton(QStringLiteral("OK"), content);
    ok->setProperty("variant", "text");
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);

    // The navigator is looked up at the click, not here, because the content is still being built
    // and is not on a route yet. Outside a navigator a click closes nothing.
    const auto close = [content](const QVariant &value) {
        if (QPointer<Navigator> navigator = Navigator::of(content))
            navigator->popRoute(content, value);
    };
    // The empty QVariant fails the type check in pickTime and pickDate, which makes Cancel come
    // out as no value.
    QObject::connect(cancel, &QPushButton::clicked, content, [close] { close(QVariant()); });
    QObject::connect(ok, &QPushButton::clicked, content, [close, chosen] {
        if (const std::optional<QVariant> value = chosen())
            close(*value);
    });
    return content;
}

QTime timeNow()
{
    return localNow().time();
}

} // namespace

TimeDatePickers::~TimeDatePickers() = default;

std::shared_ptr<TimeDatePickers> TimeDatePickers::shared()
{
    return AppInstances::current().shared<TimeDatePickers>([] { return std::make_shared<TimeDateDialogs>(); });
}

// Fills the fields from the start time, wraps them in dialogFrame and gives it a callback that
// reads them back as a QTime. The fields are set even when nothing is chosen yet, so that stepping
// an empty entry starts from the current time.
QWidget *TimeDateDialogs::buildTimeDialog(std::optional<QTime> initial, const QString &helpText, bool use24Hour)
{
    // Nothing chosen yet: the entries start empty, over the current time.
    const bool empty = !initial || !initial->isValid();
    const QTime start = empty ? timeNow() : *initial;
    auto *body = new QWidget;
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *hour = new ClockField(body);
    hour->setObjectName(QStringLiteral("pickerHour"));
    hour->setAccessibleName(QStringLiteral("Hour"));
    auto *minute = new ClockField(body);
    minute->setObjectName(QStringLiteral("pickerMinute"));
    minute->setAccessibleName(QStringLiteral("Minute"));
    minute->setRange(0, 59);
    minute->setValue(start.minute());
    QComboBox *half = nullptr;
    if (use24Hour) {
        hour->setRange(0, 23);
        hour->setValue(start.hour());
    } else {
        hour->setRange(1, 12);
        // The 12-hour clock has no 0: hour 0 gives 0 % 12 = 0 and is shown as 12, hour 13 is shown
        // as 1 and hour 12 stays 12. The AM/PM box carries the half that the remainder loses.
        hour->setValue(start.hour() % 12 == 0 ? 12 : start.hour() % 12);
        half = new QComboBox(body);
        half->setObjectName(QStringLiteral("pickerHalf"));
        half->setAccessibleName(QStringLiteral("AM or PM"));
        half->addItems({QStringLiteral("AM"), QStringLiteral("PM")});
        half->setCurrentIndex(start.hour() >= 12 ? 1 : 0);
    }
    row->addWidget(hour);
    row->addWidget(new QLabel(QStringLiteral(":"), body));
    row->addWidget(minute);
    if (half)
        row->addWidget(half);
    row->addStretch(1);
    // Must come after the ranges and values are set, since setting those writes the text again.
    if (empty) {
        hour->clearEntry();
        minute->clearEntry();
    }
    // Guarded pointers, because the callback is kept by the OK button's connection; a field
    // deleted in the meantime reads as null and the dialog closes with no choice.
    QPointer<ClockField> hourField(hour), minuteField(minute);
    QPointer<QComboBox> halfField(half);
    QWidget *content = dialogFrame(helpText, body, [hourField, minuteField, halfField, use24Hour]() -> std::optional<QVariant> {
        if (!hourField || !minuteField)
            return QVariant();
        // "OK" with an entry still empty waits for it.
        for (ClockField *field : {hourField.data(), minuteField.data()}) {
            // The hour is looked at before the minute, so with both empty the focus goes to the
            // hour. The nullopt tells dialogFrame to stay open, unlike an empty QVariant, which
            // would close it.
            if (field->isEmpty()) {
                field->setFocus(Qt::OtherFocusReason);
                return std::nullopt;
            }
        }
        int h = hourField->value();
        // Undoes the 12-hour display: 12 AM gives 12 % 12 + 0 = 0, 12 PM gives 0 + 12 = 12 and 7
        // PM gives 7 + 12 = 19.
        if (!use24Hour && halfField)
            h = h % 12 + (halfField->currentIndex() == 1 ? 12 : 0);
        return QTime(h, minuteField->value());
    });
    // An empty dialog opens with the hour taking what is typed.
    if (empty)
        content->setFocusProxy(hour);
    return content;
}

QWidget *TimeDateDialogs::buildDateDialog(QDate first, QDate last, QDate initial, const QString &helpText)
{
    auto *calendar = new QCalendarWidget;
    calendar->setObjectName(QStringLiteral("pickerCalendar"));
    calendar->setDateRange(first, last);
    // A start outside the range moves to its nearer end: for the 10th to the 20th, the 25th
    // becomes the 20th. The first date must not be after the last, as std::clamp has no defined
    // result then.
    calendar->setSelectedDate(std::clamp(initial, first, last));
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // The calendar's own colours (red weekends, a pale navigation bar) give way to the theme's.
    ThemeFollower::follow(calendar, [calendar](const MaterialTheme &theme) {
        // Runs at once and again on a theme change. The follower is a child of the calendar, so
        // the captured pointer lasts as long as this callback can be called. The style change
        // caused below finds the theme already recorded and does not loop.
        const ColorScheme &s = theme.scheme;
        QTextCharFormat days;
        days.setForeground(QColor::fromRgba(s.onSurface));
        for (const Qt::DayOfWeek day : {Qt::Saturday, Qt::Sunday})
            calendar->setWeekdayTextFormat(day, days);
        QTextCharFormat header;
        header.setForeground(QColor::fromRgba(s.onSurfaceVariant));
        calendar->setHeaderTextFormat(header);
        // The colours fill %1 to %6 in the order given; %2 serves both the month buttons and the
        // day numbers.
        calendar->setStyleSheet(
            QStringLiteral("QCalendarWidget QWidget#qt_calendar_navigationbar { background: %1; }"
                           "QCalendarWidget QToolButton { color: %2; background: transparent; font-size: 15px; }"
                           "QCalendarWidget QAbstractItemView { background: %3; color: %2; selection-background-color: %4;"
                           " selection-color: %5; }"
                           "QCalendarWidget QAbstractItemView:disabled { color: %6; }")
                .arg(ThemeStyle::css(s.surfaceContainerHigh), ThemeStyle::css(s.onSurface),
                     ThemeStyle::css(s.surfaceContainerLow), ThemeStyle::css(s.primary), ThemeStyle::css(s.onPrimary),
                     ThemeStyle::css(s.outline)));
        const QColor arrows = QColor::fromRgba(s.onSurfaceVariant);
        // QCalendarWidget offers no accessor for its arrow buttons, so they are found by the
        // object names Qt gives them. If a name is not found, that arrow keeps its standard icon.
        if (auto *previous = calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_prevmonth")))
            previous->setIcon(AppFonts::icon(QStringLiteral("chevron_left"), arrows, 24));
        if (auto *next = calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_nextmonth")))
            next->setIcon(AppFonts::icon(QStringLiteral("chevron_right"), arrows, 24));
    });
    QPointer<QCalendarWidget> field(calendar);
    return dialogFrame(helpText, calendar,
                       [field]() -> std::optional<QVariant> { return field ? QVariant(field->selectedDate()) : QVariant(); });
}

QCoro::Task<std::optional<QTime>> TimeDateDialogs::pickTime(const QWidget *context, std::optional<QTime> initial,
                                                            QString helpText, bool use24Hour)
{
    auto showing = showDialog(context, buildTimeDialog(initial, helpText, use24Hour));
    const QVariant chosen = co_await std::move(showing);
    // The type is checked first because QVariant converts: a string holding a time would pass
    // toTime() too. The empty QVariant of a dismissal ends here.
    if (chosen.typeId() != QMetaType::QTime || !chosen.toTime().isValid())
        co_return std::nullopt;
    co_return chosen.toTime();
}

QCoro::Task<std::optional<QDate>> TimeDateDialogs::pickDate(const QWidget *context, QDate first, QDate last,
                                                            QDate initial, QString helpText)
{
    auto showing = showDialog(context, buildDateDialog(first, last, initial, helpText));
    const QVariant chosen = co_await std::move(showing);
    // The same check as in pickTime, with QDate as the one type accepted.
    if (chosen.typeId() != QMetaType::QDate || !chosen.toDate().isValid())
        co_return std::nullopt;
    co_return chosen.toDate();
}

} // namespace nestova
