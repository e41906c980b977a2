#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <chrono>
#include <optional>

namespace nestova {

class PdfDocumentEngine;
class PdfPageView;

// Drives a PDF page view from outside it: made before the view exists (the view attaches itself
// when it is built, and again when it is built anew), and answering "not ready" until then.
class PdfViewController : public QObject {
    Q_OBJECT
public:
    explicit PdfViewController(QObject *parent = nullptr);

    void attach(PdfPageView *view);
    PdfPageView *view() const;

    bool isReady() const;
    int pageCount() const;
    // The current page, 1-based; none before the view is ready.
    std::optional<int> pageNumber() const;
    PdfDocumentEngine *document() const;

    // Goes to a page over `duration` (at once when zero).
    void goToPage(int pageNumber, std::chrono::milliseconds duration = {});
    void setCurrentPageNumber(int pageNumber);
    // A rectangle in points inside a page (1-based), in document coordinates.
    QRectF calcRectForRectInsidePage(int pageNumber, const QRectF &rect) const;
    // The scroll position that centres a document point at the current zoom.
    QPointF calcOffsetCentering(QPointF documentPoint) const;
    void goToOffset(QPointF offset, std::chrono::milliseconds duration = {});
    void ensureVisible(const QRectF &documentRect);
    void invalidate();
    // Repaints the given pages (1-based) where they are on screen, and nothing else.
    void invalidatePages(const QList<int> &pageNumbers);

Q_SIGNALS:
    void attached();

private:
    QPointer<PdfPageView> m_view;
};

} // namespace nestova
