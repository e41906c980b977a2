#pragma once

#include <QCoroTask>
#include <QFrame>
#include <QJsonObject>
#include <QPointer>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QToolButton;

namespace nestova {

class ClockTimer;
class IconBadge;

// One entry of the campus directory: a compact row for a channel (picture, name, note, badges,
// pin mark) or a full card for an event (cover, title, organiser, university, schedule, venue,
// description, attendance and buttons). It never calls the server: every tap goes to an action
// of the screen that built it, which rebuilds it with a changed map.
class CampusDirectoryCard : public QFrame {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 740;
    static constexpr int kLongPressMs = 500;

    struct Actions {
        std::function<void()> open;
        std::function<void()> edit;
        std::function<void()> remove;
        std::function<void()> attend;
        std::function<void()> pin;
        std::function<void()> creator; // may be empty: the creator line is then disabled
    };

    // `manage`: the viewer owns the item (or administers the channel): the SpillBox badge of a
    // channel, the owner's menu of an event. `busy`: an action on the item is running.
    CampusDirectoryCard(QJsonObject item, bool event, bool manage, bool busy, Actions actions, QWidget *parent = nullptr);
    ~CampusDirectoryCard() override;

    // What the channel row's unread badge reads for a count ("" for none, "99+" above 99).
    static QString unreadBadgeText(const QJsonValue &count);
    // The note under a channel's name.
    static QString channelNote(const QJsonObject &channel);

    const QJsonObject &item() const { return m_item; }
    bool isEvent() const { return m_event; }

    // The channel row's long press: opens the pin sheet when the channel is followed and not
    // busy; completes when the sheet has closed (and the pin action ran, if chosen).
    QCoro::Task<> longPress();

    // Parts, for tests (null where the card has none).
    QLabel *titleText() const { return m_title; }
    QLabel *noteText() const { return m_note; }
    IconBadge *spillBadge() const { return m_spillBadge; }
    QLabel *unreadBadge() const { return m_unread; }
    QLabel *pinMark() const { return m_pinMark; }
    QToolButton *manageButton() const { return m_manage; }
    QPushButton *attendButton() const { return m_attend; }
    QPushButton *viewButton() const { return m_view; }
    QPushButton *creatorButton() const { return m_creator; }
    QWidget *universityLine() const { return m_university; }
    QLabel *descriptionText() const { return m_description; }
    QLabel *goingText() const { return m_going; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildChannelRow(bool manage);
    void buildEventCard(bool manage, bool busy);

    QJsonObject m_item;
    bool m_event;
    bool m_busy;
    Actions m_actions;
    QWidget *m_shape = nullptr; // the rounded card inside the centred margin
    QLabel *m_title = nullptr;
    QLabel *m_note = nullptr;
    IconBadge *m_spillBadge = nullptr;
    QLabel *m_unread = nullptr;
    QLabel *m_pinMark = nullptr;
    QToolButton *m_manage = nullptr;
    QPushButton *m_attend = nullptr;
    QPushButton *m_view = nullptr;
    QPushButton *m_creator = nullptr;
    QWidget *m_university = nullptr;
    QLabel *m_description = nullptr;
    QLabel *m_going = nullptr;
    std::unique_ptr<ClockTimer> m_hold;
    bool m_held = false;
};

} // namespace nestova
