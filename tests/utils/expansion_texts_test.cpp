/*
 * Checks the functions that turn raw server values and account verification states into the
 * wording shown to the user. The first group takes QJsonValue arguments and must give sensible
 * text for missing or mistyped values too. The second fixes exact sentences, including
 * punctuation, so a change of wording has to be made here as well.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonObject>

#include "app/utils/account_verification.h"
#include "app/utils/expansion_labels.h"
#include "tests/support/qt_printers.h"

using namespace nestova;

TEST(ExpansionLabels, LabelOfReplacesEveryUnderscoreAndShowsNoneAsEmpty)
{
    // Values that are not strings are accepted: a number is shown as its digits, and null or
    // undefined as nothing.
    EXPECT_EQ(labelOf(QJsonValue("needs_info")), "needs info");
    EXPECT_EQ(labelOf(QJsonValue("evidence_uploaded_again")), "evidence uploaded again");
    EXPECT_EQ(labelOf(QJsonValue("student")), "student");
    EXPECT_EQ(labelOf(QJsonValue(3)), "3");
    EXPECT_EQ(labelOf(QJsonValue(QJsonValue::Null)), "");
    EXPECT_EQ(labelOf(QJsonValue(QJsonValue::Undefined)), "");
}

TEST(ExpansionLabels, DateOfShowsLocalTimeWithoutLeadingZerosInTheDate)
{
    // A time without an offset is read as local time.
    EXPECT_EQ(dateOf(QJsonValue("2026-03-05T08:07:00")), "5/3/2026 08:07");
    // Seconds are dropped, not rounded, so 23:59:59.500 stays 23:59 and does not move to the next
    // day.
    EXPECT_EQ(dateOf(QJsonValue("2026-12-25T23:59:59.500")), "25/12/2026 23:59");
    // A time with an offset is converted to local time first.
    const QDateTime utc(QDate(2026, 1, 9), QTime(0, 5), Qt::UTC);
    // No zone is fixed in this test, so the expected text is worked out from the device's own. The
    // date must come from the local value as well: 00:05Z on 9 January is still 8 January west of
    // UTC.
    const QDateTime local = utc.toLocalTime();
    const QString expected = QStringLiteral("%1/%2/%3 %4")
                                 .arg(local.date().day())
                                 .arg(local.date().month())
                                 .arg(local.date().year())
                                 .arg(local.time().toString(QStringLiteral("HH:mm")));
    EXPECT_EQ(dateOf(QJsonValue("2026-01-09T00:05:00Z")), expected);
    // Whatever cannot be read gives a dash, not an empty string as labelOf does for null. A JSON
    // number is refused too, not taken as a timestamp.
    for (const QJsonValue &unreadable : {QJsonValue("soon"), QJsonValue(""), QJsonValue(QJsonValue::Null), QJsonValue(1767225600),
                                         QJsonValue("2026-13-40T99:00:00")})
        EXPECT_EQ(dateOf(unreadable), "—") << unreadable.toVariant().toString().toStdString();
}

TEST(ExpansionLabels, ValueTextGivesWholeNumbersWithoutAFraction)
{
    // JSON has one number type, so 3 and 3.0 must look the same, while a real fraction such as 2.5
    // is kept.
    EXPECT_EQ(valueText(QJsonValue(3)), "3");
    EXPECT_EQ(valueText(QJsonValue(3.0)), "3");
    EXPECT_EQ(valueText(QJsonValue("3")), "3");
    EXPECT_EQ(valueText(QJsonValue(2.5)), "2.5");
    EXPECT_EQ(valueText(QJsonValue(QJsonValue::Null)), "");
}

TEST(AccountVerificationTexts, KindLabelsInstructionsAndStatement)
{
    EXPECT_EQ(verificationKindLabel("student"), "Student ID");
    EXPECT_EQ(verificationKindLabel("business"), "Proof of business");
    EXPECT_EQ(verificationKindLabel("landlord"), "Proof of residence");
    EXPECT_EQ(verificationKindLabel("provider"), "Account proof");
    // An empty kind means that nothing has been chosen yet, and it gives a prompt instead of an
    // instruction.
    EXPECT_EQ(verificationKindInstruction(""), "Choose Student or Business to continue.");
    EXPECT_EQ(verificationKindInstruction("student"),
              "Upload clear photos of the front and back of your student ID card. Both sides are required.");
    EXPECT_EQ(verificationStatement("business"), "Please review the attached proof of business for my Nestova account.");
    // The label appears in lower case inside the sentence, so "Student ID" becomes "student id".
    EXPECT_EQ(verificationStatement("student"), "Please review the attached student id for my Nestova account.");
}

TEST(AccountVerificationTexts, StatusMessages)
{
    EXPECT_EQ(verificationStatusMessage("approved"), "Your account is verified.");
    EXPECT_EQ(verificationStatusMessage("pending"), "Your request is awaiting admin review.");
    EXPECT_EQ(verificationStatusMessage("not_submitted"), "No request yet. Attach your proof and submit it for review.");
    // Statuses without a sentence of their own share this form, with underscores shown as spaces.
    // The apostrophe is the curly one and must match exactly.
    EXPECT_EQ(verificationStatusMessage("needs_info"), "Status: needs info. See the reviewer’s note above.");
    EXPECT_EQ(verificationStatusMessage("revoked"), "Status: revoked. See the reviewer’s note above.");
}

TEST(AccountVerificationTexts, EvidenceFileNameDropsTheFolderWhateverTheSeparator)
{
    // Both separators count on every platform, and the last of either ends the folder: in
    // "/home/ama\\odd/name.pdf" that is the slash, in the mixed path before it the backslash.
    const std::pair<const char *, const char *> cases[] = {
        {"/home/ama/Pictures/id front.jpg", "id front.jpg"},
        {"C:\\Users\\ama\\Documents\\lease.pdf", "lease.pdf"},
        {"C:\\Users\\ama/mixed\\scan.png", "scan.png"},
        {"/home/ama\\odd/name.pdf", "name.pdf"},
        {"plain.pdf", "plain.pdf"},
    };
    for (const auto &[path, name] : cases)
        EXPECT_EQ(evidenceFileName(QString::fromUtf8(path)), QString::fromUtf8(name)) << path;
}
