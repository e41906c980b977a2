/*
 * Forwards calls to the attached page view, held in a QPointer that turns null when the view is
 * destroyed. Without a view, commands do nothing and queries answer with zero, none, null or empty
 * geometry.
 */
#include "app/widgets/pdf_view_controller.h"

#include "app/widgets/pdf_page_view.h"

namespace nestova {

PdfViewController::PdfViewController(QObject *parent) : QObject(parent) {}

void PdfViewController::attach(PdfPageView *view)
{
    m_view = view;
    // Emitted after m_view is set, so listeners can already reach the new view.
    Q_EMIT attached();
}

PdfPageView *PdfViewController::view() const { return m_view.data(); }

bool PdfViewController::isReady() const { return m_view && m_view->isReady(); }

int PdfViewController::pageCount() const { return isReady() ? m_view->pageCount() : 0; }

std::optional<int> PdfViewController::pageNumber() const
{
    if (!isReady())
        return std::nullopt;
    return m_view->currentPageNumber();
}

// Needs only an attached view, not a ready one, so the document can be reached while its pages are
// still unknown.
PdfDocumentEngine *PdfViewController::document() const { return m_view ? m_view->document() : nullptr; }

void PdfViewController::goToPage(int pageNumber, std::chrono::milliseconds duration)
{
    if (m_view)
        m_view->goToPage(pageNumber, duration);
}

void PdfViewController::setCurrentPageNumber(int pageNumber)
{
    if (m_view)
        m_view->setCurrentPageNumber(pageNumber);
}

QRectF PdfViewController::calcRectForRectInsidePage(int pageNumber, const QRectF &rect) const
{
    // The view indexes pages from 0 here, whereas goToPage and setCurrentPageNumber take the
    // 1-based number unchanged.
    return m_view ? m_view->documentRect(pageNumber - 1, rect) : QRectF();
}

QPointF PdfViewController::calcOffsetCentering(QPointF documentPoint) const
{
    return m_view ? m_view->offsetCentering(documentPoint) : QPointF();
}

void PdfViewController::goToOffset(QPointF offset, std::chrono::milliseconds duration)
{
    if (m_view)
        m_view->scrollTo(offset, duration);
}

void PdfViewController::ensureVisible(const QRectF &documentRect)
{
    if (m_view)
        m_view->ensureVisible(documentRect);
}

void PdfViewController::invalidate()
{
    if (m_view)
        m_view->invalidate();
}

void PdfViewController::invalidatePages(const QList<int> &pageNumbers)
{
    if (!m_view)
        return;
    // Goes page by page instead of calling invalidate, which keeps unaffected pages from being
    // redrawn.
    for (const int pageNumber : pageNumbers)
        m_view->invalidatePage(pageNumber - 1);
}

} // namespace nestova
