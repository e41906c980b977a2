/*
 * Runs posted jobs one at a time on its own thread, from a queue kept in priority order. post,
 * cancel and cancelOwner change the queue under m_mutex, and loop takes the front job under the
 * same mutex. Jobs and dropped handlers are called with the mutex released, so they can call back
 * into the worker without deadlock.
 */
#include "app/services/media/pdf_worker.h"

#include <QLoggingCategory>
#include <algorithm>
#include <exception>

#include "app/utils/app_instances.h"
#include "engine/log_categories.h"

namespace nestova {

// m_thread is the last member declared, so the mutex, the condition variable and the queue exist
// before loop uses them.
PdfWorker::PdfWorker() : m_thread([this] { loop(); }) {}

PdfWorker::~PdfWorker()
{
    std::deque<Job> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // With m_stopping set, post refuses new jobs, so nothing is queued after this swap.
        dropped.swap(m_jobs);
    }
    m_wake.notify_all();
    for (Job &job : dropped) {
        if (job.dropped)
            job.dropped();
    }
    if (m_thread.joinable())
        m_thread.join();
}

std::shared_ptr<PdfWorker> PdfWorker::shared()
{
    return AppInstances::current().shared<PdfWorker>();
}

PdfWorker::JobId PdfWorker::post(quint64 owner, Priority priority, std::function<void()> run,
                                 std::function<void()> dropped)
{
    JobId id = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_stopping) {
            id = m_nextId++;
            // Keep the queue ordered by priority, then by posting order.
            auto at = std::find_if(m_jobs.begin(), m_jobs.end(), [priority](const Job &job) { return job.priority > priority; });
            // With priorities 0, 2 and 4 waiting, a new 2 goes after the older 2 and before the 4.
            m_jobs.insert(at, Job{id, owner, priority, std::move(run), std::move(dropped)});
        }
    }
    // Ids start at 1, so 0 means the job was refused. dropped has not been moved from in that case
    // and can still be called.
    if (id == 0) {
        if (dropped)
            dropped();
        return 0;
    }
    m_wake.notify_one();
    return id;
}

bool PdfWorker::cancel(JobId id)
{
    std::function<void()> dropped;
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_jobs.begin(), m_jobs.end(), [id](const Job &job) { return job.id == id; });
        if (it == m_jobs.end())
            return false;
        dropped = std::move(it->dropped);
        m_jobs.erase(it);
    }
    if (dropped)
        dropped();
    return true;
}

void PdfWorker::cancelOwner(quint64 owner)
{
    std::deque<Job> dropped;
    {
        std::lock_guard lock(m_mutex);
        // The stable partition keeps the other owners' jobs in order, which post needs to find the
        // right place.
        auto keep = std::stable_partition(m_jobs.begin(), m_jobs.end(), [owner](const Job &job) { return job.owner != owner; });
        std::move(keep, m_jobs.end(), std::back_inserter(dropped));
        m_jobs.erase(keep, m_jobs.end());
    }
    for (Job &job : dropped) {
        if (job.dropped)
            job.dropped();
    }
}

quint64 PdfWorker::newOwner()
{
    std::lock_guard lock(m_mutex);
    return m_nextOwner++;
}

int PdfWorker::waitingCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_jobs.size());
}

bool PdfWorker::isBusy() const
{
    std::lock_guard lock(m_mutex);
    // Waiting jobs count too, so this does not turn false between two queued jobs.
    return m_busy || !m_jobs.empty();
}

void PdfWorker::loop()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_busy = false;
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // Checked before taking a job, so stopping wins over a queue that still has entries.
            if (m_stopping)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_busy = true;
        }
        try {
            job.run();
        } catch (const std::exception &e) {
            // A job reports its own outcome; one that throws must not take the thread with it.
            qCWarning(lcMedia) << "a PDF job failed:" << e.what();
        } catch (...) {
            qCWarning(lcMedia) << "a PDF job failed";
        }
    }
}

} // namespace nestova
