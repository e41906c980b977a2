#pragma once

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QWidget>

namespace nestova {

class PendingApplications;

// The Stays destination's icon with the number of pending stay applications
// (`PendingApplications::shared`) as a badge. It only shows the count: whoever wants it kept
// fresh attaches to the counter (the shell, the stays tab). It keeps the counter of the app's
// instances in force when it is made: it may be told of a change, or repainted, while another
// root is in force (a shell going away as the next one comes up).
class PendingStaysIcon : public QWidget {
    Q_OBJECT
public:
    // `icon` is the glyph's ligature name in the Material icon font.
    PendingStaysIcon(QColor colour, int size, QString icon, QWidget *parent = nullptr);

    // The badge's text: the count up to 999, "999+" above; empty below 1.
    static QString badgeLabel(qint64 count);
    // n + " pending stay applications" from 1 on; empty below.
    static QString accessibleLabel(qint64 count);

    qint64 count() const;
    bool isBadgeVisible() const { return count() > 0; }
    QString badgeText() const { return badgeLabel(count()); }
    void setColour(QColor colour);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void sync();

    QPointer<PendingApplications> m_pending;
    QString m_glyph;
    QFont m_iconFont;
    QColor m_colour;
    int m_size;
};

} // namespace nestova
