/*
 * Turns a store's opening-hours text into a small form and hands out new text after each change.
 * The constructor reads the text through initState() into m_scheduleOn, m_week and m_currentHours,
 * and redraw() builds the view from these three. A change made with the controls takes one path:
 * write the state, call redraw(), then hand out the new text. Redrawing replaces everything below
 * the switch, so a pointer to a control there must not be kept across a change. Times come from an
 * awaited dialog, and the picker may be gone by the time it answers.
 */
#include "app/screens/marketplace/store_hours_picker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/widgets/time_date_pickers.h"
#include "engine/async/detached.h"
#include "engine/snack_bar_host.h"

namespace nestova {

namespace {

// Width of a day's name, and also the left indent of the opening and closing buttons below it.
constexpr int kDayColumn = 56;
const QString kMiddleDot = QStringLiteral(" \u00B7 ");

// The choices of a day's drop-down, in their order.
const QStringList &modeChoices()
{
    // Built on the first call, not at start-up, where the order of statics in different source
    // files is not fixed. setDayMode() accepts just these strings, and buildDays() selects a day's
    // entry by its place in this list.
    static const QStringList choices{StoreHoursText::kClosed, StoreHoursText::kOpen, StoreHoursText::kAllDay};
    return choices;
}

bool localeUses24Hours()
{
    // A 12-hour format carries an AM/PM mark, which Qt writes as AP in some letter case: "h:mm AP"
    // gives false here, "HH:mm" gives true.
    const QString format = QLocale().timeFormat(QLocale::ShortFormat);
    return !format.contains(QLatin1String("AP"), Qt::CaseInsensitive);
}

// Lays its buttons side by side while they fit, one under the other when narrow.
class WrapRow : public QWidget {
public:
    explicit WrapRow(QWidget *parent = nullptr) : QWidget(parent) {}
    void add(QWidget *child)
    {
        // The row has no layout to adopt the child, so it becomes the parent itself. Children are
        // added before the row is shown and become visible with it.
        child->setParent(this);
        m_children.append(child);
    }
    bool hasHeightForWidth() const override { return true; }
    // Measures with the same pass that resizeEvent() uses to move the children, so the height
    // promised to the layout and the real positions agree.
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override
    {
        int w = 0;
        int h = 0;
        for (QWidget *child : m_children) {
            // The gap counts from the second child on, when w is no longer 0: hints of 100 and 120
            // ask for 100 + 8 + 120 = 228.
            w += child->sizeHint().width() + (w ? kGap : 0);
            h = std::max(h, child->sizeHint().height());
        }
        return QSize(w, h);
    }
    QSize minimumSizeHint() const override
    {
        // At the width of the widest child each child gets a line to itself, so the least height
        // is that of the whole stack.
        QSize least;
        for (QWidget *child : m_children)
            least = least.expandedTo(child->sizeHint());
        return QSize(least.width(), place(least.width(), false));
    }

protected:
    void resizeEvent(QResizeEvent *) override { place(width(), true); }

private:
    static constexpr int kGap = 8;
    static constexpr int kRunGap = 4;
    int place(int width, bool move) const
    {
        int x = 0;
        int y = 0;
        int run = 0;
        for (QWidget *child : m_children) {
            const QSize hint = child->sizeHint();
            // The test on x keeps a child that is wider than the row on the line it starts,
            // instead of leaving an empty line above it. With hints of 100 and 120 the second
            // child begins at 108 and ends at 228: it stays at width 228 and wraps at 227. With
            // heights of 30 the wrapped row is 30 + 4 + 30 = 64 high.
            if (x > 0 && x + hint.width() > width) {
                x = 0;
                y += run + kRunGap;
                run = 0;
            }
            if (move)
                child->setGeometry(x, y, hint.width(), hint.height());
            x += hint.width() + kGap;
            run = std::max(run, hint.height());
        }
        return y + run;
    }
    QList<QWidget *> m_children;
};

} // namespace

const QString StoreHoursPicker::kEqualTimesText =
    QStringLiteral("Choose different opening and closing times, or select 24 hours.");

StoreHoursPicker::StoreHoursPicker(QString hours, std::function<void(const QString &)> onChanged, QWidget *parent)
    : QWidget(parent), m_hours(std::move(hours)), m_onChanged(std::move(onChanged)),
      m_pickers(TimeDatePickers::shared()), m_week(StoreHoursText::defaultWeek())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto *switchRow = new QWidget(this);
    auto *switchLayout = new QHBoxLayout(switchRow);
    switchLayout->setContentsMargins(0, 0, 0, 0);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new QLabel(QStringLiteral("Set opening hours"), switchRow);
    auto *subtitle = new QLabel(QStringLiteral("Optional") + kMiddleDot + QStringLiteral("choose hours for each day"), switchRow);
    subtitle->setProperty("textStyle", "muted");
    texts->addWidget(title);
    texts->addWidget(subtitle);
    switchLayout->addLayout(texts, 1);
    m_switch = new QCheckBox(switchRow);
    m_switch->setObjectName(QStringLiteral("storeHoursSwitch"));
    m_switch->setAccessibleName(QStringLiteral("Set opening hours"));
    switchLayout->addWidget(m_switch, 0, Qt::AlignVCenter);
    // clicked comes from the user alone, while toggled would also fire for the setChecked() in
    // redraw() and publish a change nobody made.
    connect(m_switch, &QCheckBox::clicked, this, [this](bool on) { setScheduleOn(on); });
    layout->addWidget(switchRow);

