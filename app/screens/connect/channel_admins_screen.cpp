#include "app/screens/connect/channel_admins_screen.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/utils/failure_details.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/confirm_dialog.h"
#include "app/widgets/loading_skeleton.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/skeleton_refresh_indicator.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

constexpr int kAdminPhotoSize = 40;

QString memberRole(const QJsonObject &member)
{
    return member.value(QStringLiteral("role")).toString();
}

} // namespace

ChannelAdminsScreen::ChannelAdminsScreen(CampusApi api, QString channelId, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_channelId(std::move(channelId))
{
    setObjectName(QStringLiteral("channelAdminsScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scaffold = new AppScaffold;
    scaffold->setAppBar(new AppBar(QStringLiteral("Members & admins")));

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("channelAdminsList"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(0);
    auto *rowsHolder = new QWidget;
    m_rows = new QVBoxLayout(rowsHolder);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    column->addWidget(rowsHolder);

    m_skeleton = new LoadingSkeleton(SkeletonLayout::list, 2);
    m_skeleton->setObjectName(QStringLiteral("channelAdminsLoading"));
    auto *skeletonHolder = new QWidget;
    auto *skeletonRow = new QHBoxLayout(skeletonHolder);
    skeletonRow->setContentsMargins(20, 20, 20, 20);
    skeletonRow->addWidget(m_skeleton);
    m_skeleton->setProperty("holder", QVariant::fromValue<QObject *>(skeletonHolder));
    column->addWidget(skeletonHolder);

    m_failure = new QWidget;
    auto *failureRow = new QHBoxLayout(m_failure);
    failureRow->setContentsMargins(16, 8, 16, 8);
    m_errorText = new QLabel;
    m_errorText->setObjectName(QStringLiteral("channelAdminsError"));
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setWordWrap(true);
    failureRow->addWidget(m_errorText, 1);
    m_retry = new QPushButton(QStringLiteral("Retry"));
    m_retry->setObjectName(QStringLiteral("channelAdminsRetry"));
    failureRow->addWidget(m_retry);
    column->addWidget(m_failure);

    m_more = new QPushButton(QStringLiteral("Load more"));
    m_more->setObjectName(QStringLiteral("channelAdminsMore"));
    m_more->setProperty("variant", "text");
    column->addWidget(m_more, 0, Qt::AlignHCenter);
    column->addStretch(1);
    m_scroll->setWidget(content);

    QPointer self(this);
    auto *refresh = new SkeletonRefreshIndicator(m_scroll, [self]() -> QCoro::Task<> {
        if (self)
            co_await self->load(true);
    });
    scaffold->setBody(refresh);
    outer->addWidget(scaffold);

    connect(m_retry, &QPushButton::clicked, this, [this] { startDetached(load()); });
    connect(m_more, &QPushButton::clicked, this, [this] { startDetached(load()); });
    redraw();
    startDetached(load());
}

ChannelAdminsScreen::~ChannelAdminsScreen() = default;

std::optional<QString> ChannelAdminsScreen::roleLabel(const QString &role)
{
    if (role == QLatin1String("owner"))
        return QStringLiteral("Channel creator");
    if (role == QLatin1String("admin"))
        return QStringLiteral("Channel admin");
    return std::nullopt;
}

QString ChannelAdminsScreen::changeTitle(const QJsonObject &member, const QString &newRole)
{
    if (newRole == QLatin1String("admin"))
        return QStringLiteral("Make @") + member.value(QStringLiteral("username")).toString() + QStringLiteral(" an admin?");
    return QStringLiteral("Remove admin role?");
}

QCoro::Task<> ChannelAdminsScreen::load(bool reset)
{
    if (m_loading)
        co_return;
    m_loading = true;
    m_error.reset();
    redraw();
    QPointer self(this);
    CampusApi api = m_api;
    const int offset = reset ? 0 : int(m_members.size());
    std::exception_ptr failure;
    QJsonObject reply;
    try {
        reply = co_await api.channelMembers(m_channelId, offset);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!self)
        co_return;
    if (failure) {
        m_error = chatFailureDetails(failure);
    } else {
        if (reset)
            m_members.clear();
        for (const QJsonValue &item : reply.value(QStringLiteral("items")).toArray())
            m_members.append(item.toObject());
        m_hasMore = reply.value(QStringLiteral("hasMore")) == QJsonValue(true);
    }
    m_loading = false;
    redraw();
}

QCoro::Task<> ChannelAdminsScreen::change(QJsonObject member)
{
    const QString role = memberRole(member);
    if (m_busy || role == QLatin1String("owner"))
        co_return;
    const QString newRole = role == QLatin1String("admin") ? QStringLiteral("member") : QStringLiteral("admin");
    QPointer self(this);
    auto asking = askToConfirm(this, {QStringLiteral("channelRole"), changeTitle(member, newRole)});
    const bool confirmed = co_await std::move(asking);
    if (!self || !confirmed)
        co_return;
    m_busy = true;
    redraw();
    CampusApi api = m_api;
    std::exception_ptr failure;
    try {
        co_await api.channelMember(m_channelId, member.value(QStringLiteral("id")).toString(), newRole);
        if (self)
            co_await load(true);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!self)
        co_return;
    m_busy = false;
    redraw();
    if (failure)
        co_await showAppError(this, chatFailureDetails(failure));
}

void ChannelAdminsScreen::redraw()
{
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QJsonObject &member : std::as_const(m_members)) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("channelMemberRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(16, 8, 8, 8);
        line->setSpacing(16);
        auto *photo = new CachedProfilePhoto(member.value(QStringLiteral("photoUrl")).toString());
        photo->setCircular(true);
        photo->setFixedSize(kAdminPhotoSize, kAdminPhotoSize);
        line->addWidget(photo);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *name = new QLabel(QStringLiteral("@") + member.value(QStringLiteral("username")).toString());
        name->setObjectName(QStringLiteral("channelMemberName"));
        name->setTextFormat(Qt::PlainText);
        texts->addWidget(name);
        const QString role = memberRole(member);
        if (const std::optional<QString> label = roleLabel(role)) {
            auto *subtitle = new QLabel(*label);
            subtitle->setObjectName(QStringLiteral("channelMemberRole"));
            subtitle->setProperty("textStyle", "muted");
            texts->addWidget(subtitle);
        }
        line->addLayout(texts, 1);
        if (role != QLatin1String("owner")) {
            auto *menuButton = new QToolButton;
            menuButton->setObjectName(QStringLiteral("channelMemberMenu"));
            menuButton->setIcon(AppFonts::icon(QStringLiteral("more_vert"), palette().color(QPalette::WindowText), 22));
            menuButton->setToolTip(QStringLiteral("Role"));
            menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
            menuButton->setAutoRaise(true);
            menuButton->setPopupMode(QToolButton::InstantPopup);
            menuButton->setEnabled(!m_busy);
            auto *menu = new QMenu(menuButton);
            QAction *entry = menu->addAction(role == QLatin1String("admin") ? QStringLiteral("Remove admin role")
                                                                            : QStringLiteral("Make admin"));
            connect(entry, &QAction::triggered, this, [this, member] { startDetached(change(member)); });
            menuButton->setMenu(menu);
            line->addWidget(menuButton);
        }
        m_rows->addWidget(row);
    }
    qobject_cast<QWidget *>(m_skeleton->property("holder").value<QObject *>())->setVisible(m_loading);
    m_failure->setVisible(m_error.has_value());
    m_errorText->setText(m_error.value_or(QString()));
    m_more->setVisible(m_hasMore && !m_loading && !m_error);
    Q_EMIT changed();
}

} // namespace nestova
