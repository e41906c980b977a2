#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QWidget>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace nestova {

class BusyAction;
class AccommodationApi;
class ScreenBase;

// The provider's appointment settings for all of their services: whether customers book free
// slots, the length of one appointment, the weekly hours (UTC+2) and the days off. The settings
// record is edited in place, so keys this screen does not know travel back unchanged.
class ServiceAvailabilityScreen : public QWidget {
    Q_OBJECT
public:
    explicit ServiceAvailabilityScreen(std::shared_ptr<AccommodationApi> api, QWidget *parent = nullptr);
    ~ServiceAvailabilityScreen() override;

    // Reads the settings (on open and by Retry).
    QCoro::Task<> load();
    // Sends the whole settings record; closes the screen on success.
    QCoro::Task<> save();

    const std::optional<QJsonObject> &settings() const { return m_settings; }
    const std::optional<QString> &error() const { return m_error; }
    bool isSaving() const;

    // Edits of the layout.
    void setEnabled(bool enabled);
    void setDuration(int minutes);
    void setDay(int day, bool enabled, int start, int end);
    void addDayOff(const QDate &day);
    void removeDayOff(const QString &key);
    // Asks for a date from today (UTC+2) to a year on and adds it to the days off.
    QCoro::Task<> dayOff();
    // Asks for a new "start" or "end" of the day at `day` (its position in "days").
    QCoro::Task<> time(int day, QString key);
    // "HH:MM" of minutes after midnight; 1440 reads "24:00".
    static QString timeText(int minutes);

private:
    QCoro::Task<> write();
    QWidget *buildEditor();
    void rebuild();

    std::shared_ptr<AccommodationApi> m_api;
    std::optional<QJsonObject> m_settings;
    std::optional<QString> m_error;
    ScreenBase *m_base;
    BusyAction *m_saving;
};

} // namespace nestova
