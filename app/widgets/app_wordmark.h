#pragma once

#include <QRgb>
#include <QWidget>
#include <optional>

namespace nestova {

// The product name drawn as the wordmark: one line in the brand family, weight black, letter
// spacing -0.7, "Nest" in violet and "ova" in dark blue; on a dark theme in their pale
// counterparts, so that it reads on the theme's surfaces.
class AppWordmark : public QWidget {
    Q_OBJECT
public:
    static constexpr double kLetterSpacing = -0.7;

    explicit AppWordmark(double size = 24, QWidget *parent = nullptr);

    double size() const { return m_size; }
    // Fixed colours for the two parts, whatever the theme (a wordmark on a coloured panel).
    void setColours(QRgb leading, QRgb trailing);
    // The colours the two parts are drawn in now.
    QRgb leadingColour() const;
    QRgb trailingColour() const;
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
    // Set by setColours; otherwise the colours follow the theme in force.
    std::optional<QRgb> m_leading;
    std::optional<QRgb> m_trailing;
};

} // namespace nestova
