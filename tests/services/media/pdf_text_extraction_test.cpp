/*
 * Checks that page texts read by helper processes equal those read by the PDF worker alone, and
 * that each requested page gets an answer when helpers fail or the document closes. The fixture
 * opens an engine with chosen extraction options and can hold the shared worker, which forces
 * pages towards the helpers. The tests ask for the pages first and hold the worker afterwards, so
 * that work is already queued. Two further tests feed the wire format's reader directly, without
 * an engine or a process.
 */
#include <QEventLoop>
#include <atomic>
#include <gtest/gtest.h>
#include <numeric>
#include <thread>

#include "app/services/media/pdf_document_engine.h"
#include "app/services/media/pdf_text_extraction.h"
#include "app/services/media/pdf_text_wire.h"
#include "app/services/media/pdf_worker.h"
#include "tests/support/app_test.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/run_sync.h"
#include "tests/support/test_paths.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

// Pages whose texts differ, with letters beyond ASCII so that the helper's answers must keep them.
QList<QStringList> numberedPages(int count)
{
    // The texts count from 1 while page indexes count from 0, so page 6 holds "marker-7".
    QList<QStringList> pages;
    for (int i = 1; i <= count; ++i)
        pages.append({QStringLiteral("Seite %1 der Straße").arg(i), QStringLiteral("marker-%1 café").arg(i)});
    return pages;
}

// pagesReadByHelpers() holds one count for each helper; the tests care about the total, as how the
// pages are shared out depends on timing.
int sum(const std::vector<int> &values) { return std::accumulate(values.begin(), values.end(), 0); }

class PdfTextExtractionTest : public AppTest {
protected:
    std::unique_ptr<PdfDocumentEngine> openEngine(const QByteArray &bytes, PdfTextExtraction::Options options)
    {
        auto engine = std::make_unique<PdfDocumentEngine>(PdfWorker::shared());
        // The options go in before open(), so that they already apply when the document is loaded.
        engine->setTextExtractionOptions(std::move(options));
        EXPECT_TRUE(runSync(engine->open(bytes)));
        return engine;
    }

    static PdfTextExtraction::Options withHelpers(QString program = pdfTextHelperProgram())
    {
        // The number is that of all readers, the worker included, so 4 allow three helpers.
        return PdfTextExtraction::Options{std::move(program), 4};
    }

    // Every page's text, each read by the worker alone.
    QList<std::optional<QString>> textsReadInProcess(const QByteArray &bytes)
    {
        // One reader is the worker itself, which leaves no room for a helper.
        auto engine = openEngine(bytes, PdfTextExtraction::Options{QString(), 1});
        return textsOf(*engine);
    }

    // Asks for every page before waiting for the first, so that the whole document is queued at
    // once. Index i of the list is page i, whatever order the answers come in.
    static QList<std::optional<QString>> textsOf(PdfDocumentEngine &engine)
    {
        QList<QFuture<std::optional<QString>>> futures;
        for (int page = 0; page < engine.pageCount(); ++page)
            futures.append(engine.pageText(page));
        QList<std::optional<QString>> texts;
        for (QFuture<std::optional<QString>> &future : futures) {
            EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }));
            // After a wait that timed out, result() would block, so such a page is entered as
            // having no text.
            texts.append(future.isFinished() ? future.result() : std::nullopt);
        }
        return texts;
    }

    // Keeps the PDF worker busy until `until` holds (or a bound passes), so that the helpers must
    // take pages.
    void holdWorkerUntil(std::function<bool()> until)
    {
        m_release = false;
        // Posted at the most urgent priority the tests use, so it runs ahead of the text jobs
        // already waiting. The loop ends after 20000 sleeps of 1 ms, about 20 seconds, so the
        // shared worker is not held forever if the release never comes.
        PdfWorker::shared()->post(0, PdfWorker::Priority::VisiblePage, [this] {
            for (int i = 0; i < 20000 && !m_release; ++i)
                std::this_thread::sleep_for(1ms);
        });
        EXPECT_TRUE(waitUntil(std::move(until)));
        // Reached even when the wait failed, because EXPECT does not leave the function; the
        // worker is freed either way.
        m_release = true;
    }

    // Atomic because the test's thread sets it while the worker's thread polls it.
    std::atomic<bool> m_release{true};
};

