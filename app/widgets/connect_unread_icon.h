#pragma once

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "app/providers/connect_unread.h"

namespace nestova {

// A Material icon with an unread-count badge. Given a fetch operation it keeps a private
// counter (the groups and channels counts); otherwise it shows `ConnectUnread::shared`.
class ConnectUnreadIcon : public QWidget {
    Q_OBJECT
public:
    // `icon` is the glyph's ligature name in the Material icon font (for example "forum").
    ConnectUnreadIcon(QString icon, QColor colour, int size, ConnectUnread::Fetch fetch = {},
                      QWidget *parent = nullptr);
    ~ConnectUnreadIcon() override;

    // The badge's label: the count below 100, "99+" from 100 on, empty for 0.
    static QString badgeLabel(qint64 count);

    // The counter shown (null once a shared counter was dropped).
    ConnectUnread *counter() const { return m_counter; }
    bool isBadgeVisible() const;
    QString badgeText() const;
    // Where the badge is drawn, in the view's coordinates; empty while it is hidden.
    QRect badgeRect() const;
    QSize sizeHint() const override;
    void setColour(QColor colour);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qint64 count() const { return m_counter ? m_counter->value() : 0; }
    QRect iconRect() const;
    QFont badgeFont() const;

    QString m_glyph;
    QFont m_iconFont;
    QColor m_colour;
    int m_size;
    std::unique_ptr<ConnectUnread> m_own;
    QPointer<ConnectUnread> m_counter;
};

} // namespace nestova
