#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace nestova {

class AccommodationApi;
class Debouncer;
class FreelanceTaskSource;
class MarketplaceApi;
class MarketplaceScreen;
class ScreenBase;
class SocialApi;
class TimelineView;

// The views of the Freelance tab, in chip order.
enum class FreelanceView { work, services, mine };

// The shell's Freelance tab: the tasks the server lists for browsing ("Find work"), the
// marketplace's services ("Services") and the viewer's own tasks and offers ("My work"), under a
// header from which the user posts a task, offers a service and opens their freelancer profile.
//
// The task loads take tickets of the footer's screen base: every load and every view switch takes
// one, and a reply is applied only while its load's ticket is still the newest. Below the list,
// the footer shows the placeholder while a page loads, the failure with its way to try again,
// the empty text, or "Load more".
class FreelanceScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSearchDelayMs = 300;
    static constexpr int kSearchMaxLength = 120;
    static constexpr int kRowHeight = 88;

    // Builds its own REST client over a fresh HTTP connection; `client` replaces it (tests,
    // benchmarks).
    explicit FreelanceScreen(std::shared_ptr<AccommodationApi> client = nullptr, QWidget *parent = nullptr);
    ~FreelanceScreen() override;

    // The labels of a task, shared with its detail and its editor.
    static QString status(const QJsonObject &task, const QString &viewerId);
    static QString budget(const QJsonObject &task);
    static QString deadline(const QJsonObject &task);
    // The deadline label's wording of a local date and time.
    static QString deadlineText(const QDateTime &local);

    // The first page, or with `more` the next page, of the current view; never fails outward.
    QCoro::Task<> load(bool more = false);
    void select(FreelanceView view);
    QCoro::Task<> postTask();
    QCoro::Task<> offerService();
    QCoro::Task<> openTask(QJsonObject task);
    void openProfile();
    void openBookings();
    // The header card with the view chips; `embedded` (inside Services) leaves out the title.
    QWidget *header(bool embedded);

    // Rows after a page: held rows first, then the page's; an id already held is replaced where it
    // stands, new ids are appended.
    static QList<QJsonObject> mergeById(const QList<QJsonObject> &held, const QList<QJsonObject> &page);
    // Merges a page into the rows shown, as a load does with its reply.
    void mergePage(const QList<QJsonObject> &tasks);

    FreelanceView view() const { return m_view; }
    const QList<QJsonObject> &rows() const;
    int page() const { return m_page; }
    bool hasMore() const { return m_hasMore; }
    // Whether the newest task load has not ended.
    bool loading() const;
    const std::optional<QString> &error() const { return m_error; }
    // How many task loads and view switches there were.
    quint64 requestCounter() const;
    int servicesKey() const { return m_servicesKey; }
    const std::optional<QString> &viewerId() const { return m_viewerId; }
    std::optional<QString> category() const { return m_category; }
    void setCategory(std::optional<QString> category);
    QLineEdit *searchField() const { return m_search; }
    TimelineView *list() const { return m_list; }
    QPushButton *retryButton() const;
    QPushButton *loadMoreButton() const { return m_loadMore; }
    // The footer's text: the failure's sentence after a failure, else the empty text.
    QLabel *footerText() const;
    // The placeholder while a page loads; null otherwise.
    QWidget *placeholder() const;
    MarketplaceScreen *services() const;
    // The view chip or header button with this text in the shown header.
    QPushButton *headerButton(const QString &text) const;
    QPushButton *categoryChip(const QString &text) const;

    std::shared_ptr<AccommodationApi> client();
    std::shared_ptr<MarketplaceApi> market();
    std::shared_ptr<SocialApi> social();

private:
    void redraw();
    void rebuildHeader();
    void showServices();
    void searchChanged();

    std::shared_ptr<AccommodationApi> m_client;
    bool m_ownsClient = false;
    std::shared_ptr<MarketplaceApi> m_marketApi;
    std::shared_ptr<SocialApi> m_social;
    FreelanceView m_view = FreelanceView::work;
    std::optional<QString> m_category;
    int m_page = 1;
    bool m_hasMore = false;
    std::optional<QString> m_error;
    quint64 m_settledLoad = 0; // the newest ticket whose load ended (or view switch to services)
    int m_servicesKey = 0;
    std::optional<QString> m_viewerId;

    QStackedLayout *m_stack;
    QWidget *m_tasksPage;
    QVBoxLayout *m_headerSlot;
    QPointer<QWidget> m_header;
    QLineEdit *m_search;
    QWidget *m_categories;
    QList<QPushButton *> m_categoryChips;
    TimelineView *m_list;
    FreelanceTaskSource *m_source;
    QWidget *m_listArea;
    ScreenBase *m_footer;
    QWidget *m_moreBox;
    QPushButton *m_loadMore;
    Debouncer *m_searchTimer;
    QPointer<MarketplaceScreen> m_market;
    QWidget *m_servicesPage;
};

} // namespace nestova
