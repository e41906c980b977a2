/*
 * Keeps the clipboard text in a public string, so a test can preset or read it directly.
 */
#pragma once

#include <QString>

#include "engine/clipboard.h"

namespace nestova::test {

// An in-memory clipboard.
class FakeClipboard final : public Clipboard {
public:
    void setText(const QString &text) override { contents = text; }
    QString text() const override { return contents; }

    QString contents;
};

} // namespace nestova::test
