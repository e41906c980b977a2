#pragma once

#include <QLabel>

namespace nestova {

// The status chip of a campus poll: "Voting open" while it is open, else "Cancelled" for a
// cancelled poll and "Closed" for every other (a poll still "open" past its deadline included).
class PollStatus : public QLabel {
    Q_OBJECT
public:
    PollStatus(bool open, const QString &status, QWidget *parent = nullptr);

    static QString textFor(bool open, const QString &status);
    bool isOpen() const { return m_open; }
    // New inputs (a recycled card): the look changes only when the open flag does.
    void setState(bool open, const QString &status);

private:
    void restyle();

    bool m_open;
};

} // namespace nestova
