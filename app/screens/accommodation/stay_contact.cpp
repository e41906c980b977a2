/*
 * Turns a listing's fee and contact details into sentences and links, and asks for confirmation
 * before an application. internationalDigits() builds on phoneDigits(), the mail and chat links
 * send their texts through queryValue(), and openContact() hands a finished link to the platform's
 * launcher. When nothing opens, it ends in notify(), which shows its message only while the
 * context is shown. ApplyForPlaceDialog::ask() is a coroutine that waits until the dialog's route
 * is popped with the user's answer.
 */
#include "app/screens/accommodation/stay_contact.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QVariant>

#include "app/config/deployment_settings.h"
#include "app/widgets/item_snack_bar.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/snack_bar_host.h"
#include "engine/url_launcher.h"

namespace nestova {

void notify(const QWidget *context, const QString &message)
{
    // A null context, or one no longer shown, drops the message silently. The pointer itself must
    // still be valid, so a coroutine has to check a QPointer before it calls this.
    if (context && Navigator::isShown(context))
        showSnackBar(context, itemSnackBar(message));
}

QString stayPageFeeLine(const StayListing &listing)
{
    if (listing.bookingFee <= 0)
        return QStringLiteral("No registration / booking fee");
    // Fixed notation with two decimals makes a fee of 12.5 read "USD 12.50".
    return QStringLiteral("Registration / booking fee: USD ") + QString::number(listing.bookingFee, 'f', 2) +
           QStringLiteral(" — ") +
           (listing.bookingFeeIncluded ? QStringLiteral("included in rent") : QStringLiteral("charged separately from rent"));
}

QString applyDialogFeeLine(const StayListing &listing)
{
    if (listing.bookingFee == 0)
        return QStringLiteral("No registration / booking fee.");
    return QStringLiteral("Registration / booking fee: USD ") + QString::number(listing.bookingFee, 'f', 2) +
           QStringLiteral(" (") +
           (listing.bookingFeeIncluded ? QStringLiteral("included in rent") : QStringLiteral("additional to rent")) +
           QStringLiteral(").");
}

QString phoneDigits(const QString &phone)
{
    QString digits;
    // Compares with the ASCII digits because QChar::isDigit() would also let through digits of
    // other scripts. Plus signs, blanks and brackets drop out: "+263 (77) 123" becomes "26377123".
    for (const QChar c : phone)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    return digits;
}

QString internationalDigits(const QString &phone)
{
    const QString digits = phoneDigits(phone);
    // This test must come before the one for a single zero: "0026377123" gives "26377123" here,
    // but would turn into "263026377123" below.
    if (digits.startsWith(QLatin1String("00")))
        return digits.mid(2);
    // A local "077123" becomes "26377123". Digits without a leading zero pass unchanged, and an
    // empty number stays empty.
    if (digits.startsWith(QLatin1Char('0')))
        return QStringLiteral("263") + digits.mid(1);
    return digits;
}

namespace {

// A text as one query value: the percent sign and the plus sign go in escaped, so that neither
// reads as an escape or as a blank; QUrlQuery escapes the delimiters itself.
QString queryValue(const QString &text)
{
    QString value = text;
    // The percent sign goes first; the other way round, the "%2B" made from a plus sign would
    // itself be escaped into "%252B".
    value.replace(QLatin1Char('%'), QStringLiteral("%25"));
    value.replace(QLatin1Char('+'), QStringLiteral("%2B"));
    return value;
}

} // namespace

QUrl mailLink(const QString &address, const QString &subject, const QString &body)
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    // DecodedMode takes the address as plain text, so a percent sign in it is a literal character
    // and not the start of an escape.
    url.setPath(address, QUrl::DecodedMode);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), queryValue(subject));
    query.addQueryItem(QStringLiteral("body"), queryValue(body));
    url.setQuery(query);
    return url;
}

QUrl telLink(const QString &number)
{
    QUrl url;
    url.setScheme(QStringLiteral("tel"));
    url.setPath(number, QUrl::DecodedMode);
    return url;
}

QUrl whatsAppLink(const QString &digits, const QString &text)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(DeploymentSettings::current().whatsAppHost);
    // A URL with a host needs a path that starts with a slash, otherwise QUrl treats it as
    // invalid.
    url.setPath(QLatin1Char('/') + digits);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("text"), queryValue(text));
    url.setQuery(query);
    return url;
}

QCoro::Task<> openContact(const QWidget *context, QUrl url)
{
    // The context can be destroyed while the launcher works, so it is held weakly across the wait.
    QPointer<const QWidget> view(context);
    bool opened = false;
    try {
        opened = co_await platform<UrlLauncher>().openUrl(url);
    } catch (const std::exception &e) {
        // An exception leaves `opened` false, so the user gets the same message as when the
        // launcher reports false.
        qCWarning(lcUi, "A contact link could not be opened: %s", e.what());
    }
    if (!opened && view)
        notify(view, QStringLiteral("Could not open an app for this contact method."));
}

ApplyForPlaceDialog::ApplyForPlaceDialog(const StayListing &listing, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("applyForPlaceDialog"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(8);
    auto *title = new QLabel(kTitle, this);
    title->setProperty("role", "dialogTitle");
    layout->addWidget(title);
    const QStringList lines{listing.title, listing.priceLabel(), applyDialogFeeLine(listing)};
    for (const QString &line : lines) {
        auto *label = new QLabel(line, this);
        // Without this, QLabel guesses the format, and a listing title that contains markup would
        // be rendered as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setProperty("role", "dialogContent");
        label->setObjectName(QStringLiteral("applyLine"));
        layout->addWidget(label);
    }
    layout->addSpacing(8);
    auto *prompt = new QLabel(kPrompt, this);
    prompt->setWordWrap(true);
    prompt->setProperty("role", "dialogContent");
    prompt->setObjectName(QStringLiteral("applyLine"));
    prompt->setMaximumWidth(360);
    layout->addWidget(prompt);
    layout->addSpacing(8);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("applyCancel"));
    cancel->setProperty("variant", "text");
    auto *apply = new QPushButton(QStringLiteral("Apply"), this);
    apply->setObjectName(QStringLiteral("applyConfirm"));
    apply->setProperty("variant", "filled");
    buttons->addWidget(cancel);
    buttons->addWidget(apply);
    layout->addLayout(buttons);
    // The navigator is looked up at the click, since the dialog is not yet on a route while its
    // constructor runs. The bool popped here is what ask() receives.
    const auto close = [this](bool value) {
        if (QPointer<Navigator> navigator = Navigator::of(this))
            navigator->popRoute(this, value);
    };
    connect(cancel, &QPushButton::clicked, this, [close] { close(false); });
    connect(apply, &QPushButton::clicked, this, [close] { close(true); });
}

QCoro::Task<std::optional<bool>> ApplyForPlaceDialog::ask(const QWidget *context, const StayListing &listing)
{
    // The dialog copies the listing's texts into labels before the first suspension, so the
    // reference need not stay valid during the wait.
    auto showing = showDialog(context, new ApplyForPlaceDialog(listing));
    const QVariant chosen = co_await std::move(showing);
    // The type is checked first because toBool() on an empty variant gives false, which would make
    // a dismissal look like "Cancel".
    if (chosen.typeId() != QMetaType::Bool)
        co_return std::nullopt;
    co_return chosen.toBool();
}

} // namespace nestova
