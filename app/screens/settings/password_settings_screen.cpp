/*
 * Builds a settings form with hidden password inputs and a check box that reveals them, then sends
 * the change through the accommodation API. Each input sits in a field whose local rule runs
 * before any refusal kept in m_refused is looked up. The button and Return in the last input both
 * start save(), which passes the request and the values sent to submit(). The page closes after
 * submit() reports a change, provided it still exists.
 */
#include "app/screens/settings/password_settings_screen.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>

#include "app/services/business/accommodation_api.h"
#include "app/widgets/form_field.h"
#include "app/widgets/item_snack_bar.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

// Both bounds are accepted. They count QString units (UTF-16), so an emoji outside the basic plane
// counts as two. The numbers are also written out in the intro and in the message of
// validateNew(), so change them together.
constexpr int kMinLength = 4;
constexpr int kMaxLength = 128;

// Each key is used twice, as a field's refusedKey and in the map that save() passes to submit();
// the spellings have to agree for a refusal to find its field.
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
    : SettingsFormPage(QStringLiteral("passwordSettingsScreen"), kTitle, parent), m_api(std::move(api))
{
    QVBoxLayout *column = this->column();
    QWidget *content = this->content();

    auto *intro = new QLabel(
        QStringLiteral("Choose a password you do not use elsewhere. At least 4 characters; longer passwords are safer."), content);
    intro->setObjectName(QStringLiteral("passwordIntro"));
    intro->setProperty("textStyle", "muted");
    intro->setWordWrap(true);
    column->addWidget(intro);

    // A hidden password input under its label, checked by `rule` and then by the server's last
    // refusal of the value sent as `refusedKey` (none when empty).
    using Rule = std::function<std::optional<QString>(const QString &)>;
    // The input is set through a reference to the member before its field is made. The validator
    // outlives this call, so it holds its own rule and key rather than references to them.
    const auto addField = [&](QLineEdit *&input, const QString &name, const QString &label, Rule rule,
                              const QString &refusedKey) {
        input = passwordInput(name, content);
        auto *field = new FormField(form(), label, input,
                                    [this, rule = std::move(rule), refusedKey](const QString &value) -> std::optional<QString> {
                                        // The local rule wins: "abc" as the new password gives the
                                        // length message and m_refused is not asked.
                                        if (auto message = rule(value))
                                            return message;
                                        if (refusedKey.isEmpty())
                                            return std::nullopt;
                                        return m_refused.messageFor(refusedKey, value);
                                    },
                                    content);
        column->addWidget(field);
        return field;
    };
    m_currentField = addField(m_current, QStringLiteral("currentPassword"), QStringLiteral("Current password"),
                              &validateCurrent, kCurrentKey);
    m_newField = addField(m_new, QStringLiteral("newPassword"), QStringLiteral("New password"), &validateNew, kNewKey);
    // Reads the new password at each check, so a later edit of it counts. The match is exact:
    // "abcd" and "abcd " differ. The key is empty because the confirmation is not sent.
    m_confirmField = addField(m_confirm, QStringLiteral("confirmPassword"), QStringLiteral("Confirm new password"),
                              [this](const QString &value) -> std::optional<QString> {
                                  if (value != m_new->text())
                                      return QStringLiteral("Passwords do not match");
                                  return std::nullopt;
                              },
                              QString());

    m_show = new QCheckBox(QStringLiteral("Show passwords"), content);
    m_show->setObjectName(QStringLiteral("showPasswords"));
    connect(m_show, &QCheckBox::toggled, this, [this](bool shown) { setObscured(!shown); });
    column->addWidget(m_show);

    addSaveButton(QStringLiteral("updatePassword"), QStringLiteral("Update password"), QStringLiteral("Updating…"),
                  {m_current, m_new, m_confirm, m_show});
    connect(saveButton(), &QPushButton::clicked, this, [this] { startDetached(save()); });
    connect(m_confirm, &QLineEdit::returnPressed, this, [this] { startDetached(save()); });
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

// Switches the inputs together and brings the check box into line, so a direct call leaves the two
// in agreement.
void PasswordSettingsScreen::setObscured(bool obscured)
{
    m_obscured = obscured;
    for (QLineEdit *input : {m_current, m_new, m_confirm})
        input->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
    // Without the blocker, a direct call would make setChecked() emit toggled() and run this
    // method a second time.
    const QSignalBlocker quiet(m_show);
    m_show->setChecked(!obscured);
}

QCoro::Task<> PasswordSettingsScreen::save()
{
    // Turns null if the page is destroyed while the request is pending.
    QPointer self(this);
    // The passwords go as typed, blanks and all.
    const QString current = m_current->text();
    const QString next = m_new->text();
    // Holds the same strings as the request, so a refusal belongs to what was sent even if an
    // input is edited meanwhile.
    const QHash<QString, QString> sent{{kCurrentKey, current}, {kNewKey, next}};
    // Named, not temporaries inside the co_await (GCC 12 destroys those twice).
    std::function<QCoro::Task<>()> send = [api = m_api, current, next]() { return api->changePassword(current, next); };
    auto saving = submit(std::move(send), sent);
    const bool changed = co_await std::move(saving);
    if (!changed || !self)
        co_return;
    // The message goes up first, since it is raised from this page, whose route the next line
    // closes.
    showSnackBar(this, itemSnackBar(kChangedText));
    Navigator::of(this)->popRoute(this);
}

} // namespace nestova
