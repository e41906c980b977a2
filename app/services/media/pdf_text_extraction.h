#pragma once

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/services/media/pdf_worker.h"

namespace nestova {

// Reads the texts of one document's pages, several pages at a time. The PDF library runs one call
// at a time in a process, so beside the app's PDF worker a few helper processes (the
// nestova-pdf-text program), each with its own copy of the document, read pages too. Every page
// asked for waits in one queue, in the order asked; whichever reader is free takes the next one,
// so the pages near the front are read first and each answer completes its own future. The
// worker starts reading at once while the helpers start up; a helper that fails or breaks the
// conversation hands its pages back to the queue and is not started again, so the worker alone
// still reads everything. Helpers are started on the first page asked for (or by `prepare`) and end once every page
// has been asked for and answered, or with this object.
class PdfTextExtraction : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString helperProgram; // none: the worker reads every page
        int readers = 1;       // the worker and the helpers together
    };
    // A helper is worth its start only with this many pages for each.
    static constexpr int kPagesPerHelper = 8;
    // Requests a helper holds at once, so that it never waits for the UI thread between pages.
    static constexpr int kRequestsPerHelper = 2;

    // The helper next to the app's program (or the one NESTOVA_PDF_TEXT_HELPER names) and as many
    // readers as the machine has cores, at most 4.
    static Options defaultOptions();

    // `readOnWorker` reads a page's text (0-based); it runs on `worker`, in jobs of `owner`.
    PdfTextExtraction(std::shared_ptr<PdfWorker> worker, quint64 owner,
                      std::function<std::optional<QString>(int)> readOnWorker, QByteArray bytes, int pageCount,
                      Options options, QObject *parent = nullptr);
    // Ends the helpers; pages still waiting complete with none.
    ~PdfTextExtraction() override;

    // The text of a page (0-based); none when it cannot be read.
    QFuture<std::optional<QString>> pageText(int index);
    // Starts the helpers now, without asking for any page, so that a search that follows shortly
    // (after the typing pause) finds them ready: a helper takes a few hundred milliseconds to load
    // the PDF library and the document.
    void prepare();

    // Helpers started and not ended (for tests and benchmarks).
    int runningHelpers() const;
    // Pages each helper answered, in start order (for tests and benchmarks).
    std::vector<int> pagesReadByHelpers() const;

Q_SIGNALS:
    // A helper ended: it had nothing more to do, or it failed.
    void helperEnded();

private:
    struct Queue;
    struct Helper;

    // One turn of the worker: it reads the first waiting page, then queues its next turn, so
    // that more urgent jobs (the pages on screen) run between pages.
    static void postWorkerTurn(PdfWorker &worker, const std::shared_ptr<Queue> &queue);
    static void workerTurn(const std::shared_ptr<Queue> &queue);
    void startHelpers();
    void feed(Helper &helper);
    void feedHelpers();
    void readAnswers(Helper &helper);
    // Ends a helper; its pages go back to the front of the queue.
    void dropHelper(Helper &helper, const char *why);
    void endIdleHelpersWhenDone();

    std::shared_ptr<PdfWorker> m_worker;
    std::shared_ptr<Queue> m_queue;
    QByteArray m_bytes;
    int m_pageCount;
    Options m_options;
    bool m_helpersStarted = false;
    std::vector<bool> m_asked; // per page: asked for at least once
    int m_askedCount = 0;
    std::vector<std::unique_ptr<Helper>> m_helpers;
};

} // namespace nestova
