#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <optional>

#include "app/services/business/campus_api.h"
#include "engine/app_lifecycle.h"
#include "engine/async/generation.h"

class QLabel;
class QStackedWidget;
class QToolButton;

namespace nestova {

class AppBar;
class RefreshIndicator;
class SegmentedControl;
class SocialLive;
class SpillRowSource;
class TimelineView;

// The channel admins' inbox of SpillBox answers, in one mode (anonymous SpillBox or identified
// questions): the channel's prompts with their counts, or one prompt's answers by status with
// publishing, dismissing, blocking and reporting, the accepting switch and new prompts. It
// follows the live connection's channel events, deletions applied on the device and the app's
// return to the front, and marks the admin's notices about the answers it shows as read.
class ChannelSpillBoxScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 760;
    static constexpr int kPagingDistance = 200;
    // How long the reply dialog's field outlives the dialog (its closing animation).
    static constexpr int kReplyReleaseMs = 250;

    ChannelSpillBoxScreen(CampusApi api, QString channelId, QString channelName, std::optional<QString> promptId,
                          bool questionMode, QWidget *parent = nullptr);
    ~ChannelSpillBoxScreen() override;

    QString modeString() const;
    bool questionMode() const { return m_questionMode; }
    const QString &channelId() const { return m_channelId; }

    // ---- Operations ----
    QCoro::Task<> load(bool next = false);
    static QStringList freshNoticeIds(const QJsonObject &reply);
    void selectPrompt(std::optional<QString> promptId);
    std::optional<QJsonObject> selectedPrompt() const;
    // The two status lines of a prompt's card.
    static QString questionCard(const QJsonObject &prompt);
    QCoro::Task<> review(QJsonObject answer, QString action);
    QCoro::Task<> accepting();
    QCoro::Task<> create();
    QCoro::Task<> showError(std::exception_ptr failure);
    QCoro::Task<> report(QJsonObject answer);
    void live();
    void deleted();
    void didChangeAppLifecycleState(AppLifecycle::State state);
    void setStatus(const QString &status);

    // ---- State ----
    const std::optional<QString> &selectedPromptId() const { return m_selectedPromptId; }
    const QString &status() const { return m_status; }
    const QList<QJsonObject> &answers() const { return m_answers; }
    const QList<QJsonObject> &prompts() const { return m_prompts; }
    const QSet<QString> &busy() const { return m_busy; }
    const QSet<QString> &readNotices() const { return m_read; }
    // Notices whose marking has been sent and not answered yet.
    const QSet<QString> &noticesBeingMarked() const { return m_marking; }
    const std::optional<QString> &nextCursor() const { return m_nextCursor; }
    const std::optional<QString> &nextPromptCursor() const { return m_nextPromptCursor; }
    const std::optional<QString> &errorText() const { return m_error; }
    const std::optional<QString> &viewerId() const { return m_viewerId; }
    // Whether the list waits for the answer of its newest load: a first page, or a next one.
    bool isLoading() const { return m_awaiting == Awaiting::firstPage; }
    bool isLoadingMore() const { return m_awaiting == Awaiting::nextPage; }
    bool isChannelDeleted() const { return m_deleted; }
    bool isReloadPending() const { return m_reloadPending; }
    int pendingCount() const { return m_pendingCount; }
    quint64 loadGeneration() const { return m_generation.current(); }

    // ---- Views, for tests ----
    AppBar *appBar() const { return m_appBar; }
    QLabel *pendingBadge() const { return m_titleBadge; }
    QToolButton *refreshButton() const { return m_refresh; }
    SegmentedControl *statusControl() const { return m_segments; }
    TimelineView *list() const { return m_list; }
    SpillRowSource *rowSource() const { return m_source; }
    QWidget *deletedPage() const { return m_deletedPage; }
    QString emptyText() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void rebuildRows();
    void onScrolled();
    void markNotices(quint64 generation, QString promptId, QStringList notices);
    void finishBusy(const QString &id);

    CampusApi m_api;
    QString m_channelId;
    QString m_channelName;
    bool m_questionMode;

    std::optional<QString> m_selectedPromptId;
    QString m_status = QStringLiteral("pending");
    QList<QJsonObject> m_answers;
    QList<QJsonObject> m_prompts;
    QSet<QString> m_busy;
    QSet<QString> m_read;
    QSet<QString> m_marking;
    std::optional<QString> m_nextCursor;
    std::optional<QString> m_nextPromptCursor;
    std::optional<QString> m_error;
    std::optional<QString> m_viewerId;
    // The load whose answer the list waits for: the newest one, asked under the current ticket
    // of m_generation. An older load's answer is dropped and changes nothing here.
    enum class Awaiting { nothing, firstPage, nextPage };
    Awaiting m_awaiting = Awaiting::firstPage;
    bool m_deleted = false;
    bool m_reloadPending = false;
    int m_pendingCount = 0;
    Generation m_generation;
    qint64 m_revision = 0;
    bool m_guardSet = false;
    int m_lastOffset = 0;

    QPointer<AppLifecycle> m_lifecycle;
    QPointer<SocialLive> m_live;
    QStackedWidget *m_pages = nullptr;
    AppBar *m_appBar = nullptr;
    QLabel *m_titleBadge = nullptr;
    QToolButton *m_refresh = nullptr;
    SegmentedControl *m_segments = nullptr;
    TimelineView *m_list = nullptr;
    SpillRowSource *m_source = nullptr;
    RefreshIndicator *m_refresher = nullptr;
    QWidget *m_deletedPage = nullptr;
};

} // namespace nestova