    m_below = new QVBoxLayout;
    m_below->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_below);
    layout->addStretch(1);

    // These come last because redraw() needs m_switch and m_below.
    initState();
    redraw();
}

StoreHoursPicker::~StoreHoursPicker() = default;

void StoreHoursPicker::initState()
{
    // m_hours keeps the text from construction, so calling this again drops later edits from the
    // state. The view follows only at the next redraw().
    if (const std::optional<StoreHoursText::Week> week = StoreHoursText::read(m_hours)) {
        m_scheduleOn = true;
        m_week = *week;
        m_currentHours.reset();
        return;
    }
    m_scheduleOn = false;
    m_week = StoreHoursText::defaultWeek();
    m_currentHours = m_hours.isEmpty() ? std::nullopt : std::optional<QString>(m_hours);
}

void StoreHoursPicker::publish()
{
    // A schedule that is switched off is published as an empty text, whatever m_week holds.
    const QString text = m_scheduleOn ? StoreHoursText::write(m_week) : QString();
    if (m_onChanged)
        m_onChanged(text);
}

QString StoreHoursPicker::timeText(QTime time)
{
    return StoreHoursText::timeText(time);
}

QCoro::Task<> StoreHoursPicker::pickTime(int day, bool opening)
{
    if (day < 0 || day >= StoreHoursText::kDays)
        co_return;
    // The wait below can outlast this widget, so members are touched again only after self has
    // been checked.
    QPointer self(this);
    const StoreHoursText::Day &current = m_week[size_t(day)];
    const QString help = StoreHoursText::dayAbbreviations().at(day) + kMiddleDot +
                         (opening ? QStringLiteral("Opening") : QStringLiteral("Closing")) + QStringLiteral(" time");
    // The frame's own share keeps the pickers alive during the wait, even if the widget and its
    // m_pickers go.
    auto pickers = m_pickers;
    auto asking = pickers->pickTime(this, opening ? current.opens : current.closes, help, localeUses24Hours());
    const std::optional<QTime> chosen = co_await std::move(asking);
    if (!self || !chosen || !chosen->isValid())
        co_return;
    // Looked up afresh, so the comparison uses the times as they stand after the wait.
    StoreHoursText::Day &changed = m_week[size_t(day)];
    const QTime other = opening ? changed.closes : changed.opens;
    // Equal times are refused and the old one stays: with opening at 09:00, a closing time of
    // 09:00 is turned down, while 02:00 is taken and means the following day. Seconds are ignored
    // here and cut off when storing.
    if (chosen->hour() == other.hour() && chosen->minute() == other.minute()) {
        SnackBar refusal;
        refusal.text = kEqualTimesText;
        refusal.duration = std::chrono::seconds(4);
        showSnackBar(this, std::move(refusal));
        co_return;
    }
    (opening ? changed.opens : changed.closes) = QTime(chosen->hour(), chosen->minute());
    redraw();
    publish();
}

void StoreHoursPicker::setScheduleOn(bool on)
{
    // m_week is left alone, so switching off and on again brings back the same days and times. An
    // unreadable old text is given up in either direction.
    m_scheduleOn = on;
    m_currentHours.reset();
    redraw();
    publish();
}

void StoreHoursPicker::setDayMode(int day, const QString &mode)
{
    if (day < 0 || day >= StoreHoursText::kDays || !modeChoices().contains(mode))
        return;
    // The day's times stay stored while it is closed or open all day, and show again when it
    // returns to open hours.
    m_week[size_t(day)].mode = mode;
    redraw();
    publish();
}

void StoreHoursPicker::removeHours()
{
    m_currentHours.reset();
    redraw();
    if (m_onChanged)
        m_onChanged(QString());
}

QString StoreHoursPicker::shownTime(QTime time) const
{
    // Hours and minutes on the clock the user's locale prefers.
    if (localeUses24Hours())
        return StoreHoursText::timeText(time);
    // For display only: 14:30 reads "2:30 PM" here, while publish() writes from m_week and does
    // not depend on the locale's clock.
    return QLocale().toString(time, QStringLiteral("h:mm AP"));
}

