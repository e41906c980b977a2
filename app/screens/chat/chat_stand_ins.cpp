#include "app/screens/chat/chat_stand_ins.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include "app/screens/connect/channel_link_screen.h"
#include "app/screens/connect/group_join_screen.h"
#include "app/utils/chat_file_kinds.h"
#include "app/utils/listing_marker.h"
#include "app/widgets/app_scaffold.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

QLabel *elidedLine(const QString &text, int pixelSize, bool bold)
{
    auto *label = new QLabel;
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    label->setText(QFontMetrics(font).elidedText(text, Qt::ElideRight, ChatStandInCard::kWidth - 64));
    label->setToolTip(text);
    return label;
}

QWidget *standInPage(const QString &title, const QString &text)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *body = new QLabel(text);
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    auto *scaffold = new AppScaffold(body, page);
    scaffold->setAppBar(new AppBar(title));
    layout->addWidget(scaffold);
    return page;
}

} // namespace

ChatStandInCard::ChatStandInCard(const QString &icon, const QString &title, const QString &detail, QWidget *parent)
    : QFrame(parent)
{
    setProperty("chatCard", true);
    setFixedSize(kWidth, kHeight);
    const ColorScheme scheme = ThemeScope::of(this).scheme;
    setStyleSheet(QStringLiteral("QFrame[chatCard=\"true\"] { background: %1; border-radius: 12px; } QLabel { color: %2; background: transparent; }")
                      .arg(QColor::fromRgba(scheme.surfaceContainerHigh).name(), QColor::fromRgba(scheme.onSurface).name()));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    auto *mark = new QLabel;
    mark->setPixmap(AppFonts::icon(icon, QColor::fromRgba(scheme.primary), 28).pixmap(28, 28));
    row->addWidget(mark);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(elidedLine(title, 14, true));
    texts->addWidget(elidedLine(detail, 12, false));
    row->addLayout(texts, 1);
}

namespace {

// Pushes `page` over the navigator of `context`.
void openPage(QWidget *context, QWidget *page, const QString &name)
{
    Navigator *navigator = Navigator::of(context);
    if (!navigator) {
        delete page;
        return;
    }
    startDetached([](QCoro::Task<QVariant> route) -> QCoro::Task<> { co_await std::move(route); }(
        navigator->push(page, name)));
}

} // namespace

GroupInviteCard::GroupInviteCard(std::shared_ptr<SocialApi>, QString token, bool standalone, QWidget *parent)
    : ChatInviteCard({QStringLiteral("Group invitation"), QStringLiteral("Group"), QStringLiteral("Join group"), QString(),
                      true, false, standalone, {}},
                     parent)
{
    connect(actionButton(), &QPushButton::clicked, this, [this, token] {
        openPage(this, new GroupJoinScreen(token), QStringLiteral("GroupJoinScreen"));
    });
}

GroupInfoScreen::GroupInfoScreen(std::shared_ptr<BackgroundTaskService>, std::shared_ptr<SocialApi>, QString,
                                 QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(standInPage(QStringLiteral("Group info"), QStringLiteral("Group details")));
}

} // namespace nestova
