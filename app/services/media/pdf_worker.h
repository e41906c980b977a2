#pragma once

#include <QtGlobal>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace nestova {

// The one thread that runs the PDF library for the whole app. The library serialises every
// document behind one process-wide lock, so a call made on the UI thread could wait hundreds of
// milliseconds behind a render; every call therefore runs here, one job at a time, the most
// urgent waiting job first (and in posting order among equals).
class PdfWorker {
public:
    // Lower runs first.
    enum class Priority {
        VisiblePage = 0, // pixels the user is looking at
        TextBounds = 1,  // boxes of search matches being shown
        Layout = 2,      // page sizes
        NearbyPage = 3,  // pages a viewport away, rendered ahead
        Text = 4,        // page texts for search
        Close = 5,       // releasing a document
    };
    using JobId = quint64;

    PdfWorker();
    // Drops every waiting job (their `dropped` handlers run here), lets the running one finish
    // and joins the thread.
    ~PdfWorker();
    PdfWorker(const PdfWorker &) = delete;
    PdfWorker &operator=(const PdfWorker &) = delete;

    // The app's worker (one per composition root).
    static std::shared_ptr<PdfWorker> shared();

    // Queues `run` for the worker thread. `owner` groups the jobs of one document. When the job
    // never runs (cancelled, or the worker ends first), `dropped` runs instead, on the thread
    // that dropped it. Exactly one of the two runs.
    JobId post(quint64 owner, Priority priority, std::function<void()> run, std::function<void()> dropped = {});
    // Drops a waiting job; false when it already runs or ran.
    bool cancel(JobId id);
    // Drops every waiting job of `owner`.
    void cancelOwner(quint64 owner);

    // A fresh owner key for a document.
    quint64 newOwner();
    int waitingCount() const;
    // True while the worker thread runs a job (for tests and benchmarks).
    bool isBusy() const;

private:
    struct Job {
        JobId id;
        quint64 owner;
        Priority priority;
        std::function<void()> run;
        std::function<void()> dropped;
    };
    void loop();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    JobId m_nextId = 1;
    quint64 m_nextOwner = 1;
    bool m_stopping = false;
    bool m_busy = false;
    std::thread m_thread;
};

} // namespace nestova
