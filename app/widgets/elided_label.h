#pragma once

#include <QRgb>
#include <QWidget>
#include <optional>

namespace nestova {

// Text of at most `maxLines` lines that ends with "…" when it does not fit its width. Unlike a
// QLabel it may be narrower than its text, so a row can cut it rather than push its neighbours.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString &text = {}, int maxLines = 1, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    int maxLines() const { return m_maxLines; }
    void setMaxLines(int maxLines);
    void setAlignment(Qt::Alignment alignment);
    Qt::Alignment alignment() const { return m_alignment; }
    void setTextColor(std::optional<QRgb> color);

    // The lines as drawn at the current width.
    QStringList displayedLines() const;
    bool isElided() const;
    // The width of the widest line as drawn at `width`.
    int textWidthAt(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_text;
    int m_maxLines;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    std::optional<QRgb> m_color;
};

} // namespace nestova