void StoreHoursPicker::redraw()
{
    m_switch->setChecked(m_scheduleOn);
    // The old views may be the sender of the change being handled: they go once it returns.
    if (m_shown) {
        // Hidden at once, because deleteLater() leaves the old body in the layout for a while and
        // it would show beside the new one.
        m_shown->hide();
        m_shown->deleteLater();
    }
    auto *shown = new QWidget(this);
    shown->setObjectName(QStringLiteral("storeHoursBody"));
    auto *column = new QVBoxLayout(shown);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (m_currentHours)
        column->addWidget(buildNotice());
    if (m_scheduleOn)
        column->addWidget(buildDays());
    m_below->addWidget(shown);
    m_shown = shown;
}

QWidget *StoreHoursPicker::buildNotice()
{
    // Needs m_currentHours to be set, which redraw() checks before calling.
    auto *notice = new QWidget;
    notice->setObjectName(QStringLiteral("storeHoursNotice"));
    auto *column = new QVBoxLayout(notice);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *current = new QLabel(QStringLiteral("Current hours: ") + *m_currentHours, notice);
    // The text is free-form, so it is shown literally and never read as markup.
    current->setTextFormat(Qt::PlainText);
    current->setWordWrap(true);
    column->addWidget(current);
    auto *hint = new QLabel(QStringLiteral("Turn on the schedule to replace these hours."), notice);
    hint->setProperty("textStyle", "muted");
    hint->setWordWrap(true);
    column->addWidget(hint);
    auto *remove = new QPushButton(QStringLiteral("Remove hours"), notice);
    remove->setProperty("variant", "text");
    remove->setCursor(Qt::PointingHandCursor);
    connect(remove, &QPushButton::clicked, this, [this] { removeHours(); });
    column->addWidget(remove, 0, Qt::AlignLeft);
    return notice;
}

QWidget *StoreHoursPicker::buildDays()
{
    auto *days = new QWidget;
    auto *column = new QVBoxLayout(days);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (int i = 0; i < StoreHoursText::kDays; ++i) {
        const QString abbreviation = StoreHoursText::dayAbbreviations().at(i);
        const StoreHoursText::Day &day = m_week[size_t(i)];
        auto *block = new QWidget(days);
        auto *blockLayout = new QVBoxLayout(block);
        blockLayout->setContentsMargins(0, 6, 0, 6);
        blockLayout->setSpacing(6);

        auto *row = new QHBoxLayout;
        auto *name = new QLabel(abbreviation, block);
        name->setFixedWidth(kDayColumn);
        row->addWidget(name);
        auto *mode = new QComboBox(block);
        mode->setObjectName(QStringLiteral("storeHoursMode%1").arg(i));
        mode->setAccessibleName(abbreviation + QStringLiteral(" availability"));
        mode->setToolTip(mode->accessibleName());
        mode->addItems(modeChoices());
        // Dense: seven of them stand in one form.
        mode->setStyleSheet(QStringLiteral("QComboBox { padding-top: 6px; padding-bottom: 6px; }"));
        mode->setCurrentIndex(int(modeChoices().indexOf(day.mode)));
        // activated fires for a user's choice, also when the same entry is picked again, but not
        // for the setCurrentIndex() above. The combo is the sender, so the captured pointer is
        // valid during the call.
        connect(mode, &QComboBox::activated, this, [this, i, mode](int index) {
            if (index >= 0)
                setDayMode(i, mode->itemText(index));
        });
        row->addWidget(mode, 1);
        blockLayout->addLayout(row);

        if (day.mode == StoreHoursText::kOpen) {
            auto *times = new WrapRow(block);
            times->setContentsMargins(0, 0, 0, 0);
            for (const bool opening : {true, false}) {
                auto *button = new QPushButton((opening ? QStringLiteral("Opens ") : QStringLiteral("Closes ")) +
                                               shownTime(opening ? day.opens : day.closes));
                button->setObjectName(QStringLiteral("storeHours%1%2").arg(opening ? "Opens" : "Closes").arg(i));
                button->setProperty("variant", "outlined");
                button->setCursor(Qt::PointingHandCursor);
                connect(button, &QPushButton::clicked, this, [this, i, opening] { startDetached(pickTime(i, opening)); });
                times->add(button);
            }
            auto *indented = new QHBoxLayout;
            indented->setContentsMargins(kDayColumn, 0, 0, 0);
            indented->addWidget(times, 1);
            blockLayout->addLayout(indented);
        }
        column->addWidget(block);
    }
    auto *footnote = new QLabel(QStringLiteral("Closing times before opening times mean the following day."), days);
    footnote->setProperty("textStyle", "muted");
    footnote->setWordWrap(true);
    column->addWidget(footnote);
    return days;
}

} // namespace nestova
