#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "app/widgets/app_scaffold.h"

class QPushButton;
class QToolButton;

namespace nestova {

class AccommodationApi;
class BusyAction;
class ScreenBase;
class SocialApi;

// One freelance task with its whole life: others send or edit an offer, the poster chooses a
// worker, the worker marks the work delivered, the poster confirms or cancels, and both sides
// rate each other when the server allows it. Every change ends with a fresh copy of the task.
class TaskDetail : public AppScaffold {
    Q_OBJECT
public:
    static inline const QString kShortOffer = QStringLiteral("Enter at least 5 characters.");
    static constexpr int kMaxOffer = 1000;
    static constexpr int kMaxReview = 500;

    TaskDetail(std::shared_ptr<AccommodationApi> api, std::shared_ptr<SocialApi> social, QString taskId, QString viewerId,
               QWidget *parent = nullptr);
    ~TaskDetail() override;

    // "/freelance/tasks/" and the task id as one path segment.
    QString path() const;
    QCoro::Task<QJsonObject> fetch();
    // Reads the task again; the reply shown stays until the newest read ends.
    void refresh();
    QCoro::Task<> change(QString method, QString segment, QJsonObject body);
    QCoro::Task<> confirm(QString question, QString action, std::optional<QString> workerId = std::nullopt);
    QCoro::Task<> sendOffer(QString note);
    QCoro::Task<> rate(std::optional<QJsonObject> rating);
    QCoro::Task<> contact(QString userId, QString title);
    void openProfile(const QString &userId);

    // The buttons of a detail reply for a viewer, in screen order, as their texts.
    static QStringList buttonTexts(const QJsonObject &reply, const QString &viewerId);

    bool busy() const;
    bool enabled() const;
    // Whether the newest read of the task has ended.
    bool detailDone() const;
    const std::optional<QJsonObject> &reply() const { return m_reply; }
    const std::optional<QString> &failure() const { return m_failure; }
    QToolButton *refreshAction() const { return m_refresh; }
    // The shown button with this text, if any.
    QPushButton *button(const QString &text) const;

private:
    QCoro::Task<> runFetch();
    void redraw();
    QWidget *buildContent(const QJsonObject &reply);
    QPushButton *addButton(QLayout *row, const QString &text, const char *variant, bool followsEnabled,
                           std::function<void()> action);

    std::shared_ptr<AccommodationApi> m_api;
    std::shared_ptr<SocialApi> m_social;
    QString m_taskId;
    QString m_viewerId;
    std::optional<QJsonObject> m_reply;
    quint64 m_settledTicket = 0; // the newest detail request that ended
    quint64 m_replyTicket = 0;  // the detail request the reply came from
    quint64 m_contentTicket = 0; // the reply the content was built from
    std::optional<QString> m_failure;
    BusyAction *m_busy;
    QToolButton *m_refresh;
    ScreenBase *m_base;
    QPointer<QWidget> m_content; // the content built from the reply, while shown
    QList<QPointer<QPushButton>> m_following;
};

} // namespace nestova
