#pragma once

#include <QFont>
#include <QWidget>
#include <optional>

namespace nestova {

class ElidedLabel;
class VerifiedAccountBadge;

// A person's name followed, for verified accounts, by the verified mark. A name that does not
// fit is cut with "…"; the mark stays visible after it.
class VerifiedAccountName : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinBadge = 16;
    static constexpr int kMaxBadge = 28;
    static constexpr int kSpacing = 4;

    // `style` is the name's font (the surrounding font when none); `textAlign` centred also
    // centres the mark with the name.
    VerifiedAccountName(const QString &name, bool verified, std::optional<QFont> style = std::nullopt,
                        std::optional<Qt::Alignment> textAlign = std::nullopt, int maxLines = 1,
                        QWidget *parent = nullptr);

    // The mark's size for a font size (none: 14) at a text scale: clamped to 16…28.
    static int badgeSizeFor(std::optional<double> fontSize, double textScale = 1.0);

    QString name() const;
    bool isVerified() const { return m_badge != nullptr; }
    ElidedLabel *label() const { return m_label; }
    // Null when the name is not verified.
    VerifiedAccountBadge *badge() const { return m_badge; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    ElidedLabel *m_label;
    bool m_centred = false;
    VerifiedAccountBadge *m_badge = nullptr;
};

} // namespace nestova
