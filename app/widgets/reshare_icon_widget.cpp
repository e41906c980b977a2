/*
 * Shows a toggle button whose state changes before the server answers. A click runs toggle() as a
 * detached coroutine, which flips m_reshared, awaits the request and then keeps the new state or
 * restores the old one. refresh() derives the icon, tooltip and enabled state from the members, so
 * each change to them is followed by a call to it. m_busy covers the whole request and blocks a
 * second toggle.
 */
#include "app/widgets/reshare_icon_widget.h"

#include <QLoggingCategory>
#include <QPointer>

#include "app/services/communication/social_api.h"
#include "app/utils/failure_details.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/snack_bar_host.h"

namespace nestova {

namespace {
Q_LOGGING_CATEGORY(lcReshare, "nestova.ui.reshare")
} // namespace

ReshareIconWidget::ReshareIconWidget(QString postId, bool enabled, std::shared_ptr<SocialApi> api, bool reshared,
                                     std::function<void(bool)> onChanged, QColor activeColor, QColor inactiveColor,
                                     int size, QWidget *parent)
    : QToolButton(parent), m_postId(std::move(postId)), m_enabled(enabled), m_api(std::move(api)),
      m_reshared(reshared), m_onChanged(std::move(onChanged)), m_active(activeColor), m_inactive(inactiveColor),
      m_size(size)
{
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(m_size, m_size));
    setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    connect(this, &QToolButton::clicked, this, [this] { startDetached(toggle()); });
    refresh();
}

void ReshareIconWidget::setInputs(QString postId, bool enabled, bool reshared)
{
    m_postId = std::move(postId);
    m_enabled = enabled;
    // During a request the owner's value may still be the old one, and taking it would undo the
    // early flip on screen.
    if (!m_busy)
        m_reshared = reshared;
    refresh();
}

void ReshareIconWidget::setColours(QColor activeColor, QColor inactiveColor)
{
    if (activeColor == m_active && inactiveColor == m_inactive)
        return;
    m_active = activeColor;
    m_inactive = inactiveColor;
    refresh();
}

void ReshareIconWidget::refresh()
{
    setIcon(AppFonts::icon(QStringLiteral("repeat"), m_reshared ? m_active : m_inactive, m_size));
    setToolTip(m_reshared ? kRemoveTooltip : kAddTooltip);
    setAccessibleName(toolTip());
    // With resharing disallowed, the button stays usable only while a reshare exists. Removing it
    // then disables the button, as toggle() refuses the same case.
    setEnabled(!m_busy && (m_enabled || m_reshared));
}

QCoro::Task<> ReshareIconWidget::toggle()
{
    if (m_busy || (!m_enabled && !m_reshared))
        co_return;
    const bool before = m_reshared;
    const bool now = !before;
    m_busy = true;
    m_reshared = now;
    refresh();
    QPointer<ReshareIconWidget> self(this);
    // Local copies keep the service and the id alive if the button is destroyed while the request
    // runs.
    std::shared_ptr<SocialApi> api = m_api;
    const QString postId = m_postId;
    try {
        co_await api->resharePost(postId, now);
        if (!self)
            co_return;
        // m_busy is still set during this callback, so a setInputs() call made from it leaves
        // m_reshared alone.
        if (m_onChanged)
            m_onChanged(now);
        SnackBar bar;
        bar.text = now ? kAddedText : kRemovedText;
        bar.duration = kSnackDuration;
        showSnackBar(this, bar);
    } catch (const std::exception &failure) {
        qCDebug(lcReshare) << "reshare failed:" << failure.what();
        if (!self)
            co_return;
        m_reshared = before;
        SnackBar bar;
        bar.text = chatFailureDetails(failure);
        showSnackBar(this, bar);
    }
    // Reached after success and after a handled failure alike, so the button unlocks in both
    // cases.
    m_busy = false;
    refresh();
}

} // namespace nestova
