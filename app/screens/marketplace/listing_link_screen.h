#pragma once

#include "app/widgets/placeholder_page.h"

namespace nestova {

// The landing page of a public listing link. This build cannot show listings yet: the page
// names the listing the link points at.
class ListingLinkScreen : public PlaceholderPage {
    Q_OBJECT
public:
    // `kind` is "stay", "market" or "store"; `id` the listing's UUID as the link wrote it.
    ListingLinkScreen(QString kind, QString id, QWidget *parent = nullptr);

    const QString &kind() const { return m_kind; }
    const QString &id() const { return m_id; }

private:
    QString m_kind;
    QString m_id;
};

} // namespace nestova
