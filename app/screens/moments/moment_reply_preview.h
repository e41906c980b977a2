#pragma once

#include <QCoroTask>
#include <QFrame>
#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>

class QLabel;

namespace nestova {

class SocialApi;

// A direct message that answers a moment, as the conversation shows it: a header that loads the
// moment (one request, when first shown) and says whose moment was answered, or that it is gone,
// then the reply text. A tap on the header of a loaded moment opens it in the moments viewer.
class MomentReplyPreview : public QFrame {
    Q_OBJECT
public:
    enum class State { Waiting, Loaded, Expired, Unavailable };
    static constexpr int kWidth = 260;
    static constexpr int kHeaderHeight = 36;
    static constexpr int kGap = 6;
    static inline const QString kLoadingText = QString::fromUtf8("Loading Moment\u2026");
    static inline const QString kExpiredText = QStringLiteral("Moment expired");
    static inline const QString kUnavailableText = QStringLiteral("Moment unavailable");

    MomentReplyPreview(std::shared_ptr<SocialApi> api, QString body, bool mine, QWidget *parent = nullptr);

    // The size of a preview for `body` no wider than `maxWidth` (safe on measuring threads).
    static QSize sizeFor(const QString &body, int maxWidth);
    // The header's text for a state (the moment's record when loaded).
    static QString headerText(State state, const QJsonObject &moment = {});

    State state() const { return m_state; }
    QString headerText() const;
    QString replyText() const;
    const QJsonObject &moment() const { return m_moment; }
    bool mine() const { return m_mine; }
    // A press on the header: opens the moment when it is loaded.
    QCoro::Task<> openMoment();

Q_SIGNALS:
    void settled();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> load(qint64 momentId);
    void showState();

    std::shared_ptr<SocialApi> m_api;
    QString m_body;
    bool m_mine;
    bool m_started = false;
    State m_state = State::Waiting;
    QJsonObject m_moment;
    QFrame *m_header;
    QLabel *m_icon;
    QLabel *m_headerText;
    QLabel *m_reply;
};

} // namespace nestova
