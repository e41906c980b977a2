#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace nestova {

// The centred panel of an empty or failed marketplace list: an icon, a title, a text and, only
// when an action is given, a filled button with the label.
class MarketEmpty : public QWidget {
    Q_OBJECT
public:
    MarketEmpty(const QString &icon, const QString &title, const QString &text, const QString &label,
                std::function<void()> action = {}, QWidget *parent = nullptr);

    const QString &icon() const { return m_icon; }
    QString title() const;
    QString text() const;
    // Null when no action was given.
    QPushButton *button() const { return m_button; }

private:
    QString m_icon;
    QLabel *m_iconLabel;
    QLabel *m_title;
    QLabel *m_text;
    QPushButton *m_button = nullptr;
};

} // namespace nestova
