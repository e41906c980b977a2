#pragma once

#include <QCoroTask>
#include <QToolButton>
#include <functional>
#include <memory>
#include <optional>

#include "app/utils/post_record.h"

class QLabel;
class QPushButton;

namespace nestova {

class SkeletonLoadingBar;
class SocialApi;
class ToggleSwitch;

// The "Sharing permissions" dialog of one post: whether others may send it to chats and
// whether they may reshare it. The record changes only once the server has accepted both.
class PostSharingDialog : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Sharing permissions");
    static inline const QString kShareTitle = QStringLiteral("Allow others to share");
    static inline const QString kShareSubtitle = QStringLiteral("Send this post to chats.");
    static inline const QString kReshareTitle = QStringLiteral("Allow others to reshare");
    static inline const QString kReshareSubtitle = QStringLiteral("Add this post to their Reshares tab.");
    static inline const QString kCancelText = QStringLiteral("Cancel");
    static inline const QString kSaveText = QStringLiteral("Save");
    static constexpr int kWidth = 420;

    PostSharingDialog(std::shared_ptr<SocialApi> api, PostRef post, std::function<void()> onChanged,
                      QWidget *parent = nullptr);

    QCoro::Task<> save();

    bool allowShare() const { return m_allowShare; }
    bool allowReshare() const { return m_allowReshare; }
    bool saving() const { return m_saving; }
    const std::optional<QString> &error() const { return m_error; }
    ToggleSwitch *shareSwitch() const { return m_shareSwitch; }
    ToggleSwitch *reshareSwitch() const { return m_reshareSwitch; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *saveButton() const { return m_save; }
    QLabel *errorLabel() const { return m_errorLabel; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();
    void close();

    std::shared_ptr<SocialApi> m_api;
    PostRef m_post;
    std::function<void()> m_onChanged;
    bool m_allowShare;
    bool m_allowReshare;
    bool m_saving = false;
    std::optional<QString> m_error;
    ToggleSwitch *m_shareSwitch;
    ToggleSwitch *m_reshareSwitch;
    QLabel *m_errorLabel;
    SkeletonLoadingBar *m_bar;
    QPushButton *m_cancel;
    QPushButton *m_save;
};

// The owner's button (a sliders symbol) that opens the dialog above.
class PostSharingSettings : public QToolButton {
    Q_OBJECT
public:
    static inline const QString kTooltip = QStringLiteral("Sharing permissions");

    PostSharingSettings(std::shared_ptr<SocialApi> api, PostRef post, std::function<void()> onChanged,
                        QWidget *parent = nullptr);

    void setPost(PostRef post) { m_post = std::move(post); }
    // Shows the dialog, made afresh from the record; completes when it closes.
    QCoro::Task<> open(const QWidget *context);

private:
    std::shared_ptr<SocialApi> m_api;
    PostRef m_post;
    std::function<void()> m_onChanged;
};

} // namespace nestova