TEST_F(PdfTextExtractionTest, HelpersAnswerEveryPageWithTheTextTheWorkerReads)
{
    const QByteArray pdf = textPdf(numberedPages(40));
    const QList<std::optional<QString>> expected = textsReadInProcess(pdf);
    ASSERT_EQ(expected.size(), 40);
    // Makes sure the reference really holds text. If the worker had read nothing, the comparisons
    // below could pass with no text on both sides.
    ASSERT_TRUE(expected.at(0) && expected.at(0)->contains(QStringLiteral("Straße")));

    auto engine = openEngine(pdf, withHelpers());
    PdfTextExtraction *extraction = engine->textExtraction();
    ASSERT_NE(extraction, nullptr);
    // Started ahead of the first page asked for: 40 pages make room for the three helpers that
    // 4 readers allow.
    extraction->prepare();
    EXPECT_EQ(extraction->runningHelpers(), 3);
    QList<QFuture<std::optional<QString>>> futures;
    for (int page = 0; page < 40; ++page)
        futures.append(engine->pageText(page));
    // One entry for each of the three helpers, whether or not it has read a page yet.
    EXPECT_EQ(extraction->pagesReadByHelpers().size(), 3u);
    // With the worker held, the queue moves only through the helpers. Four pages are enough to
    // show that they answer; the worker may then join in on the rest.
    holdWorkerUntil([&] { return sum(extraction->pagesReadByHelpers()) >= 4; });
    for (int page = 0; page < 40; ++page) {
        ASSERT_TRUE(waitUntil([&] { return futures.at(page).isFinished(); }));
        // The text must be the same whichever reader took the page, so the test need not know who
        // read it.
        EXPECT_EQ(futures.at(page).result(), expected.at(page)) << "page " << page;
    }
    EXPECT_GE(sum(extraction->pagesReadByHelpers()), 4);
    // Every page was asked for and answered: the helpers end.
    EXPECT_TRUE(waitUntil([&] { return extraction->runningHelpers() == 0; }));
}

TEST_F(PdfTextExtractionTest, FewPagesStartNoHelperAndPagesOutOfRangeHaveNoText)
{
    auto engine = openEngine(textPdf(numberedPages(7)), withHelpers());
    const QList<std::optional<QString>> texts = textsOf(*engine);
    ASSERT_EQ(texts.size(), 7);
    EXPECT_TRUE(texts.at(6) && texts.at(6)->contains(QStringLiteral("marker-7")));
    // No entries at all, rather than entries of 0, shows that no helper was started for seven
    // pages.
    EXPECT_TRUE(engine->textExtraction()->pagesReadByHelpers().empty());
    // These lie just outside the valid indexes 0 to 6. Their futures must still finish, only
    // without a text.
    for (int page : {-1, 7}) {
        QFuture<std::optional<QString>> text = engine->pageText(page);
        ASSERT_TRUE(waitUntil([&] { return text.isFinished(); }));
        EXPECT_FALSE(text.result().has_value());
    }
}

// A helper that cannot start, ends without a word, or talks nonsense (cat sends the document's
// length back as the page count) is dropped; the worker reads its pages instead.
TEST_F(PdfTextExtractionTest, ABrokenHelperHandsItsPagesToTheWorker)
{
    // The reference comes from an engine without helpers, so a bad program cannot affect it.
    const QByteArray pdf = textPdf(numberedPages(24));
    const QList<std::optional<QString>> expected = textsReadInProcess(pdf);
    for (const QString &program : {QStringLiteral("/nonexistent/nestova-pdf-text"), QStringLiteral("/bin/true"),
                                   QStringLiteral("/bin/cat")}) {
        SCOPED_TRACE(program.toStdString());
        auto engine = openEngine(pdf, withHelpers(program));
        PdfTextExtraction *extraction = engine->textExtraction();
        QList<QFuture<std::optional<QString>>> futures;
        for (int page = 0; page < 24; ++page)
            futures.append(engine->pageText(page));
        // The worker waits until every helper is gone, so that pages were handed to them first.
        holdWorkerUntil([&] { return extraction->runningHelpers() == 0; });
        for (int page = 0; page < 24; ++page) {
            ASSERT_TRUE(waitUntil([&] { return futures.at(page).isFinished(); }));
            // A page that was handed to a failed helper must come back with its full text, neither
            // lost nor left empty.
            EXPECT_EQ(futures.at(page).result(), expected.at(page)) << "page " << page;
        }
        // Pages given to a helper that never answered properly do not count as read by it.
        EXPECT_EQ(sum(extraction->pagesReadByHelpers()), 0);
    }
}

