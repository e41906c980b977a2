/*
 * Builds the Connect hub: a sideways-scrolling row of tabs above a stack of six sections, both
 * driven by one TabController. A tab button only sets the controller's index; the changed signal
 * then redraws the underlines, recolours icons and labels, scrolls the chosen tab into view and
 * switches the page. Tabs and sections are matched by position alone, so the two lists in the
 * screen's constructor must keep the same order. The sections and the badge counts work through
 * one shared SocialApi, which the screen closes in its destructor.
 */
#include "app/screens/connect/campus_connect_screen.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/screens/chat/messages_screen.h"
#include "app/screens/connect/campus_directory.h"
#include "app/screens/connect/community_board_screen.h"
#include "app/screens/connect/campus_activity_screen.h"
#include "app/screens/connect/connect_tab_strip.h"
#include "app/screens/connect/groups_screen.h"
#include "app/services/communication/social_api.h"
#include "app/widgets/active_tab_heroes.h"
#include "app/widgets/connect_unread_icon.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/tab_controller.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

// One tab: the icon above the label, underlined while selected.
class ConnectTabButton : public QWidget {
public:
    ConnectTabButton(int index, TabController *controller, QWidget *parent = nullptr)
        : QWidget(parent), m_index(index), m_controller(controller)
    {
        setFixedSize(ConnectTabBar::kTabWidth, ConnectTabBar::kTabHeight);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // Every button repaints on a change, since the one losing the underline is not told that
        // it was selected before.
        connect(controller, &TabController::changed, this, [this] { update(); });
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The release counts only inside the button, so pressing and then dragging off cancels the
        // choice.
        if (event->button() == Qt::LeftButton && rect().contains(event->pos()))
            m_controller->setIndex(m_index);
        QWidget::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
            m_controller->setIndex(m_index);
            // Returning without the base call keeps the key accepted; QWidget would ignore it and
            // pass it on to the parent.
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        // The controller is held by QPointer, so a repaint after it has gone draws nothing instead
        // of reading a dead object.
        if (!m_controller || m_controller->index() != m_index)
            return;
        QPainter painter(this);
        painter.fillRect(QRect(0, height() - 3, width(), 3), QColor::fromRgba(ThemeScope::of(this).scheme.primary));
    }

private:
    int m_index;
    QPointer<TabController> m_controller;
};

} // namespace

ConnectTabBar::ConnectTabBar(QList<Tab> tabs, TabController *controller, QWidget *parent)
    : QScrollArea(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("connectTabBar"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row keeps its own fixed width, so a narrow screen scrolls the tabs instead of squeezing
    // them.
    setWidgetResizable(false);
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    for (int index = 0; index < tabs.size(); ++index) {
        const Tab &tab = tabs.at(index);
        auto *button = new ConnectTabButton(index, controller);
        button->setObjectName(QStringLiteral("connectTab-%1").arg(index));
        button->setAccessibleName(tab.label);
        auto *column = new QVBoxLayout(button);
        column->setContentsMargins(4, 8, 4, 8);
        column->setSpacing(2);
        ConnectUnreadIcon *badge = nullptr;
        QLabel *icon = nullptr;
        // An empty function means a plain icon. For each tab exactly one of badge and icon is set
        // and the other stays null, and both are appended below so that all the lists share the
        // tab's index.
        if (tab.fetch) {
            // The invalid colour is only a placeholder; restyle() at the end of the constructor
            // sets the real one.
            badge = new ConnectUnreadIcon(tab.icon, QColor(), kIconSize, tab.fetch);
            badge->setObjectName(QStringLiteral("connectBadge-%1").arg(index));
            column->addWidget(badge, 0, Qt::AlignHCenter);
        } else {
            icon = new QLabel;
            icon->setFixedSize(kIconSize + 8, kIconSize + 8);
            icon->setAlignment(Qt::AlignCenter);
            column->addWidget(icon, 0, Qt::AlignHCenter);
        }
        auto *label = new QLabel(tab.label);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("QLabel { font-size: 13px; font-weight: 600; }"));
        column->addWidget(label);
        line->addWidget(button);
        m_buttons << button;
        m_badges << badge;
        m_icons << icon;
        m_labels << label;
        m_glyphs << tab.icon;
    }
    // Six tabs give a row of 768 by 64 px.
    row->setFixedSize(kTabWidth * int(tabs.size()), kTabHeight);
    setWidget(row);
    setFixedHeight(kTabHeight);
    connect(controller, &TabController::changed, this, [this](int index) {
        restyle();
        // value() gives null for an index outside the row, so such a change only restyles. The
        // zero margins scroll no further than needed to show the whole tab.
        if (QWidget *button = m_buttons.value(index))
            ensureWidgetVisible(button, 0, 0);
    });
    ThemeFollower::follow(this, [this](const MaterialTheme &) { restyle(); });
    restyle();
}

