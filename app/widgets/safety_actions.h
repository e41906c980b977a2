#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QToolButton;

namespace nestova {

class SocialApi;

// The shield menu on content that one user shows another: report the content to the
// administrators, and block or unblock its author. Shows nothing on the viewer's own content.
// Its two actions can also be called directly from a screen's own menus.
class SafetyActions : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        std::shared_ptr<SocialApi> api; // sends the requests
        QString targetType;             // "comment", "message", "user", ...
        QString targetId;               // the content's id (a user's id for "user")
        std::optional<QString> ownerUserId;
        std::optional<QString> currentUserId;
        bool ownContent = false;
        bool blocked = false;
        std::function<void(bool blocked)> onBlockChanged;
    };

    static inline const QString kTooltip = QStringLiteral("Safety options");
    static inline const QString kReportEntry = QStringLiteral("Report");
    static inline const QString kBlockEntry = QStringLiteral("Block user");
    static inline const QString kUnblockEntry = QStringLiteral("Unblock contact");
    static inline const QString kConfirmTitle = QStringLiteral("Block this user?");
    static inline const QString kConfirmText =
        QStringLiteral("You will not receive new messages from each other. Their public content will be hidden from "
                       "you. You can unblock them in Settings.");
    static inline const QString kBlockedText = QStringLiteral("Contact blocked.");
    static inline const QString kUnblockedText = QStringLiteral("Contact unblocked.");

    explicit SafetyActions(Inputs inputs, QWidget *parent = nullptr);

    const Inputs &inputs() const { return m_inputs; }
    void setBlocked(bool blocked);

    // True on the viewer's own content, where the menu offers nothing.
    static bool isSelf(const Inputs &inputs);
    bool isSelf() const { return isSelf(m_inputs); }

    // Opens the report dialog (nothing on own content); completes when the dialog has closed.
    QCoro::Task<> report(QWidget *context);
    static QCoro::Task<> report(Inputs inputs, QPointer<QWidget> context);
    // Blocks the author after confirmation, or unblocks at once when `blocked` is set.
    QCoro::Task<> block(QWidget *context);
    static QCoro::Task<> block(Inputs inputs, QPointer<QWidget> context);

    // Null on own content.
    QToolButton *button() const { return m_button; }
    QMenu *menu() const { return m_menu; }

private:
    void rebuildMenu();

    Inputs m_inputs;
    QToolButton *m_button = nullptr;
    QMenu *m_menu = nullptr;
};

} // namespace nestova
