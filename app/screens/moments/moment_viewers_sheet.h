#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QStackedLayout;
class QTabBar;

namespace nestova {

class LoadingSkeleton;
class PeopleRowSource;
class TabController;
class TimelineView;

// Who viewed or hearted one moment, loaded page by page (20 at a time, by offset) as the user
// scrolls near the end; with the total, a busy row while more pages exist, the empty text, or
// the failure with "Try again".
class MomentPeopleList : public QWidget {
    Q_OBJECT
public:
    using Loader = std::function<QCoro::Task<QJsonObject>(qint64 momentId, int limit, int offset)>;
    static constexpr int kPageSize = 20;
    // Later pages load while less than this much of the list lies below the view.
    static constexpr int kLoadMoreExtent = 240;
    static constexpr int kRowHeight = 64;
    static constexpr int kHeaderHeight = 36;
    static constexpr int kBusyHeight = 48;
    static inline const QString kRetryText = QStringLiteral("Try again");

    enum class Body { Loading, Failure, People, Empty };

    MomentPeopleList(qint64 momentId, QString emptyText, QString listKey, Loader loader, QWidget *parent = nullptr);
    ~MomentPeopleList() override;

    // The failure text without a leading "Exception:" and the blanks after it.
    static QString cleanError(const QString &error);

    QCoro::Task<> loadMore();
    void onScroll();

    const QList<QJsonObject> &people() const { return m_people; }
    bool loading() const { return m_loading; }
    bool hasMore() const { return m_hasMore; }
    qint64 total() const { return m_total; }
    const QString &error() const { return m_error; }
    Body body() const { return m_body; }
    TimelineView *list() const { return m_list; }
    QLabel *errorLabel() const { return m_errorLabel; }
    QPushButton *retryButton() const { return m_retry; }
    QLabel *emptyLabel() const { return m_empty; }
    // The text of the header row ("12 total").
    QString totalText() const;

private:
    void buildBody();

    qint64 m_momentId;
    QString m_emptyText;
    QString m_listKey;
    Loader m_loader;
    QList<QJsonObject> m_people;
    bool m_loading = false;
    bool m_hasMore = true;
    qint64 m_total = 0;
    QString m_error;
    Body m_body = Body::Loading;
    QStackedLayout *m_stack;
    LoadingSkeleton *m_skeleton;
    QWidget *m_failure;
    QLabel *m_errorLabel;
    QPushButton *m_retry;
    QLabel *m_empty;
    TimelineView *m_list;
    PeopleRowSource *m_source;
};

// The owner's sheet over the moments viewer: "Moment activity" with the tabs "Viewers" and
// "Likes", each a MomentPeopleList; it opens on Likes when `likes` is set.
class MomentViewersSheet : public QWidget {
    Q_OBJECT
public:
    MomentViewersSheet(qint64 momentId, bool likes, QWidget *parent = nullptr);
    // The same with other loaders (tests, benchmarks).
    MomentViewersSheet(qint64 momentId, bool likes, MomentPeopleList::Loader viewers, MomentPeopleList::Loader likesLoader,
                       QWidget *parent = nullptr);

    TabController *tabController() const { return m_tabs; }
    QTabBar *tabBar() const { return m_tabBar; }
    // The list of the tab shown now.
    MomentPeopleList *currentList() const { return m_current; }
    QPushButton *closeButton() const { return m_close; }

private:
    void showTab(int index);

    qint64 m_momentId;
    MomentPeopleList::Loader m_viewers;
    MomentPeopleList::Loader m_likes;
    TabController *m_tabs;
    QTabBar *m_tabBar;
    QPushButton *m_close;
    QStackedLayout *m_pages;
    QPointer<MomentPeopleList> m_current;
};

} // namespace nestova
