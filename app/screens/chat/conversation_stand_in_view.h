#pragma once

#include <QJsonObject>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace nestova {

class AppScaffold;
class ConversationScreen;

// A plain view of a conversation page's state: one line per row with its delivery state, the
// failure with "Retry", and a field whose Return (or "Send") calls `send`. It only reads the
// page's state and calls its operations, so a richer view can take its place.
class ConversationStandInView : public QWidget {
    Q_OBJECT
public:
    explicit ConversationStandInView(ConversationScreen *screen);

    // The text of one row as the list shows it.
    static QString rowLine(const QJsonObject &row);

    QListWidget *list() const { return m_list; }
    QLineEdit *composer() const { return m_composer; }
    QPushButton *sendButton() const { return m_send; }
    QLabel *status() const { return m_status; }

private:
    void redraw();

    ConversationScreen *m_screen;
    AppScaffold *m_scaffold;
    QLabel *m_status;
    QPushButton *m_retry;
    QPushButton *m_older;
    QListWidget *m_list;
    QWidget *m_composerRow;
    QLineEdit *m_composer;
    QPushButton *m_send;
    QLabel *m_notice;
    QPushButton *m_unblock;
};

} // namespace nestova
