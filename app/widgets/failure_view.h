#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace nestova {

// A failure in place of a page's content: an icon, the user's sentence of what went wrong and
// what to do, and "Retry" (the default button, so Return presses it).
class FailureView : public QWidget {
    Q_OBJECT
public:
    explicit FailureView(const QString &message, QWidget *parent = nullptr);

    QString message() const;
    void setMessage(const QString &message);
    QPushButton *retryButton() const { return m_retry; }

Q_SIGNALS:
    void retryRequested();

private:
    QLabel *m_message;
    QPushButton *m_retry;
};

} // namespace nestova
