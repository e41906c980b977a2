#pragma once

#include <QCoroTask>
#include <QUrl>
#include <QWidget>

class QPushButton;

namespace nestova {

// "Need help?": the support contacts (e-mail, telephone, chat), each opened in its outside
// application; when that cannot be done the contact is copied to the clipboard instead.
class AuthHelpDialog : public QWidget {
    Q_OBJECT
public:
    struct Contact {
        QString icon;
        QString title;
        QString subtitle;
        QUrl link;
        QString fallback; // copied when the link cannot be opened
    };
    // The three contacts, from the deployment's settings.
    static QList<Contact> contacts();

    explicit AuthHelpDialog(QWidget *parent = nullptr);

    // Shows the dialog over the root navigator of `context` and completes when it closes.
    static QCoro::Task<> show(const QWidget *context);

    // Asks the URL launcher to open `link`; on failure copies `fallback` and says so.
    QCoro::Task<> open(QUrl link, QString fallback);

    // The row of a contact by its title, and the "Close" button.
    QPushButton *contactRow(const QString &title) const;
    QPushButton *closeButton() const { return m_close; }

private:
    QPushButton *m_close;
};

} // namespace nestova
