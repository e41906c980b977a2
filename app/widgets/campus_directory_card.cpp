/*
 * Builds one of two cards from a JSON item: a compact channel row or a tall event card with a
 * cover, details and buttons. The constructor makes the shared frame first and then fills it
 * through the matching builder. Clicks and keys end in the callbacks of m_actions, each tested
 * before it is called, so a caller may leave out those it does not need. Holding the mouse, the
 * context menu and the Menu key all lead to longPress(), which offers pinning for followed
 * channels only.
 */
#include "app/widgets/campus_directory_card.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/widgets/campus_event_creator.h"
#include "app/widgets/campus_event_schedule.h"
#include "app/widgets/campus_event_university.h"
#include "app/widgets/campus_picture.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/icon_badge.h"
#include "app/widgets/spill_box_icon.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"
#include "app/utils/whole_number.h"
#include "app/widgets/page_text.h"

namespace nestova {

namespace {

// A missing, null or non-numeric value counts as 0, so callers can pass a field of the item
// without checking it first.
int campusCount(const QJsonValue &value)
{
    return value.isDouble() ? wholeNumber<int>(value.toDouble()) : 0;
}

// Height and minimum width are both 20 and the radius is 10, so a single digit sits in a circle
// and a longer text such as "99+" stretches it into a pill.
QLabel *campusCardBadge(const QString &text)
{
    auto *badge = new QLabel(text);
    badge->setAlignment(Qt::AlignCenter);
    badge->setMinimumWidth(20);
    badge->setFixedHeight(20);
    ThemeFollower::follow(badge, [badge](const MaterialTheme &theme) {
        badge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 10px; font-size: 11px;"
                                            " font-weight: bold; padding: 0 6px; }")
                                 .arg(ThemeStyle::css(theme.scheme.primary), ThemeStyle::css(theme.scheme.onPrimary)));
    });
    return badge;
}

} // namespace

QString CampusDirectoryCard::unreadBadgeText(const QJsonValue &count)
{
    const int unread = campusCount(count);
    // An empty text means no badge, and buildChannelRow() then adds none. Negative counts are
    // treated like zero; 99 is shown as it is and 100 becomes "99+".
    if (unread <= 0)
        return {};
    return unread > 99 ? QStringLiteral("99+") : QString::number(unread);
}

QString CampusDirectoryCard::channelNote(const QJsonObject &channel)
{
    // Tested before the last message is read, so a private channel shows this fixed note even when
    // the item carries a message text.
    if (channel.value(QStringLiteral("isPrivate")).toBool())
        return QStringLiteral("Private channel \u00B7 Encrypted messages");
    const QString last = channel.value(QStringLiteral("lastMessage")).toString();
    return last.isEmpty() ? QStringLiteral("No updates yet") : last;
}

CampusDirectoryCard::CampusDirectoryCard(QJsonObject item, bool event, bool manage, bool busy, Actions actions,
                                         QWidget *parent)
    : QFrame(parent), m_item(std::move(item)), m_event(event), m_busy(busy), m_actions(std::move(actions)),
      m_hold(Clock::current().createTimer())
{
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 4, 0, 4);
    m_shape = new QFrame;
    // The style sheet below selects the frame by this name. QLabel derives from QFrame, so a plain
    // QFrame rule would also put the border and background on the labels inside.
    m_shape->setObjectName(QStringLiteral("campusCard"));
    m_shape->setMaximumWidth(kMaxWidth);
    m_shape->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // The frame has the only stretch factor and takes the width first; once it reaches kMaxWidth,
    // the two empty stretches share what is left and keep it centred.
    outer->addStretch(0);
    outer->addWidget(m_shape, 1);
    outer->addStretch(0);
    // Without a focus policy the card could not be reached with Tab, and keyPressEvent() would get
    // no keys.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    const int radius = m_event ? 20 : 12;
    ThemeFollower::follow(m_shape, [this, radius](const MaterialTheme &theme) {
        const CampusPalette palette = CampusPalette::fromTheme(theme);
        m_shape->setStyleSheet(QStringLiteral("QFrame#campusCard { background: %1; border: 1px solid %2; border-radius: %3px; }")
                                   .arg(ThemeStyle::css(theme.scheme.surface), ThemeStyle::css(palette.border()))
                                   .arg(radius));
    });
    // One hold gives one timeout, however long the button stays down.
    m_hold->setSingleShot(true);
    // m_held is set before the sheet is asked for, so that the release ending the hold does not
    // also open the channel. It is set even when longPress() returns at once, as for a channel
    // that is not followed.
    connect(m_hold.get(), &ClockTimer::timeout, this, [this] {
        m_held = true;
        startDetached(longPress());
    });
    // Both builders install their layout on m_shape, so this has to come after the frame is made.
    if (m_event)
        buildEventCard(manage, busy);
    else
        buildChannelRow(manage);
}

