#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "engine/async/generation.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace nestova {

class ClockTimer;
class ScreenBase;
class SocialApi;

// Finds another user by name or username and starts (or reopens) the one-to-one conversation
// with them. Typing searches after a pause of 250 ms; the search key searches at once. Every
// edit, search and the closing of the screen take a new ticket, so only the newest answer shows.
class NewMessageScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 250;
    static constexpr int kMaxQueryLength = 100;
    static inline const QString kNoMatchesText = QStringLiteral("No matching users.");

    explicit NewMessageScreen(std::shared_ptr<SocialApi> api, QWidget *parent = nullptr);
    ~NewMessageScreen() override;

    // An edit of the search field.
    void changed(const QString &text);
    // The keyboard's search key.
    void submit();
    QCoro::Task<> search(QString query, quint64 ticket);
    // Opens the conversation with a result.
    QCoro::Task<> open(QJsonObject user);

    quint64 ticket() const { return m_tickets.current(); }
    const QList<QJsonObject> &results() const { return m_results; }
    // Whether the placeholder waits for a search's answer.
    bool searching() const;
    bool searched() const { return m_searched; }
    const std::optional<QString> &error() const { return m_error; }
    bool debouncePending() const;

    QLineEdit *field() const { return m_field; }
    QAction *clearAction() const { return m_clear; }
    // The error line, the placeholder and "No matching users." as shown now.
    QLabel *errorLabel() const { return m_errorLabel; }
    QWidget *placeholder() const;
    QLabel *noMatchesLabel() const { return m_noMatches; }
    // The result rows, in order ("user-" + id each).
    QList<QWidget *> rows() const;

    // The title of a user: display name, else username, else "User"; other values in text form.
    static QString userTitle(const QJsonObject &user);

private:
    void redraw();
    void setSearching(bool searching);

    std::shared_ptr<SocialApi> m_api;
    std::unique_ptr<ClockTimer> m_debounce;
    QString m_pendingQuery;
    quint64 m_pendingTicket = 0;
    Generation m_tickets;
    QList<QJsonObject> m_results;
    bool m_searched = false;
    std::optional<QString> m_error;

    QLineEdit *m_field;
    QAction *m_clear;
    QLabel *m_errorLabel;
    // The placeholder of a search on its way: shown only while one is.
    ScreenBase *m_status;
    QLabel *m_noMatches;
    QWidget *m_rowsBox;
    QVBoxLayout *m_rows;
};

} // namespace nestova
