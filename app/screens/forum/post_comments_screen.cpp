#include "app/screens/forum/post_comments_screen.h"

namespace nestova {

PostCommentsScreen::PostCommentsScreen(std::shared_ptr<SocialApi> api, QString itemId, QString kind, QWidget *parent)
    : PlaceholderPage(QStringLiteral("Comments"), QStringLiteral("Comments will appear here."), parent),
      m_api(std::move(api)), m_itemId(std::move(itemId)), m_kind(std::move(kind))
{
    setObjectName(QStringLiteral("postCommentsScreen"));
}

} // namespace nestova
