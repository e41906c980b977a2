/*
 * Opens a PDF and serves page sizes, rendered images and text, doing the library's work in jobs on
 * a shared worker. The jobs hold the Document through a shared pointer and not the engine, so they
 * can outlive it. Results come back as futures or as calls queued to the application's thread,
 * where a guarded pointer is tested before the engine or receiver is touched. A successful open
 * sets the page count and first size, creates the text extraction and then starts reading the
 * other sizes in batches.
 */
#include "app/services/media/pdf_document_engine.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoroFuture>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QPdfSelection>
#include <QPointer>
#include <QPromise>
#include <cmath>

#include "engine/log_categories.h"

namespace nestova {

// What the worker holds of one document. Made, used and (normally) released on the worker.
struct PdfDocumentEngine::Document {
    // Each member reads from the one before it: pdf from buffer, buffer from bytes. Members are
    // destroyed in reverse order, so keep this sequence.
    QByteArray bytes;
    std::unique_ptr<QBuffer> buffer;
    std::unique_ptr<QPdfDocument> pdf;
};

namespace {

struct Opened {
    // Zero means that the document could not be opened.
    int pageCount = 0;
    QSizeF firstPageSize;
};

// Runs `work` on the worker and completes the future with its value; a job that never runs, or
// whose work throws, completes with `fallback`, so that nobody awaits for ever.
template<class T, class Work>
QFuture<T> postForResult(PdfWorker &worker, quint64 owner, PdfWorker::Priority priority, Work work, T fallback)
{
    // QPromise cannot be copied, and both callbacks below need it, so they share one.
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    worker.post(
        owner, priority,
        [promise, work = std::move(work), fallback]() mutable {
            T value = fallback;
            try {
                value = work();
            } catch (...) {
                // The future has to be finished before the rethrow, or its awaiter would stay
                // suspended.
                promise->addResult(fallback);
                promise->finish();
                throw; // logged by the worker
            }
            promise->addResult(std::move(value));
            promise->finish();
        },
        [promise, fallback] {
            promise->addResult(fallback);
            promise->finish();
        });
    return future;
}

QRect wholePage(QSize scaledSize) { return QRect(QPoint(0, 0), scaledSize); }

} // namespace

// The initializer of m_owner reads m_worker, so the class must declare m_worker first.
PdfDocumentEngine::PdfDocumentEngine(std::shared_ptr<PdfWorker> worker, QObject *parent)
    : QObject(parent), m_worker(std::move(worker)), m_owner(m_worker->newOwner()), m_document(std::make_shared<Document>())
{
}

PdfDocumentEngine::~PdfDocumentEngine()
{
    m_textExtraction.reset();
    // Cancelling comes before the Close job is posted, since that job carries the same owner. Its
    // lambda holds the document, which therefore outlives the engine until the release has run.
    m_worker->cancelOwner(m_owner);
    // The document goes on the worker, after any job of it that is running now.
    m_worker->post(m_owner, PdfWorker::Priority::Close, [document = m_document] {
        document->pdf.reset();
        document->buffer.reset();
        document->bytes.clear();
    });
}

QCoro::Task<bool> PdfDocumentEngine::open(QByteArray bytes)
{
    // Set before the first suspension, so a second call made while the first still waits returns
    // here and does not load again. A failed open is not retried either.
    if (m_opened)
        co_return isOpen();
    m_opened = true;
    QPointer<PdfDocumentEngine> self(this);
    auto document = m_document;
    // Must be taken before bytes is moved into the job.
    const QByteArray shared = bytes; // shares the bytes, for the text helpers
    QFuture<Opened> opening = postForResult(
        *m_worker, m_owner, PdfWorker::Priority::VisiblePage,
        [document, bytes = std::move(bytes)]() mutable {
            document->bytes = std::move(bytes);
            // QBuffer keeps the address of this array. Document stays in one place on the heap, so
            // the address holds.
            document->buffer = std::make_unique<QBuffer>(&document->bytes);
            document->buffer->open(QIODevice::ReadOnly);
            document->pdf = std::make_unique<QPdfDocument>();
            document->pdf->load(document->buffer.get());
            Opened opened;
            if (document->pdf->status() != QPdfDocument::Status::Ready || document->pdf->pageCount() < 1) {
                qCInfo(lcMedia) << "a PDF could not be opened, error" << int(document->pdf->error());
                // A null pdf is how later jobs see that there is nothing to work on.
                document->pdf.reset();
                return opened;
            }
            opened.pageCount = document->pdf->pageCount();
            opened.firstPageSize = document->pdf->pagePointSize(0);
            return opened;
        },
        Opened());
    const Opened opened = co_await opening;
    // The engine may have been destroyed during the wait, so no member is touched before this
    // test.
    if (!self)
        co_return false;
    if (opened.pageCount < 1)
        co_return false;
    m_pageCount = opened.pageCount;
    // Page 0 goes in first: readSizesFrom appends from page 1 and relies on m_sizes.last()
    // existing.
    m_sizes = {opened.firstPageSize};
    m_textExtraction = std::make_unique<PdfTextExtraction>(
        m_worker, m_owner, [document](int index) { return readPageText(*document, index); }, shared, m_pageCount,
        m_textOptions);
    readSizesFrom(1);
    co_return true;
}

// Reads sizes in a chain of jobs of at most kSizesPerJob pages. The next job is posted after the
// previous results are appended, which keeps m_sizes in page order and lets other work run between
// batches. A one-page document goes straight to the signal.
void PdfDocumentEngine::readSizesFrom(int first)
{
    if (first >= m_pageCount) {
        m_sizesKnown = true;
        // Told from the event loop, after `open` has handed its result back.
        QMetaObject::invokeMethod(this, &PdfDocumentEngine::pageSizesRead, Qt::QueuedConnection);
        return;
    }
    QPointer<PdfDocumentEngine> self(this);
    const int last = std::min(first + kSizesPerJob, m_pageCount);
    auto document = m_document;
    m_worker->post(m_owner, PdfWorker::Priority::Layout, [document, first, last, self] {
        QList<QSizeF> sizes;
        for (int i = first; i < last && document->pdf; ++i)
            sizes.append(document->pdf->pagePointSize(i));
        // Queued to the application object because the engine may be gone by now; self is tested
        // when the call runs.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, sizes, last] {
            if (!self)
                return;
            for (const QSizeF &size : sizes)
                self->m_sizes.append(size.isValid() && !size.isEmpty() ? size : self->m_sizes.last());
            self->readSizesFrom(last);
        }, Qt::QueuedConnection);
    });
}

