// The list splitter against the whole parse: an object or list read in parts must be exactly
// what parseObject and parseArray make of the same text, and refused when they refuse it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/utils/json_text.h"
#include "tests/fuzz/fuzz_check.h"

using namespace nestova;
using nestova::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QJsonObject> object = parseObject(text);
    const std::optional<QJsonArray> array = parseArray(text);
    for (const int parts : {2, 3, 8}) {
        const std::optional<QJsonObject> objectInParts = parseObjectInParts(text, parts);
        check(objectInParts.has_value() == object.has_value(), "the object was read in parts but not whole, or back");
        if (object)
            check(*objectInParts == *object, "the object read in parts differs");
        const std::optional<QJsonArray> arrayInParts = parseArrayInParts(text, parts);
        // The list splitter refuses some texts the whole parse reads (a byte order mark before
        // the list): those are then read whole by its callers. What it reads must be the same.
        if (arrayInParts) {
            check(array.has_value(), "a list was read in parts but refused whole");
            check(*arrayInParts == *array, "the list read in parts differs");
        }
    }
    return 0;
}
