#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace nestova {

class SocialApi;

// Who liked an item, page by page: one row per liker ("@name" beside the photo), "No likes yet",
// the failure with "Retry", and "Load more" while the server has more.
class LikesSheet : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Likes");
    static inline const QString kEmptyText = QStringLiteral("No likes yet");
    static inline const QString kRetryText = QStringLiteral("Retry");
    static inline const QString kLoadMoreText = QStringLiteral("Load more");

    // `kind` is the item family's path segment ("posts", "spotlights").
    LikesSheet(std::shared_ptr<SocialApi> api, QString kind, QString id, QWidget *parent = nullptr);
    ~LikesSheet() override;

    // Asks for the next page (offset = the likers loaded); nothing while a page is on its way.
    QCoro::Task<> load();

    const QList<QJsonObject> &items() const { return m_items; }
    bool loading() const { return m_loading; }
    bool hasMore() const { return m_hasMore; }
    const std::optional<QString> &error() const { return m_error; }
    QPushButton *loadMoreButton() const { return m_loadMore; }
    QPushButton *retryButton() const { return m_retry; }
    // The texts of the liker rows, in order.
    QStringList rowTitles() const;

private:
    void rebuild();

    std::shared_ptr<SocialApi> m_api;
    QString m_kind;
    QString m_id;
    QList<QJsonObject> m_items;
    bool m_loading = false;
    bool m_hasMore = true;
    std::optional<QString> m_error;
    QVBoxLayout *m_list = nullptr;
    QPushButton *m_loadMore = nullptr;
    QPushButton *m_retry = nullptr;
};

// Opens the likes of an item in a bottom sheet of 65 % of the view; completes when it closes.
QCoro::Task<> showSocialLikes(const QWidget *context, std::shared_ptr<SocialApi> api, QString kind, QString id);

} // namespace nestova