QSizeF PdfDocumentEngine::pageSize(int index) const
{
    if (m_sizes.isEmpty() || index < 0 || index >= m_pageCount)
        return {};
    // A page whose size has not been read yet gets the last known one as an estimate: with three
    // sizes known, index 7 gets the size of index 2.
    return index < m_sizes.size() ? m_sizes.at(index) : m_sizes.last();
}

PdfDocumentEngine::RenderId PdfDocumentEngine::render(int index, QSize scaledSize, QRect clip, PdfWorker::Priority priority,
                                                      QObject *context, std::function<void(QImage)> done)
{
    auto document = m_document;
    QPointer<QObject> receiver(context);
    // The returned id is what cancelRender takes. An empty clip, an unopened document or a failed
    // drawing hands done a null image, and done is not called once context is destroyed.
    return m_worker->post(m_owner, priority, [document, index, scaledSize, clip, receiver, done = std::move(done)] {
        QImage page;
        if (document->pdf && !clip.isEmpty()) {
            QPdfDocumentRenderOptions options;
            options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
            QImage drawn;
            if (clip == wholePage(scaledSize)) {
                drawn = document->pdf->render(index, scaledSize, options);
            } else {
                // Two quirks of the library's clipped rendering are undone here: it scales by
                // (clip width - 1) / clip width (and the same for the height), and it maps the page
                // onto its size in whole points first.
                const QSizeF points = document->pdf->pagePointSize(index);
                // For a clip 101 wide, kx is 101 / 100 = 1.01. A page 612.5 points wide adds 612.5
                // / 612, so a scaled width of 1000 becomes about 1010.8 and rounds to 1011. The
                // max keeps a clip one pixel wide from dividing by zero.
                double kx = double(clip.width()) / std::max(1, clip.width() - 1);
                double ky = double(clip.height()) / std::max(1, clip.height() - 1);
                // Below one point the floor would be 0 and the division would fail.
                if (points.width() >= 1 && points.height() >= 1) {
                    kx *= points.width() / std::floor(points.width());
                    ky *= points.height() / std::floor(points.height());
                }
                const QSize scaled(int(std::lround(scaledSize.width() * kx)), int(std::lround(scaledSize.height() * ky)));
                options.setScaledSize(scaled);
                options.setScaledClipRect(clip);
                drawn = document->pdf->render(index, clip.size(), options);
            }
            if (!drawn.isNull()) {
                // The library leaves the paper transparent: lay it on white once here, so that the
                // UI thread draws opaque pixels without blending.
                page = QImage(clip.size(), QImage::Format_RGB32);
                page.fill(Qt::white);
                QPainter painter(&page);
                painter.drawImage(0, 0, drawn);
            }
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), [receiver, done, page] {
            if (receiver)
                done(page);
        }, Qt::QueuedConnection);
    });
}

bool PdfDocumentEngine::cancelRender(RenderId id) { return m_worker->cancel(id); }

std::optional<QString> PdfDocumentEngine::readPageText(const Document &document, int index)
{
    // No value means that the page could not be read; a page without text gives an empty string
    // instead.
    if (!document.pdf || index < 0 || index >= document.pdf->pageCount())
        return std::nullopt;
    return document.pdf->getAllText(index).text();
}

QFuture<std::optional<QString>> PdfDocumentEngine::pageText(int index)
{
    // Until open has succeeded there is no extraction object, so the page is read by a job of its
    // own, which yields no value if no document is loaded when it runs.
    if (m_textExtraction)
        return m_textExtraction->pageText(index);
    auto document = m_document;
    // The type is spelled out because std::nullopt alone would not give T as an optional string.
    return postForResult<std::optional<QString>>(
        *m_worker, m_owner, PdfWorker::Priority::Text, [document, index] { return readPageText(*document, index); },
        std::nullopt);
}

QFuture<std::optional<PdfTextSpan>> PdfDocumentEngine::textSpan(int index, int start, int length, PdfWorker::Priority priority)
{
    auto document = m_document;
    return postForResult<std::optional<PdfTextSpan>>(
        *m_worker, m_owner, priority,
        [document, index, start, length]() -> std::optional<PdfTextSpan> {
            if (!document->pdf || index < 0 || index >= document->pdf->pageCount() || start < 0 || length <= 0)
                return std::nullopt;
            const QPdfSelection selection = document->pdf->getSelectionAtIndex(index, start, length);
            // A range that covers no visible text has no boxes and is reported as no value, not as
            // an empty span.
            if (!selection.isValid() || selection.bounds().isEmpty())
                return std::nullopt;
            PdfTextSpan span;
            span.text = selection.text();
            span.bounds = selection.boundingRectangle();
            // Each polygon is reduced to its upright bounding rectangle, so slanted text gets a
            // box larger than its outline.
            for (const QPolygonF &box : selection.bounds())
                span.boxes.append(box.boundingRect());
            return span;
        },
        std::nullopt);
}

} // namespace nestova
