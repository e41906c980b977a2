#pragma once

#include <QPointer>
#include <QWidget>

#include "app/providers/verification_unread.h"

namespace nestova {

// Shows its child (normally an icon) under a red dot while verification notices are unread.
class VerificationBadge : public QWidget {
    Q_OBJECT
public:
    explicit VerificationBadge(QWidget *child, QWidget *parent = nullptr);
    ~VerificationBadge() override;

    static inline const QString kUnreadLabel = QStringLiteral("Unread verification update");

    bool isDotVisible() const;
    QWidget *child() const { return m_child; }

private:
    void sync();

    QWidget *m_child;
    QWidget *m_dot;
    QPointer<VerificationUnread> m_counter;
};

} // namespace nestova
