#pragma once

#include <QHash>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "engine/async/generation.h"

class QLabel;
class QPushButton;
class QStackedLayout;
class QTabBar;
class QVBoxLayout;

namespace nestova {

class ChatAttachmentState;
class FailureView;
class LocalCacheService;
class SafetyActions;
class ScreenBase;
class SharedFilesSource;
class SocialApi;
class TimelineView;

// The contact page of a one-to-one conversation (photo, name, the way back to the chat and into
// its search, shared content, the full profile, block and report), or, with `sharedContentOnly`,
// the page of the media, links, documents and voice notes shared in it. It closes with
// "contact:search", with the id of a message to jump to ("View in chat"), or with nothing.
class DmContactScreen : public QWidget {
    Q_OBJECT
public:
    static inline const QString kSearchResult = QStringLiteral("contact:search");
    static inline const QString kCouldNotOpenLink = QStringLiteral("Could not open this link. You can copy it instead.");
    static inline const QStringList kTabs{QStringLiteral("Media"), QStringLiteral("Links"), QStringLiteral("Documents"),
                                          QStringLiteral("Audio")};

    // A page of shared files or links with what paging needs.
    struct SharedList {
        QList<QJsonObject> items;
        std::optional<QString> cursor;
        bool hasMore = false;
    };

    DmContactScreen(std::shared_ptr<SocialApi> api, std::shared_ptr<QJsonObject> conversation,
                    std::shared_ptr<LocalCacheService> cache, bool sharedContentOnly = false, QWidget *parent = nullptr);
    ~DmContactScreen() override;

    // ---- State ----
    bool sharedContentOnly() const { return m_sharedOnly; }
    const QJsonObject &profile() const { return m_profile; }
    const std::optional<QString> &userId() const { return m_userId; }
    bool blocked() const;
    const SharedList &files() const { return m_files; }
    // Until the first load of the files has answered.
    bool loading() const { return m_filesShown == 0; }
    // Whether the answer of the newest load of the files is still to come.
    bool busy() const { return !m_fileLoads.isCurrent(m_filesShown); }
    const std::optional<QString> &error() const { return m_error; }
    const SharedList &links() const { return m_links; }
    bool linksLoaded() const { return m_linksLoaded; }
    bool linksBusy() const { return !m_linkLoads.isCurrent(m_linksShown); }
    const std::optional<QString> &linksError() const { return m_linksError; }
    const QString &selectedTab() const { return m_tab; }
    void selectTab(const QString &tab);
    bool chatGone() const { return m_chatGone; }
    // The shared files that the tab lists.
    QList<QJsonObject> filesOf(const QString &tab) const;
    // The key of the cached contact record.
    QString contactKey() const;

    // ---- Operations ----
    // The profile (on the contact page) and the first files, or with `next` the files after
    // the cursor (nothing then while a load runs). A newer load drops the answer of an older one.
    QCoro::Task<> load(bool next = false);
    QCoro::Task<> loadLinks(bool next = false);
    // "Retry links": the next page when links are held and have more, else the first page.
    QCoro::Task<> retryLinks();
    void chatPurged();
    void blockChanged(bool blocked);
    SafetyActions *safety() const { return m_safety; }
    QCoro::Task<> openSharedContent();
    QCoro::Task<> openLink(QString link);
    // Closes the page with `result` (none: back to the chat).
    void close(std::optional<QString> result);

    // ---- Views ----
    QWidget *sharedContentPage();
    QWidget *linkCard(const QJsonObject &message);
    static QWidget *group(const QList<QWidget *> &entries);
    QPushButton *messageButton() const { return m_messageButton; }
    QWidget *root() const { return m_root; }
    TimelineView *filesList() const { return m_filesList; }
    QTabBar *tabBar() const { return m_tabBar; }
    // The state of a shared file's attachment, kept by message id while the page is open.
    std::shared_ptr<ChatAttachmentState> attachmentState(const QJsonObject &message);

Q_SIGNALS:
    void changed();

protected:
    void changeEvent(QEvent *event) override;

private:
    void redraw();
    QWidget *contactPage();
    void fillContactPage();
    void fillSharedPage();
    static void merge(SharedList &list, const QJsonObject &page, bool next, const QSet<QString> &removed);
    QString conversationId() const;

    std::shared_ptr<SocialApi> m_api;
    std::shared_ptr<QJsonObject> m_conversation;
    std::shared_ptr<LocalCacheService> m_cache;
    bool m_sharedOnly = false;

    QJsonObject m_profile;
    std::optional<QString> m_userId;
    SharedList m_files;
    // Each load takes a ticket; the ticket of the last answer shown is kept (0: none yet).
    Generation m_fileLoads;
    quint64 m_filesShown = 0;
    std::optional<QString> m_error;
    SharedList m_links;
    bool m_linksLoaded = false;
    Generation m_linkLoads;
    quint64 m_linksShown = 0;
    std::optional<QString> m_linksError;
    QString m_tab = QStringLiteral("Media");
    QSet<QString> m_removed;
    bool m_chatGone = false;
    QHash<QString, std::shared_ptr<ChatAttachmentState>> m_attachments;

    QWidget *m_root = nullptr;
    QVBoxLayout *m_column = nullptr;
    QList<QPointer<QWidget>> m_built;
    QPushButton *m_messageButton = nullptr;
    SafetyActions *m_safety = nullptr;
    QTabBar *m_tabBar = nullptr;
    QStackedLayout *m_sharedStack = nullptr;
    TimelineView *m_filesList = nullptr;
    SharedFilesSource *m_filesSource = nullptr;
    QWidget *m_filesState = nullptr;  // loading, failure or empty text in place of the list
    ScreenBase *m_filesStatus = nullptr;
    QWidget *m_filesFooter = nullptr; // "Load earlier files"
    QWidget *m_linksPage = nullptr;
    bool m_redrawQueued = false;
};

} // namespace nestova
