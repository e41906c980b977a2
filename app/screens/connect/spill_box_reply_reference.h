#pragma once

#include <QFrame>
#include <QJsonObject>
#include <functional>

class QLabel;

namespace nestova {

// The label above a published SpillBox answer in the channel timeline: "Reply to question" or
// "Reply to SpillBox" over the question it answers; the whole label is one tap target.
class SpillBoxReplyReference : public QFrame {
    Q_OBJECT
public:
    SpillBoxReplyReference(QJsonObject update, std::function<void()> onOpen, QWidget *parent = nullptr);

    // Whether the timeline shows the label for `update`.
    static bool appliesTo(const QJsonObject &update);

    QLabel *captionLabel() const { return m_caption; }
    QLabel *questionLabel() const { return m_question; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QJsonObject m_update;
    std::function<void()> m_onOpen;
    QLabel *m_caption;
    QLabel *m_question;
};

} // namespace nestova
