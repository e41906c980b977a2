#pragma once

#include <QString>
#include <QStringList>
#include <QTime>
#include <array>
#include <optional>

namespace nestova {

// A store's weekly opening hours as the server keeps them, one text: empty (no hours given) or
// seven day entries, Monday to Sunday, joined by "; ". An entry is the day's abbreviation, ": ",
// then "Closed", "24 hours" or the opening and closing times HH:MM (24-hour clock, two digits
// each) joined by an en dash. A closing time before the opening time means the next day.
class StoreHoursText {
public:
    static constexpr int kDays = 7;
    static const QStringList &dayAbbreviations(); // "Mon" … "Sun"
    static const QString kClosed;
    static const QString kAllDay;
    static const QString kOpen; // the picker's mode of a day with times; never written

    struct Day {
        QString mode; // kClosed, kAllDay or kOpen
        QTime opens{8, 0};
        QTime closes{17, 0};
    };
    using Week = std::array<Day, kDays>;

    // The picker's starting week: Monday to Friday open 08:00–17:00, the weekend closed.
    static Week defaultWeek();

    // The week the text holds, or none when it is not exactly seven entries of this form in day
    // order (an older free text, a time such as 24:00 or 8:00, a hyphen for the dash, other
    // capitals). Days that are not open keep the default times.
    static std::optional<Week> read(const QString &text);
    // The seven entries of `week`.
    static QString write(const Week &week);
    // HH:MM.
    static QString timeText(QTime time);
};

} // namespace nestova
