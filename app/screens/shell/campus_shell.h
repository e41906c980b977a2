#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QStackedWidget>
#include <QJsonObject>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class QColor;
class QLabel;

namespace nestova {

class PendingApplications;
class ShellLiveServices;

// Shows only the page at the selected index and keeps every page alive; a slot whose page is not
// built yet holds an empty box. Pages that are not shown are hidden and their animations and hero
// transitions are switched off (TickerMode), so they paint and animate nothing.
class ActiveHeroStack : public QStackedWidget {
    Q_OBJECT
public:
    explicit ActiveHeroStack(int slotCount, QWidget *parent = nullptr);
    // Puts `page` into slot `index` in place of its empty box.
    void setPage(int index, QWidget *page);
    QWidget *pageAt(int index) const;
    void select(int index);
};

// The narrow layout's navigation bar: 60 high, the six tab icons without labels.
class CampusBottomNavigation : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 60;
    CampusBottomNavigation(int selected, std::function<void(int)> onSelect, QWidget *parent = nullptr);
    void setSelected(int index);
    int selected() const { return m_selected; }
    QWidget *destination(int index) const { return m_buttons.value(index); }

protected:
    // A theme change recolours the icons.

private:
    int m_selected;
    QList<QWidget *> m_buttons;
    QList<QWidget *> m_icons;
};

// The wide layout's side rail: 255 wide, the wordmark, then the six tabs as icon and label rows.
class CampusNavigationRail : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 255;
    CampusNavigationRail(int selected, std::function<void(int)> onSelect, QWidget *parent = nullptr);
    void setSelected(int index);
    int selected() const { return m_selected; }
    QWidget *destination(int index) const { return m_rows.value(index); }

protected:
    void paintEvent(QPaintEvent *event) override;
    // A theme change recolours the icons and labels.

private:
    int m_selected;
    QList<QWidget *> m_rows;
    QList<QWidget *> m_icons;
    QList<QLabel *> m_labels;
};

// The colour of a tab's icon (and of its label on the rail) at `context`: the accent on the
// theme's surfaces when selected, else the palette's muted colour as it reads on the chrome.
QColor campusDestinationColour(const QWidget *context, bool selected);
// The icon of tab `index`: 24 px, in campusDestinationColour; Stays
// carries the pending applications badge, Connect the unread chats badge, Profile the unread
// verification dot.
QWidget *campusDestinationIcon(const QWidget *context, int index, bool selected);
// Recolours an icon made by campusDestinationIcon.
void setDestinationIconSelected(QWidget *icon, const QWidget *context, int index, bool selected);

// The signed-in app: six tabs (Home, Stays, Connect, Market, Freelance, Profile) as a side rail
// at 980 px and wider, else as a bottom bar. Home and Connect are built at once, the others on
// their first selection; built pages live as long as the shell. When first shown it attaches to
// the pending applications counter and starts the live services; when it goes it stops them.
// Both are taken when the shell is made, never looked up as it goes.
class CampusShell : public QWidget {
    Q_OBJECT
public:
    using Callback = std::function<QCoro::Task<>()>;

    static constexpr int kTabCount = 6;
    static constexpr int kMinimumTokenLength = 32;
    enum Tab { home = 0, stays = 1, connect = 2, market = 3, freelance = 4, profile = 5 };

    CampusShell(QString displayName, QString userEmail, Callback onSignOut, QWidget *parent = nullptr);
    ~CampusShell() override;

    static QString tabLabel(int index);
    static QString tabIcon(int index);

    void selectTab(int index);
    // Starts the outbox, its sync and the live socket for the stored session (run once, when
    // the shell is first shown).
    QCoro::Task<> startLive();
    // Stops the live socket and the sync (each bounded, failures logged), then runs `onSignOut`:
    // signing out always completes.
    QCoro::Task<> signOut();
    // Opens the screen of a notification the live connection hands over ({type, data}); a
    // failure shows in a dialog.
    QCoro::Task<> openActivity(QJsonObject notification);

    int tab() const { return m_tab; }
    bool isBuilt(int index) const { return m_pages.pageAt(index) != nullptr; }
    QWidget *page(int index) const { return m_pages.pageAt(index); }
    bool isWideLayout() const { return m_wide; }
    const QString &displayName() const { return m_displayName; }
    const QString &userEmail() const { return m_userEmail; }
    CampusNavigationRail *rail() const { return m_rail; }
    CampusBottomNavigation *bottomBar() const { return m_bottomBar; }
    ActiveHeroStack *pages() const { return const_cast<ActiveHeroStack *>(&m_pages); }
    quint64 serial() const { return m_serial; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildPage(int index);
    void applyLayout();

    QString m_displayName;
    QString m_userEmail;
    Callback m_onSignOut;
    int m_tab = 0;
    bool m_wide = true;
    bool m_started = false;
    bool m_attached = false;
    quint64 m_serial = 0;
    QPointer<PendingApplications> m_pending;
    std::shared_ptr<ShellLiveServices> m_services;
    ActiveHeroStack m_pages;
    CampusNavigationRail *m_rail;
    CampusBottomNavigation *m_bottomBar;
};

} // namespace nestova
