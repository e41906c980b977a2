/*
 * Shows one event and lets the viewer act on it. The page draws the event it was given at once,
 * then load() replaces it with the server's copy and fetches the reminder. Every change ends in
 * rebuild(), which draws the content anew from m_event, m_reminder, the clock and the busy state,
 * so methods update those members and leave the widgets alone. Attendance and reminder changes go
 * through act() and m_acting, whose running signal triggers the redraw. Coroutines keep a QPointer
 * to the page and test it after each wait before they touch a member.
 */
#include "app/screens/connect/campus_event_screen.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/config/campus_palette.h"
#include "app/screens/chat/open_direct_message.h"
#include "app/screens/connect/campus_editor.h"
#include "app/screens/shared/property_photo_screen.h"
#include "app/screens/user/public_user_profile_screen.h"
#include "app/utils/iso_time.h"
#include "app/utils/listing_marker.h"
#include "app/utils/url_path.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/campus_error.h"
#include "app/widgets/campus_event_creator.h"
#include "app/widgets/campus_event_schedule.h"
#include "app/widgets/campus_event_university.h"
#include "app/widgets/campus_picture.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/safety_actions.h"
#include "app/widgets/skeleton_refresh_indicator.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "app/utils/whole_number.h"
#include "app/widgets/page_text.h"

