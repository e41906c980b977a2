#pragma once

#include <QFont>
#include <QRgb>
#include <QString>
#include <QWidget>

namespace nestova {

// The small rounded label over a card's photo (a market item's category, a stay's status): one
// line of small type on a fill. It is as wide as its text needs; placed in less room it cuts the
// text with "…" rather than clipping it. Its font and padding are its own, so its size is known
// before any style sheet reaches it.
class CardChip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPixelSize = 12;
    static constexpr int kHorizontalPadding = 10;
    static constexpr int kVerticalPadding = 4;

    explicit CardChip(QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    void setColours(QRgb fill, QRgb textColour);
    QRgb fill() const { return m_fill; }
    QRgb textColour() const { return m_textColour; }
    void setRadius(int radius);
    void setWeight(QFont::Weight weight);
    QFont textFont() const { return m_font; }

    // The text as drawn at the chip's width: whole, or cut with "…" when the chip is narrower
    // than its text needs.
    QString shownText() const;
    bool isElided() const { return shownText() != m_text; }
    // The width of the whole text in the chip's font.
    int textWidth() const;

    // Puts the chip's bottom-left corner at (`left`, `bottom`), as wide as its text needs but
    // at most `maxWidth`.
    void placeAt(int left, int bottom, int maxWidth);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QFont m_font;
    QRgb m_fill = 0;
    QRgb m_textColour = 0;
    int m_radius = 10;
};

} // namespace nestova
