#pragma once

#include <QString>
#include <QFrame>

class QLabel;

namespace nestova {

// A titled box of the store page (address, hours, contact) and of a service's arrangement: a row
// with an accent icon and the title over a body stretched to the full width, in a rounded,
// outlined box of the lowest surface colour.
class StoreInfoPanel : public QFrame {
    Q_OBJECT
public:
    StoreInfoPanel(const QString &icon, const QString &title, QWidget *body, QWidget *parent = nullptr);

    const QString &icon() const { return m_icon; }
    QString title() const;
    QWidget *body() const { return m_body; }

private:
    QString m_icon;
    QLabel *m_iconLabel;
    QLabel *m_title;
    QWidget *m_body;
};

} // namespace nestova