namespace nestova {

namespace {

// Pairs the minutes sent to the server with the text shown. The row for 0 has to stay first,
// because rebuild() falls back to index 0 when the stored value has no row.
const QList<QPair<int, QString>> &reminderChoices()
{
    static const QList<QPair<int, QString>> choices{{0, QStringLiteral("No reminder")},
                                                    {30, QStringLiteral("30 minutes before")},
                                                    {60, QStringLiteral("1 hour before")},
                                                    {1440, QStringLiteral("1 day before")}};
    return choices;
}

// The server is told "no reminder" with a JSON null, not with 0. sendAttendance() sends the same
// null when it clears the reminder.
QJsonValue reminderValue(int minutes)
{
    return minutes == 0 ? QJsonValue() : QJsonValue(minutes);
}

// A missing or non-numeric count reads as 0. The clamp to one billion either way leaves room below
// the int limit of 2,147,483,647, so adding or subtracting 1 in sendAttendance() cannot overflow.
int eventCount(const QJsonObject &event)
{
    const QJsonValue count = event.value(QStringLiteral("attendingCount"));
    return count.isDouble() ? std::clamp(wholeNumber<int>(count.toDouble()), -1'000'000'000, 1'000'000'000) : 0;
}

} // namespace

// The order matters here: rebuild() uses the scroll area, the column and the attend button without
// null checks, so it may run only after all three exist. The first load starts last, when there is
// a finished page for it to redraw.
CampusEventScreen::CampusEventScreen(CampusApi api, QJsonObject event, bool owner, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_event(std::move(event)), m_owner(owner), m_acting(new BusyAction(this))
{
    setObjectName(QStringLiteral("CampusEventScreen"));
    // Fires when a change starts and again when it ends. The first redraw disables the controls,
    // the second shows the new state or, after a failure, the old one.
    connect(m_acting, &BusyAction::runningChanged, this, [this] { rebuild(); });
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scaffold = new AppScaffold;
    m_appBar = new AppBar(QStringLiteral("Event details"));
    m_appBar->setCenterTitle(true);
    scaffold->setAppBar(m_appBar);
    if (!m_owner) {
        // Only one of the two sides is built, so m_messageAction and m_safetySlot stay null for
        // the owner and m_editAction stays null for everybody else. rebuild() tests these pointers
        // instead of m_owner.
        m_messageAction = m_appBar->addAction(QStringLiteral("chat_bubble_outline"), QStringLiteral("Message organiser"),
                                              [this] { startDetached(messageOrganiser()); });
        // The safety menu follows the organiser of the loaded event (see rebuild).
        m_safetySlot = new QWidget;
        // The slot holds a fixed place in the app bar, so the menu inside it can be swapped
        // without moving the other actions.
        auto *slotRow = new QHBoxLayout(m_safetySlot);
        slotRow->setContentsMargins(0, 0, 0, 0);
        m_appBar->addActionWidget(m_safetySlot);
    } else {
        m_editAction = m_appBar->addAction(QStringLiteral("edit"), QStringLiteral("Edit event"),
                                           [this] { startDetached(edit()); });
    }

    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    // After a rebuild the scroll range grows in steps as the content is laid out. With a saved
    // place of 600, a maximum of 400 is ignored and a maximum of 900 restores it. The saved place
    // is then dropped, so later range changes do not pull the reader back.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (m_restoreScroll && maximum >= *m_restoreScroll) {
            m_scroll->verticalScrollBar()->setValue(*m_restoreScroll);
            m_restoreScroll.reset();
        }
    });
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto *holder = new QWidget;
    auto *centre = new QHBoxLayout(holder);
    centre->setContentsMargins(16, 16, 16, 16);
    m_content = new QWidget;
    m_content->setMaximumWidth(kMaxWidth);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // The content takes nearly all the width through its stretch of 100 against 1 on each side.
    // Once it reaches kMaxWidth, the two side stretches share the rest and keep it centred.
    centre->addStretch(1);
    centre->addWidget(m_content, 100);
    centre->addStretch(1);
    m_scroll->setWidget(holder);
    // This lambda is itself a coroutine, and its captures live in the lambda object, not in the
    // coroutine frame. `self` is read only before the first suspension, so do not use it after the
    // co_await without first copying it to a local.
    m_refresher = new SkeletonRefreshIndicator(m_scroll, [self = QPointer(this)]() -> QCoro::Task<> {
        if (self)
            co_await self->load();
    });
    scaffold->setBody(m_refresher);

    auto *bar = new QWidget;
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 16, 16, 16);
    m_attend = new QPushButton;
    m_attend->setMinimumHeight(48);
    m_attend->setMaximumWidth(kBarWidth);
    m_attend->setCursor(Qt::PointingHandCursor);
    m_attend->setIconSize(QSize(20, 20));
    connect(m_attend, &QPushButton::clicked, this, [this] { startDetached(attend()); });
    barRow->addWidget(m_attend);
    scaffold->setBottomNavigationBar(bar);
    outer->addWidget(scaffold);

    // Colours are written into style sheets and pixmaps as fixed values, so a theme change needs a
    // full rebuild to show.
    ThemeFollower::follow(this, [this](const MaterialTheme &) { rebuild(); });
    rebuild();
    startDetached(load());
}

CampusEventScreen::~CampusEventScreen() = default;

// Read from m_event each time, so it follows whatever load() has put there. An event without a
// string id gives an empty string.
QString CampusEventScreen::eventId() const
{
    return m_event.value(QStringLiteral("id")).toString();
}

QString CampusEventScreen::reminderPath() const
{
    return idPath(QStringLiteral("/provider/events"), eventId(), QStringLiteral("/reminder"));
}

// The comparison is strict: with an end of 1000 ms, a clock at 1000 has not ended the event and
// one at 1001 has. An event without a usable end stays open, so its attend button is not locked.
// Passing the time in lets the rule be checked without a real clock.
bool CampusEventScreen::hasEnded(const QJsonObject &event, qint64 nowMs)
{
    const QJsonValue ends = event.value(QStringLiteral("endsAt"));
    if (!ends.isString())
        return false;
    const std::optional<QDateTime> time = readIsoTime(ends.toString());
    return time && time->toMSecsSinceEpoch() < nowMs;
}

// Evaluated when asked. The page asks in rebuild(), so the button and the reminder field change
// over with the next redraw after the end, not at the moment itself.
bool CampusEventScreen::hasEnded() const
{
    return hasEnded(m_event, Clock::current().nowMs());
}

