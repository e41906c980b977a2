#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace nestova {

class AppBar;
class AppScaffold;
class BoardPhotoPager;
class SocialApi;

// One board post that somebody shared into a chat, read-only: its photos, texts, the poster
// and the phone, and "Message in app" for everybody but the poster. The only place where posts
// of the kind "request" show.
class SharedBoardPostScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPhotoHeight = 240;
    static inline const QString kCallFailedText = QStringLiteral("Could not open the phone app.");

    SharedBoardPostScreen(std::shared_ptr<SocialApi> api, QJsonObject post, QWidget *parent = nullptr);
    ~SharedBoardPostScreen() override;

    static QString titleFor(const QJsonObject &post);
    // "Budget: USD " and the amount in its plain decimal form; empty without a budget.
    static QString budgetText(const QJsonObject &post);

    QCoro::Task<> call();
    QCoro::Task<> message();
    QCoro::Task<> openProfile();
    QCoro::Task<> openPhotos(int index);

    const QJsonObject &post() const { return m_post; }
    const std::optional<QString> &me() const { return m_me; }

    // ---- Views, for tests ----
    AppBar *appBar() const { return m_appBar; }
    BoardPhotoPager *photoPager() const { return m_pager; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *budgetLabel() const { return m_budget; }
    QLabel *resolvedLabel() const { return m_resolved; }
    QPushButton *posterButton() const { return m_poster; }
    QPushButton *phoneButton() const { return m_phone; }
    // Null until the viewer's id is known and the viewer is not the poster.
    QPushButton *messageButton() const { return m_message; }

signals:
    // The viewer's id was asked for and the answer (or the failure) has been taken in.
    void viewerSettled();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> fetchMe();
    void rebuildBottomBar();

    std::shared_ptr<SocialApi> m_api;
    QJsonObject m_post;
    std::optional<QString> m_me;
    bool m_meAsked = false;

    AppScaffold *m_scaffold = nullptr;
    AppBar *m_appBar = nullptr;
    BoardPhotoPager *m_pager = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_budget = nullptr;
    QLabel *m_resolved = nullptr;
    QPushButton *m_poster = nullptr;
    QPushButton *m_phone = nullptr;
    QPushButton *m_message = nullptr;
};

} // namespace nestova
