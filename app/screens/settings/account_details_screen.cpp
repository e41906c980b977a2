/*
 * Shows the account's name, username, phone number and e-mail on a settings form, and lets the
 * user change only the username and the phone number. The constructor fills the fields once from
 * the user object it was given. Each editable field is checked first against a local rule and then
 * against the refusals recorded for values sent earlier. save() hands the trimmed values to the
 * base page's submit() and, when that reports success, closes the screen with the result true.
 */
#include "app/screens/settings/account_details_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/services/business/accommodation_api.h"
#include "app/utils/phone_number.h"
#include "app/widgets/field_prefix.h"
#include "app/widgets/form_field.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "app/widgets/page_text.h"

namespace nestova {

namespace {

// Equals the longest name validateUsername accepts, one letter plus 29 further characters. The
// field applies it to the raw text, so surrounding spaces use up some of the 30.
constexpr int kUsernameMax = 30;
constexpr int kPhoneMax = 32;

// These keys read the user object, name the fields of the request and look up refusals, so one
// spelling has to serve all three.
const QString kUsernameKey = QStringLiteral("username");
const QString kPhoneKey = QStringLiteral("phone");

QIcon fieldIcon(const QWidget *context, const char *name)
{
    return AppFonts::icon(QString::fromLatin1(name), QColor::fromRgba(CampusPalette::of(context).muted()), 20);
}

// The answer (the updated user) is not needed here: the settings screen reloads the user.
QCoro::Task<> sendDetails(std::shared_ptr<AccommodationApi> api, QJsonObject fields)
{
    // Both parameters are taken by value, so the coroutine's frame keeps the service alive until
    // the request ends.
    co_await api->updateDetails(std::move(fields));
}

} // namespace

AccountDetailsScreen::AccountDetailsScreen(std::shared_ptr<AccommodationApi> api, QJsonObject user,
                                           SupportHelp supportHelp, QWidget *parent)
    : SettingsFormPage(QStringLiteral("accountDetailsScreen"), kTitle, parent), m_api(std::move(api)),
      m_user(std::move(user)), m_supportHelp(std::move(supportHelp))
{
    QVBoxLayout *column = this->column();
    QWidget *content = this->content();

    // The full name is fixed: verification relies on it.
    m_fullName = new QLineEdit(m_user.value(QStringLiteral("displayName")).toString(), content);
    m_fullName->setObjectName(QStringLiteral("fullName"));
    m_fullName->setReadOnly(true);
    m_fullName->addAction(fieldIcon(this, "lock_outline"), QLineEdit::TrailingPosition);
    // The name gets neither the form nor a validator, unlike the two editable fields, because
    // save() does not send it.
    column->addWidget(new FormField(nullptr, QStringLiteral("Full name"), m_fullName, {}, content));
    auto *explanation = new QLabel(QStringLiteral("Your full name is used for verification and cannot be edited in the app. "
                                                  "Contact support for help with corrections."),
                                   content);
    explanation->setObjectName(QStringLiteral("fullNameExplanation"));
    explanation->setProperty("textStyle", "caption");
    explanation->setWordWrap(true);
    column->addWidget(explanation);

    m_support = new QPushButton(QStringLiteral("Contact support about your name"), content);
    m_support->setObjectName(QStringLiteral("contactSupport"));
    m_support->setProperty("variant", "text");
    m_support->setIcon(AppFonts::icon(QStringLiteral("support_agent"), QColor::fromRgba(ThemeScope::of(this).scheme.primary), 20));
    m_support->setCursor(Qt::PointingHandCursor);
    connect(m_support, &QPushButton::clicked, this, [this] {
        // With an empty callback the button is still shown, but a click does nothing.
        if (m_supportHelp)
            startDetached(m_supportHelp(this));
    });
    column->addWidget(m_support, 0, Qt::AlignLeft);

    // A missing or non-string value gives an empty field, as toString() then returns an empty
    // string.
    m_username = new QLineEdit(m_user.value(kUsernameKey).toString(), content);
    m_username->setObjectName(QStringLiteral("username"));
    m_username->setMaxLength(kUsernameMax);
    addFieldPrefix(m_username, QStringLiteral("@"));
    m_usernameField = new FormField(form(), QStringLiteral("Username"), m_username,
                                    [this](const QString &value) -> std::optional<QString> {
                                        // The format rule comes first, so a refusal is looked up
                                        // only for a well-formed name. The lookup trims because
                                        // save() sends trimmed text; an untrimmed value would not
                                        // equal the one that was sent.
                                        if (auto rule = validateUsername(value))
                                            return rule;
                                        return m_refused.messageFor(kUsernameKey, value.trimmed());
                                    },
                                    content);
    column->addWidget(m_usernameField);
    column->addWidget(lengthCounter(m_username, kUsernameMax));

    m_phone = new QLineEdit(m_user.value(kPhoneKey).toString(), content);
    m_phone->setObjectName(QStringLiteral("phone"));
    m_phone->setPlaceholderText(QStringLiteral("+263…"));
    m_phone->setMaxLength(kPhoneMax);
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_phoneField = new FormField(form(), QStringLiteral("Phone number"), m_phone,
                                 [this](const QString &value) -> std::optional<QString> {
                                     // Same order and same trimming as for the username, with the
                                     // phone number's own rule.
                                     if (auto rule = validatePhoneNumber(value))
                                         return rule;
                                     return m_refused.messageFor(kPhoneKey, value.trimmed());
                                 },
                                 content);
    column->addWidget(m_phoneField);
    column->addWidget(lengthCounter(m_phone, kPhoneMax));

    // The account's e-mail, which only support can change.
    auto *emailRow = new QWidget(content);
    emailRow->setObjectName(QStringLiteral("emailRow"));
    auto *emailLayout = new QHBoxLayout(emailRow);
    emailLayout->setContentsMargins(0, 8, 0, 8);
    emailLayout->setSpacing(14);
    auto *emailIcon = new QLabel(emailRow);
    emailIcon->setPixmap(fieldIcon(this, "email_outlined").pixmap(24, 24));
    emailLayout->addWidget(emailIcon, 0, Qt::AlignTop);
    auto *emailTexts = new QVBoxLayout;
    emailTexts->setSpacing(2);
    auto *email = plainLabel(m_user.value(QStringLiteral("email")).toString(), emailRow);
    email->setObjectName(QStringLiteral("emailTitle"));
    email->setProperty("textStyle", "subtitle");
    // Lets the address be selected and copied although it cannot be edited here.
    email->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *emailNote = new QLabel(QStringLiteral("Your account email. Contact support if you need to change it."), emailRow);
    emailNote->setProperty("textStyle", "caption");
    emailNote->setWordWrap(true);
    emailTexts->addWidget(email);
    emailTexts->addWidget(emailNote);
    emailLayout->addLayout(emailTexts, 1);
    column->addWidget(emailRow);

    addSaveButton(QStringLiteral("saveDetails"), QStringLiteral("Save changes"), QStringLiteral("Saving…"),
                  {m_username, m_phone, m_support});
    connect(saveButton(), &QPushButton::clicked, this, [this] { startDetached(save()); });
    // Return in the last editable field saves just as the button does; the username field has no
    // such shortcut.
    connect(m_phone, &QLineEdit::returnPressed, this, [this] { startDetached(save()); });
}

AccountDetailsScreen::~AccountDetailsScreen() = default;

// Returns the rule's text for a bad name and no value for a good one. After trimming, a name needs
// a letter followed by 2 to 29 letters, digits, dots or underscores, so 3 to 30 characters: "a.b"
// and " room7 " pass, "ab" is too short and "7room" starts with a digit. The anchors make the
// pattern cover the whole text.
std::optional<QString> AccountDetailsScreen::validateUsername(const QString &value)
{
    static const QRegularExpression rule(QStringLiteral("\\A[A-Za-z][A-Za-z0-9._]{2,29}\\z"));
    if (!rule.match(value.trimmed()).hasMatch())
        return kUsernameRuleText;
    return std::nullopt;
}

QCoro::Task<> AccountDetailsScreen::save()
{
    // The screen may be destroyed while the request is awaited, so this pointer is tested before
    // any member is used again.
    QPointer self(this);
    // Taken once, before the first suspension, so the request and the values handed to submit()
    // agree even if the fields are edited meanwhile. For example, " room.7 " is sent as "room.7".
    // Both values go out, whether changed or not.
    const QHash<QString, QString> sent{{kUsernameKey, m_username->text().trimmed()}, {kPhoneKey, m_phone->text().trimmed()}};
    const QJsonObject fields{{kUsernameKey, sent.value(kUsernameKey)}, {kPhoneKey, sent.value(kPhoneKey)}};
    // Named, not temporaries inside the co_await (GCC 12 destroys those twice).
    std::function<QCoro::Task<>()> send = [api = m_api, fields]() { return sendDetails(api, fields); };
    // The callback holds its own copies of the service pointer and the fields and does not capture
    // the screen, so running it never touches a destroyed page.
    auto saving = submit(std::move(send), sent);
    const bool saved = co_await std::move(saving);
    // A save that did not succeed leaves the page open with what was typed. The result true tells
    // whoever opened the route that the details were saved.
    if (saved && self)
        Navigator::of(this)->popRoute(this, true);
}

} // namespace nestova
