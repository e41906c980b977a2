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

struct MomentPeopleRow;
class ScreenBase;
template<class Row>
class KeyedRowSource;
class TabController;
class TimelineView;

// Who viewed or hearted one moment, loaded page by page (20 at a time, by offset) as the user
// scrolls near the end; with the total, a busy row while more pages exist, the empty text, or
// the failure with "Try again". The placeholder, the failure and the empty text are the screen
// base's; the rows are a keyed list.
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
    // A page is on its way.
    bool loading() const;
    bool hasMore() const { return m_hasMore; }
    qint64 total() const { return m_total; }
    const QString &error() const { return m_error; }
    Body body() const { return m_body; }
    TimelineView *list() const { return m_list; }
    QLabel *errorLabel() const;
    QPushButton *retryButton() const;
    QLabel *emptyLabel() const;
    // The text of the header row ("12 total").
    QString totalText() const;

private:
    void buildBody();

    qint64 m_momentId;
    QString m_emptyText;
    QString m_listKey;
    Loader m_loader;
    QList<QJsonObject> m_people;
    bool m_hasMore = true;
    qint64 m_total = 0;
    QString m_error;
    Body m_body = Body::Loading;
    quint64 m_shownLoad = 0; // the ticket of the last page whose answer the list shows
    ScreenBase *m_base;
    TimelineView *m_list;
    KeyedRowSource<MomentPeopleRow> *m_source;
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
