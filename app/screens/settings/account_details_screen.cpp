#include "app/screens/settings/account_details_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/services/business/accommodation_api.h"
#include "app/utils/phone_number.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/form_field.h"
#include "app/widgets/form_state.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/validate_and_reveal.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

constexpr int kDetailsMaxWidth = 560;
constexpr int kUsernameMax = 30;
constexpr int kPhoneMax = 32;

const QString kUsernameKey = QStringLiteral("username");
const QString kPhoneKey = QStringLiteral("phone");

QIcon fieldIcon(const QWidget *context, const char *name)
{
    return AppFonts::icon(QString::fromLatin1(name), QColor::fromRgba(CampusPalette::of(context).muted()), 20);
}

} // namespace

AccountDetailsScreen::AccountDetailsScreen(std::shared_ptr<AccommodationApi> api, QJsonObject user,
                                           SupportHelp supportHelp, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_user(std::move(user)), m_supportHelp(std::move(supportHelp))
{
    setObjectName(QStringLiteral("accountDetailsScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    QScrollArea *body = settingsScrollColumn(kDetailsMaxWidth, &column);
    m_scaffold = new AppScaffold(body, this);
    m_scaffold->setAppBar(new AppBar(kTitle));
    outer->addWidget(m_scaffold);
    m_form = new FormState(this);
    QWidget *content = column->parentWidget();

    // The full name is fixed: verification relies on it.
    m_fullName = new QLineEdit(m_user.value(QStringLiteral("displayName")).toString(), content);
    m_fullName->setObjectName(QStringLiteral("fullName"));
    m_fullName->setReadOnly(true);
    m_fullName->addAction(fieldIcon(this, "lock_outline"), QLineEdit::TrailingPosition);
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
        if (m_supportHelp)
            startDetached(m_supportHelp(this));
    });
    column->addWidget(m_support, 0, Qt::AlignLeft);

    m_username = new QLineEdit(m_user.value(kUsernameKey).toString(), content);
    m_username->setObjectName(QStringLiteral("username"));
    m_username->setMaxLength(kUsernameMax);
    m_username->addAction(fieldIcon(this, "alternate_email"), QLineEdit::LeadingPosition);
    m_username->setAccessibleDescription(QStringLiteral("@"));
    m_usernameField = new FormField(m_form, QStringLiteral("Username"), m_username,
                                    [this](const QString &value) -> std::optional<QString> {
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
    m_phoneField = new FormField(m_form, QStringLiteral("Phone number"), m_phone,
                                 [this](const QString &value) -> std::optional<QString> {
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
    auto *email = new QLabel(m_user.value(QStringLiteral("email")).toString(), emailRow);
    email->setObjectName(QStringLiteral("emailTitle"));
    email->setProperty("textStyle", "subtitle");
    email->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *emailNote = new QLabel(QStringLiteral("Your account email. Contact support if you need to change it."), emailRow);
    emailNote->setProperty("textStyle", "caption");
    emailNote->setWordWrap(true);
    emailTexts->addWidget(email);
    emailTexts->addWidget(emailNote);
    emailLayout->addLayout(emailTexts, 1);
    column->addWidget(emailRow);

    m_save = new QPushButton(QStringLiteral("Save changes"), content);
    m_save->setObjectName(QStringLiteral("saveDetails"));
    m_save->setProperty("variant", "filled");
    m_save->setCursor(Qt::PointingHandCursor);
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, [this] { startDetached(save()); });
    connect(m_phone, &QLineEdit::returnPressed, this, [this] { startDetached(save()); });
    column->addSpacing(8);
    column->addWidget(m_save);
    column->addStretch(1);
}

AccountDetailsScreen::~AccountDetailsScreen() = default;

std::optional<QString> AccountDetailsScreen::validateUsername(const QString &value)
{
    static const QRegularExpression rule(QStringLiteral("\\A[A-Za-z][A-Za-z0-9._]{2,29}\\z"));
    if (!rule.match(value.trimmed()).hasMatch())
        return kUsernameRuleText;
    return std::nullopt;
}

void AccountDetailsScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Back navigation waits while a save runs.
    if (!m_guarded)
        m_guarded = guardBackWhile(this, [this] { return m_saving; });
}

QCoro::Task<> AccountDetailsScreen::save()
{
    if (m_saving)
        co_return;
    m_refused.clear();
    if (!validateAndReveal(m_form))
        co_return;
    QPointer self(this);
    auto api = m_api;
    const QHash<QString, QString> sent{{kUsernameKey, m_username->text().trimmed()}, {kPhoneKey, m_phone->text().trimmed()}};
    const QJsonObject fields{{kUsernameKey, sent.value(kUsernameKey)}, {kPhoneKey, sent.value(kPhoneKey)}};
    setSaving(true);
    std::exception_ptr failure;
    try {
        co_await api->updateDetails(fields);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !Navigator::isShown(this))
        co_return;
    if (!failure) {
        m_saving = false;
        Navigator::of(this)->popRoute(this, true);
        co_return;
    }
    setSaving(false);
    reportRefusedSave(this, m_form, m_refused, failure, sent);
}

void AccountDetailsScreen::setSaving(bool saving)
{
    m_saving = saving;
    m_save->setText(saving ? QStringLiteral("Saving…") : QStringLiteral("Save changes"));
    for (QWidget *input : {static_cast<QWidget *>(m_username), static_cast<QWidget *>(m_phone),
                           static_cast<QWidget *>(m_support), static_cast<QWidget *>(m_save)})
        input->setEnabled(!saving);
}

} // namespace nestova
