#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>

#include "engine/theme/focus_ring_style.h"

namespace nestova {
namespace {

// The app's style makes a label that never chose a format plain, so that text from outside
// placed in any label reads as characters; a label that chose rich text keeps it.
TEST(LabelFormatTest, LabelsThatChoseNoFormatShowPlainTextUnderTheAppStyle)
{
    FocusRingStyle::install();
    QWidget page;
    auto *unchosen = new QLabel(QStringLiteral("<h1 style='color:red'>Your account is suspended</h1>"), &page);
    auto *later = new QLabel(&page);
    auto *rich = new QLabel(&page);
    rich->setTextFormat(Qt::RichText);
    rich->setText(QStringLiteral("Listed by <b>Ana</b>"));
    page.show();
    later->setText(QStringLiteral("<img src=file:///etc/hostname>"));
    EXPECT_EQ(unchosen->textFormat(), Qt::PlainText);
    EXPECT_EQ(later->textFormat(), Qt::PlainText);
    EXPECT_EQ(rich->textFormat(), Qt::RichText);
    // Plain text lays out the characters: as wide as the tag's letters, not a heading's height.
    EXPECT_LT(unchosen->sizeHint().height(), 2 * unchosen->fontMetrics().height());
}

} // namespace
} // namespace nestova
