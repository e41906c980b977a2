#pragma once

#include <QFrame>
#include <QSize>
#include <QString>
#include <memory>

class QLabel;

namespace nestova {

class SocialApi;

// The bubble content of an application message: an assignment icon, the message's text and
// "View application →". A tap opens the applications of the listing the marker names. On the
// user's own bubble everything is white; on the other side's the icon and the link are violet
// and the text navy (in dark themes the theme's light text and primary, which read on its
// dark bubbles).
class ApplicationMessage : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 260;
    static inline const QString kLinkText = QStringLiteral("View application →");

    ApplicationMessage(std::shared_ptr<SocialApi> api, QString body, bool own, QWidget *parent = nullptr);

    // The bubble content's size for `body` at most `maxWidth` wide; the same on any thread.
    static QSize sizeFor(const QString &body, int maxWidth = kWidth);

    QLabel *textLabel() const { return m_text; }
    QLabel *linkLabel() const { return m_link; }
    QLabel *iconLabel() const { return m_icon; }
    // The tap's action.
    void activate();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    std::shared_ptr<SocialApi> m_api;
    QString m_body;
    bool m_own;
    QLabel *m_icon;
    QLabel *m_text;
    QLabel *m_link;
};

} // namespace nestova
