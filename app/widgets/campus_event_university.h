#pragma once

#include <QWidget>

class QLabel;

namespace nestova {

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
