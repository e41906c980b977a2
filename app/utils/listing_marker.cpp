#include "app/utils/listing_marker.h"

#include "app/utils/failures.h"
#include "engine/log_categories.h"

namespace nestova {

namespace {

QString markerStart()
{
    return QStringLiteral("[[nestova:");
}

bool isListingKind(const QString &kind)
{
    static const QStringList kinds = {QStringLiteral("stay"),  QStringLiteral("market"), QStringLiteral("store"),
                                      QStringLiteral("board"), QStringLiteral("event"),  QStringLiteral("order")};
    return kinds.contains(kind);
}

QRegularExpressionMatch matchMarker(const QString &body)
{
    // Most bodies are plain text; skip the expression for them.
    if (!body.startsWith(markerStart()))
        return {};
    return listingReferencePattern().match(body);
}

QString quoted(const QString &title)
{
    return QLatin1Char('"') + title + QLatin1Char('"');
}

} // namespace

const QRegularExpression &listingReferencePattern()
{
    // \z: "$" would also accept a final line break after the marker.
    static const QRegularExpression pattern(QStringLiteral(
        "\\A\\[\\[nestova:(stay|market|store|board|event|order):"
        "([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})\\]\\]"
        "(?:\\n([\\s\\S]*))?\\z"));
    return pattern;
}

QString listingMessage(const QString &kind, const QString &id, const QString &caption)
{
    const QString marker = markerStart() + kind + QLatin1Char(':') + id + QStringLiteral("]]");
    // The marker alone must be the whole match: an "id" that carries "]]\n..." would otherwise
    // pass as a marker with a caption.
    const auto match = listingReferencePattern().match(marker);
    if (!isListingKind(kind) || !match.hasMatch() || match.capturedLength(2) != id.size())
        throw ArgumentException(QStringLiteral("Invalid listing reference"));
    const QString trimmed = caption.trimmed();
    return trimmed.isEmpty() ? marker : marker + QLatin1Char('\n') + trimmed;
}

std::optional<QString> listingMarker(const QString &kind, const QString &id)
{
    try {
        return listingMessage(kind, id);
    } catch (const ArgumentException &) {
        qCInfo(lcUi).noquote() << "a chat about a" << kind << "opens without its marker: the id makes none";
        return std::nullopt;
    }
}

std::optional<ListingReference> sharedListing(const QString &body)
{
    const auto match = matchMarker(body);
    if (!match.hasMatch())
        return std::nullopt;
    return ListingReference{match.captured(1), match.captured(2)};
}

QString listingCaption(const QString &body)
{
    return matchMarker(body).captured(3).trimmed();
}

QString listingMessageLabel(const QString &body)
{
    const auto match = matchMarker(body);
    if (!match.hasMatch())
        return body;
    const QString caption = match.captured(3).trimmed();
    if (!caption.isEmpty())
        return caption;
    const QString kind = match.captured(1);
    if (kind == QLatin1String("stay"))
        return QStringLiteral("Shared a stay");
    if (kind == QLatin1String("store"))
        return QStringLiteral("Shared a store");
    if (kind == QLatin1String("board"))
        return QStringLiteral("Shared a post");
    if (kind == QLatin1String("event"))
        return QStringLiteral("Shared an event");
    if (kind == QLatin1String("order"))
        return QStringLiteral("Shared an order or booking");
    return QStringLiteral("Shared a market listing");
}

QString listingEnquiryText(const QString &kind, const QString &rawTitle, bool service, const QString &boardKind)
{
    const QString title = rawTitle.simplified();
    const bool hasTitle = !title.isEmpty();

    if (kind == QLatin1String("market") && service) {
        if (!hasTitle)
            return QStringLiteral("Hi, I'm interested in your service. Could you tell me more?");
        return QStringLiteral("Hi, I'm interested in ") + quoted(title) +
               QStringLiteral(". Could you tell me more about this service?");
    }
    if (kind == QLatin1String("market"))
        return QStringLiteral("Hi, is ") + (hasTitle ? quoted(title) : QStringLiteral("this item")) +
               QStringLiteral(" still available?");
    if (kind == QLatin1String("stay"))
        return QStringLiteral("Hi, is ") + (hasTitle ? quoted(title) : QStringLiteral("this accommodation")) +
               QStringLiteral(" still available?");
    if (kind == QLatin1String("store"))
        return QStringLiteral("Hi, I'd like to enquire about ") + (hasTitle ? title : QStringLiteral("your store")) +
               QLatin1Char('.');
    if (kind == QLatin1String("event"))
        return QStringLiteral("Hi, I'd like to ask about ") + (hasTitle ? quoted(title) : QStringLiteral("your event")) +
               QLatin1Char('.');
    if (kind == QLatin1String("board")) {
        QString opening;
        if (boardKind == QLatin1String("request"))
            opening = QStringLiteral("Hi, I'm contacting you about your request");
        else if (boardKind == QLatin1String("lost"))
            opening = QStringLiteral("Hi, I'm contacting you about your lost item");
        else if (boardKind == QLatin1String("found"))
            opening = QStringLiteral("Hi, I'm contacting you about the item you found");
        else
            opening = QStringLiteral("Hi, I'm contacting you about your post");
        return opening + (hasTitle ? QLatin1Char(' ') + quoted(title) : QString()) + QLatin1Char('.');
    }
    return QStringLiteral("Hi, I'm interested in this listing.");
}

} // namespace nestova
