#include "app/widgets/app_update_gate.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app/services/utility/app_update_service.h"
#include "app/widgets/app_update_dialog.h"
#include "app/widgets/busy_action.h"
#include "engine/app_lifecycle.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"

namespace nestova {

namespace {

// The modal barrier: dims the app and, unless the update is forced, puts the update off when
// it is clicked.
class UpdateBarrier final : public QWidget {
public:
    explicit UpdateBarrier(AppUpdateGate *gate) : QWidget(gate), m_gate(gate)
    {
        setObjectName(QStringLiteral("appUpdateBarrier"));
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, qRound(255 * AppUpdateGate::kBarrierOpacity)));
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        if (m_gate->shownUpdate() && !m_gate->shownUpdate()->forceUpdate)
            m_gate->hideUpdate();
    }
    // Every other pointer event stops here too: nothing below the barrier sees it.
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }
    void wheelEvent(QWheelEvent *event) override { event->accept(); }

private:
    AppUpdateGate *m_gate;
};

// What assistive technology sees of the gate: while an update is shown, the barrier and the
// dialog, and not the pages below.
class AppUpdateGateAccessible final : public QAccessibleWidget {
public:
    explicit AppUpdateGateAccessible(AppUpdateGate *gate) : QAccessibleWidget(gate, QAccessible::Pane) {}

    int childCount() const override { return int(children().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<QWidget *> list = children();
        if (index < 0 || index >= list.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(list.at(index));
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child ? int(children().indexOf(qobject_cast<QWidget *>(child->object()))) : -1;
    }

private:
    QList<QWidget *> children() const { return static_cast<AppUpdateGate *>(widget())->accessibleChildren(); }
};

QAccessibleInterface *gateAccessibleFactory(const QString &, QObject *object)
{
    if (auto *gate = qobject_cast<AppUpdateGate *>(object))
        return new AppUpdateGateAccessible(gate);
    return nullptr;
}

} // namespace

AppUpdateGate::AppUpdateGate(QWidget *child, QWidget *parent)
    : QWidget(parent), m_child(child), m_checking(new BusyAction(this))
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(gateAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("appUpdateGate"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!m_child)
        m_child = new QWidget; // an empty box while there is nothing to cover
    layout->addWidget(m_child);
    m_barrier = new UpdateBarrier(this);
    m_barrier->hide();

    connect(&AppLifecycle::shared(), &AppLifecycle::resumed, this, [this] { startDetached(check()); });
    startDetached(check());
}

AppUpdateGate::~AppUpdateGate() = default;

QList<QWidget *> AppUpdateGate::accessibleChildren() const
{
    if (m_shown) {
        QList<QWidget *> list{m_barrier};
        if (m_dialog)
            list << m_dialog.data();
        return list;
    }
    return {m_child};
}

bool AppUpdateGate::isChecking() const
{
    return m_checking->isRunning();
}

QCoro::Task<> AppUpdateGate::check()
{
    auto running = m_checking->run([this] { return checkOnce(); });
    co_await std::move(running);
}

QCoro::Task<> AppUpdateGate::checkOnce()
{
    QPointer<AppUpdateGate> self(this);
    std::optional<AppUpdateInfo> update;
    bool show = false;
    bool decided = false;
    try {
        update = co_await AppUpdateService::shared().check();
        if (self && update) {
            // A forced update, or the one shown now, shows without asking the prompt memory.
            const bool alreadyShown = m_shown && m_shown->versionCode == update->versionCode;
            if (update->forceUpdate || alreadyShown)
                show = true;
            else
                show = co_await AppUpdateService::shared().shouldPrompt(*update);
        }
        decided = true;
    } catch (const std::exception &e) {
        // Offline, a slow or broken manifest, an unreadable build: the app carries on as it is.
        qCInfo(lcUi, "Update check skipped: %s", e.what());
    }
    if (!self)
        co_return;
    if (decided) {
        const bool wasShown = m_shown && update && m_shown->versionCode == update->versionCode;
        setShown(show ? update : std::nullopt);
        if (show && !update->forceUpdate && !wasShown) {
            // The day's pause starts when the update is shown. Forced updates are never marked.
            try {
                co_await AppUpdateService::shared().markPrompted(*update);
            } catch (const std::exception &e) {
                qCWarning(lcUi, "The update prompt time was not stored: %s", e.what());
            }
        }
    }
}

void AppUpdateGate::hideUpdate()
{
    setShown(std::nullopt);
}

void AppUpdateGate::setShown(std::optional<AppUpdateInfo> info)
{
    if (m_shown == info)
        return;
    m_shown = std::move(info);
    if (m_dialog) {
        m_dialog->hide();
        m_dialog->deleteLater();
        m_dialog.clear();
    }
    const bool shown = m_shown.has_value();
    // The pages below take no pointer input, no focus and no keys while an update is shown.
    m_child->setEnabled(!shown);
    m_child->setAttribute(Qt::WA_TransparentForMouseEvents, shown);
    m_barrier->setVisible(shown);
    if (shown) {
        std::function<void()> onLater;
        if (!m_shown->forceUpdate)
            onLater = [self = QPointer<AppUpdateGate>(this)] {
                if (self)
                    self->hideUpdate();
            };
        m_dialog = new AppUpdateDialog(*m_shown, onLater, this);
        m_barrier->raise();
        m_dialog->raise();
        placeOverlay();
        m_dialog->show();
        m_dialog->setFocus();
    }
    QAccessibleEvent event(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
}

void AppUpdateGate::placeOverlay()
{
    m_barrier->setGeometry(rect());
    if (m_dialog) {
        const int width = qMin(AppUpdateDialog::kWidth, qMax(0, this->width() - 32));
        const int height = qMin(m_dialog->sizeHint().height(), qMax(0, this->height() - 48));
        m_dialog->setFixedWidth(width);
        m_dialog->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
    }
}

void AppUpdateGate::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlay();
}

} // namespace nestova
