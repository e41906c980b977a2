// Feeds arbitrary bytes, in pieces of arbitrary sizes, to the reader of the PDF helper's answers,
// as a broken or hostile helper would send them, and checks that it takes only whole answers of
// the form the helper writes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/services/media/pdf_text_wire.h"
#include "tests/fuzz/fuzz_check.h"

using namespace nestova::pdf_text_wire;
using nestova::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte sets how the output is cut into pieces; the rest is the output.
    const size_t piece = size_t(data[0] % 32) + 1;
    const char *output = reinterpret_cast<const char *>(data + 1);
    const size_t length = size - 1;

    AnswerReader reader;
    bool counted = false;
    size_t fed = 0;
    qint64 taken = 0; // bytes the answers taken account for
    while (fed < length && !reader.broken()) {
        const size_t n = std::min(piece, length - fed);
        reader.append(QByteArray(output + fed, qsizetype(n)));
        fed += n;
        if (!counted) {
            if (!reader.takePageCount())
                continue;
            counted = true;
            taken += 4;
        }
        while (const std::optional<Answer> answer = reader.takeAnswer()) {
            check(answer->page >= 0, "an answer for a negative page");
            if (answer->text)
                check(answer->text->size() <= kMaxTextUnits, "an answer longer than the bound");
            taken += 8 + (answer->text ? answer->text->size() * 2 : 0);
            check(taken <= qint64(fed), "an answer taken before its bytes arrived");
        }
    }
    // Whole answers only: what was written as answers is read back the same.
    if (!reader.broken() && length >= 4) {
        QByteArray again = encodeInt(7);
        const std::optional<QString> text = QString::fromUtf8(QByteArray(output, qsizetype(std::min<size_t>(length, 64))));
        again += encodeAnswer(3, text);
        again += encodeAnswer(4, std::nullopt);
        AnswerReader echo;
        echo.append(again);
        check(echo.takePageCount() == 7, "the page count read back differs");
        const std::optional<Answer> first = echo.takeAnswer();
        check(first && first->page == 3 && first->text == text, "an answer read back differs");
        const std::optional<Answer> second = echo.takeAnswer();
        check(second && second->page == 4 && !second->text, "an unreadable page read back differs");
        check(!echo.takeAnswer() && !echo.broken(), "more answers than were written");
    }
    return 0;
}
