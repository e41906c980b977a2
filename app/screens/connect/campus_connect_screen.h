#pragma once

#include <QList>
#include <QScrollArea>
#include <memory>

#include "app/services/business/campus_api.h"
#include "app/widgets/app_scaffold.h"

class QLabel;
class QStackedWidget;

namespace nestova {

class ActiveTabHeroes;
class CampusDirectory;
class ConnectTabStrip;
class ConnectUnreadIcon;
class GroupsScreen;
class MessagesScreen;
class TabController;

// The hub's scrolling row of tabs: each tab 128 px wide, its icon (with an unread badge on the
// first three) above its label, and the selected one underlined across its width.
class ConnectTabBar : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kTabWidth = 128;
    static constexpr int kTabHeight = 64;
    static constexpr int kIconSize = 21;

    struct Tab {
        QString label;
        QString icon;
        // The badge's count, or none for a plain icon.
        std::function<QCoro::Task<qint64>()> fetch;
    };

    ConnectTabBar(QList<Tab> tabs, TabController *controller, QWidget *parent = nullptr);

    int count() const { return int(m_buttons.size()); }
    QWidget *tabButton(int index) const { return m_buttons.value(index); }
    // The badge of a tab; null for the plain ones.
    ConnectUnreadIcon *badge(int index) const { return m_badges.value(index); }
    QSize sizeHint() const override;

private:
    void restyle();

    TabController *m_controller;
    QList<QWidget *> m_buttons;
    QList<ConnectUnreadIcon *> m_badges;
    QList<QLabel *> m_icons;
    QList<QLabel *> m_labels;
    QList<QString> m_glyphs;
};

// The page of the shell's Connect tab: six community sections under the title "Connect", each
// on its own tab: the channel directory, the chats, the groups, campus polls, campus events and
// the Lost & Found board. The hub owns one API client that every section shares, and closes it
// when it goes.
class CampusConnectScreen : public AppScaffold {
    Q_OBJECT
public:
    static constexpr int kTabCount = 6;
    enum Section { hummora = 0, chats, groups, polls, events, lostFound };

    explicit CampusConnectScreen(QWidget *parent = nullptr);
    ~CampusConnectScreen() override;

    const CampusApi &api() const { return m_api; }
    const std::shared_ptr<SocialApi> &social() const { return m_social; }
    TabController *controller() const { return m_controller; }
    ConnectTabStrip *strip() const { return m_strip; }
    ConnectTabBar *tabBar() const { return m_tabBar; }
    QStackedWidget *pages() const { return m_pages; }
    // The section of tab `index` inside its ActiveTabHeroes.
    ActiveTabHeroes *section(int index) const { return m_sections.value(index); }
    CampusDirectory *channels() const { return m_channels; }
    CampusDirectory *eventsDirectory() const { return m_events; }
    MessagesScreen *messages() const { return m_messages; }
    GroupsScreen *groupsScreen() const { return m_groups; }
    void select(int index);

private:
    std::shared_ptr<SocialApi> m_social;
    CampusApi m_api;
    TabController *m_controller;
    ConnectTabBar *m_tabBar;
    ConnectTabStrip *m_strip;
    QStackedWidget *m_pages;
    QList<ActiveTabHeroes *> m_sections;
    CampusDirectory *m_channels = nullptr;
    CampusDirectory *m_events = nullptr;
    MessagesScreen *m_messages = nullptr;
    GroupsScreen *m_groups = nullptr;
};

} // namespace nestova
