#pragma once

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
};

} // namespace nestova
