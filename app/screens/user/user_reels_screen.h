#pragma once

#include <QString>
#include <memory>

#include "app/widgets/placeholder_page.h"

namespace nestova {

class SocialApi;

// A user's posts and reshares. The posts grid comes with the forum feature; until then the page
// holds its place under the name it was opened with.
class UserReelsScreen : public PlaceholderPage {
    Q_OBJECT
public:
    UserReelsScreen(std::shared_ptr<SocialApi> api, QString userId, QString username, QWidget *parent = nullptr);

    const QString &userId() const { return m_userId; }
    const QString &username() const { return m_username; }

private:
    std::shared_ptr<SocialApi> m_api;
    QString m_userId;
    QString m_username;
};

} // namespace nestova