QSize ConnectTabBar::sizeHint() const
{
    return QSize(kTabWidth * count(), kTabHeight);
}

// Paints the surface colour on the bar, its viewport and the row inside, then gives each tab its
// ink. It reads the selected index from the controller, so it can be run at any time after the
// lists are filled.
void ConnectTabBar::restyle()
{
    const MaterialTheme theme = ThemeScope::of(this);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(theme.scheme.surface));
    setPalette(pal);
    viewport()->setAutoFillBackground(true);
    viewport()->setPalette(pal);
    if (widget()) {
        widget()->setAutoFillBackground(true);
        widget()->setPalette(pal);
    }
    for (int index = 0; index < count(); ++index) {
        const bool selected = m_controller->index() == index;
        const QColor ink = QColor::fromRgba(selected ? theme.scheme.primary : theme.scheme.onSurfaceVariant);
        if (m_badges.at(index))
            m_badges.at(index)->setColour(ink);
        // The glyph is drawn into a pixmap in its colour, so a new ink needs a new pixmap.
        if (m_icons.at(index))
            m_icons.at(index)->setPixmap(AppFonts::icon(m_glyphs.at(index), ink, kIconSize).pixmap(kIconSize, kIconSize));
        m_labels.at(index)->setStyleSheet(
            QStringLiteral("QLabel { font-size: 13px; font-weight: 600; color: %1; }").arg(ink.name()));
    }
}

// m_social is declared before m_api in the class and is therefore built first; m_api is made from
// it, so that order must stay.
CampusConnectScreen::CampusConnectScreen(QWidget *parent)
    : AppScaffold(nullptr, parent), m_social(std::make_shared<SocialApi>()), m_api(m_social),
      m_controller(new TabController(kTabCount, 0, this))
{
    setObjectName(QStringLiteral("campusConnectScreen"));
    auto *bar = new AppBar(QStringLiteral("Connect"));
    bar->setAutomaticallyImplyLeading(false);
    bar->setCenterTitle(false);
    setAppBar(bar);

    // The count functions capture this pointer and not the screen, so each one keeps the client
    // object alive for as long as it is held.
    const std::shared_ptr<SocialApi> social = m_social;
    // A tab's position here is its Section value: polls is 3, for example, and must match the
    // fourth entry of sections below.
    QList<ConnectTabBar::Tab> tabs{
        {QStringLiteral("Hummora"), QStringLiteral("campaign"), [social] { return social->channelUnreadCount(); }},
        {QStringLiteral("Chats"), QStringLiteral("chat_bubble_outline"), [social] { return social->unreadCount(); }},
        {QStringLiteral("Groups"), QStringLiteral("groups"), [social] { return social->groupUnreadCount(); }},
        {QStringLiteral("Campus polls"), QStringLiteral("poll"), {}},
        {QStringLiteral("Events"), QStringLiteral("event"), {}},
        {QStringLiteral("Lost & Found"), QStringLiteral("manage_search"), {}},
    };
    m_tabBar = new ConnectTabBar(tabs, m_controller);
    m_strip = new ConnectTabStrip(m_tabBar);

    m_channels = new CampusDirectory(m_api, false);
    m_messages = new MessagesScreen(m_social, true);
    m_groups = new GroupsScreen(m_social);
    m_events = new CampusDirectory(m_api, true);
    const QList<QWidget *> sections{m_channels,
                                    m_messages,
                                    m_groups,
                                    new CampusActivityScreen(m_social, QStringLiteral("poll")),
                                    m_events,
                                    new CommunityBoardScreen(m_social, true, false)};

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_strip);
    m_pages = new QStackedWidget;
    m_pages->setObjectName(QStringLiteral("connectSections"));
    TabController::provide(m_pages, m_controller);
    for (int index = 0; index < sections.size(); ++index) {
        auto *page = new ActiveTabHeroes(index, sections.at(index));
        m_sections << page;
        m_pages->addWidget(page);
    }
    column->addWidget(m_pages, 1);
    // The stack shows its first page by itself, so only later changes have to be passed on.
    connect(m_controller, &TabController::changed, m_pages, [this](int index) { m_pages->setCurrentIndex(index); });
    setBody(body);
}

CampusConnectScreen::~CampusConnectScreen()
{
    // The sections' own clients (if any) are theirs; the hub's is closed here.
    m_social->api().close();
}

// Goes through the controller so that the tab row and the page change together, just as they do
// after a click.
void CampusConnectScreen::select(int index)
{
    m_controller->setIndex(index);
}

} // namespace nestova
