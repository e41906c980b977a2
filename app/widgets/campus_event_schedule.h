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

} // namespace nestova
