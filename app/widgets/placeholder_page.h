#pragma once

#include "app/widgets/app_scaffold.h"

class QLabel;

namespace nestova {

// A page whose feature is not in this build yet: the page frame with a title and one line
// saying what the page will show. Its text is `message()`.
class PlaceholderPage : public AppScaffold {
    Q_OBJECT
public:
    PlaceholderPage(const QString &title, const QString &message, QWidget *parent = nullptr);

    QString message() const;
    // Controls go below the message (a sign-out button, for instance).
    void addAction(QWidget *action);

private:
    QLabel *m_message;
    QWidget *m_column;
};

} // namespace nestova
