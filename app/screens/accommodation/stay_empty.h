#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace nestova {

// The centred empty or failure view of the stays list: an icon in the theme's primary colour, a
// title, a message and a filled button.
class StayEmpty : public QWidget {
    Q_OBJECT
public:
    StayEmpty(const QString &icon, const QString &title, const QString &message, const QString &buttonLabel,
              std::function<void()> action, QWidget *parent = nullptr);

    QString iconName() const { return m_icon; }
    QString title() const;
    QString message() const;
    QPushButton *button() const { return m_button; }

private:
    QString m_icon;
    QLabel *m_iconLabel;
    QLabel *m_title;
    QLabel *m_message;
    QPushButton *m_button;
};

} // namespace nestova
