#pragma once

#include <QAbstractButton>
#include <functional>

class QLabel;

namespace nestova {

// One row of the settings list: a leading icon, a title, a subtitle and a trailing chevron
// (which may carry a badge). A row without an action is disabled.
class SettingsRow : public QAbstractButton {
    Q_OBJECT
public:
    SettingsRow(const QString &icon, const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    QString title() const;
    QString subtitle() const;
    QString iconName() const { return m_icon; }
    // Puts `badge` around the chevron (it takes the chevron as its child).
    void setChevronBadge(const std::function<QWidget *(QWidget *chevron)> &wrap);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    QString m_icon;
    QLabel *m_iconLabel;
    QLabel *m_title;
    QLabel *m_subtitle;
    QLabel *m_chevron;
    QWidget *m_trailing;
};

} // namespace nestova
