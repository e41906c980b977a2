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
#include "app/widgets/clear_layout.h"
#include "app/widgets/loading_skeleton.h"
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
    QScrollArea *scroll = CentredColumn::scrolling(640, &m_column, nullptr, QMargins(16, 16, 16, 24));
    m_column->setSpacing(12);
    scaffold->setBody(scroll);
    outer->addWidget(scaffold);
    ThemeFollower::follow(this, [this](const MaterialTheme &) { rebuild(); });

    // The back action waits while a change is being saved.
    QPointer self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (!self)
            return;
        if (Navigator *navigator = Navigator::of(self))
            navigator->setPopGuard(self, std::function<bool()>([self] { return !self || !self->m_saving; }));
    }, Qt::QueuedConnection);
    rebuild();
    startDetached(load());
}

GroupSettingsScreen::~GroupSettingsScreen() = default;

bool GroupSettingsScreen::isAdmin() const
{
    return m_group && m_group->value(QStringLiteral("role")).toString() == QLatin1String("admin");
}

QCoro::Task<> GroupSettingsScreen::load()
{
    QPointer self(this);
    const std::shared_ptr<SocialApi> api = m_api;
    std::exception_ptr failure;
    QJsonObject record;
    try {
        const QJsonObject reply = co_await api->api().request(QStringLiteral("GET"), idPath(QStringLiteral("/social/groups"), m_groupId));
        record = reply.value(QStringLiteral("group")).toObject();
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!self)
        co_return;
    if (failure) {
        m_error = chatFailureDetails(failure);
    } else {
        m_group = std::move(record);
        m_error.reset();
    }
    rebuild();
}

QCoro::Task<> GroupSettingsScreen::setPermission(QString key, bool value)
{
    if (m_saving || !isAdmin())
        co_return;
    const bool before = m_group->value(key) == QJsonValue(true);
    m_saving = true;
    QJsonObject shown = *m_group;
    shown.insert(key, value);
    m_group = shown;
    rebuild();
    QPointer self(this);
    const std::shared_ptr<SocialApi> api = m_api;
    std::exception_ptr failure;
    QJsonObject reply;
    try {
        const QString path = idPath(QStringLiteral("/social/groups"), m_groupId, QStringLiteral("/settings"));
        const QJsonObject body{{key, value}};
        reply = co_await api->api().request(QStringLiteral("PATCH"), path, RequestOptions().withBody(body));
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!self)
        co_return;
    m_saving = false;
    if (failure) {
        QJsonObject restored = *m_group;
        restored.insert(key, before);
        m_group = restored;
        rebuild();
        co_await showAppError(this, chatFailureDetails(failure));
        co_return;
    }
    const QJsonValue returned = reply.value(QStringLiteral("group"));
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
    clearLayout(m_column);
    m_toggles.clear();
    if (!m_group) {
        if (m_error) {
            auto *retry = new QPushButton(*m_error + QStringLiteral(" · Retry"));
            retry->setObjectName(QStringLiteral("groupSettingsRetry"));
            retry->setProperty("variant", "text");
            connect(retry, &QPushButton::clicked, this, [this] { startDetached(load()); });
            m_column->addWidget(retry, 0, Qt::AlignHCenter);
        } else {
            auto *skeleton = new LoadingSkeleton(SkeletonLayout::profile, 5);
            skeleton->setObjectName(QStringLiteral("groupSettingsLoading"));
            m_column->addWidget(skeleton);
        }
        m_column->addStretch(1);
        Q_EMIT changed();
        return;
    }
    if (!isAdmin()) {
        auto *notice = new QLabel(QStringLiteral("Only group admins can change these settings."));
        notice->setObjectName(QStringLiteral("groupSettingsNotice"));
        notice->setWordWrap(true);
        m_column->addWidget(notice);
        m_column->addStretch(1);
        Q_EMIT changed();
        return;
    }
    const ColorScheme &scheme = ThemeScope::of(this).scheme;
    auto *heading = new QLabel(QStringLiteral("Member permissions"));
    heading->setProperty("textStyle", "title");
    m_column->addWidget(heading);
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
        toggle->setEnabled(!m_saving);
        const QString key = row.key;
        connect(toggle, &ToggleSwitch::clicked, this, [this, key] {
            startDetached(setPermission(key, !(m_group && m_group->value(key) == QJsonValue(true))));
        });
        line->addWidget(toggle, 0, Qt::AlignVCenter);
        m_toggles.insert(key, toggle);
        m_column->addWidget(card);
    }
    if (m_saving) {
        auto *bar = new SkeletonLoadingBar(4);
        bar->setObjectName(QStringLiteral("groupSettingsSaving"));
        m_column->addWidget(bar);
    }
    m_column->addStretch(1);
    Q_EMIT changed();
}

} // namespace nestova
