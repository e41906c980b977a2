#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/utils/paged_loader.h"
#include "app/utils/paged_rows.h"
#include "engine/async/shared_task.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace nestova {

class BusyAction;
class ScreenBase;
class SocialApi;
class SocialLive;

// The operations a rated subject other than a provider supplies (items and stores); each one
// left empty falls back to the provider endpoints of SocialApi.
struct ProviderRatingsHooks {
    // A page of ratings; the before cursor only for a further page.
    std::function<QCoro::Task<QJsonObject>(std::optional<QString> before)> loadPage;
    std::function<QCoro::Task<>(int stars, QString review)> saveRating;
    std::function<QCoro::Task<>()> deleteRating;
    // Awaited after a saved or deleted rating and the first-page load that follows it.
    std::function<QCoro::Task<>()> onRatingsChanged;
    // A view at the end of a review's header row (the review, the latest page), or null.
    std::function<QWidget *(const QJsonObject &rating, const QJsonObject &page)> ratingTrailing;
};

// The ratings of one subject (a provider by default): the average, count and distribution of
// stars, the viewer's own rating with the actions to rate, edit or delete it, and the reviews,
// paged by a cursor. The own view (the provider's own summary) shows only the title, the
// refresh button and the summary. It loads its first page when it is made and again whenever
// the live connection reports a change.
//
// First pages asked for while one loads (live changes, the refresh button) bring exactly one
// more first-page load after it; a first page asked for while a further page loads is sent at
// once, and the further page's late answer is dropped. A first page replaces the shown list; a
// further page merges into it by "id" (an id seen again replaces its entry in place). A failed
// load keeps the page, list and cursor and shows its detail with the way to try again.
class ProviderRatingsPanel : public QWidget {
    Q_OBJECT
public:
    static inline const QString kUnreadableText = QStringLiteral("Ratings could not be read. Please try again.");
    static inline const QString kDeleteTitle = QStringLiteral("Delete your rating?");
    static inline const QString kDeleteText = QStringLiteral("Your stars and review will be removed.");
    static inline const QString kHiddenText = QStringLiteral("Your review is hidden from public view.");

    enum class Star { Full, Half, Empty };
    // The dialog's answer, kept until it has been saved.
    using Choice = std::pair<int, QString>;

    ProviderRatingsPanel(std::shared_ptr<SocialApi> api, QString subjectId, bool ownView, QString subjectNoun,
                         QWidget *parent = nullptr);
    ProviderRatingsPanel(std::shared_ptr<SocialApi> api, QString subjectId, bool ownView, QString subjectNoun,
                         ProviderRatingsHooks hooks, QWidget *parent = nullptr);
    ~ProviderRatingsPanel() override;

    // Loads the first page, or the page after the held cursor.
    QCoro::Task<> load(bool next = false);
    // The live connection reported a change.
    void live();
    // Rates, or edits the viewer's rating, through the rating dialog.
    QCoro::Task<> edit();
    // Deletes the viewer's rating after confirmation.
    QCoro::Task<> remove();

    // The five stars of `value`: full at or above i, half at or above i − 0.5, else empty.
    static QList<Star> stars(double value);
    // A row of five amber stars of `value`, `size` pixels each.
    QWidget *starRow(double value, int size = 18) const;
    // "—" at count 0, else the average with one decimal.
    static QString averageText(double average, qint64 count);
    // "No ratings yet" at 0, "1 rating", else the count and " ratings".
    static QString countText(qint64 count);
    // A review's date: a medium US-English date in local time; empty when it does not parse.
    static QString reviewDate(const QJsonValue &updatedAt);

    const QString &subjectId() const { return m_subjectId; }
    bool ownView() const { return m_ownView; }
    const QString &subjectNoun() const { return m_subjectNoun; }

    // State, as the view draws it.
    const std::optional<QJsonObject> &page() const { return m_page; }
    const QList<QJsonObject> &ratings() const { return m_ratings; }
    const std::optional<QString> &nextCursor() const { return m_nextCursor; }
    const std::optional<QString> &error() const { return m_error; }
    bool initialLoading() const { return !m_firstEnded; }
    bool loading() const;
    bool saving() const;
    // A first page is owed after the one loading now.
    bool reloadPending() const;
    const std::optional<Choice> &pendingChoice() const { return m_pendingChoice; }

