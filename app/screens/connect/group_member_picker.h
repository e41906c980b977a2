#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

#include "engine/async/generation.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace nestova {

class ClockTimer;
class SocialApi;

// The page that finds one user to add to a group: it searches 300 ms after the last change of
// at least two characters and pops with the chosen user record.
class GroupMemberPicker : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDelay{300};

    explicit GroupMemberPicker(std::shared_ptr<SocialApi> api, QWidget *parent = nullptr);
    ~GroupMemberPicker() override;

    // The change handler of the search field.
    void search(const QString &text);
    void choose(const QJsonObject &user);

    const QList<QJsonObject> &results() const { return m_results; }
    const std::optional<QString> &error() const { return m_error; }
    // A search of the field's text is waiting for its delay or for its answer.
    bool searching() const { return m_pending.size() >= 2 && m_answered != m_generation.current(); }
    quint64 generation() const { return m_generation.current(); }
    QLineEdit *field() const { return m_field; }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> run(quint64 ticket, QString text);
    void redraw();

    std::shared_ptr<SocialApi> m_api;
    Generation m_generation;
    QList<QJsonObject> m_results;
    std::optional<QString> m_error;
    quint64 m_answered = 0; // the ticket of the last search whose answer was taken in
    QString m_pending;
    std::unique_ptr<ClockTimer> m_timer;

    QLineEdit *m_field = nullptr;
    QWidget *m_bar = nullptr;
    QLabel *m_errorLabel = nullptr;
    QVBoxLayout *m_rows = nullptr;
};

} // namespace nestova
