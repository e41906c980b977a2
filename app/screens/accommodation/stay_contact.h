#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <optional>

#include "app/services/business/stay_listing.h"

namespace nestova {

// The accommodation screens' report of an outcome: `message` in a snack bar for 4 seconds.
void notify(const QWidget *context, const QString &message);

// The registration fee of a listing as the detail page states it.
QString stayPageFeeLine(const StayListing &listing);
// The registration fee as the application dialog states it.
QString applyDialogFeeLine(const StayListing &listing);

// Only the digits of `phone`.
QString phoneDigits(const QString &phone);
// The digits of a local or international number in international form: a leading "00" is
// dropped, else a leading "0" becomes the country code 263.
QString internationalDigits(const QString &phone);

// A mailto link to `address` with the subject and body given; each goes in as one encoded part.
QUrl mailLink(const QString &address, const QString &subject, const QString &body);
// A tel link whose path is `number` as given.
QUrl telLink(const QString &number);
// A chat link on the deployment's WhatsApp host to `digits`, with `text` prefilled.
QUrl whatsAppLink(const QString &digits, const QString &text);

// Opens `url` in an outside application; when nothing opens and `context` is still shown,
// notifies "Could not open an app for this contact method.".
QCoro::Task<> openContact(const QWidget *context, QUrl url);

// The confirmation before applying for a stay: the title, price and fee, and whether the user
// applies. True for "Apply", false for "Cancel", none when dismissed.
class ApplyForPlaceDialog : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Apply for this place?");
    static inline const QString kPrompt =
        QStringLiteral("Apply using your student profile? Submitting does not charge you.");

    explicit ApplyForPlaceDialog(const StayListing &listing, QWidget *parent = nullptr);

    static QCoro::Task<std::optional<bool>> ask(const QWidget *context, const StayListing &listing);
};

} // namespace nestova