TEST_F(PdfTextExtractionTest, ClosingTheDocumentMidReadCompletesEveryWaitingPage)
{
    auto engine = openEngine(textPdf(numberedPages(40)), withHelpers());
    PdfTextExtraction *extraction = engine->textExtraction();
    QList<QFuture<std::optional<QString>>> futures;
    for (int page = 0; page < 40; ++page)
        futures.append(engine->pageText(page));
    // Some pages are with the helpers, the rest wait in the queue, when the document goes.
    holdWorkerUntil([&] { return sum(extraction->pagesReadByHelpers()) >= 1; });
    engine.reset();
    // Only completion is required here: a page may have been read before the close or be finished
    // without a text.
    for (QFuture<std::optional<QString>> &future : futures)
        EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }));
}

TEST(PdfTextWire, AnswersReadTheSameInPiecesOfAnySize)
{
    // The cases a reader could mix up: letters beyond ASCII, no text (page 1) against an empty
    // text (page 2), a jump in page numbers, and a character that takes two UTF-16 units.
    const QList<std::pair<qint32, std::optional<QString>>> sent = {
        {0, QStringLiteral("first page – Straße")},
        {1, std::nullopt},
        {2, QString()},
        {7, QStringLiteral("😀 and more")},
    };
    // The stream opens with the page count. It is 9 though only four answers follow, so the count
    // does not say how many answers to expect.
    QByteArray stream = pdf_text_wire::encodeInt(9);
    for (const auto &[page, text] : sent)
        stream += pdf_text_wire::encodeAnswer(page, text);
    // Pieces of 1, 3 and 5 bytes cut through integers and characters; the last size delivers the
    // whole stream at once.
    for (int piece : {1, 3, 5, 64, int(stream.size())}) {
        SCOPED_TRACE(piece);
        pdf_text_wire::AnswerReader reader;
        std::optional<qint32> pageCount;
        QList<std::pair<qint32, std::optional<QString>>> received;
        for (qsizetype at = 0; at < stream.size(); at += piece) {
            reader.append(stream.mid(at, piece));
            if (!pageCount) {
                pageCount = reader.takePageCount();
                // The count comes first in the stream. Until all its bytes are there, no answer
                // may be taken, or the count would be read as a page number.
                if (!pageCount)
                    continue;
            }
            // One piece may complete several answers, so the reader is emptied each time. An
            // answer that is still incomplete ends the loop and waits for the next piece.
            while (std::optional<pdf_text_wire::Answer> answer = reader.takeAnswer())
                received.append({answer->page, answer->text});
        }
        EXPECT_EQ(pageCount, 9);
        EXPECT_EQ(received, sent);
        EXPECT_FALSE(reader.broken());
    }
}

TEST(PdfTextWire, ImpossibleAnswersMarkTheReaderBroken)
{
    // Each case is only an answer's two leading integers, page and text length. The reader has to
    // refuse them from these alone, without waiting for text that never comes.
    const QList<QByteArray> cases = {
        pdf_text_wire::encodeInt(-3) + pdf_text_wire::encodeInt(0),                            // negative page
        pdf_text_wire::encodeInt(1) + pdf_text_wire::encodeInt(-2),                             // length below -1
        pdf_text_wire::encodeInt(1) + pdf_text_wire::encodeInt(pdf_text_wire::kMaxTextUnits + 1), // too long
    };
    for (const QByteArray &bytes : cases) {
        pdf_text_wire::AnswerReader reader;
        reader.append(bytes);
        EXPECT_FALSE(reader.takeAnswer().has_value());
        // An incomplete answer gives no value either, so only broken() tells an impossible answer
        // from one that needs more bytes.
        EXPECT_TRUE(reader.broken());
    }
}

} // namespace
} // namespace nestova::test
