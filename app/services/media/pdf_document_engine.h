#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QFuture>
#include <QImage>
#include <QList>
#include <QObject>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/services/media/pdf_text_extraction.h"
#include "app/services/media/pdf_worker.h"

namespace nestova {

// A piece of text on a page: its characters and where they are, in points from the page's
// top-left corner.
struct PdfTextSpan {
    QString text;
    QRectF bounds;       // the bounding box of every character of the span
    QList<QRectF> boxes; // the boxes the library gives for the span (one per line or run)
};

// One PDF document, opened from bytes in memory. Every call into the PDF library runs on the
// app's PDF worker; this object lives on the UI thread and only hands out what the worker has
// already read (page count and page sizes, read once and kept). Results come back through the
// UI thread's event loop; the ones that arrive after this object is gone are dropped.
class PdfDocumentEngine : public QObject {
    Q_OBJECT
public:
    // Page sizes are read in groups of this many, so that an urgent render waits for one group at most.
    static constexpr int kSizesPerJob = 16;

    explicit PdfDocumentEngine(std::shared_ptr<PdfWorker> worker = PdfWorker::shared(), QObject *parent = nullptr);
    // Drops this document's waiting jobs and releases the document on the worker.
    ~PdfDocumentEngine() override;

    // Opens the bytes; true when the library could read them (page count and the first page's
    // size are known then). The remaining page sizes follow (`pageSizesRead`). Once per engine.
    QCoro::Task<bool> open(QByteArray bytes);

    bool isOpen() const { return m_pageCount > 0; }
    int pageCount() const { return m_pageCount; }
    // The size of a page (0-based) in points. Until every size was read, a page not read yet
    // takes the size of the last page read before it.
    QSizeF pageSize(int index) const;
    bool pageSizesKnown() const { return m_sizesKnown; }

    using RenderId = PdfWorker::JobId;
    // Renders `clip` (device pixels) of page `index` drawn at `scaledSize` (device pixels for the
    // whole page) over white, annotations included. `done` runs on `context`'s thread with the
    // image (null when the page could not be rendered), unless `context` is gone or the render
    // was cancelled first.
    RenderId render(int index, QSize scaledSize, QRect clip, PdfWorker::Priority priority, QObject *context,
                    std::function<void(QImage)> done);
    // Drops a waiting render; false when it already started.
    bool cancelRender(RenderId id);

    // How page texts are read (PdfTextExtraction); takes effect when the document opens.
    void setTextExtractionOptions(PdfTextExtraction::Options options) { m_textOptions = std::move(options); }
    // The text of a page (0-based); none when the page's text cannot be read. Pages are read
    // several at a time once the document is open (PdfTextExtraction).
    QFuture<std::optional<QString>> pageText(int index);
    // The readers of page texts; none until the document is open.
    PdfTextExtraction *textExtraction() const { return m_textExtraction.get(); }
    // The characters [start, start + length) of a page's text with their bounding box; none when
    // the library gives no box for them.
    QFuture<std::optional<PdfTextSpan>> textSpan(int index, int start, int length,
                                                 PdfWorker::Priority priority = PdfWorker::Priority::TextBounds);

    PdfWorker *worker() const { return m_worker.get(); }

Q_SIGNALS:
    // Every page size is known.
    void pageSizesRead();

private:
    struct Document;
    void readSizesFrom(int first);
    // Runs on the worker.
    static std::optional<QString> readPageText(const Document &document, int index);

    std::shared_ptr<PdfWorker> m_worker;
    quint64 m_owner;
    std::shared_ptr<Document> m_document;
    int m_pageCount = 0;
    QList<QSizeF> m_sizes; // read so far, in page order
    bool m_sizesKnown = false;
    bool m_opened = false;
    PdfTextExtraction::Options m_textOptions = PdfTextExtraction::defaultOptions();
    std::unique_ptr<PdfTextExtraction> m_textExtraction;
};

} // namespace nestova
