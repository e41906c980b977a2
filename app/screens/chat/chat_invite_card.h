#pragma once

#include <QFrame>
#include <QString>
#include <functional>

class QPushButton;

namespace nestova {

// The card that stands for a whole group or channel: compact in a chat bubble or a channel's
// timeline, large in a post. The owner fills in the name, the count line, the picture and the
// action (join the group, open the channel).
class ChatInviteCard : public QFrame {
    Q_OBJECT
public:
    static constexpr int kCompactWidth = 280;
    static constexpr int kCompactHeight = 156; // fixed, so that a timeline can measure it ahead

    struct Params {
        QString title;
        QString subtitle;
        QString actionLabel;
        QString photoUrl; // empty: an icon stands in its place
        bool isGroup = true;
        bool busy = false;
        bool postStyle = false;
        std::function<void()> onAction;
    };

    explicit ChatInviteCard(Params params, QWidget *parent = nullptr);

    const Params &params() const { return m_params; }
    QPushButton *actionButton() const { return m_action; }
    // The picture: a CachedProfilePhoto, or the groups or megaphone icon.
    QWidget *picture() const { return m_picture; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void buildCompact();
    void buildPost();
    QWidget *makePicture(int size);

    Params m_params;
    QWidget *m_upper = nullptr;
    QWidget *m_picture = nullptr;
    QPushButton *m_action = nullptr;
};

} // namespace nestova