CampusDirectoryCard::~CampusDirectoryCard() = default;

void CampusDirectoryCard::buildChannelRow(bool manage)
{
    auto *row = new QHBoxLayout(m_shape);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(8);
    row->addWidget(new CampusPicture(m_item.value(QStringLiteral("pictureUrl")).toString(), 48, true));
    row->addSpacing(6);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("channelName"));
    m_title->setStyleSheet(QStringLiteral("QLabel { font-size: 16px; font-weight: 600; }"));
    // An explicit minimum replaces the label's own, which is the full width of its text; the row
    // can therefore get narrower than a long name.
    m_title->setMinimumWidth(40);
    // The name is shortened once, while the row is built, to a fixed 420 px; a later resize does
    // not shorten it again.
    m_title->setText(fontMetrics().elidedText(m_item.value(QStringLiteral("name")).toString(), Qt::ElideRight, 420));
    m_note = new QLabel(channelNote(m_item));
    m_note->setProperty("textStyle", "muted");
    m_note->setMinimumWidth(40);
    m_note->setText(fontMetrics().elidedText(channelNote(m_item), Qt::ElideRight, 420));
    column->addWidget(m_title);
    column->addWidget(m_note);
    row->addLayout(column, 1);

    const int pending = campusCount(m_item.value(QStringLiteral("pendingSpillCount")));
    // The badge needs both the right to manage and something pending. Unlike the unread count,
    // this number is not capped: 150 is shown as 150.
    if (manage && pending > 0) {
        auto *icon = new SpillBoxIcon(18);
        ThemeFollower::follow(icon, [icon](const MaterialTheme &theme) { icon->setColor(QColor::fromRgba(theme.scheme.primary)); });
        m_spillBadge = new IconBadge(icon);
        m_spillBadge->setCount(QString::number(pending));
        m_spillBadge->setToolTip(QString::number(pending) + QStringLiteral(" pending spills"));
        row->addWidget(m_spillBadge);
    }
    const QString unread = unreadBadgeText(m_item.value(QStringLiteral("unreadCount")));
    if (!unread.isEmpty()) {
        m_unread = campusCardBadge(unread);
        m_unread->setObjectName(QStringLiteral("unreadBadge"));
        row->addWidget(m_unread, 0, Qt::AlignVCenter);
    }
    if (m_item.value(QStringLiteral("pinned")).toBool()) {
        m_pinMark = new QLabel;
        m_pinMark->setObjectName(QStringLiteral("pinMark"));
        // A pixmap has its colour baked in, so the icon is made again from the theme handed to
        // this callback; a colour change alone would not reach it.
        ThemeFollower::follow(m_pinMark, [mark = m_pinMark](const MaterialTheme &theme) {
            mark->setPixmap(AppFonts::icon(QStringLiteral("push_pin"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 16).pixmap(16, 16));
        });
        row->addWidget(m_pinMark);
    }
}

