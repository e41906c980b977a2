#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>

#include "app/utils/post_record.h"
#include "app/widgets/row_kind.h"
#include "app/widgets/timeline_source.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace nestova {

class IconBadge;

// A row of the Home feed that hosts one of the screen's own widgets (the top bar, the moments
// strip, a state line, the footer). The height is taken on the UI thread when the rows are
// built, so measuring threads only read the number.
struct HomeChromeData {
    QWidget *widget = nullptr;
    int height = 0;
};

// The row kind of the hosted widgets.
class HomeChromeKind : public RowKind {
public:
    bool handles(const QVariant &data) const override;
    int measure(const QVariant &data, int width) const override;
    int estimate(const QVariant &data, int width) const override { return measure(data, width); }
    TimelineRow *create(QWidget *parent) const override;
};

// The rows of the feed in order. `apply` replaces them and tells the view only what changed:
// the rows between the unchanged head and tail are removed and inserted, and kept rows whose
// content changed are re-measured.
class HomeFeedSource : public TimelineSource {
    Q_OBJECT
public:
    struct Row {
        QString id;
        QVariant data;
        // What the row shows: the record or the hosted widget, and its height for widgets.
        const void *identity = nullptr;
        int height = 0;
    };

    using TimelineSource::TimelineSource;

    static Row chrome(const QString &id, QWidget *widget, int height);
    static Row post(const PostRef &post);

    // `reset`: a new list from the top (a full load), the view starts at the top again.
    void apply(QList<Row> rows, bool reset);

    int count() const override { return int(m_rows.size()); }
    QString idAt(int row) const override { return row >= 0 && row < m_rows.size() ? m_rows[row].id : QString(); }
    int rowOf(const QString &id) const override;
    QVariant rowData(int row) const override { return row >= 0 && row < m_rows.size() ? m_rows[row].data : QVariant(); }

private:
    void index();

    QList<Row> m_rows;
    QHash<QString, int> m_index;
};

// The top bar of Home: "Activity" with its badge on the left, the title in the middle, "Search
// people" and "Messages" with its badge on the right.
class HomeTopBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;

    HomeTopBar(QWidget *title, std::function<void()> onActivity, std::function<void()> onSearch,
               std::function<void()> onMessages, QWidget *parent = nullptr);

    // The badge's text: none at 0 or below, the count below 100, "99+" from 100 on.
    static QString badgeText(qint64 count);
    void setCounts(qint64 activity, qint64 messages);

    QToolButton *activityButton() const { return m_activity; }
    QToolButton *searchButton() const { return m_search; }
    QToolButton *messagesButton() const { return m_messages; }
    IconBadge *activityBadge() const { return m_activityBadge; }
    IconBadge *messagesBadge() const { return m_messagesBadge; }

private:
    QToolButton *m_activity;
    QToolButton *m_search;
    QToolButton *m_messages;
    IconBadge *m_activityBadge;
    IconBadge *m_messagesBadge;
};

// The state line above the posts: two loading cards, the failure with "Retry", or the empty
// state with "Go to your profile".
class HomeFeedState : public QWidget {
    Q_OBJECT
public:
    enum class Mode { Loading, Failure, Empty };
    static inline const QString kRetryText = QStringLiteral("Retry");
    static inline const QString kEmptyTitle = QStringLiteral("No posts yet");
    static inline const QString kEmptyText =
        QStringLiteral("Photos from your community will appear here.\nShare your first moment from your profile.");
    static inline const QString kProfileText = QStringLiteral("Go to your profile");
    static constexpr int kLoadingHeight = 2 * 300;
    static constexpr int kFailureHeight = 140;
    static constexpr int kEmptyHeight = 320;

    HomeFeedState(std::function<void()> onRetry, std::function<void()> onProfile, QWidget *parent = nullptr);

    void setMode(Mode mode, const QString &error = {});
    Mode mode() const { return m_mode; }
    int heightFor(Mode mode) const;

    QLabel *errorLabel() const { return m_errorLabel; }
    QPushButton *retryButton() const { return m_retry; }
    QLabel *emptyTitle() const { return m_emptyTitle; }
    QLabel *emptyText() const { return m_emptyText; }
    QPushButton *profileButton() const { return m_profile; }

private:
    Mode m_mode = Mode::Loading;
    QWidget *m_loading;
    QWidget *m_failure;
    QWidget *m_empty;
    QLabel *m_errorLabel;
    QPushButton *m_retry;
    QLabel *m_emptyTitle;
    QLabel *m_emptyText;
    QPushButton *m_profile;
};

} // namespace nestova

Q_DECLARE_METATYPE(nestova::HomeChromeData)
