#pragma once

#include <QRegularExpression>
#include <QString>
#include <optional>

namespace nestova {

// The shared-listing marker at the start of a chat body:
// "[[nestova:<kind>:<uuid>]]", optionally followed by "\n" and a caption.
struct ListingReference {
    QString kind; // stay, market, store, board, event or order
    QString id;   // as written (either case)

    friend bool operator==(const ListingReference &, const ListingReference &) = default;
};

// The whole-body form of the marker: group 1 the kind, 2 the id, 3 the caption.
const QRegularExpression &listingReferencePattern();

// The body for a listing; throws ArgumentException("Invalid listing reference") for an unknown
// kind or an id that is not an 8-4-4-4-12 UUID. A blank caption is left out.
QString listingMessage(const QString &kind, const QString &id, const QString &caption = {});

// The marker a chat about a listing starts with, or none when the listing's id makes no marker
// (an id that is not a UUID): the chat then opens without one instead of not opening.
std::optional<QString> listingMarker(const QString &kind, const QString &id);

std::optional<ListingReference> sharedListing(const QString &body);

// The trimmed caption, or empty when there is none or the body is not a listing marker.
QString listingCaption(const QString &body);

// What chat lists and notifications show for a body.
QString listingMessageLabel(const QString &body);

// The prefilled first message of a conversation about a listing; `service` only matters for
// market items, `boardKind` (request, lost, found) only for board posts.
QString listingEnquiryText(const QString &kind, const QString &title = {}, bool service = false,
                           const QString &boardKind = {});

} // namespace nestova
