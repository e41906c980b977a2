#pragma once

#include <QFrame>

class QLabel;

namespace nestova {

// The notice on the account verification screens for a user whose account is verified.
class VerifiedAccountCard : public QFrame {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Your account is verified");
    static inline const QString kText = QStringLiteral(
        "Your verification has no expiry. You do not need to submit another request. It applies across your "
        "stores and property listings.");

    explicit VerifiedAccountCard(QWidget *parent = nullptr);

    QRgb iconColor() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    QLabel *m_icon;
};

} // namespace nestova
