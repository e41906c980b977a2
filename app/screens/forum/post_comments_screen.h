#pragma once

#include <QString>
#include <memory>

#include "app/widgets/placeholder_page.h"

namespace nestova {

class SocialApi;

// The comments of a post, moment or spotlight (`kind` is "posts", "moments" or "spotlights").
// The comments list comes with the comments feature; until then the page holds its place.
class PostCommentsScreen : public PlaceholderPage {
    Q_OBJECT
public:
    PostCommentsScreen(std::shared_ptr<SocialApi> api, QString itemId, QString kind, QWidget *parent = nullptr);

    const QString &itemId() const { return m_itemId; }
    const QString &kind() const { return m_kind; }

private:
    std::shared_ptr<SocialApi> m_api;
    QString m_itemId;
    QString m_kind;
};

} // namespace nestova