    // The controls as drawn now (null when not shown).
    QLabel *titleLabel() const { return m_title; }
    QToolButton *refreshButton() const { return m_refresh; }
    QWidget *skeleton() const;
    QWidget *summaryBox() const { return m_summary; }
    QLabel *averageLabel() const { return m_average; }
    QLabel *countLabel() const { return m_count; }
    // The fill of the bars from 5 down to 1, between 0 and 1.
    QList<double> barFractions() const;
    QLabel *yourRatingLabel() const { return m_yourRating; }
    QLabel *hiddenLabel() const { return m_hidden; }
    QPushButton *rateButton() const { return m_rate; }
    QPushButton *deleteButton() const { return m_delete; }
    QLabel *errorLabel() const { return m_errorLabel; }
    QPushButton *retryButton() const { return m_retry; }
    QPushButton *moreButton() const { return m_more; }
    // One entry per shown review, in order.
    const QList<QWidget *> &reviewEntries() const { return m_entries; }

Q_SIGNALS:
    // The panel drew itself anew.
    void redrawn();

private:
    QCoro::Task<LoadedPage> fetchPage(QString cursor);
    // Waits for a first-page load: the running one (and the reload it then owes), else a new one.
    QCoro::Task<> reloadAfterChange();
    QCoro::Task<> afterChange();
    // Takes in the pages loaded since the last first page.
    void takePages();
    void redraw();
    QWidget *buildSummary(const QJsonObject &page);
    QWidget *buildOwnRating(const QJsonObject &page);
    QWidget *buildEntry(const QJsonObject &rating);
    std::optional<QJsonObject> ownRating() const;

    std::shared_ptr<SocialApi> m_api;
    QString m_subjectId;
    bool m_ownView;
    QString m_subjectNoun;
    ProviderRatingsHooks m_hooks;
    QPointer<SocialLive> m_live;

    std::optional<QJsonObject> m_page;
    QList<QJsonObject> m_ratings;
    std::optional<QString> m_nextCursor;
    std::optional<QString> m_error;
    bool m_firstEnded = false; // the first load has landed or failed
    std::optional<Choice> m_pendingChoice;
    PagedLoader *m_loader;
    PagedRows<QJsonObject> m_pages;  // the whole pages the loader's items name
    SharedTask<PagedLoader::Answer> m_reloading;
    BusyAction *m_save;

    QVBoxLayout *m_layout;
    QWidget *m_content = nullptr; // the title row
    ScreenBase *m_body;           // the placeholder until the first load ends, then what it brought
    QLabel *m_title = nullptr;
    QToolButton *m_refresh = nullptr;
    QWidget *m_summary = nullptr;
    QLabel *m_average = nullptr;
    QLabel *m_count = nullptr;
    QList<QWidget *> m_bars;
    QLabel *m_yourRating = nullptr;
    QLabel *m_hidden = nullptr;
    QPushButton *m_rate = nullptr;
    QPushButton *m_delete = nullptr;
    QLabel *m_errorLabel = nullptr;
    QPushButton *m_retry = nullptr;
    QPushButton *m_more = nullptr;
    QList<QWidget *> m_entries;
};

// The dialog in which the viewer picks 1 to 5 stars and writes an optional review of at most
// 500 characters. Closes with QVariantList{stars, trimmed review} on "Save rating", with no
// value on "Cancel".
class ProviderRatingDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxReview = 500;

    ProviderRatingDialog(int stars, QString review, QString title, QWidget *parent = nullptr);

    // Opens the dialog over `context`; the chosen (stars, review), or none when cancelled.
    static QCoro::Task<std::optional<ProviderRatingsPanel::Choice>> ask(const QWidget *context, int stars, QString review,
                                                                        QString title);

    int stars() const { return m_stars; }
    void setStars(int stars);
    QString reviewText() const;

    QLabel *titleLabel() const { return m_title; }
    QToolButton *starButton(int index) const { return m_starButtons.value(index - 1); }
    QLabel *starsLabel() const { return m_starsLabel; }
    QPlainTextEdit *reviewField() const { return m_review; }
    QLabel *counterLabel() const { return m_counter; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *saveButton() const { return m_save; }

private:
    void refresh();
    void limitReview();

    int m_stars;
    QLabel *m_title;
    QList<QToolButton *> m_starButtons;
    QLabel *m_starsLabel;
    QPlainTextEdit *m_review;
    QLabel *m_counter;
    QPushButton *m_cancel;
    QPushButton *m_save;
};

} // namespace nestova
