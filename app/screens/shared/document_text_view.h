#pragma once

#include <QList>
#include <QRgb>
#include <QPointer>
#include <QTextEdit>

namespace nestova {

// The selectable text of the document viewer's text view: read-only, wrapped, as tall as its
// text (the view around it scrolls), with search matches marked in place.
class DocumentTextView : public QTextEdit {
    Q_OBJECT
public:
    static constexpr int kLineHeightPercent = 140;

    struct Highlight {
        int start = 0;  // in the text as given to setContent
        int length = 0;
        QRgb background = 0;
    };

    explicit DocumentTextView(QWidget *parent = nullptr);

    void setContent(const QString &text, const QFont &font);
    QString content() const { return m_content; }
    // Replaces the marked matches: bold, `textColor` on their backgrounds.
    void setHighlights(const QList<Highlight> &highlights, QRgb textColor);
    const QList<Highlight> &highlights() const { return m_highlights; }
    // The document position of a position in the given text (a "\r\n" is one block break there).
    int documentPosition(int textPosition) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Where wheel turns over the text are sent (the viewport of the surrounding scroll area).
    void setWheelTarget(QWidget *target) { m_wheelTarget = target; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    // The text is laid out at its full height and never scrolls itself: a wheel turn over it
    // goes to the scrolling view around it.
    void wheelEvent(QWheelEvent *event) override;

private:
    QPointer<QWidget> m_wheelTarget;
    QString m_content;
    QList<int> m_crlf; // positions of "\r\n" pairs in the given text
    QList<Highlight> m_highlights;
    int m_laidOutWidth = -1;
};

} // namespace nestova
