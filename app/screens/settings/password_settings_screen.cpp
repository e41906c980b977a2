#include "app/screens/settings/password_settings_screen.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/services/business/accommodation_api.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/form_field.h"
#include "app/widgets/form_state.h"
#include "app/widgets/item_snack_bar.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/validate_and_reveal.h"
#include "engine/app_bar.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

constexpr int kPasswordMaxWidth = 560;
constexpr int kMinLength = 4;
constexpr int kMaxLength = 128;

const QString kCurrentKey = QStringLiteral("currentPassword");
const QString kNewKey = QStringLiteral("password");

QLineEdit *passwordInput(const QString &name, QWidget *parent)
{
    auto *input = new QLineEdit(parent);
    input->setObjectName(name);
    input->setEchoMode(QLineEdit::Password);
    return input;
}

} // namespace

PasswordSettingsScreen::PasswordSettingsScreen(std::shared_ptr<AccommodationApi> api, QWidget *parent)
    : QWidget(parent), m_api(std::move(api))
{
    setObjectName(QStringLiteral("passwordSettingsScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    QScrollArea *body = settingsScrollColumn(kPasswordMaxWidth, &column);
    m_scaffold = new AppScaffold(body, this);
    m_scaffold->setAppBar(new AppBar(kTitle));
    outer->addWidget(m_scaffold);
    m_form = new FormState(this);
    QWidget *content = column->parentWidget();

    auto *intro = new QLabel(
        QStringLiteral("Choose a password you do not use elsewhere. At least 4 characters; longer passwords are safer."), content);
    intro->setObjectName(QStringLiteral("passwordIntro"));
    intro->setProperty("textStyle", "muted");
    intro->setWordWrap(true);
    column->addWidget(intro);

    m_current = passwordInput(QStringLiteral("currentPassword"), content);
    m_currentField = new FormField(m_form, QStringLiteral("Current password"), m_current,
                                   [this](const QString &value) -> std::optional<QString> {
                                       if (auto rule = validateCurrent(value))
                                           return rule;
                                       return m_refused.messageFor(kCurrentKey, value);
                                   },
                                   content);
    column->addWidget(m_currentField);

    m_new = passwordInput(QStringLiteral("newPassword"), content);
    m_newField = new FormField(m_form, QStringLiteral("New password"), m_new,
                               [this](const QString &value) -> std::optional<QString> {
                                   if (auto rule = validateNew(value))
                                       return rule;
                                   return m_refused.messageFor(kNewKey, value);
                               },
                               content);
    column->addWidget(m_newField);

    m_confirm = passwordInput(QStringLiteral("confirmPassword"), content);
    m_confirmField = new FormField(m_form, QStringLiteral("Confirm new password"), m_confirm,
                                   [this](const QString &value) -> std::optional<QString> {
                                       if (value != m_new->text())
                                           return QStringLiteral("Passwords do not match");
                                       return std::nullopt;
                                   },
                                   content);
    column->addWidget(m_confirmField);

    m_show = new QCheckBox(QStringLiteral("Show passwords"), content);
    m_show->setObjectName(QStringLiteral("showPasswords"));
    connect(m_show, &QCheckBox::toggled, this, [this](bool shown) { setObscured(!shown); });
    column->addWidget(m_show);

    m_save = new QPushButton(QStringLiteral("Update password"), content);
    m_save->setObjectName(QStringLiteral("updatePassword"));
    m_save->setProperty("variant", "filled");
    m_save->setCursor(Qt::PointingHandCursor);
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, [this] { startDetached(save()); });
    connect(m_confirm, &QLineEdit::returnPressed, this, [this] { startDetached(save()); });
    column->addSpacing(8);
    column->addWidget(m_save);
    column->addStretch(1);
}

PasswordSettingsScreen::~PasswordSettingsScreen() = default;

std::optional<QString> PasswordSettingsScreen::validateCurrent(const QString &value)
{
    if (value.isEmpty())
        return QStringLiteral("Enter your current password");
    return std::nullopt;
}

std::optional<QString> PasswordSettingsScreen::validateNew(const QString &value)
{
    // Blanks count: the password is taken as typed.
    if (value.size() < kMinLength || value.size() > kMaxLength)
        return QStringLiteral("Use 4–128 characters");
    return std::nullopt;
}

void PasswordSettingsScreen::setObscured(bool obscured)
{
    m_obscured = obscured;
    for (QLineEdit *input : {m_current, m_new, m_confirm})
        input->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
    const QSignalBlocker quiet(m_show);
    m_show->setChecked(!obscured);
}

void PasswordSettingsScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Back navigation waits while a change runs.
    if (!m_guarded)
        m_guarded = guardBackWhile(this, [this] { return m_saving; });
}

QCoro::Task<> PasswordSettingsScreen::save()
{
    if (m_saving)
        co_return;
    m_refused.clear();
    if (!validateAndReveal(m_form))
        co_return;
    QPointer self(this);
    auto api = m_api;
    const QString current = m_current->text();
    const QString next = m_new->text();
    setSaving(true);
    std::exception_ptr failure;
    try {
        co_await api->changePassword(current, next);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !Navigator::isShown(this))
        co_return;
    if (!failure) {
        m_saving = false;
        showSnackBar(this, itemSnackBar(kChangedText));
        Navigator::of(this)->popRoute(this);
        co_return;
    }
    setSaving(false);
    reportRefusedSave(this, m_form, m_refused, failure, {{kCurrentKey, current}, {kNewKey, next}});
}

void PasswordSettingsScreen::setSaving(bool saving)
{
    m_saving = saving;
    m_save->setText(saving ? QStringLiteral("Updating…") : QStringLiteral("Update password"));
    for (QWidget *input : {static_cast<QWidget *>(m_current), static_cast<QWidget *>(m_new),
                           static_cast<QWidget *>(m_confirm), static_cast<QWidget *>(m_show), static_cast<QWidget *>(m_save)})
        input->setEnabled(!saving);
}

} // namespace nestova