void CampusDirectoryCard::buildEventCard(bool manage, bool busy)
{
    auto *column = new QVBoxLayout(m_shape);
    // The 1 px margin keeps the cover off the frame's border. The cover's top radius of 19 is the
    // frame's 20 less this pixel, so the two curves run parallel.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    auto *cover = new CampusPicture(m_item.value(QStringLiteral("coverUrl")).toString(), 190, false);
    cover->setTopRadius(19);
    column->addWidget(cover);
    auto *body = new QWidget;
    auto *inner = new QVBoxLayout(body);
    inner->setContentsMargins(16, 16, 16, 16);
    inner->setSpacing(0);
    column->addWidget(body);

    auto *titleRow = new QHBoxLayout;
    m_title = new QLabel(m_item.value(QStringLiteral("title")).toString());
    // An event title wraps to as many lines as it needs, where a channel name is cut to one.
    m_title->setWordWrap(true);
    m_title->setStyleSheet(QStringLiteral("QLabel { font-size: 22px; font-weight: 800; }"));
    titleRow->addWidget(m_title, 1);
    if (manage) {
        m_manage = new QToolButton;
        m_manage->setObjectName(QStringLiteral("manageEvent"));
        m_manage->setToolTip(QStringLiteral("Manage event"));
        m_manage->setAccessibleName(QStringLiteral("Manage event"));
        m_manage->setAutoRaise(true);
        // A press opens the menu directly, as the button has no action of its own. The style rule
        // after it removes the arrow Qt would draw beside the icon.
        m_manage->setPopupMode(QToolButton::InstantPopup);
        m_manage->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
        auto *menu = new QMenu(m_manage);
        // Passing the card as context ends the connection when the card is destroyed, so the
        // lambda cannot run on a deleted card.
        menu->addAction(QStringLiteral("Edit"), this, [this] {
            if (m_actions.edit)
                m_actions.edit();
        });
        menu->addAction(QStringLiteral("Delete"), this, [this] {
            if (m_actions.remove)
                m_actions.remove();
        });
        m_manage->setMenu(menu);
        ThemeFollower::follow(m_manage, [button = m_manage](const MaterialTheme &theme) {
            button->setIcon(AppFonts::icon(QStringLiteral("more_vert"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 22));
        });
        titleRow->addWidget(m_manage, 0, Qt::AlignTop);
    }
    inner->addLayout(titleRow);
    inner->addSpacing(12);
    auto *creator = new CampusEventCreator(m_item, m_actions.creator);
    // The button belongs to the creator widget; the card only keeps a pointer to it.
    m_creator = creator->button();
    inner->addWidget(creator);
    const QJsonValue university = m_item.value(QStringLiteral("universityName"));
    // A null or missing name adds neither the row nor the gap after it. An empty string is still a
    // string and does get a row.
    if (university.isString()) {
        m_university = new CampusEventUniversity(university.toString());
        inner->addWidget(m_university);
        inner->addSpacing(12);
    }
    inner->addWidget(new CampusEventSchedule(m_item.value(QStringLiteral("startsAt")), m_item.value(QStringLiteral("endsAt"))));
    inner->addSpacing(12);
    auto *venueRow = new QHBoxLayout;
    venueRow->setSpacing(6);
    auto *pin = new QLabel;
    ThemeFollower::follow(pin, [pin](const MaterialTheme &theme) {
        pin->setPixmap(AppFonts::icon(QStringLiteral("location_on"), QColor::fromRgba(theme.scheme.primary), 18).pixmap(18, 18));
    });
    venueRow->addWidget(pin);
    auto *venue = new QLabel(m_item.value(QStringLiteral("venue")).toString());
    venue->setWordWrap(true);
    venueRow->addWidget(venue, 1);
    inner->addLayout(venueRow);
    inner->addSpacing(12);
    const QString description = m_item.value(QStringLiteral("description")).toString();
    // Without a description only the label is left out: the 12 px gaps before and after it remain,
    // 24 px in all between the venue and the buttons.
    if (!description.isEmpty()) {
        m_description = plainLabel(description);
        m_description->setWordWrap(true);
        // Two lines at most.
        m_description->setMaximumHeight(m_description->fontMetrics().lineSpacing() * 2 + 2);
        inner->addWidget(m_description);
    }
    inner->addSpacing(12);
    auto *actions = new QWidget;
    auto *flow = new FlowLayout(12, 8, false, actions);
    flow->setContentsMargins(0, 0, 0, 0);
    // A missing attendance count reads "0 going", since campusCount() turns it into 0.
    m_going = new QLabel(QString::number(campusCount(m_item.value(QStringLiteral("attendingCount")))) + QStringLiteral(" going"));
    m_going->setObjectName(QStringLiteral("goingCount"));
    ThemeFollower::follow(m_going, [going = m_going](const MaterialTheme &theme) {
        going->setStyleSheet(QStringLiteral("QLabel { font-size: 12px; color: %1; }").arg(ThemeStyle::css(theme.scheme.primary)));
    });
    flow->addWidget(m_going);
    // Only a JSON true counts as attending; a missing field, a number or a string compares
    // unequal.
    const bool attending = m_item.value(QStringLiteral("attending")) == QJsonValue(true);
    m_attend = new QPushButton(attending ? QStringLiteral("Going \u2713") : QStringLiteral("I\u2019m going"));
    m_attend->setProperty("variant", "tonal");
    m_attend->setEnabled(!busy);
    connect(m_attend, &QPushButton::clicked, this, [this] {
        // The busy state is tested here as well as through the disabled button, so the callback
        // stays blocked even if something else enables the button.
        if (!m_busy && m_actions.attend)
            m_actions.attend();
    });
    flow->addWidget(m_attend);
    m_view = new QPushButton(QStringLiteral("View event"));
    m_view->setProperty("variant", "text");
    // This calls the same callback as a click on the card. The button accepts the mouse press
    // itself, so the card's release handler does not open the event a second time.
    connect(m_view, &QPushButton::clicked, this, [this] {
        if (m_actions.open)
            m_actions.open();
    });
    flow->addWidget(m_view);
    inner->addWidget(actions);
}

QCoro::Task<> CampusDirectoryCard::longPress()
{
    // Every route to the sheet passes through this test, so callers start longPress() without
    // checking. Events, busy cards and channels that are not followed get no sheet.
    if (m_event || m_busy || !m_item.value(QStringLiteral("following")).toBool())
        co_return;
    // The card can be destroyed while the sheet is open. The pointer then becomes null, and it has
    // to be tested after the wait before any member is touched.
    QPointer self(this);
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("channelPinSheet"));
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(8, 8, 8, 16);
    // The state picks only the wording of the entry. Pinning and unpinning call the same callback
    // without an argument, so the callback has to work out which one is meant.
    const bool pinned = m_item.value(QStringLiteral("pinned")).toBool();
    auto *entry = new QToolButton;
    entry->setObjectName(QStringLiteral("pinEntry"));
    entry->setText(pinned ? QStringLiteral("Unpin channel") : QStringLiteral("Pin channel"));
    entry->setIcon(AppFonts::icon(QStringLiteral("push_pin_outlined"),
                                  QColor::fromRgba(ThemeScope::of(this).scheme.onSurfaceVariant), 24));
    entry->setIconSize(QSize(24, 24));
    entry->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    entry->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    entry->setMinimumHeight(56);
    entry->setStyleSheet(QStringLiteral("QToolButton { text-align: left; padding: 8px 16px; border-radius: 12px; font-size: 15px; }"));
    // Choosing the entry closes the sheet's route with the value true, which is what the wait
    // below receives. A sheet that ends with an empty value converts to false and changes nothing.
    connect(entry, &QToolButton::clicked, sheet, [sheet] {
        if (Navigator *navigator = Navigator::of(sheet))
            navigator->popRoute(sheet, true);
    });
    layout->addWidget(entry);
    const QVariant chosen = co_await showBottomSheet(this, sheet);
    // The sheet has closed by now; the pin action runs after it.
    if (self && chosen.toBool() && m_actions.pin)
        m_actions.pin();
}

