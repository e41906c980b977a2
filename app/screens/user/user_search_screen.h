#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "app/utils/paged_loader.h"
#include "app/utils/paged_rows.h"
#include "app/utils/post_record.h"
#include "app/widgets/app_scaffold.h"
#include "engine/async/generation.h"

class QAction;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace nestova {

class CardGridView;
class CardKind;
class Debouncer;
class ScreenBase;
class SkeletonLoadingBar;
class SkeletonRefreshIndicator;
class SocialApi;

// People search and the reels explorer on one page: with an empty query a shuffled grid of recent
// reels, with a query the matching accounts above a grid of reels from matching accounts. A person
// opens that person's posts; a reel opens the full-screen viewer, which pages on through the same
// query and shuffle seed.
//
// Every edit, refresh and the closing of the page take a new ticket; a people reply applies only
// while the ticket its request was started with is still current. The reels page through a
// loader that an edit clears and a first page restarts, so that no late page joins the list.
class UserSearchScreen : public AppScaffold {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 250;
    static constexpr int kMaxQueryLength = 100;
    static constexpr int kLoadMoreExtent = 350;
    static constexpr int kCellWidth = 115;
    static constexpr int kMinColumns = 3;
    static constexpr int kMaxColumns = 6;
    static constexpr double kCellAspect = 0.68; // width ÷ height
    static constexpr int kPictureWidth = 480;
    static constexpr int kPersonRowHeight = 64;
    static inline const QString kTitle = QStringLiteral("Search");
    static inline const QString kHint = QStringLiteral("Search username or name");
    static inline const QString kClearText = QStringLiteral("Clear search");
    static inline const QString kAccountsHeading = QStringLiteral("Accounts");
    static inline const QString kReelsHeading = QStringLiteral("Reels");
    static inline const QString kExploreHeading = QStringLiteral("Explore reels");
    static inline const QString kPullText = QStringLiteral(" Pull down to refresh.");
    static inline const QString kNoAccountsText = QStringLiteral("No accounts found.");
    static inline const QString kNoMatchingReelsText = QStringLiteral("No reels from matching accounts.");
    static inline const QString kNoReelsText = QStringLiteral("No reels yet.");

    explicit UserSearchScreen(std::shared_ptr<SocialApi> api, QWidget *parent = nullptr);
    ~UserSearchScreen() override;

    // The field changed: a new ticket at once, both lists emptied, the requests after
    // the field has been still for 250 ms.
    void changed(const QString &text);
    // Both lists again with a new shuffle seed, keeping what shows until the replies come.
    QCoro::Task<> refresh();
    // One people search under `ticket`.
    QCoro::Task<> search(quint64 ticket, QString query);
    // One page of reels of `query` under `ticket` (with `next`, the page after the cursor held).
    QCoro::Task<> loadReels(quint64 ticket, QString query, bool next = false);
    // The scroll listener: the next page while less than 350 px lie below the view.
    void scrolled();
    // Opens the reels viewer at reel `index`.
    QCoro::Task<> tile(int index);
    // Opens a person's posts.
    void profile(const QJsonObject &user);

    // The field's text as searched: trimmed, with one leading "@" removed.
    static QString queryOf(const QString &text);
    // The grid's columns for an available width: one per 115 px, 3 to 6.
    static int columnsFor(int width);
    // The reels after a page: the held reels first (a next page only), then the page's; a post
    // already listed is replaced where it stands. Entries without an id are skipped.
    static QList<PostRef> mergeReels(const QList<PostRef> &held, const QJsonArray &page);

    const QString &query() const { return m_query; }
    const QList<QJsonObject> &people() const { return m_people; }
    const QList<PostRef> &reels() const { return m_reels; }
    std::optional<QString> nextCursor() const;
    const QString &seed() const { return m_seed; }
    quint64 requestNumber() const { return m_requests.current(); }
    // No people answer yet under the current ticket (while there is a query).
    bool peopleLoading() const { return !m_query.isEmpty() && m_peopleAnswered != m_requests.current(); }
    // A first page of reels is awaited (the edit's pause included), or a next one.
    bool reelsLoading() const;
    bool loadingMore() const;
    const std::optional<QString> &peopleError() const { return m_peopleError; }
    const std::optional<QString> &reelsError() const { return m_reelsError; }

    QLineEdit *field() const { return m_field; }
    QAction *clearAction() const { return m_clear; }
    CardGridView *grid() const { return m_grid; }
    SkeletonLoadingBar *loadingBar() const { return m_bar; }
    QLabel *accountsHeading() const { return m_accountsHeading; }
    QLabel *reelsHeading() const { return m_reelsHeading; }
    QLabel *peopleText() const { return m_peopleText; }
    QLabel *reelsText() const { return m_reelsText; }
    QWidget *peopleList() const { return m_peopleList; }
    QWidget *moreIndicator() const;

private:
    void redraw();
    void redrawPeople();
    void showReels(bool reset, const QList<PostRef> &before);
    void runDebounced();
    QCoro::Task<LoadedPage> fetchReels(QString cursor);

    std::shared_ptr<SocialApi> m_api;
    QString m_query;
    QList<QJsonObject> m_people;
    QList<PostRef> m_reels;
    QString m_reelsQuery; // the query the reels pages are asked for
    QString m_seed;
    Generation m_requests;
    quint64 m_peopleAnswered = 0; // the ticket the people shown were found under
    PagedLoader *m_loader;
    PagedRows<QJsonArray> m_pages; // the posts of the pages the loader's items name
    std::optional<QString> m_peopleError;
    std::optional<QString> m_reelsError;

    Debouncer *m_debounce;
    QLineEdit *m_field;
    QAction *m_clear;
    SkeletonLoadingBar *m_bar;
    std::shared_ptr<CardKind> m_tiles;
    CardGridView *m_grid;
    SkeletonRefreshIndicator *m_refresh;
    QWidget *m_header;
    QLabel *m_accountsHeading;
    QLabel *m_peopleText;
    QWidget *m_peopleList;
    QVBoxLayout *m_peopleLayout;
    QLabel *m_reelsHeading;
    QLabel *m_reelsText;
    ScreenBase *m_more; // the placeholder of a next page
};

} // namespace nestova
