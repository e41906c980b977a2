#pragma once

#include <QCoroTask>
#include <QColor>
#include <QToolButton>
#include <functional>
#include <memory>

namespace nestova {

class SocialApi;

// The reshare toggle of a post: a repeat symbol in the active colour while reshared. It flips
// at once, asks the server, and tells the owner the new state once the server has accepted it;
// a failure flips it back. A reshare that exists can always be removed, even where resharing is
// no longer allowed.
class ReshareIconWidget : public QToolButton {
    Q_OBJECT
public:
    static inline const QString kAddTooltip = QStringLiteral("Reshare this reel");
    static inline const QString kRemoveTooltip = QStringLiteral("Remove reshare");
    static inline const QString kAddedText = QStringLiteral("Added to your reshares");
    static inline const QString kRemovedText = QStringLiteral("Reshare removed");
    static constexpr std::chrono::milliseconds kSnackDuration{1000};

    ReshareIconWidget(QString postId, bool enabled, std::shared_ptr<SocialApi> api, bool reshared,
                      std::function<void(bool)> onChanged, QColor activeColor, QColor inactiveColor, int size = 28,
                      QWidget *parent = nullptr);

    // The owner's rebuild: the state follows `reshared` unless a toggle is on its way.
    void setInputs(QString postId, bool enabled, bool reshared);
    // New colours for the two states (the owner's theme changed).
    void setColours(QColor activeColor, QColor inactiveColor);
    QColor activeColor() const { return m_active; }
    QColor inactiveColor() const { return m_inactive; }
    QCoro::Task<> toggle();

    bool reshared() const { return m_reshared; }
    bool busy() const { return m_busy; }

private:
    void refresh();

    QString m_postId;
    bool m_enabled;
    std::shared_ptr<SocialApi> m_api;
    bool m_reshared;
    std::function<void(bool)> m_onChanged;
    QColor m_active;
    QColor m_inactive;
    int m_size;
    bool m_busy = false;
};

} // namespace nestova
