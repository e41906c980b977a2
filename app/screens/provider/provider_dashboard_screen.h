#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace nestova {

class Debouncer;
class ScreenBase;
class SellerDashboardScreen;
class SocialApi;
class SocialLive;

enum class ProviderDashboardKind { stays, marketplace };

// A provider's overview of one kind of business. Stays: the totals, the latest applications and
// enquiries and every stay with its availability, which the provider confirms from here. The
// marketplace kind shows the seller dashboard in its place.
class ProviderDashboardScreen : public QWidget {
    Q_OBJECT
public:
    using Kind = ProviderDashboardKind;
    static constexpr int kReloadDelayMs = 250;
    static constexpr int kMaxWidth = 1040;

    ProviderDashboardScreen(std::shared_ptr<SocialApi> api, ProviderDashboardKind kind, QWidget *parent = nullptr);
    ~ProviderDashboardScreen() override;

    ProviderDashboardKind kind() const { return m_kind; }
    bool market() const { return m_kind == ProviderDashboardKind::marketplace; }
    // The reply's scope word of the kind.
    QString scope() const;

    QCoro::Task<> load();
    // The live connection's listener: reloads once events have paused for 250 ms.
    void live();
    // Confirms that an active stay is still available, then reloads.
    QCoro::Task<> confirm(QJsonObject listing);
    // Opens a stay's page; reloads when it closes.
    QCoro::Task<> listing(QJsonObject listing);
    // Opens the applications (of one stay, or all); reloads when they close.
    QCoro::Task<> applicationsPage(std::optional<QString> listingId = std::nullopt);
    // Opens an enquiry's conversation.
    QCoro::Task<> conversation(QString conversationId);
    // "No spaces available", "Vacancies not specified" or "<n> space(s) available".
    static QString spacesLabel(const QJsonObject &listing);

    // What the panels show: the stay listings, applications and stay enquiries of the reply.
    QList<QJsonObject> shownListings() const;
    QList<QJsonObject> shownApplications() const;
    QList<QJsonObject> shownEnquiries() const;
    // The three statistics as shown ("—" before the first success).
    QStringList statistics() const;

    const std::optional<QJsonObject> &data() const { return m_data; }
    const std::optional<QString> &errorText() const { return m_error; }
    const QSet<QString> &confirming() const { return m_confirming; }
    bool isReloadPending() const;
    // Whether the sections stand in two columns.
    bool isTwoColumns() const { return m_twoColumns; }
    QWidget *sectionsArea() const { return m_sections; }
    SellerDashboardScreen *sellerDashboard() const { return m_seller; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void render();
    void arrangeSections();
    void renderSections();
    QWidget *heading(const QString &text, QWidget *action);
    QWidget *panel(const QList<QWidget *> &entries);
    QWidget *empty(const QString &icon, const QString &title, const QString &line);
    QWidget *applicationsSection();
    QWidget *enquiriesSection();
    QWidget *listingsSection();
    QWidget *statisticsPanel();

    std::shared_ptr<SocialApi> m_api;
    ProviderDashboardKind m_kind;
    std::optional<QJsonObject> m_data;
    std::optional<QString> m_error;
    QSet<QString> m_confirming;
    Debouncer *m_debounce = nullptr;
    QPointer<SocialLive> m_live;
    SellerDashboardScreen *m_seller = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_stats = nullptr;
    ScreenBase *m_status = nullptr; // above the figures: the placeholder, or the last load's failure
    QWidget *m_sections = nullptr;
    bool m_twoColumns = false;
};

} // namespace nestova
