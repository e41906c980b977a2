#pragma once

#include <QRgb>
#include <QWidget>

namespace nestova {

// The product name drawn as the wordmark: one line in the brand family, weight black, letter
// spacing -0.7, "Nest" in violet and "ova" in dark blue.
class AppWordmark : public QWidget {
    Q_OBJECT
public:
    static constexpr double kLetterSpacing = -0.7;

    explicit AppWordmark(double size = 24, QWidget *parent = nullptr);

    double size() const { return m_size; }
    // The colours of the two parts (the brand's violet and dark blue unless set).
    void setColours(QRgb leading, QRgb trailing);
    QFont wordmarkFont() const;
    // The two parts and their colours, in order.
    static QString leadingPart();
    static QString trailingPart();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_size;
    QRgb m_leading;
    QRgb m_trailing;
};

} // namespace nestova
