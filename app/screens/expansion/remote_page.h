#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <exception>
#include <functional>
#include <optional>


namespace nestova {

class FeaturePage;
class Navigator;
class ScreenBase;

// A page that fetches one server document and shows it through a builder, with a Refresh
// action; the placeholder, the failure with "Try again" and the dropping of late fetches are
// the screen base's. Each fetch that ends with a document is acknowledged at most once, and only while it
// is still the page's latest fetch and the page's route is the top one; a page covered by
// another route acknowledges when it is on top again.
class RemotePage : public QWidget {
    Q_OBJECT
public:
    using Fetch = std::function<QCoro::Task<QJsonObject>()>;
    using Builder = std::function<QList<QWidget *>(const QJsonObject &document, std::function<void()> refresh)>;
    using Acknowledge = std::function<QCoro::Task<>(QJsonObject document)>;

    static inline const QString kTryAgain = QStringLiteral("Try again");

    RemotePage(QString title, Fetch fetch, Builder builder, Acknowledge acknowledge, QWidget *parent = nullptr);

    // Starts a new fetch; a fetch still running is dropped when it ends.
    void refresh();
    // Acknowledges the shown document when its fetch is the latest and not yet acknowledged,
    // after the frame and only while the page is the top route.
    void acknowledge();

    // The ticket of the latest fetch (RemotePage::future): raised by every fetch.
    quint64 future() const;
    // A fetch is under way whose outcome is not shown yet.
    bool isFetching() const;
    // What the page shows: the document or the failure of the last fetch that ended.
    const std::optional<QJsonObject> &document() const { return m_document; }
    std::exception_ptr failure() const { return m_failure; }
    // The fetch whose document was acknowledged last (0: none).
    quint64 acknowledgedFetch() const { return m_acknowledged; }
    FeaturePage *page() const { return m_page; }
    ScreenBase *base() const { return m_base; }

Q_SIGNALS:
    // A fetch ended and its outcome is shown.
    void settled();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> run();
    void rebuild();
    void watchNavigator();

    Fetch m_fetch;
    Builder m_builder;
    Acknowledge m_acknowledge;
    FeaturePage *m_page;
    ScreenBase *m_base;
    std::optional<QJsonObject> m_document;
    std::exception_ptr m_failure;
    quint64 m_shown = 0;        // the fetch whose outcome is shown
    quint64 m_acknowledged = 0; // the fetch acknowledged last
    QPointer<Navigator> m_navigator;
};

} // namespace nestova
