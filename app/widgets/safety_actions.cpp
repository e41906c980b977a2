/*
 * Offers a menu on another user's content, with one entry to report it and one to block or unblock
 * its owner. The constructor makes the button and menu only when isSelf() is false, and
 * rebuildMenu() fills the menu from m_inputs. An entry starts a detached coroutine that works on
 * its own copy of the inputs, so it does not depend on the widget staying alive. block() confirms,
 * sends the request, then tells onBlockChanged and the SocialLive listeners; the widget's own
 * blocked flag changes only through setBlocked().
 */
#include "app/widgets/safety_actions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "app/utils/failure_details.h"
#include "app/widgets/item_snack_bar.h"
#include "app/widgets/report_content_dialog.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

constexpr int kSafetyIconSize = 22;

// The user behind the content: its author, or the profile's own user.
std::optional<QString> contentUserId(const SafetyActions::Inputs &inputs)
{
    if (inputs.ownerUserId)
        return inputs.ownerUserId;
    // Without an explicit owner only a "user" target names a person: a "comment" with no
    // ownerUserId gives nullopt, and block() then does nothing.
    if (inputs.targetType == QLatin1String("user"))
        return inputs.targetId;
    return std::nullopt;
}

// The value passed to popRoute is the answer block() waits for: true from Block, false from
// Cancel. The navigator is looked up at the click, because the widget is built here without a
// parent.
QWidget *blockConfirmation()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("blockConfirmation"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);
    auto *title = new QLabel(SafetyActions::kConfirmTitle, content);
    title->setProperty("role", "dialogTitle");
    layout->addWidget(title);
    auto *text = new QLabel(SafetyActions::kConfirmText, content);
    text->setProperty("role", "dialogContent");
    text->setWordWrap(true);
    text->setFixedWidth(380);
    layout->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), content);
    cancel->setProperty("variant", "text");
    auto *confirm = new QPushButton(QStringLiteral("Block"), content);
    confirm->setProperty("variant", "filled");
    confirm->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, content, [content] {
        if (Navigator *navigator = Navigator::of(content))
            navigator->popRoute(content, false);
    });
    QObject::connect(confirm, &QPushButton::clicked, content, [content] {
        if (Navigator *navigator = Navigator::of(content))
            navigator->popRoute(content, true);
    });
    return content;
}

} // namespace

SafetyActions::SafetyActions(Inputs inputs, QWidget *parent) : QWidget(parent), m_inputs(std::move(inputs))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (isSelf()) {
        // Nothing at all on the viewer's own content.
        hide();
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        return;
    }
    m_button = new QToolButton(this);
    m_button->setProperty("variant", "icon");
    m_button->setToolTip(kTooltip);
    m_button->setAccessibleName(kTooltip);
    m_button->setIcon(AppFonts::icon(QStringLiteral("shield_outlined"),
                                     QColor::fromRgba(ThemeScope::of(this).scheme.onSurfaceVariant), kSafetyIconSize));
    m_button->setIconSize(QSize(kSafetyIconSize, kSafetyIconSize));
    m_button->setPopupMode(QToolButton::InstantPopup);
    m_button->setCursor(Qt::PointingHandCursor);
    // setMenu() does not take ownership, so the menu is a child of the button and is deleted with
    // it.
    m_menu = new QMenu(m_button);
    m_button->setMenu(m_menu);
    layout->addWidget(m_button);
    rebuildMenu();
}

void SafetyActions::setBlocked(bool blocked)
{
    m_inputs.blocked = blocked;
    rebuildMenu();
}

void SafetyActions::rebuildMenu()
{
    if (!m_menu)
        return;
    // clear() deletes the old actions and their connections with them, so after setBlocked() only
    // the entry for the new state can fire.
    m_menu->clear();
    QAction *report = m_menu->addAction(kReportEntry);
    report->setData(QStringLiteral("report"));
    // The local action hides the method of the same name, hence this->.
    connect(report, &QAction::triggered, this, [this] { startDetached(this->report(this)); });
    if (m_inputs.ownerUserId) {
        QAction *block = m_menu->addAction(m_inputs.blocked ? kUnblockEntry : kBlockEntry);
        block->setData(QStringLiteral("block"));
        connect(block, &QAction::triggered, this, [this] { startDetached(this->block(this)); });
    }
}

// ownContent settles the matter without ids. Otherwise both ids must be known, and they match
// regardless of case: owner "AB12" and viewer "ab12" are one user. With no viewer id the content
// counts as someone else's.
bool SafetyActions::isSelf(const Inputs &inputs)
{
    if (inputs.ownContent)
        return true;
    if (!inputs.currentUserId)
        return false;
    const std::optional<QString> owner = contentUserId(inputs);
    return owner && owner->compare(*inputs.currentUserId, Qt::CaseInsensitive) == 0;
}

QCoro::Task<> SafetyActions::report(QWidget *context)
{
    return report(m_inputs, QPointer<QWidget>(context));
}

QCoro::Task<> SafetyActions::block(QWidget *context)
{
    return block(m_inputs, QPointer<QWidget>(context));
}

// Both arguments are taken by value, so they live in the coroutine's frame while the dialog is
// open, and the QPointer turns null if the context widget is deleted meanwhile.
QCoro::Task<> SafetyActions::report(Inputs inputs, QPointer<QWidget> context)
{
    if (isSelf(inputs) || !context || !inputs.api)
        co_return;
    auto *dialog = new ReportContentDialog(inputs.api, inputs.targetType, inputs.targetId);
    co_await showDialog(context, dialog);
}

QCoro::Task<> SafetyActions::block(Inputs inputs, QPointer<QWidget> context)
{
    const std::optional<QString> userId = contentUserId(inputs);
    if (isSelf(inputs) || !userId || !context || !inputs.api)
        co_return;
    // The request asks for the opposite of this value: false leads through the confirmation to
    // setUserBlocked(id, true), true goes straight to setUserBlocked(id, false).
    const bool wasBlocked = inputs.blocked;
    if (!wasBlocked) {
        QWidget *confirmation = blockConfirmation();
        const QVariant answer = co_await showDialog(context, confirmation);
        // Dismissing the question counts as no.
        if (!answer.toBool())
            co_return;
    }
    auto api = inputs.api;
    const QString id = *userId;
    std::exception_ptr failure;
    try {
        co_await api->setUserBlocked(id, !wasBlocked);
    } catch (...) {
        failure = std::current_exception();
    }
    // On failure neither the callback nor the listeners hear of a change. The context is tested
    // again here, since it may have been deleted or left while the request ran.
    if (failure) {
        if (context && Navigator::isShown(context))
            showSnackBar(context, itemSnackBar(chatFailureDetails(failure)));
        co_return;
    }
    // Runs even when the context is gone, so the callback has to guard whatever it captured. It
    // receives the new state, not the old one.
    if (inputs.onBlockChanged)
        inputs.onBlockChanged(!wasBlocked);
    // Open inboxes, conversations and feeds reload without the blocked person.
    SocialLive::shared().notifyListeners();
    if (context && Navigator::isShown(context))
        showSnackBar(context, itemSnackBar(wasBlocked ? kUnblockedText : kBlockedText));
}

} // namespace nestova