void CampusDirectoryCard::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // Each press starts afresh, so an earlier hold cannot swallow this click.
        m_held = false;
        if (!m_event)
            m_hold->start(std::chrono::milliseconds(kLongPressMs));
    }
    QFrame::mousePressEvent(event);
}

void CampusDirectoryCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // Stopped before anything else, so a release ahead of kLongPressMs counts as a click and
        // the sheet does not appear later.
        m_hold->stop();
        // Opening happens on release, not on press: dragging off the card before letting go
        // cancels the click, and a hold that has already fired does not open it.
        if (!m_held && rect().contains(event->pos()) && m_actions.open)
            m_actions.open();
        m_held = false;
    }
    QFrame::mouseReleaseEvent(event);
}

void CampusDirectoryCard::contextMenuEvent(QContextMenuEvent *event)
{
    // Accepted so that a parent does not also show a context menu for the same request. The sheet
    // comes up here without the hold delay.
    event->accept();
    startDetached(longPress());
}

void CampusDirectoryCard::keyPressEvent(QKeyEvent *event)
{
    // Key_Return is the main key and Key_Enter the one on the keypad. With no open callback these
    // keys fall through to the base class, like any key not handled here.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && m_actions.open) {
        m_actions.open();
        return;
    }
    if (event->key() == Qt::Key_Menu) {
        startDetached(longPress());
        return;
    }
    // The base class ignores the event, which lets it travel on to the parent, for instance to
    // scroll the list with the arrow keys.
    QFrame::keyPressEvent(event);
}

} // namespace nestova
