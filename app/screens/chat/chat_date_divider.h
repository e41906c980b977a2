#pragma once

#include <QDate>
#include <QRect>
#include <QString>

class QPainter;

namespace nestova {

struct MaterialTheme;

// The day label between the messages of a chat timeline where a new calendar day starts:
// "Today", "Yesterday" or the date (chatDayLabel), centred in a rounded box with 14 px above and
// below. The timelines' recycled rows paint it (a widget per row would cost a child each).
class ChatDateDivider {
public:
    static constexpr int kMargin = 14;    // above and below the box
    static constexpr int kBoxHeight = 24;
    static constexpr int kHeight = kMargin + kBoxHeight + kMargin;
    static constexpr int kRadius = 12;
    static constexpr int kTextSize = 12;
    static constexpr int kPadding = 12;   // beside the label, inside the box

    // The divider of a message created at `createdAt` (ISO 8601), read against `today`.
    ChatDateDivider(const QString &createdAt, const QDate &today);

    // Empty when the timestamp does not parse: the divider then shows nothing.
    const QString &label() const { return m_label; }
    bool isEmpty() const { return m_label.isEmpty(); }

    // Paints the box and its label centred across `area` (kHeight high, the row's width).
    void paint(QPainter &painter, const QRect &area, const MaterialTheme &theme) const;

private:
    QString m_label;
};

} // namespace nestova
