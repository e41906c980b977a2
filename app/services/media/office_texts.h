/*
 * Supplies the fixed English messages that the office readers put into their failures.
 */
#pragma once

#include <QString>

namespace nestova {

// The user texts of the office readers' own failures.
struct OfficeTexts {
    // The 50 MB stands for OfficePackage::kMaxInputBytes, 50 × 1,048,576 = 52,428,800 bytes. The
    // text does not follow the constant, so change both together.
    static QString fileTooLarge() { return QStringLiteral("Files must be 50 MB or smaller."); }
    // OfficePackage::LimitExceeded carries this text whichever limit was hit.
    static QString tooComplex()
    {
        return QStringLiteral("This document is too complex to preview. Download it to open in a document app.");
    }
    static QString sectionTooLarge() { return QStringLiteral("This document section is too large to preview."); }
    static QString wordUnreadable() { return QStringLiteral("This Word document could not be read."); }
    static QString tooManyParagraphs() { return QStringLiteral("This document has too many paragraphs to preview."); }
    static QString presentationUnreadable() { return QStringLiteral("This presentation could not be read."); }
    // One text serves two cases, no slides and too many, with the number 150 written into it.
    static QString noSlides() { return QStringLiteral("This presentation has no readable slides or exceeds 150 slides."); }
    static QString workbookMissing() { return QStringLiteral("The XLSX workbook information is missing."); }
    static QString noWorksheets() { return QStringLiteral("No readable worksheets were found."); }
    static QString renderFailed()
    {
        return QStringLiteral(
            "This document could not be read. Download the original file to open it in a document app.");
    }
};

} // namespace nestova
