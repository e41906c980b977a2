#pragma once

#include <QRgb>
#include <QString>
#include <QWidget>
#include <optional>

namespace nestova {

class SkeletonPulse;

// The busy mark of a button in place of its label: three small pulsing bars in a 26 × 22 box
// (a caller may fix a smaller box, such as the 18 px of an icon; the bars shrink to fit it).
// Screen readers hear only `label` ("Loading", "Sending message", ...).
class ButtonLoadingIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kBox{26, 22};

    explicit ButtonLoadingIndicator(const QString &label = QStringLiteral("Loading"),
                                    std::optional<QRgb> color = std::nullopt, QWidget *parent = nullptr);

    QString label() const { return accessibleName(); }
    // The colour of the bars: the given one, else the text colour of the button it sits in,
    // else the theme's primary colour.
    QRgb barColor() const;
    // Changes the bars' colour (a theme change gives the button a new fill).
    void setBarColor(std::optional<QRgb> color);
    // The three bars in this widget's coordinates.
    QList<QRectF> barRects() const;
    SkeletonPulse *pulse() const { return m_pulse; }

private:
    std::optional<QRgb> m_color;
    SkeletonPulse *m_pulse;
};

} // namespace nestova
