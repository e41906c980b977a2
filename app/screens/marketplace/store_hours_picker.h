#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QTime>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/utils/store_hours_text.h"

class QCheckBox;
class QVBoxLayout;

namespace nestova {

class TimeDatePickers;

// The store editor's control of a store's weekly opening hours. It reads the store's hours
// text once, when it is made, and hands the complete new text to `onChanged` after every change
// the owner makes in it (also when the text stays the same). A text it cannot read is kept as
// the store's "current hours" until the owner switches the schedule on or removes it.
class StoreHoursPicker : public QWidget {
    Q_OBJECT
public:
    StoreHoursPicker(QString hours, std::function<void(const QString &)> onChanged, QWidget *parent = nullptr);
    ~StoreHoursPicker() override;

    // Reads `hours` into the state; publishes nothing.
    void initState();
    // Builds the hours text from the state and hands it to `onChanged`.
    void publish();
    static QString timeText(QTime time);
    // Asks for the opening (or closing) time of day `day` (0 = Monday).
    QCoro::Task<> pickTime(int day, bool opening);

    // The owner's changes, as the controls make them.
    void setScheduleOn(bool on);
    void setDayMode(int day, const QString &mode);
    void removeHours();

    bool isScheduleOn() const { return m_scheduleOn; }
    const StoreHoursText::Day &day(int day) const { return m_week[size_t(day)]; }
    const std::optional<QString> &currentHours() const { return m_currentHours; }

    static const QString kEqualTimesText;

private:
    void redraw();
    QWidget *buildNotice();
    QWidget *buildDays();
    QString shownTime(QTime time) const;

    QString m_hours;
    std::function<void(const QString &)> m_onChanged;
    std::shared_ptr<TimeDatePickers> m_pickers; // kept from construction
    bool m_scheduleOn = false;
    StoreHoursText::Week m_week;
    std::optional<QString> m_currentHours;

    QCheckBox *m_switch = nullptr;
    QVBoxLayout *m_below = nullptr;
    QPointer<QWidget> m_shown; // what stands below the switch
};

} // namespace nestova
