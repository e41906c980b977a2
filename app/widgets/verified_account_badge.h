#pragma once

#include <QWidget>

namespace nestova {

// The blue verified mark shown after the names of verified accounts.
class VerifiedAccountBadge : public QWidget {
    Q_OBJECT
public:
    static inline const QString kLabel = QStringLiteral("Verified account");

    explicit VerifiedAccountBadge(int size = 18, QWidget *parent = nullptr);

    int badgeSize() const { return m_size; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_size;
};

} // namespace nestova