// The end wins over attendance, so someone who went sees "Event ended". Only a JSON true counts as
// attending; a 1 or the text "true" reads as not going, the same rule that rebuild() and
// sendAttendance() apply.
QString CampusEventScreen::buttonText(const QJsonObject &event, bool ended)
{
    if (ended)
        return QStringLiteral("Event ended");
    return event.value(QStringLiteral("attending")).toBool(false) == true && event.value(QStringLiteral("attending")).isBool()
               ? QStringLiteral("Going \u2713")
               : QStringLiteral("I\u2019m going");
}

// Works in two steps, the event first and its reminder second. The api, id and path are copied to
// locals up front, because the page may be gone by the time a reply arrives. Both requests
// therefore concern the event that was shown when the load began.
QCoro::Task<> CampusEventScreen::load()
{
    QPointer self(this);
    CampusApi api = m_api;
    const QString id = eventId();
    const QString path = reminderPath();
    std::exception_ptr failure;
    try {
        QJsonObject loaded = co_await api.eventDetails(id);
        if (!self)
            co_return;
        // Taken in and drawn before the reminder is asked for, so a failing second request still
        // leaves the fresh event on the page.
        m_event = std::move(loaded);
        rebuild();
        auto asking = api.api().request(QStringLiteral("GET"), path, RequestOptions());
        const QJsonObject reply = co_await std::move(asking);
        if (!self)
            co_return;
        const QJsonValue minutes = reply.value(QStringLiteral("minutes"));
        // A number becomes the reminder, for example 30. Null or a missing field clears it, and
        // the field then shows "No reminder".
        m_reminder = minutes.isDouble() ? std::optional<int>(wholeNumber<int>(minutes.toDouble())) : std::nullopt;
        rebuild();
    } catch (...) {
        // C++ does not allow co_await inside a catch block, so the exception is kept here and
        // shown further down.
        failure = std::current_exception();
    }
    // A cancelled load leaves at this point. It emits no loadSettled and shows no error, since
    // nothing failed from the reader's view.
    rethrowIfCancelled(failure);
    if (!self)
        co_return;
    // A slot connected to this signal may close the page, which is why `self` is tested once more
    // before the error is shown.
    emit loadSettled();
    if (self && failure)
        co_await campusError(this, failure);
}

bool CampusEventScreen::isBusy() const
{
    return m_acting->isRunning();
}

