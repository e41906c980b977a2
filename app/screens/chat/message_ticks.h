#pragma once

#include <QLabel>
#include <QString>

namespace nestova {

// The delivery mark of an own message: one 17-px icon with a tooltip, announced as "Message "
// and the status. Every mark but "read" is white at 70 % opacity (own bubbles are dark); "read"
// is light blue. It takes no taps.
class MessageTicks : public QLabel {
    Q_OBJECT
public:
    static constexpr int kIconSize = 17;

    struct Mark {
        QString icon;    // Material icon name
        QString tooltip;
        bool read = false;
        bool operator==(const Mark &) const = default;
    };
    // The mark of a status; an unknown status is drawn as "sent".
    static Mark markFor(const QString &status);

    explicit MessageTicks(const QString &status, QWidget *parent = nullptr);
    void setStatus(const QString &status);
    const QString &status() const { return m_status; }

private:
    QString m_status;
};

} // namespace nestova
