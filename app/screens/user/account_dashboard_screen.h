#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "app/widgets/app_scaffold.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace nestova {

class ScreenBase;
class SkeletonRefreshIndicator;
class SocialApi;

// The signed-in user's private insights for 7, 30 or 90 days: six figures, the views over the
// period in bars, the interaction counts and the posts ranked by views, each opening in the
// reels viewer. All figures come from one request; the newest request wins.
class AccountDashboardScreen : public AppScaffold {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 900;
    static constexpr int kCardSpacing = 12;
    static constexpr int kThreeAcross = 650;
    static inline const QString kTitle = QStringLiteral("Your dashboard");
    static inline const QString kUnavailableText = QStringLiteral("This post is unavailable.");
    static inline const QString kNoContentText = QStringLiteral("Share your first post to start seeing content insights.");

    explicit AccountDashboardScreen(std::shared_ptr<SocialApi> api, QWidget *parent = nullptr);
    ~AccountDashboardScreen() override;

    QCoro::Task<> load();
    // Opens one post of "Top content" in the reels viewer; one at a time.
    QCoro::Task<> openPost(QString id);
    // The period field chose `days`: a new load unless it is the current period.
    void choosePeriod(int days);

    // Figure cards a row for an available width.
    static int cardsPerRow(int width);

    int days() const { return m_days; }
    // The ticket of the latest load.
    quint64 requestNumber() const;
    const std::optional<QJsonObject> &data() const { return m_data; }
    const std::optional<QString> &error() const { return m_error; }
    // Whether the insights are on their way (their placeholder shows).
    bool loading() const;
    const std::optional<QString> &openingPost() const { return m_openingPost; }
    QComboBox *periodField() const { return m_period; }
    QToolButton *refreshButton() const { return m_refreshButton; }
    QWidget *insights() const { return m_insights; }

private:
    void redraw();
    void showInsights();
    QWidget *buildInsights(const QJsonObject &data);
    QWidget *contentCard(const QJsonObject &entry);

    std::shared_ptr<SocialApi> m_api;
    int m_days = 30;
    std::optional<QJsonObject> m_data;
    std::optional<QString> m_error;
    std::optional<QString> m_openingPost;

    QToolButton *m_refreshButton;
    QComboBox *m_period;
    QVBoxLayout *m_column;
    ScreenBase *m_base = nullptr;
    QWidget *m_insights = nullptr;
    SkeletonRefreshIndicator *m_refresh;
};

} // namespace nestova
