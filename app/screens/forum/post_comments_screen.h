#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

#include "app/screens/forum/wendrix_comments_screen.h"
#include "engine/async/generation.h"

class QPushButton;
class QStackedLayout;

namespace nestova {

class SocialApi;

// The comments page of a post, moment or spotlight (`kind` is "posts", "moments" or
// "spotlights"). It loads the signed-in user, then shows WendrixCommentsScreen, which does the
// work; while the user loads it shows a placeholder, and "Retry" when that failed.
class PostCommentsScreen : public QWidget {
    Q_OBJECT
public:
    PostCommentsScreen(std::shared_ptr<SocialApi> api, QString itemId, QString kind, QWidget *parent = nullptr);

    const QString &itemId() const { return m_itemId; }
    const QString &kind() const { return m_kind; }
    // The inner screen once the user is known, else null.
    WendrixCommentsScreen *comments() const { return m_comments; }
    QPushButton *retryButton() const { return m_retry; }
    bool waiting() const { return m_waiting; }

    QCoro::Task<> loadUser();

Q_SIGNALS:
    void userSettled();

private:
    std::shared_ptr<SocialApi> m_api;
    QString m_itemId;
    QString m_kind;
    Generation m_generation;
    bool m_waiting = true;
    QStackedLayout *m_stack;
    QWidget *m_frame;
    QWidget *m_placeholder;
    QWidget *m_failed;
    QPushButton *m_retry;
    QPointer<WendrixCommentsScreen> m_comments;
};

} // namespace nestova
