#include "engine/desktop_input.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QToolButton>
#include <QWheelEvent>

namespace nestova {

namespace {

constexpr const char *kInstalledKey = "nestovaDesktopInput";
// Set on a button whose accessible name or tooltip was filled in from the other one, so that the
// copy follows when the original changes.
constexpr const char *kNameFromTooltip = "nestovaNameFromTooltip";
constexpr const char *kTooltipFromName = "nestovaTooltipFromName";

bool isIconOnly(const QAbstractButton *button)
{
    if (button->icon().isNull() && !button->property("materialIcon").isValid())
        return false;
    if (const auto *tool = qobject_cast<const QToolButton *>(button); tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
        return true;
    return button->text().trimmed().isEmpty();
}

bool isEditableTextEdit(const QWidget *widget)
{
    if (const auto *edit = qobject_cast<const QTextEdit *>(widget))
        return !edit->isReadOnly();
    if (const auto *edit = qobject_cast<const QPlainTextEdit *>(widget))
        return !edit->isReadOnly();
    return false;
}

} // namespace

DesktopInput::DesktopInput(QObject *parent) : QObject(parent) {}

void DesktopInput::install()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app || app->property(kInstalledKey).toBool())
        return;
    app->installEventFilter(new DesktopInput(app));
    app->setProperty(kInstalledKey, true);
}

bool DesktopInput::wheelNeedsFocus(const QWidget *widget)
{
    if (qobject_cast<const QAbstractSpinBox *>(widget) || qobject_cast<const QComboBox *>(widget))
        return true;
    // A scroll bar is what the wheel is for.
    return qobject_cast<const QAbstractSlider *>(widget) && !qobject_cast<const QScrollBar *>(widget);
}

bool DesktopInput::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::Polish:
        polish(widget);
        break;
    case QEvent::Wheel:
        return redirectWheel(widget, static_cast<QWheelEvent *>(event));
    case QEvent::KeyPress:
        return typeTab(widget, static_cast<QKeyEvent *>(event));
    case QEvent::ToolTipChange:
        nameIconButton(widget, event->type());
        break;
    default:
        break;
    }
    return false;
}

void DesktopInput::polish(QWidget *widget)
{
    // The toolkit focuses a wheel-focus control under the wheel before any filter sees the wheel,
    // which would make every control the wheel passes over "focused"; a click or Tab focuses it.
    if (wheelNeedsFocus(widget) && (widget->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
        widget->setFocusPolicy(Qt::StrongFocus);
    if (!widget->property("typesTab").toBool()) {
        if (auto *edit = qobject_cast<QTextEdit *>(widget))
            edit->setTabChangesFocus(true);
        else if (auto *edit = qobject_cast<QPlainTextEdit *>(widget))
            edit->setTabChangesFocus(true);
    }
    nameIconButton(widget, QEvent::Polish);
}

bool DesktopInput::redirectWheel(QWidget *widget, QWheelEvent *event)
{
    if (!wheelNeedsFocus(widget) || widget->hasFocus())
        return false;
    // The scroll areas that hold the control in their viewport, innermost first; the first one
    // that can still scroll that way takes the wheel.
    bool inArea = false;
    for (QWidget *w = widget->parentWidget(); w; w = w->parentWidget()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(w);
        if (!area || !area->viewport() || !area->viewport()->isAncestorOf(widget))
            continue;
        inArea = true;
        QWidget *viewport = area->viewport();
        QWheelEvent scroll(viewport->mapFromGlobal(event->globalPosition()), event->globalPosition(), event->pixelDelta(),
                           event->angleDelta(), event->buttons(), event->modifiers(), event->phase(), event->inverted(),
                           event->source(), event->pointingDevice());
        scroll.setTimestamp(event->timestamp());
        scroll.setAccepted(false);
        QCoreApplication::sendEvent(viewport, &scroll);
        if (scroll.isAccepted())
            break;
        if (w->isWindow())
            break;
    }
    if (!inArea)
        return false; // a control on its own (not in a scrolling form) keeps the wheel
    event->accept();
    return true;
}

bool DesktopInput::typeTab(QWidget *widget, QKeyEvent *event)
{
    // With Tab moving the focus, Ctrl+Tab is how a tab is typed.
    if (event->key() != Qt::Key_Tab || (event->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier ||
        !isEditableTextEdit(widget))
        return false;
    if (auto *edit = qobject_cast<QTextEdit *>(widget)) {
        if (!edit->tabChangesFocus())
            return false;
        edit->insertPlainText(QStringLiteral("\t"));
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(widget)) {
        if (!plain->tabChangesFocus())
            return false;
        plain->insertPlainText(QStringLiteral("\t"));
    }
    event->accept();
    return true;
}

void DesktopInput::nameIconButton(QWidget *widget, QEvent::Type change)
{
    auto *button = qobject_cast<QAbstractButton *>(widget);
    if (!button || !isIconOnly(button))
        return;
    // The clear button that a line edit adds for itself has no words of its own.
    if (button->toolTip().isEmpty() && button->accessibleName().isEmpty() && qobject_cast<QLineEdit *>(button->parentWidget()))
        button->setAccessibleName(QStringLiteral("Clear"));
    const QString tooltip = button->toolTip();
    const QString name = button->accessibleName();
    if (!tooltip.isEmpty() && (name.isEmpty() || (change == QEvent::ToolTipChange && button->property(kNameFromTooltip).toBool()))) {
        button->setAccessibleName(tooltip);
        button->setProperty(kNameFromTooltip, true);
    } else if (tooltip.isEmpty() && !name.isEmpty()) {
        button->setToolTip(name);
        button->setProperty(kTooltipFromName, true);
    }
}

} // namespace nestova
