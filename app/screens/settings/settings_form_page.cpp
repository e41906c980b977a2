/*
 * Builds the frame that form pages of the settings share and runs their saves. A page fills the
 * column, ends it with addSaveButton, and then awaits submit, which validates the form, runs the
 * save through m_saving and reduces the outcome to a bool. The running state of m_saving drives
 * showSaving, which switches the button text and the inputs, and it also decides whether back
 * navigation has to wait.
 */
#include "app/screens/settings/settings_form_page.h"

#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>

#include "app/widgets/centred_column.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/form_state.h"
#include "app/widgets/unsaved_input.h"
#include "app/widgets/validate_and_reveal.h"
#include "engine/async/cancelled.h"
#include "engine/app_bar.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

constexpr int kMaxWidth = 560;

} // namespace

SettingsFormPage::SettingsFormPage(const QString &objectName, const QString &title, QWidget *parent)
    : QWidget(parent), m_saving(new BusyAction(this))
{
    connect(m_saving, &BusyAction::runningChanged, this, [this](bool saving) { showSaving(saving); });
    UnsavedInput::watch(this);
    setObjectName(objectName);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QScrollArea *body = CentredColumn::scrolling(kMaxWidth, &m_column);
    m_scaffold = new AppScaffold(body, this);
    m_scaffold->setAppBar(new AppBar(title));
    outer->addWidget(m_scaffold);
    m_form = new FormState(this);
}

QWidget *SettingsFormPage::content() const { return m_column->parentWidget(); }

bool SettingsFormPage::isSaving() const
{
    return m_saving->isRunning();
}

QPushButton *SettingsFormPage::addSaveButton(const QString &objectName, const QString &text, const QString &busyText,
                                             QList<QWidget *> inputs)
{
    m_saveText = text;
    m_busyText = busyText;
    m_save = new QPushButton(text, content());
    m_save->setObjectName(objectName);
    m_save->setProperty("variant", "filled");
    m_save->setCursor(Qt::PointingHandCursor);
    m_save->setDefault(true);
    m_inputs = std::move(inputs);
    // The button joins the inputs, so showSaving disables it in the same loop.
    m_inputs.append(m_save);
    for (QWidget *input : std::as_const(m_inputs))
        m_saving->addControl(input);
    m_column->addSpacing(8);
    m_column->addWidget(m_save);
    m_column->addStretch(1);
    return m_save;
}

// The guard is tried at each show until guardBackWhile reports success, and not again after that.
void SettingsFormPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Back navigation waits while a save runs.
    if (!m_guarded)
        m_guarded = guardBackWhile(this, [this] { return m_saving->isRunning(); });
}

QCoro::Task<bool> SettingsFormPage::submit(std::function<QCoro::Task<>()> send, QHash<QString, QString> sent)
{
    // A second submit during a save returns before m_refused is cleared, so the running save is
    // not disturbed.
    if (m_saving->isRunning())
        co_return false;
    m_refused.clear();
    if (!validateAndReveal(m_form))
        co_return false;
    // The page can be destroyed during the await, so its members are touched again only after
    // `self` is checked.
    QPointer self(this);
    std::exception_ptr failure;
    try {
        auto saving = m_saving->run(std::move(send));
        co_await std::move(saving);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure); // a route that `send` awaited went with its navigator
    // False does not prove that nothing was saved: a save that succeeded after the page had gone
    // also ends here.
    if (!self || !Navigator::isShown(this))
        co_return false;
    if (!failure) {
        // Leaving is allowed again; the inputs stay disabled while the page closes.
        showSaving(true);
        co_return true;
    }
    reportRefusedSave(this, m_form, m_refused, failure, sent);
    co_return false;
}

void SettingsFormPage::showSaving(bool saving)
{
    // There is no button until addSaveButton has run.
    if (m_save)
        m_save->setText(saving ? m_busyText : m_saveText);
    for (QWidget *input : std::as_const(m_inputs))
        input->setEnabled(!saving);
}

} // namespace nestova
