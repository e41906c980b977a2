/*
 * Tells whether the user would lose input by leaving a form, by comparing two readings of its
 * widgets. An application-wide event filter takes the first reading when the first user event
 * aimed at the form arrives, then removes itself; hasUnsavedInput() takes the second on demand.
 * watch() ties this to the navigator, whose leave question runs mayLeaveForm() and either lets the
 * page go at once or waits for the answer to a dialog.
 */
#include "app/widgets/unsaved_input.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QWidget>

#include "app/widgets/confirm_dialog.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

QCoro::Task<bool> mayLeaveForm(QPointer<UnsavedInput> watcher, QPointer<QWidget> form)
{
    // Both pointers are weak, since the form owns the watcher and may be gone when the question is
    // put; there is then nothing to lose, so leaving is allowed.
    if (!watcher || !form || !watcher->hasUnsavedInput())
        co_return true;
    ConfirmQuestion question{QStringLiteral("discardChanges"), UnsavedInput::kTitle, QString(), UnsavedInput::kDiscard};
    question.cancelLabel = UnsavedInput::kKeepEditing;
    question.destructive = true;
    auto asking = askToConfirm(form, std::move(question));
    co_return co_await std::move(asking);
}

// Wheel and Drop count because they can change a spin box or insert text without any key or button
// press.
bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::InputMethod:
    case QEvent::Drop:
    case QEvent::Wheel:
        return true;
    default:
        return false;
    }
}

} // namespace

UnsavedInput::UnsavedInput(QWidget *form, std::function<QVariant()> more)
    : QObject(form), m_form(form), m_more(std::move(more))
{
    // Until the user's first key or press, nothing the form holds is the user's doing.
    qApp->installEventFilter(this);
}

UnsavedInput *UnsavedInput::watch(QWidget *form, std::function<QVariant()> more)
{
    auto *watcher = new UnsavedInput(form, std::move(more));
    Navigator::setLeaveQuestion(form, [watcher = QPointer(watcher), form = QPointer(form)] {
        return mayLeaveForm(watcher, form);
    });
    return watcher;
}

// Compares content, not activity: a letter typed and deleted again gives equal lists, so nothing
// is unsaved.
bool UnsavedInput::hasUnsavedInput() const { return m_before && snapshot() != *m_before; }

bool UnsavedInput::eventFilter(QObject *watched, QEvent *event)
{
    // Input events also pass through window objects that are no widgets; the isWidgetType() test
    // keeps them from the static_cast below.
    if (m_before || !m_form || !isUserInput(event->type()) || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (widget == m_form || m_form->isAncestorOf(widget)) {
        m_before = snapshot(); // the event reaches its input only after this filter
        qApp->removeEventFilter(this);
    }
    return false;
}

// The list holds bare values in child order, so an input that appears or vanishes between two
// readings shifts it and counts as a change.
QVariantList UnsavedInput::snapshot() const
{
    QVariantList values;
    if (!m_form)
        return values;
    for (QWidget *w : m_form->findChildren<QWidget *>()) {
        // Visibility is judged relative to the form, so its inputs are still read while the form
        // itself is hidden.
        if (!w->isVisibleTo(m_form) || w->property("unsavedInputIgnored").toBool())
            continue;
        if (auto *line = qobject_cast<QLineEdit *>(w)) {
            values << line->text();
        } else if (auto *plain = qobject_cast<QPlainTextEdit *>(w)) {
            values << plain->toPlainText();
        } else if (auto *rich = qobject_cast<QTextEdit *>(w)) {
            values << rich->toPlainText();
        } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            // Both are needed: an editable combo can change its text without its index, and two
            // entries may share a text.
            values << combo->currentIndex() << combo->currentText();
        } else if (auto *spin = qobject_cast<QAbstractSpinBox *>(w)) {
            values << spin->text();
        } else if (auto *slider = qobject_cast<QAbstractSlider *>(w); slider && !qobject_cast<QScrollBar *>(w)) {
            // A scroll bar is a QAbstractSlider too; reading it would turn mere scrolling into
            // unsaved input.
            values << slider->value();
        } else if (auto *button = qobject_cast<QAbstractButton *>(w);
                   button && button->isCheckable() && !qobject_cast<QLineEdit *>(w->parentWidget())) {
            values << button->isChecked(); // a line edit's own buttons (show password) hold no input
        }
    }
    if (m_more)
        values << m_more();
    return values;
}

} // namespace nestova
