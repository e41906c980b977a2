#pragma once

#include <QCoroTask>
#include <QWidget>

class QLabel;
class QPushButton;

namespace nestova {

// "About Nestova": the application's name and what it is for, with no version, icon or legal
// notice; "View licenses" opens the licence page and "Close" closes the dialog.
class AboutNestovaDialog : public QWidget {
    Q_OBJECT
public:
    static inline const QString kApplicationName = QStringLiteral("Nestova");
    static inline const QString kText =
        QStringLiteral("Find a place. Connect. Trade.\nBuilt for students, landlords, businesses and service providers.");

    explicit AboutNestovaDialog(QWidget *parent = nullptr);

    // Shows the dialog over the root navigator of `context` and completes when it closes.
    static QCoro::Task<> show(const QWidget *context);

    QLabel *titleLabel() const { return m_title; }
    QLabel *textLabel() const { return m_text; }
    QPushButton *licencesButton() const { return m_licences; }
    QPushButton *closeButton() const { return m_close; }

private:
    QLabel *m_title;
    QLabel *m_text;
    QPushButton *m_licences;
    QPushButton *m_close;
};

} // namespace nestova
