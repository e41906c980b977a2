/*
 * Shows a group's permission switches to its admins and a notice to other members. load() fetches
 * the group into m_group, and rebuild() draws the whole page from that record, m_error and the
 * running state of m_saving. A click goes through setPermission(), which runs savePermission()
 * inside m_saving: the record is changed first, then sent, and put back if the request fails.
 * Since the widgets are made anew by rebuild(), state belongs in m_group and not in the switches.
 */
#include "app/screens/connect/group_settings_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/services/communication/social_api.h"
#include "app/utils/failure_details.h"
#include "app/utils/url_path.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/skeleton_loading_bar.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/toggle_switch.h"
#include "engine/app_bar.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

GroupSettingsScreen::GroupSettingsScreen(std::shared_ptr<SocialApi> api, QString groupId, QWidget *parent)
    : QWidget(parent), m_api(api ? std::move(api) : std::make_shared<SocialApi>()), m_groupId(std::move(groupId))
{
    setObjectName(QStringLiteral("groupSettingsScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scaffold = new AppScaffold;
    scaffold->setAppBar(new AppBar(QStringLiteral("Group settings")));
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = CentredColumn::scrolling(640, &column, nullptr, QMargins(16, 16, 16, 24));
    m_base = new ScreenBase;
    m_base->setObjectName(QStringLiteral("groupSettingsBody"));
    m_base->setSkeleton(SkeletonLayout::profile, 5);
    m_base->setFailureForm(FailureView::Form::line);
    m_base->failureView()->retryButton()->setObjectName(QStringLiteral("groupSettingsRetry"));
    m_base->setLoader([this] { return load(); });
    column->addWidget(m_base);
    column->addStretch(1);
    m_saving = new BusyAction(this);
    // Redraws at the start and the end of a save, which adds and removes the loading bar below the
    // cards.
    connect(m_saving, &BusyAction::runningChanged, this, [this] { rebuild(); });
    scaffold->setBody(scroll);
    outer->addWidget(scaffold);
    // The cards have theme colours written into their style sheets, so a new theme needs new
    // cards. m_base and m_saving are created above because rebuild() uses them.
    ThemeFollower::follow(this, [this](const MaterialTheme &) { rebuild(); });

    // The back action waits while a change is being saved.
    QPointer self(this);
    // Queued because the page is not yet placed under a navigator while its constructor runs. The
    // page may be gone by the time the call arrives, hence the check of self.
    QMetaObject::invokeMethod(this, [self] {
        if (!self)
            return;
        // The guard answers true when leaving is allowed: nothing is being saved, or the page no
        // longer exists.
        if (Navigator *navigator = Navigator::of(self))
            navigator->setPopGuard(self, std::function<bool()>([self] { return !self || !self->saving(); }));
    }, Qt::QueuedConnection);
    rebuild();
    startDetached(load());
}

GroupSettingsScreen::~GroupSettingsScreen() = default;

// False until a group has loaded, and also when the record has no role.
bool GroupSettingsScreen::isAdmin() const
{
    return m_group && m_group->value(QStringLiteral("role")).toString() == QLatin1String("admin");
}

bool GroupSettingsScreen::saving() const
{
    return m_saving->isRunning();
}

QCoro::Task<> GroupSettingsScreen::load()
{
    QPointer self(this);
    const std::shared_ptr<SocialApi> api = m_api;
    auto pending = m_base->guard(api->api().request(QStringLiteral("GET"), idPath(QStringLiteral("/social/groups"), m_groupId)));
    const LoadAnswer<QJsonObject> answer = co_await std::move(pending);
    rethrowIfCancelled(answer.failure);
    // Nothing is written when the page has gone or the answer is no longer the current one.
    if (!self || !answer.current)
        co_return;
    if (answer.failure) {
        m_error = chatFailureDetails(answer.failure);
    } else {
        // The error is cleared only by a load that succeeds. A failed one leaves m_group alone, so
        // a group already on show stays there.
        m_group = answer.value->value(QStringLiteral("group")).toObject();
        m_error.reset();
    }
    rebuild();
}

QCoro::Task<> GroupSettingsScreen::setPermission(QString key, bool value)
{
    // One change at a time: a second click during a save does nothing. isAdmin() also proves that
    // m_group is set, which the next line relies on.
    if (saving() || !isAdmin())
        co_return;
    // Only a JSON true counts as on; a missing key is off. If a key is absent, a refused switch to
    // true therefore ends as an explicit false.
    const bool before = m_group->value(key) == QJsonValue(true);
    QPointer self(this);
    std::exception_ptr failure;
    try {
        auto running = m_saving->run([this, key, value] { return savePermission(key, value); });
        co_await std::move(running);
    } catch (...) {
        // The failure is kept for later because co_await, needed to show the error, is not allowed
        // inside a catch block.
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!self || !failure)
        co_return;
    // The switch moves back to what the server still holds.
    QJsonObject restored = *m_group;
    // Only this key is put back, on the record as it is now, so other fields that changed during
    // the save are kept.
    restored.insert(key, before);
    m_group = restored;
    rebuild();
    co_await showAppError(this, chatFailureDetails(failure));
}

// Shows the new value before the request is sent. A failure is not handled here but passes to
// setPermission(), which restores the old value.
QCoro::Task<> GroupSettingsScreen::savePermission(QString key, bool value)
{
    QJsonObject shown = *m_group;
    shown.insert(key, value);
    m_group = shown;
    rebuild();
    QPointer self(this);
    const std::shared_ptr<SocialApi> api = m_api;
    const QString path = idPath(QStringLiteral("/social/groups"), m_groupId, QStringLiteral("/settings"));
    // Sends just the changed key, for example {"adminsOnlyMessages": true}.
    const QJsonObject body{{key, value}};
    const QJsonObject reply = co_await api->api().request(QStringLiteral("PATCH"), path, RequestOptions().withBody(body));
    if (!self)
        co_return;
    const QJsonValue returned = reply.value(QStringLiteral("group"));
    // The server's record replaces the whole local one, so isAdmin() then reads the role from it.
    // Without a group object in the reply, the value set above stands.
    if (returned.isObject())
        m_group = returned.toObject();
    rebuild();
}

ToggleSwitch *GroupSettingsScreen::toggle(const QString &key) const
{
    return m_toggles.value(key);
}

void GroupSettingsScreen::rebuild()
{
    // The switches are about to be replaced; from here until new ones are inserted, toggle()
    // returns null. For a member who is no admin it stays null.
    m_toggles.clear();
    // The failure view appears only while there is no group to show. With neither group nor error,
    // m_base is left as it is.
    if (!m_group) {
        if (m_error)
            m_base->showFailure(*m_error);
        Q_EMIT changed();
        return;
    }
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    if (!isAdmin()) {
        auto *notice = new QLabel(QStringLiteral("Only group admins can change these settings."));
        notice->setObjectName(QStringLiteral("groupSettingsNotice"));
        notice->setWordWrap(true);
        column->addWidget(notice);
        m_base->showContent(content);
        Q_EMIT changed();
        return;
    }
    const ColorScheme &scheme = ThemeScope::of(this).scheme;
    auto *heading = new QLabel(QStringLiteral("Member permissions"));
    heading->setProperty("textStyle", "title");
    column->addWidget(heading);
    struct Row {
        QString key;
        QString title;
        QString subtitle;
    };
    const Row rows[] = {
        {kAllowMemberAdd, QStringLiteral("Members can add people"),
         QStringLiteral("Allow members to add people and share the invite link. Admins can always add members.")},
        {kAdminsOnlyMessages, QStringLiteral("Only admins can send messages"),
         QStringLiteral("Members can read and react. Only admins can send messages, photos, files and voice messages.")},
    };
    for (const Row &row : rows) {
        auto *card = new QFrame;
        card->setObjectName(QStringLiteral("groupSettingCard"));
        // The selector names the card because QLabel is a QFrame too: a plain QFrame rule would
        // also give the labels the background and corners.
        card->setStyleSheet(QStringLiteral("QFrame#groupSettingCard { background: %1; border-radius: 16px; }")
                                .arg(QColor::fromRgba(scheme.surfaceContainer).name()));
        auto *line = new QHBoxLayout(card);
        line->setContentsMargins(16, 12, 16, 12);
        line->setSpacing(16);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = new QLabel(row.title);
        texts->addWidget(title);
        auto *subtitle = new QLabel(row.subtitle);
        subtitle->setWordWrap(true);
        subtitle->setProperty("textStyle", "muted");
        texts->addWidget(subtitle);
        line->addLayout(texts, 1);
        auto *toggle = new ToggleSwitch(m_group->value(row.key) == QJsonValue(true));
        toggle->setObjectName(QStringLiteral("groupSetting-") + row.key);
        // Each rebuild makes new switches, so they have to be registered with m_saving again.
        m_saving->addControl(toggle);
        const QString key = row.key;
        connect(toggle, &ToggleSwitch::clicked, this, [this, key] {
            // The value to send is the opposite of the one in m_group at the moment of the click,
            // not the switch's own position.
            startDetached(setPermission(key, !(m_group && m_group->value(key) == QJsonValue(true))));
        });
        line->addWidget(toggle, 0, Qt::AlignVCenter);
        m_toggles.insert(key, toggle);
        column->addWidget(card);
    }
    if (m_saving->isRunning()) {
        auto *bar = new SkeletonLoadingBar(4);
        bar->setObjectName(QStringLiteral("groupSettingsSaving"));
        column->addWidget(bar);
    }
    m_base->showContent(content);
    Q_EMIT changed();
}

} // namespace nestova
