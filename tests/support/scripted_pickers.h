#pragma once

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QString>
#include <QTime>
#include <functional>
#include <optional>

#include "app/widgets/time_date_pickers.h"
#include "engine/clock.h"

namespace nestova::test {

// Time and date pickers that a test answers: each request is recorded, then answered by the
// test's `answerTime` / `answerDate` (none, as a dismissed dialog, when it has none). With
// `answerAfterTick` the answer comes only once the test advances the app's Clock by 1 ms, as a
// dialog that stays open while the test changes things around it.
class ScriptedPickers : public TimeDatePickers {
public:
    struct TimeRequest {
        std::optional<QTime> initial;
        QString helpText;
        bool use24Hour = true;
    };
    struct DateRequest {
        QDate first;
        QDate last;
        QDate initial;
        QString helpText;
    };

    QCoro::Task<std::optional<QTime>> pickTime(const QWidget *, std::optional<QTime> initial, QString helpText,
                                               bool use24Hour) override
    {
        timeRequests.append(TimeRequest{initial, helpText, use24Hour});
        if (answerAfterTick)
            co_await Clock::current().sleepFor(std::chrono::milliseconds(1));
        co_return answerTime ? answerTime(timeRequests.last()) : std::nullopt;
    }
    QCoro::Task<std::optional<QDate>> pickDate(const QWidget *, QDate first, QDate last, QDate initial,
                                               QString helpText) override
    {
        dateRequests.append(DateRequest{first, last, initial, helpText});
        if (answerAfterTick)
            co_await Clock::current().sleepFor(std::chrono::milliseconds(1));
        co_return answerDate ? answerDate(dateRequests.last()) : std::nullopt;
    }

    std::function<std::optional<QTime>(const TimeRequest &)> answerTime;
    std::function<std::optional<QDate>(const DateRequest &)> answerDate;
    bool answerAfterTick = false;
    QList<TimeRequest> timeRequests;
    QList<DateRequest> dateRequests;
};

} // namespace nestova::test
