#pragma once

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

#include "engine/async/generation.h"

class QVBoxLayout;

namespace nestova {

class AccommodationApi;

// The customer's choice of an appointment with a provider: the free slots of one day (UTC+2),
// or a time of their own when the provider arranges times directly. The page closes with the
// chosen instant (UTC) as a QDateTime, or with nothing when the user leaves.
class ServiceAppointmentScreen : public QWidget {
    Q_OBJECT
public:
    static inline const QString kFutureText = QStringLiteral("Choose a future appointment.");
    // The last day offered, counted from today (UTC+2).
    static constexpr int kLastBookableDay = 59;

    ServiceAppointmentScreen(std::shared_ptr<AccommodationApi> api, QString sellerId,
                             std::optional<QStringList> listingIds = std::nullopt,
                             std::optional<QString> orderId = std::nullopt, QWidget *parent = nullptr);
    ~ServiceAppointmentScreen() override;

    // Reads the slots of the current day.
    QCoro::Task<> load();
    // Shows another day and reads its slots.
    void setDay(const QDate &day);
    // Closes the page with a slot's start.
    void chooseSlot(const QString &isoInstant);
    // Closes the page with the day's `time` on the UTC+2 clock when that lies ahead; false (and
    // the page stays) otherwise.
    bool chooseTime(const QTime &time);
    // Asks for another day, from today (UTC+2) to 59 days on, and reads its slots.
    QCoro::Task<> chooseDay();
    // Asks for a time of the user's own (from 09:00) when the provider arranges times directly;
    // a time that is not ahead is refused with a snack bar and the page stays.
    QCoro::Task<> customTime();

    const QDate &day() const { return m_day; }
    const std::optional<QJsonObject> &slotReply() const { return m_slots; }
    const std::optional<QString> &error() const { return m_error; }
    // Until the newest load of the day's slots answers.
    bool isLoading() const { return !m_slots && !m_error; }

private:
    void render();

    std::shared_ptr<AccommodationApi> m_api;
    QString m_sellerId;
    std::optional<QStringList> m_listingIds;
    std::optional<QString> m_orderId;
    QDate m_day;
    std::optional<QJsonObject> m_slots;
    std::optional<QString> m_error;
    Generation m_requests;
    QVBoxLayout *m_content = nullptr;
};

// Shows the appointment chooser over `context` and completes with the chosen instant (UTC), or
// with nothing when the user leaves it.
QCoro::Task<std::optional<QDateTime>> pickServiceAppointment(const QWidget *context, std::shared_ptr<AccommodationApi> api,
                                                            QString sellerId,
                                                            std::optional<QStringList> listingIds = std::nullopt,
                                                            std::optional<QString> orderId = std::nullopt);

} // namespace nestova
