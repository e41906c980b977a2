/*
 * Reads page texts through two kinds of reader: jobs on the PDF worker and helper processes driven
 * over standard input and output. pageText puts a request in the shared queue, sees that a worker
 * turn is posted, then lets opened helpers with room pull from the same queue. Whoever takes a
 * request completes its promise, except that a failing helper puts its requests back. Worker turns
 * run on the worker thread and helper traffic in QProcess signal handlers, so they meet at the
 * queue's mutex, which is released before posting a job or completing a promise.
 */
#include "app/services/media/pdf_text_extraction.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QPromise>
#include <QThread>
#include <algorithm>
#include <deque>
#include <exception>
#include <mutex>

#include "app/services/media/pdf_text_wire.h"
#include "engine/log_categories.h"

namespace nestova {

namespace {

using TextPromise = QPromise<std::optional<QString>>;

// One asked page. It is moved between the queue and a reader, so a single holder at a time owes
// the answer.
struct PageRequest {
    int page = 0;
    std::shared_ptr<TextPromise> promise;
};

// The promise is reset after its first answer, so a second call does nothing. An unreadable page
// still gets a result, an empty optional, and its future finishes normally.
void complete(PageRequest &request, std::optional<QString> text)
{
    if (!request.promise)
        return;
    request.promise->addResult(std::move(text));
    request.promise->finish();
    request.promise.reset();
}

} // namespace

// The pages waiting for a reader, shared by the UI thread (which feeds the helpers) and the PDF
// worker (which takes pages for itself).
struct PdfTextExtraction::Queue {
    // Guards waiting, workerTurnPosted and closed, which both threads use. The fields below those
    // are set in the constructor before any job exists and do not change afterwards.
    std::mutex mutex;
    std::deque<PageRequest> waiting;
    bool workerTurnPosted = false; // a worker turn is queued or running
    bool closed = false;
    PdfWorker *worker = nullptr; // used only by the worker's own jobs, which it outlives
    quint64 owner = 0;
    std::function<std::optional<QString>(int)> read;
};

// One helper process and the state of its conversation. It stays in m_helpers after it ended,
// because the signal handlers hold a plain pointer to it and pagesRead is still reported.
struct PdfTextExtraction::Helper {
    std::unique_ptr<QProcess> process;
    pdf_text_wire::AnswerReader reader;
    std::deque<PageRequest> outstanding; // asked of it, in the order asked
    bool opened = false;  // it read the document
    bool closing = false; // its input is closed: it ends once it has answered
    bool ended = false;
    int pagesRead = 0;
};

// The caller has set workerTurnPosted and must not hold the queue's mutex: when the worker is
// stopping, post runs the dropped handler at once, and that handler locks it.
void PdfTextExtraction::postWorkerTurn(PdfWorker &worker, const std::shared_ptr<Queue> &queue)
{
    // The job shares ownership of the queue, so it can run after the extraction object is gone. A
    // dropped turn clears the flag, or no later request would post a turn again.
    worker.post(
        queue->owner, PdfWorker::Priority::Text, [queue] { workerTurn(queue); },
        [queue] {
            std::lock_guard lock(queue->mutex);
            queue->workerTurnPosted = false;
        });
}

// workerTurnPosted stays true from one turn to the next, which keeps a single turn alive. It is
// cleared under the same lock that finds the queue empty, so a page added right after that posts a
// new turn.
void PdfTextExtraction::workerTurn(const std::shared_ptr<Queue> &queue)
{
    PageRequest request;
    {
        std::lock_guard lock(queue->mutex);
        if (queue->closed || queue->waiting.empty()) {
            queue->workerTurnPosted = false;
            return;
        }
        request = std::move(queue->waiting.front());
        queue->waiting.pop_front();
    }
    std::optional<QString> text;
    // An exception leaving this function would keep the flag set with no turn queued, and the
    // worker would take no more pages. Caught here, it leaves text empty and the request completes
    // with none.
    try {
        text = queue->read(request.page);
    } catch (const std::exception &e) {
        qCWarning(lcMedia) << "reading a PDF page's text failed:" << e.what();
    } catch (...) {
        qCWarning(lcMedia) << "reading a PDF page's text failed";
    }
    complete(request, std::move(text));
    {
        // The lock was free during the read, so helpers may have emptied the queue or the
        // destructor closed it.
        std::lock_guard lock(queue->mutex);
        if (queue->closed || queue->waiting.empty()) {
            queue->workerTurnPosted = false;
            return;
        }
    }
    postWorkerTurn(*queue->worker, queue);
}

PdfTextExtraction::Options PdfTextExtraction::defaultOptions()
{
    Options options;
    // The worker counts as one reader: 8 cores give 4 readers, so at most 3 helpers, and a single
    // core gives none.
    options.readers = std::clamp(QThread::idealThreadCount(), 1, 4);
    options.helperProgram = qEnvironmentVariable("NESTOVA_PDF_TEXT_HELPER");
    // The environment variable wins over the program beside the app. applicationDirPath needs an
    // application object, hence the instance check.
    if (options.helperProgram.isEmpty() && QCoreApplication::instance()) {
#ifdef Q_OS_WIN
        const QString name = QStringLiteral("nestova-pdf-text.exe");
#else
        const QString name = QStringLiteral("nestova-pdf-text");
#endif
        const QFileInfo beside(QCoreApplication::applicationDirPath() + QLatin1Char('/') + name);
        if (beside.isFile() && beside.isExecutable())
            options.helperProgram = beside.absoluteFilePath();
    }
    return options;
}

PdfTextExtraction::PdfTextExtraction(std::shared_ptr<PdfWorker> worker, quint64 owner,
                                     std::function<std::optional<QString>(int)> readOnWorker, QByteArray bytes,
                                     int pageCount, Options options, QObject *parent)
    : QObject(parent), m_worker(std::move(worker)), m_queue(std::make_shared<Queue>()), m_bytes(std::move(bytes)),
      m_pageCount(std::max(0, pageCount)), m_options(std::move(options)), m_asked(size_t(m_pageCount), false)
{
    m_queue->worker = m_worker.get();
    m_queue->owner = owner;
    m_queue->read = std::move(readOnWorker);
}

PdfTextExtraction::~PdfTextExtraction()
{
    std::deque<PageRequest> waiting;
    {
        // A worker turn either took its page before this lock and completes it itself, or finds
        // the queue closed.
        std::lock_guard lock(m_queue->mutex);
        m_queue->closed = true;
        waiting.swap(m_queue->waiting);
    }
    for (PageRequest &request : waiting)
        complete(request, std::nullopt);
    for (const std::unique_ptr<Helper> &helper : m_helpers) {
        // Disconnected first, so that killing the process does not call back into an object being
        // destroyed.
        helper->process->disconnect(this);
        for (PageRequest &request : helper->outstanding)
            complete(request, std::nullopt);
        helper->outstanding.clear();
        if (helper->process->state() != QProcess::NotRunning) {
            helper->process->kill();
            helper->process->waitForFinished(1000);
        }
    }
}

QFuture<std::optional<QString>> PdfTextExtraction::pageText(int index)
{
    PageRequest request{index, std::make_shared<TextPromise>()};
    QFuture<std::optional<QString>> future = request.promise->future();
    request.promise->start();
    // A page out of range returns a future that has already finished with none.
    if (index < 0 || index >= m_pageCount) {
        complete(request, std::nullopt);
        return future;
    }
    // Asking twice for a page queues two reads but counts once, since endIdleHelpersWhenDone
    // compares this count with the page count.
    if (!m_asked[size_t(index)]) {
        m_asked[size_t(index)] = true;
        ++m_askedCount;
    }
    bool postTurn = false;
    {
        std::lock_guard lock(m_queue->mutex);
        m_queue->waiting.push_back(std::move(request));
        if (!m_queue->workerTurnPosted) {
            m_queue->workerTurnPosted = true;
            postTurn = true;
        }
    }
    if (postTurn)
        postWorkerTurn(*m_worker, m_queue);
    if (!m_helpersStarted)
        startHelpers();
    feedHelpers();
    return future;
}

void PdfTextExtraction::prepare()
{
    if (!m_helpersStarted)
        startHelpers();
}

int PdfTextExtraction::runningHelpers() const
{
    return int(std::count_if(m_helpers.begin(), m_helpers.end(), [](const auto &helper) { return !helper->ended; }));
}

std::vector<int> PdfTextExtraction::pagesReadByHelpers() const
{
    std::vector<int> pages;
    for (const std::unique_ptr<Helper> &helper : m_helpers)
        pages.push_back(helper->pagesRead);
    return pages;
}

void PdfTextExtraction::startHelpers()
{
    // Set before anything can fail, so helpers get one start attempt per document.
    m_helpersStarted = true;
    if (m_options.helperProgram.isEmpty())
        return;
    // With 4 readers, 20 pages give min(3, 20 / 8) = 2 helpers, and 7 pages give none.
    const int count = std::min(m_options.readers - 1, m_pageCount / kPagesPerHelper);
    for (int i = 0; i < count; ++i) {
        auto owned = std::make_unique<Helper>();
        Helper *helper = owned.get();
        m_helpers.push_back(std::move(owned));
        helper->process = std::make_unique<QProcess>();
        QProcess *process = helper->process.get();
        process->setProgram(m_options.helperProgram);
        process->setStandardErrorFile(QProcess::nullDevice());
        connect(process, &QProcess::readyReadStandardOutput, this, [this, helper] { readAnswers(*helper); });
        connect(process, &QProcess::errorOccurred, this, [this, helper](QProcess::ProcessError error) {
            // A helper that was told to end may already be gone when its input closes.
            if (helper->closing && helper->outstanding.empty() && error == QProcess::WriteError)
                return;
            dropHelper(*helper, "its process failed");
        });
        connect(process, &QProcess::finished, this, [this, helper](int, QProcess::ExitStatus) {
            if (helper->ended)
                return;
            // Answers that arrived just before the exit are delivered first, so those pages are
            // not read again. readAnswers may drop the helper itself, hence the second check.
            readAnswers(*helper);
            if (helper->ended)
                return;
            if (!helper->closing || !helper->outstanding.empty()) {
                dropHelper(*helper, "it ended before answering");
                return;
            }
            helper->ended = true;
            Q_EMIT helperEnded();
        });
        process->start(QIODevice::ReadWrite);
        // A failed start can be reported during start itself, and dropHelper has then set ended.
        if (!helper->ended)
            process->write(pdf_text_wire::encodeDocument(m_bytes));
    }
}

void PdfTextExtraction::feedHelpers()
{
    for (const std::unique_ptr<Helper> &helper : m_helpers)
        feed(*helper);
}

void PdfTextExtraction::feed(Helper &helper)
{
    // Until a helper has read the document, the worker takes every page.
    if (helper.ended || helper.closing || !helper.opened)
        return;
    while (helper.outstanding.size() < size_t(kRequestsPerHelper)) {
        PageRequest request;
        {
            std::lock_guard lock(m_queue->mutex);
            if (m_queue->waiting.empty())
                break;
            request = std::move(m_queue->waiting.front());
            m_queue->waiting.pop_front();
        }
        // Requests are written and remembered in the same order, which readAnswers relies on to
        // match answers.
        helper.process->write(pdf_text_wire::encodeInt(request.page));
        helper.outstanding.push_back(std::move(request));
    }
}

void PdfTextExtraction::readAnswers(Helper &helper)
{
    if (helper.ended)
        return;
    helper.reader.append(helper.process->readAllStandardOutput());
    if (!helper.opened) {
        const std::optional<qint32> pages = helper.reader.takePageCount();
        if (!pages)
            return;
        // A helper that cannot open the document sends -1, which fails this test just as a wrong
        // count does.
        if (*pages != m_pageCount) {
            dropHelper(helper, "it could not read the document");
            return;
        }
        helper.opened = true;
    }
    while (std::optional<pdf_text_wire::Answer> answer = helper.reader.takeAnswer()) {
        // With pages 5 and 6 outstanding, an answer for 6 first drops the helper, and both pages
        // return to the queue.
        if (helper.outstanding.empty() || answer->page != helper.outstanding.front().page) {
            dropHelper(helper, "it answered out of turn");
            return;
        }
        PageRequest request = std::move(helper.outstanding.front());
        helper.outstanding.pop_front();
        ++helper.pagesRead;
        complete(request, std::move(answer->text));
    }
    // takeAnswer returns nothing for an incomplete answer as well as for an impossible one; broken
    // tells them apart.
    if (helper.reader.broken()) {
        dropHelper(helper, "its answer could not be read");
        return;
    }
    feed(helper);
    endIdleHelpersWhenDone();
}

void PdfTextExtraction::dropHelper(Helper &helper, const char *why)
{
    if (helper.ended)
        return;
    // Set first, so that a nested call returns at once and feedHelpers below skips this helper.
    helper.ended = true;
    qCInfo(lcMedia) << "a PDF text helper stopped:" << why;
    helper.process->disconnect(this);
    if (helper.process->state() != QProcess::NotRunning)
        helper.process->kill();
    bool postTurn = false;
    {
        std::lock_guard lock(m_queue->mutex);
        // Walking backwards keeps the order asked: outstanding 5, 6 before waiting 9 pushes 6,
        // then 5, giving 5, 6, 9.
        for (auto it = helper.outstanding.rbegin(); it != helper.outstanding.rend(); ++it)
            m_queue->waiting.push_front(std::move(*it));
        // The worker may have found the queue empty and stopped taking turns, so the returned
        // pages may need a new one.
        if (!m_queue->waiting.empty() && !m_queue->workerTurnPosted) {
            m_queue->workerTurnPosted = true;
            postTurn = true;
        }
    }
    helper.outstanding.clear();
    if (postTurn)
        postWorkerTurn(*m_worker, m_queue);
    feedHelpers();
    Q_EMIT helperEnded();
}

// A helper that still owes an answer stays open and is looked at again when that answer arrives.
// Once a helper is closing, feed skips it, so pages asked for again go to the other readers.
void PdfTextExtraction::endIdleHelpersWhenDone()
{
    if (m_askedCount < m_pageCount)
        return;
    {
        std::lock_guard lock(m_queue->mutex);
        if (!m_queue->waiting.empty())
            return;
    }
    for (const std::unique_ptr<Helper> &helper : m_helpers) {
        if (!helper->ended && !helper->closing && helper->outstanding.empty()) {
            // Set before the channel closes, so that the signal handlers take the exit as
            // expected.
            helper->closing = true;
            helper->process->closeWriteChannel();
        }
    }
}

} // namespace nestova
