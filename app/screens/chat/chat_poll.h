#pragma once

#include <QAbstractButton>
#include <QCoroTask>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "engine/async/generation.h"

class QVBoxLayout;

namespace nestova {

class AppLifecycle;
class BusyAction;
class ClockTimer;
class SocialApi;
class SocialLive;

// One option of a poll bubble: the mark (a filled check when chosen, else an empty circle), the
// label, the count at the right end, and under them a 5 px bar filled to votes ÷ voters.
class PollOptionRow : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 42;

    PollOptionRow(const QJsonObject &option, int voters, QWidget *parent = nullptr);

    int position() const { return m_position; }
    bool isSelected() const { return m_selected; }
    int votes() const { return m_votes; }
    // The filled share of the bar, 0 to 1.
    double share() const { return m_share; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_position;
    bool m_selected;
    int m_votes;
    double m_share;
};

// The live bubble of a poll sent in a chat: it reads the poll from the server, shows the
// server's counts and marks (votes are never shown before the server answers), votes on a tap,
// and reads again on every live change and every 20 seconds while it is on screen, its page is
// active and the app is in front. 330 px wide at most, as tall as its content.
class ChatPoll : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 330;
    // The height of the loading placeholder, which a bubble shows first.
    static constexpr int kInitialHeight = 168;
    static constexpr std::chrono::milliseconds kRefreshInterval{20'000};
    static constexpr std::chrono::milliseconds kVoteFailureDuration{4'000};

    ChatPoll(std::shared_ptr<SocialApi> api, QString pollId, bool hideVoters, QWidget *parent = nullptr);
    ~ChatPoll() override;

    // Reads the poll; the newest read wins, an older answer landing after it is dropped. Nothing
    // while a vote runs (its answer brings the poll), and a load overtaken by a vote is dropped.
    QCoro::Task<> load();
    // Loads again only while the bubble is on screen, its page active and the app in front.
    void refresh();
    // Votes for or withdraws the option at `position`; nothing while a vote runs.
    QCoro::Task<> vote(int position);

    const QString &pollId() const { return m_pollId; }
    bool hideVoters() const { return m_hideVoters; }
    const std::optional<QJsonObject> &poll() const { return m_poll; }
    const std::optional<QString> &error() const { return m_error; }
    // A read has not answered yet (an overtaken one included).
    bool loading() const { return m_pendingLoads > 0; }
    bool voting() const;
    quint64 generation() const { return m_generation.current(); }

    // The widgets of what is shown now (null when not shown).
    QList<PollOptionRow *> optionRows() const;
    QPushButton *errorButton() const { return m_errorButton; }
    QPushButton *viewVotesButton() const { return m_viewVotes; }
    QLabel *questionLabel() const { return m_question; }
    QLabel *hintLabel() const { return m_hint; }
    QLabel *votersLabel() const { return m_voters; }
    QWidget *placeholder() const { return m_placeholder; }
    QWidget *votingBar() const { return m_votingBar; }

    // "1 voter", "0 voters", "5 voters".
    static QString votersText(int voters);
    // The choices a tap on `position` sends, from the options' marks (in option order).
    static QList<int> choicesAfterTap(const QJsonObject &poll, int position);
    // The height the content takes at `width` (the bubble's width when 0).
    int contentHeight(int width = 0) const;

Q_SIGNALS:
    // What the bubble shows changed its height (the chat lays its row out again).
    void contentHeightChanged(int height);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void redraw();
    void clearContent();
    void openVotes();
    QCoro::Task<> sendVote(int position);

    std::shared_ptr<SocialApi> m_api;
    QString m_pollId;
    bool m_hideVoters;
    std::optional<QJsonObject> m_poll;
    std::optional<QString> m_error;
    int m_pendingLoads = 0; // reads sent whose answers have not come back
    BusyAction *m_vote = nullptr;
    Generation m_generation;
    std::unique_ptr<ClockTimer> m_timer;
    QPointer<SocialLive> m_live;
    QPointer<AppLifecycle> m_lifecycle;
    int m_reportedHeight = 0;

    QVBoxLayout *m_column = nullptr;
    QPointer<QWidget> m_placeholder;
    QPointer<QPushButton> m_errorButton;
    QPointer<QPushButton> m_viewVotes;
    QPointer<QLabel> m_question;
    QPointer<QLabel> m_hint;
    QPointer<QLabel> m_voters;
    QPointer<QWidget> m_votingBar;
    QList<QPointer<PollOptionRow>> m_rows;
};

} // namespace nestova
