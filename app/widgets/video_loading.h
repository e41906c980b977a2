#pragma once

#include <QWidget>

class QLabel;
class QVariantAnimation;

namespace nestova {

// The loading card of the video page and of its control overlay: a dark rounded card with the
// status text and three pulsing bars; in its full form, with room, a 16:9 pulsing placeholder
// with a play symbol above them. Announced by its text.
class VideoLoading : public QWidget {
    Q_OBJECT
public:
    explicit VideoLoading(const QString &text, bool compact = false, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const;
    bool isCompact() const { return m_compact; }
    bool showsPlaceholder() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRect cardRect() const;

    bool m_compact;
    QLabel *m_label;
    QVariantAnimation *m_pulse;
    double m_opacity = 1.0;
};

} // namespace nestova
