#pragma once

#include <QJsonObject>
#include <QWidget>
#include <functional>

class QPushButton;

namespace nestova {

// The "Created by @name" line of an event: nothing when the event has no user name; without a
// creator action the button is disabled.
class CampusEventCreator : public QWidget {
    Q_OBJECT
public:
    CampusEventCreator(const QJsonObject &event, std::function<void()> onCreator, QWidget *parent = nullptr);

    // Null when the event has no user name.
    QPushButton *button() const { return m_button; }

private:
    QPushButton *m_button = nullptr;
};

} // namespace nestova
