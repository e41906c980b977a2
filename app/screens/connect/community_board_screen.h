#pragma once

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/services/business/community_board_api.h"
#include "app/widgets/keyed_row_source.h"
#include "engine/async/generation.h"

class QLineEdit;
class QPushButton;

namespace nestova {

struct BoardRowData;
using BoardRowSource = KeyedRowSource<BoardRowData>;
class BusyAction;
class CampusDiscoveryPicker;
class ClockTimer;
class MarketSearchField;
class PagedLoader;
struct LoadedPage;
class SkeletonRefreshIndicator;
class TimelineView;

// The Lost & Found board: everybody's lost and found posts, searchable, narrowed to a campus,
// to one kind or to the viewer's own posts, twenty a page. Posters edit, resolve, reopen and
// delete their posts from a card's menu; others call them or message them in the app.
//
// Its pages come through a paged loader: only the newest first page (and a next page started
// after it) lands; a superseded reply changes nothing.
class CommunityBoardScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 820;
    static constexpr int kPagingDistance = 400;
    static constexpr int kSearchDelayMs = 300;
    static constexpr int kMaxSearchLength = 100;
    static constexpr int kEndSpace = 100;
    static inline const QString kCallFailedText = QStringLiteral("Could not open the phone app.");
    static inline const QString kEmptyText = QStringLiteral("No posts yet");

    // The two options are the Connect hub's; the board behaves the same whatever they are.
    explicit CommunityBoardScreen(std::shared_ptr<SocialApi> api, bool embedded = false, bool standalone = true,
                                  QWidget *parent = nullptr);
    ~CommunityBoardScreen() override;

    // ---- Operations ----
    QCoro::Task<> load(bool next = false);
    // The kind the lists ask for: "lost", "found" or "lost_found".
    QString kind() const;
    void selectChip(const QString &chip);
    void setCampus(std::optional<QString> institutionId);
    void searchChanged(const QString &text);
    void searchSubmitted(const QString &text);
    void retry();
    QCoro::Task<> contact(QJsonObject post);
    // `action` is "edit", "status" or "delete".
    QCoro::Task<> change(QJsonObject post, QString action);
    QCoro::Task<> editPost(QJsonObject post);
    QCoro::Task<> create();
    QCoro::Task<> call(QString contactPhone);
    QCoro::Task<> openPhotos(QStringList images, int index);

    // ---- Card texts ----
    // "All campuses", the campus's name, or "Selected campus" when the name is not known.
    static QString campusLine(const QJsonObject &post, const QHash<QString, QString> &names);
    // A "tel" link with "+" and the digits of `contactPhone` only, in their order.
    static QUrl telLink(const QString &contactPhone);
    // "Budget: US$" and the amount in its plain decimal form; empty without a budget.
    static QString budgetText(const QJsonObject &post);
    static QString plainNumber(double value);

    // ---- State ----
    CommunityBoardApi *board();
    const QString &searchText() const { return m_search; }
    const QString &chip() const { return m_chip; }
    const std::optional<QString> &campus() const { return m_campus; }
    const QHash<QString, QString> &institutionNames() const { return m_names; }
    const QString &viewerId() const { return m_viewerId; }
    const QList<QJsonObject> &posts() const { return m_posts.items(); }
    int page() const { return m_page; }
    bool hasMore() const { return m_hasMore; }
    bool isLoading() const;
    bool isLoadingMore() const;
    const std::optional<QString> &errorText() const { return m_error; }
    quint64 generation() const { return m_generation.current(); }
    bool isSearchPending() const;
    bool isOwn(const QJsonObject &post) const;

    // ---- Views, for tests ----
    MarketSearchField *searchField() const { return m_searchField; }
    QLineEdit *searchController() const { return m_searchEdit; }
    CampusDiscoveryPicker *campusPicker() const { return m_picker; }
    QPushButton *chipButton(const QString &chip) const { return m_chips.value(chip); }
    TimelineView *list() const { return m_list; }
    BoardRowSource *rowSource() const { return m_source; }
    QPushButton *createButton() const { return m_create; }
    // The search, the campus filter and the chips: the list's first row.
    QWidget *head() const { return m_head; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<LoadedPage> fetchPage(QString cursor);
    void buildHead();
    void rebuildRows();
    void restyleChips();
    void onScrolled();
    void placeCreateButton();
    BusyAction *changingOf(const QString &id);

    std::shared_ptr<SocialApi> m_api;
    std::unique_ptr<CommunityBoardApi> m_board;
    QString m_search;
    QString m_chip = QStringLiteral("all");
    std::optional<QString> m_campus;
    QHash<QString, QString> m_names;
    QString m_viewerId;
    KeyedItems m_posts{QStringLiteral("post:"), KeyedItems::Repeats::Skip};
    int m_page = 1;
    bool m_hasMore = false;
    // A page's cursor is its number.
    PagedLoader *m_loader = nullptr;
    QHash<QString, BusyAction *> m_changing; // a post's status change or removal, by post id
    std::optional<QString> m_error;
    // A new first page makes the merging of older pages' late stages stale.
    Generation m_generation;
    bool m_rebuilding = false; // the rows are being replaced
    std::unique_ptr<ClockTimer> m_debounce;

    QPointer<QWidget> m_head; // a row of the list; the list's rows own it once shown
    QLineEdit *m_searchEdit = nullptr;
    MarketSearchField *m_searchField = nullptr;
    CampusDiscoveryPicker *m_picker = nullptr;
    QHash<QString, QPushButton *> m_chips;
    TimelineView *m_list = nullptr;
    BoardRowSource *m_source = nullptr;
    SkeletonRefreshIndicator *m_refresher = nullptr;
    QPushButton *m_create = nullptr;
};

} // namespace nestova