// The shared path for sendAttendance() and sendReminder(). The failure is kept until the run is
// over and shown only then, so the page is no longer held busy while the reader looks at the
// error.
QCoro::Task<> CampusEventScreen::act(std::function<QCoro::Task<>()> change)
{
    QPointer self(this);
    std::exception_ptr failure;
    try {
        auto running = m_acting->run(std::move(change));
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (self && failure)
        co_await campusError(this, failure);
}

// The check stops a second press from starting an opposite toggle while the first is still under
// way.
QCoro::Task<> CampusEventScreen::attend()
{
    if (isBusy())
        co_return;
    co_await act([this] { return sendAttendance(); });
}

QCoro::Task<> CampusEventScreen::sendAttendance()
{
    QPointer self(this);
    CampusApi api = m_api;
    const QString id = eventId();
    const QString path = reminderPath();
    // The new state is the opposite of what the page shows, fixed before the request goes out.
    const bool attending = !(m_event.value(QStringLiteral("attending")).isBool()
                             && m_event.value(QStringLiteral("attending")).toBool());
    // Taken before the wait on purpose, since a refresh can finish in the meantime. Starting from
    // 12, the result is 13 even if a refresh has already brought in a 13 that includes this
    // reader; reading the count afterwards would give 14.
    const int count = eventCount(m_event);
    co_await api.attend(id, attending);
    if (!self)
        co_return;
    // Once the server took the change, the page shows it, even when clearing the reminder fails.
    m_event.insert(QStringLiteral("attending"), attending);
    // Keeps the count between 0 and kMaxCount. Leaving an event that shows 0 gives -1, which
    // becomes 0, and joining at 100,000,000 stays there.
    const int changed = std::max(0, std::min(count + (attending ? 1 : -1), int(kMaxCount)));
    m_event.insert(QStringLiteral("attendingCount"), changed);
    // Someone who no longer goes should not be reminded, so leaving sends a second request with
    // null minutes. If it throws, m_reminder keeps its value while the attendance change above
    // stands.
    if (!attending) {
        auto clearing = api.api().request(QStringLiteral("PUT"), path,
                                          RequestOptions().withBody(QJsonObject{{QStringLiteral("minutes"), QJsonValue()}}));
        co_await std::move(clearing);
        if (self)
            m_reminder.reset();
    }
}

QCoro::Task<> CampusEventScreen::chooseReminder(int minutes)
{
    co_await act([this, minutes] { return sendReminder(minutes); });
}

// m_reminder changes only after the server has accepted the value. When the request fails, the
// redraw at the end of the run sets the field back to the earlier choice.
QCoro::Task<> CampusEventScreen::sendReminder(int minutes)
{
    QPointer self(this);
    CampusApi api = m_api;
    auto setting = api.api().request(QStringLiteral("PUT"), reminderPath(),
                                     RequestOptions().withBody(QJsonObject{{QStringLiteral("minutes"), reminderValue(minutes)}}));
    co_await std::move(setting);
    if (self)
        m_reminder = minutes == 0 ? std::nullopt : std::optional<int>(minutes);
}

QCoro::Task<> CampusEventScreen::edit()
{
    QPointer self(this);
    Navigator *navigator = Navigator::of(this);
    // Editing waits for a running change, so the editor does not open on an event that is about to
    // be altered.
    if (!navigator || isBusy())
        co_return;
    auto pushing = navigator->push(new CampusEditor(m_api, true, m_event), QStringLiteral("CampusEditor"));
    const QVariant saved = co_await std::move(pushing);
    // The editor's result decides. A page closed without a result gives an invalid QVariant, which
    // reads as false, so only a save costs a reload.
    if (self && saved.toBool())
        co_await load();
}

QCoro::Task<> CampusEventScreen::messageOrganiser()
{
    auto opening = openDirectMessage(this, m_api.sharedSocial(), m_event.value(QStringLiteral("ownerId")).toString(),
                                     listingMarker(QStringLiteral("event"), eventId()),
                                     listingEnquiryText(QStringLiteral("event"), m_event.value(QStringLiteral("title")).toString()));
    co_await std::move(opening);
}

// Opens the cover full size on release. m_cover is replaced on every rebuild, so only the current
// picture matches. Returning true ends the event here; other events go on to the base class.
bool CampusEventScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_cover && event->type() == QEvent::MouseButtonRelease) {
        const QJsonValue cover = m_event.value(QStringLiteral("coverUrl"));
        if (cover.isString())
            startDetached(PropertyPhotoScreen::open(this, QStringList{cover.toString()}, 0));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Draws the whole content again from the current state, and may be called as often as needed.
// Widgets made here last only until the next call, so pointers to them must not be kept elsewhere.
// The app bar, scroll area and attend button live on and are only updated.
void CampusEventScreen::rebuild()
{
    const MaterialTheme theme = ThemeScope::of(this);
    const CampusPalette palette = CampusPalette::fromTheme(theme);
    const bool ended = hasEnded();
    const bool attending = m_event.value(QStringLiteral("attending")).isBool() && m_event.value(QStringLiteral("attending")).toBool();
    if (m_editAction)
        m_editAction->setEnabled(!isBusy());
    const QString organiser = m_event.value(QStringLiteral("ownerId")).toString();
    // The menu is kept across rebuilds and made again only when the organiser differs, as can
    // happen when load() brings in an event with another ownerId. The first call finds no menu and
    // creates it; deleting a null pointer does nothing.
    if (m_safetySlot && (!m_safety || m_safety->inputs().ownerUserId != organiser)) {
        delete m_safety;
        SafetyActions::Inputs inputs;
        inputs.api = m_api.sharedSocial();
        inputs.targetType = QStringLiteral("event");
        inputs.targetId = eventId();
        inputs.ownerUserId = organiser;
        m_safety = new SafetyActions(std::move(inputs));
        m_safetySlot->layout()->addWidget(m_safety);
    }

    // Read before the old content goes. A place of 0 is not stored further down, so a second
    // rebuild that comes before layout has finished does not wipe out a place still waiting to be
    // restored.
    const int scroll = m_scroll->verticalScrollBar()->value();
    clearLayout(m_column);
    // Cleared together with the column that held it. It stays null unless the field is offered
    // again below, which is what reminderField() promises.
    m_reminderField = nullptr;

    const QJsonValue coverUrl = m_event.value(QStringLiteral("coverUrl"));
    auto *cover = new CampusPicture(coverUrl.isString() ? coverUrl.toString() : QString(), 300, false);
    cover->setCornerRadius(22);
    m_cover = cover;
    // Without a cover address the picture gets neither the hand cursor nor the filter, so it does
    // not react to a press.
    if (coverUrl.isString()) {
        cover->setCursor(Qt::PointingHandCursor);
        cover->installEventFilter(this);
    }
    m_column->addWidget(cover);
    m_column->addSpacing(16);

    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("eventPanel"));
    panel->setStyleSheet(QStringLiteral("QFrame#eventPanel { background: %1; border: 1px solid %2; border-radius: 22px; }")
                             .arg(QColor::fromRgba(theme.scheme.surface).name(),
                                  QColor::fromRgba(palette.border()).name(QColor::HexArgb)));
    auto *inner = new QVBoxLayout(panel);
    inner->setContentsMargins(20, 20, 20, 20);
    inner->setSpacing(0);
    m_title = plainLabel(m_event.value(QStringLiteral("title")).toString());
    m_title->setWordWrap(true);
    QFont headline = m_title->font();
    headline.setPixelSize(26);
    headline.setWeight(QFont::ExtraBold);
    m_title->setFont(headline);
    inner->addWidget(m_title);
    inner->addWidget(new CampusEventCreator(m_event, [this] {
        Navigator *navigator = Navigator::of(this);
        // The inner lambda captures nothing and takes its values as parameters, since parameters
        // are copied into the coroutine frame. Captures would be lost with the temporary lambda as
        // soon as the push suspends. The profile page is created only when there is a navigator to
        // take it.
        if (navigator)
            startDetached([](Navigator *navigator, QWidget *page) -> QCoro::Task<> {
                auto pushing = navigator->push(page, QStringLiteral("PublicUserProfileScreen"));
                co_await std::move(pushing);
            }(navigator, new PublicUserProfileScreen(m_api.sharedSocial(), m_event.value(QStringLiteral("ownerId")).toString())));
    }));
    inner->addSpacing(20);
    inner->addWidget(new CampusEventSchedule(m_event.value(QStringLiteral("startsAt")), m_event.value(QStringLiteral("endsAt"))));
    inner->addSpacing(20);
    const QJsonValue university = m_event.value(QStringLiteral("universityName"));
    // The spacing belongs to the row, so an event without a university leaves no double gap.
    if (university.isString()) {
        inner->addWidget(new CampusEventUniversity(university.toString()));
        inner->addSpacing(16);
    }
    auto *venueRow = new QHBoxLayout;
    venueRow->setSpacing(8);
    auto *pin = new QLabel;
    pin->setPixmap(AppFonts::icon(QStringLiteral("location_on"), QColor::fromRgba(theme.scheme.primary), 20).pixmap(20, 20));
    venueRow->addWidget(pin);
    auto *venue = plainLabel(m_event.value(QStringLiteral("venue")).toString());
    venue->setWordWrap(true);
    QFont semi = venue->font();
    semi.setWeight(QFont::DemiBold);
    venue->setFont(semi);
    venueRow->addWidget(venue, 1);
    inner->addLayout(venueRow);
    auto *divider = new QFrame;
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(QColor::fromRgba(palette.border()).name(QColor::HexArgb)));
    inner->addSpacing(16);
    inner->addWidget(divider);
    inner->addSpacing(15);
    auto *about = new QLabel(QStringLiteral("About this event"));
    QFont bold = about->font();
    bold.setBold(true);
    bold.setPixelSize(16);
    about->setFont(bold);
    inner->addWidget(about);
    inner->addSpacing(10);
    const QJsonValue description = m_event.value(QStringLiteral("description"));
    auto *text = plainLabel(description.isString() ? description.toString() : QString());
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    inner->addWidget(text);
    inner->addSpacing(20);
    m_count = new QLabel(QString::number(eventCount(m_event)) + QStringLiteral(" going"));
    m_count->setStyleSheet(QStringLiteral("QLabel { color: %1; font-weight: 600; }").arg(QColor::fromRgba(theme.scheme.primary).name()));
    inner->addWidget(m_count);
    // Offered only to someone who is going to an event that has not ended.
    if (attending && !ended) {
        inner->addSpacing(20);
        auto *label = new QLabel(QStringLiteral("Push reminder (optional)"));
        inner->addWidget(label);
        inner->addSpacing(4);
        auto *row = new QHBoxLayout;
        auto *bell = new QLabel;
        bell->setPixmap(AppFonts::icon(QStringLiteral("notifications_none"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 20)
                            .pixmap(20, 20));
        row->addWidget(bell);
        m_reminderField = new QComboBox;
        m_reminderField->setAccessibleName(label->text());
        for (const auto &[minutes, choice] : reminderChoices())
            m_reminderField->addItem(choice, minutes);
        const int shown = m_reminder.value_or(0);
        // findData() gives -1 for a value that is not among the choices; a stored 45, for
        // instance, selects the first row.
        const int index = m_reminderField->findData(shown);
        m_reminderField->setCurrentIndex(index >= 0 ? index : 0);
        m_reminderField->setEnabled(!isBusy());
        // `activated` comes only from the reader's own choice. Setting the index in code does not
        // emit it, so a rebuild never sends a reminder request.
        connect(m_reminderField, &QComboBox::activated, this, [this](int index) {
            if (m_reminderField)
                startDetached(chooseReminder(m_reminderField->itemData(index).toInt()));
        });
        row->addWidget(m_reminderField, 1);
        inner->addLayout(row);
    }
    m_column->addWidget(panel);
    m_column->addStretch(1);
    // The new content is laid out later; the reader's place is restored once the range allows it.
    if (scroll > 0)
        m_restoreScroll = scroll;

    m_attend->setText(buttonText(m_event, ended));
    // The bar is not part of the rebuilt column, so its state is set on the same button each time.
    m_attend->setEnabled(!isBusy() && !ended);
    m_attend->setIcon(AppFonts::icon(QStringLiteral("event_available"), QColor::fromRgba(theme.scheme.onPrimary), 20));
    m_attend->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 24px; "
                                           "font-weight: 600; } QPushButton:disabled { background: %3; color: %4; }")
                                .arg(QColor::fromRgba(theme.scheme.primary).name(),
                                     QColor::fromRgba(theme.scheme.onPrimary).name(),
                                     QColor::fromRgba(palette.chrome()).name(QColor::HexArgb),
                                     QColor::fromRgba(palette.muted()).name(QColor::HexArgb)));
}

} // namespace nestova
