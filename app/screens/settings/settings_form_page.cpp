#include "app/screens/settings/settings_form_page.h"

#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>

#include "app/widgets/centred_column.h"
#include "app/widgets/app_scaffold.h"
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

SettingsFormPage::SettingsFormPage(const QString &objectName, const QString &title, QWidget *parent) : QWidget(parent)
{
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
    m_inputs.append(m_save);
    m_column->addSpacing(8);
    m_column->addWidget(m_save);
    m_column->addStretch(1);
    return m_save;
}

void SettingsFormPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Back navigation waits while a save runs.
    if (!m_guarded)
        m_guarded = guardBackWhile(this, [this] { return m_saving; });
}

QCoro::Task<bool> SettingsFormPage::submit(std::function<QCoro::Task<>()> send, QHash<QString, QString> sent)
{
    if (m_saving)
        co_return false;
    m_refused.clear();
    if (!validateAndReveal(m_form))
        co_return false;
    QPointer self(this);
    setSaving(true);
    std::exception_ptr failure;
    try {
        co_await send();
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure); // a route that `send` awaited went with its navigator
    if (!self || !Navigator::isShown(this))
        co_return false;
    if (!failure) {
        // Leaving is allowed again; the inputs stay disabled while the page closes.
        m_saving = false;
        co_return true;
    }
    setSaving(false);
    reportRefusedSave(this, m_form, m_refused, failure, sent);
    co_return false;
}

void SettingsFormPage::setSaving(bool saving)
{
    m_saving = saving;
    if (m_save)
        m_save->setText(saving ? m_busyText : m_saveText);
    for (QWidget *input : m_inputs)
        input->setEnabled(!saving);
}

} // namespace nestova
