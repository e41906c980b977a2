/*
 * Shows read-only text at its full height, without scroll bars, and passes wheel turns to another
 * widget. Callers give positions in the original text; documentPosition() converts them using the
 * line breaks setContent() recorded, so the content must be set before its highlights. Changes to
 * text or highlights reset m_laidOutWidth and ask the layout for a new height.
 */
#include "app/screens/shared/document_text_view.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace nestova {

DocumentTextView::DocumentTextView(QWidget *parent) : QTextEdit(parent)
{
    setObjectName(QStringLiteral("documentTextView"));
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
}

void DocumentTextView::setContent(const QString &text, const QFont &font)
{
    m_content = text;
    m_highlights.clear();
    m_crlf.clear();
    // Keeps the index of each "\r" that starts a pair, in ascending order, because the document
    // stores the pair as one position.
    for (qsizetype at = text.indexOf(QStringLiteral("\r\n")); at >= 0; at = text.indexOf(QStringLiteral("\r\n"), at + 2))
        m_crlf.append(int(at));
    setFont(font);
    document()->setDefaultFont(font);
    setPlainText(text);
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat spacing;
    spacing.setLineHeight(kLineHeightPercent, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(spacing);
    m_laidOutWidth = -1;
    updateGeometry();
}

int DocumentTextView::documentPosition(int textPosition) const
{
    // Takes off one for each pair that starts before the position. In "ab\r\ncd" the pair is at 2,
    // so "c" at 4 maps to 3, while 2 stays 2.
    const auto before = std::lower_bound(m_crlf.cbegin(), m_crlf.cend(), textPosition);
    return textPosition - int(std::distance(m_crlf.cbegin(), before));
}

void DocumentTextView::setHighlights(const QList<Highlight> &highlights, QRgb textColor)
{
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    const QTextCharFormat plain;
    // The old marks are cleared first, as merging new formats would leave their colours behind.
    for (const Highlight &old : std::as_const(m_highlights)) {
        cursor.setPosition(documentPosition(old.start));
        cursor.setPosition(documentPosition(old.start + old.length), QTextCursor::KeepAnchor);
        cursor.setCharFormat(plain);
    }
    for (const Highlight &mark : highlights) {
        QTextCharFormat format;
        format.setBackground(QColor::fromRgba(mark.background));
        format.setForeground(QColor::fromRgba(textColor));
        format.setFontWeight(700);
        // Both ends are converted separately, since a mark across a line break is shorter in the
        // document.
        cursor.setPosition(documentPosition(mark.start));
        cursor.setPosition(documentPosition(mark.start + mark.length), QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(format);
    }
    cursor.endEditBlock();
    m_highlights = highlights;
    // Bold text is wider and may wrap differently, so the height must be asked for again.
    m_laidOutWidth = -1;
    updateGeometry();
}

int DocumentTextView::heightForWidth(int width) const
{
    QTextDocument *doc = document();
    // Setting the width lays the text out again, so an unchanged width is skipped.
    if (!qFuzzyCompare(doc->textWidth(), qreal(width)))
        doc->setTextWidth(width);
    return int(std::ceil(doc->size().height()));
}

QSize DocumentTextView::sizeHint() const
{
    const int width = std::max(100, this->width());
    return QSize(width, heightForWidth(width));
}

// The minimum is the full height too, since text cut off could not be scrolled to.
QSize DocumentTextView::minimumSizeHint() const { return QSize(50, heightForWidth(std::max(100, width()))); }

void DocumentTextView::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    // Only a new width alters the wrapping; reacting to height as well could repeat the layout
    // needlessly.
    if (event->size().width() != m_laidOutWidth) {
        m_laidOutWidth = event->size().width();
        updateGeometry();
    }
}

void DocumentTextView::wheelEvent(QWheelEvent *event)
{
    if (!m_wheelTarget) {
        event->ignore();
        return;
    }
    // The position must be in the target's own coordinates. sendEvent() delivers at once, so an
    // event on the stack suffices.
    const QPointF at = m_wheelTarget->mapFromGlobal(event->globalPosition());
    QWheelEvent forwarded(at, event->globalPosition(), event->pixelDelta(), event->angleDelta(), event->buttons(),
                          event->modifiers(), event->phase(), event->inverted(), event->source());
    QCoreApplication::sendEvent(m_wheelTarget, &forwarded);
    event->setAccepted(forwarded.isAccepted());
}

} // namespace nestova
