#pragma once

#include <QJsonValue>
#include <QWidget>

class QLabel;

namespace nestova {

// The start and end of a campus event: "Starts" and "Ends" over their dates, on the page
// background in a rounded block.
class CampusEventSchedule : public QWidget {
    Q_OBJECT
public:
    CampusEventSchedule(const QJsonValue &startsAt, const QJsonValue &endsAt, QWidget *parent = nullptr);

    QLabel *startText() const { return m_start; }
    QLabel *endText() const { return m_end; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_start = nullptr;
    QLabel *m_end = nullptr;
};

// The university line of an event: a school icon and the name.
class CampusEventUniversity : public QWidget {
    Q_OBJECT
public:
    explicit CampusEventUniversity(const QString &name, QWidget *parent = nullptr);

    QLabel *nameText() const { return m_name; }

private:
    QLabel *m_name;
};

} // namespace nestova
