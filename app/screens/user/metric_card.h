#pragma once

#include <QJsonValue>
#include <QString>
#include <QWidget>

class QLabel;

namespace nestova {

// One figure of the insights: its icon, its value large and bold, its label muted.
class MetricCard : public QWidget {
    Q_OBJECT
public:
    MetricCard(const QString &label, const QJsonValue &value, const QString &icon, QWidget *parent = nullptr);

    // A figure as shown: a text as it is, a number as its number, "0" when missing or null.
    static QString figureText(const QJsonValue &value);

    QString valueText() const;
    QString label() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_value;
    QLabel *m_label;
};

} // namespace nestova
