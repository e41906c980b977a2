#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "engine/theme/theme_style.h"

namespace nestova::test {
namespace {

// The glyphs a style sheet draws in theme colours are files in the cache folder, named by colour,
// drawn once and found again, so that no run leaves a folder of its own behind.
TEST(ThemeStyleTest, AGlyphIsAFileInTheCacheFolderAtOneAndTwoPixelsAPixel)
{
    const QString white = ThemeStyle::checkMarkImage(0xffffffff);
    const QString red = ThemeStyle::checkMarkImage(0xffff0000);
    ASSERT_FALSE(white.isEmpty());
    EXPECT_NE(white, red);
    EXPECT_EQ(ThemeStyle::checkMarkImage(0xffffffff), white);

    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    EXPECT_TRUE(QFileInfo(white).absolutePath().startsWith(QDir(cache).absolutePath())) << qPrintable(white);
    const QImage one(white);
    QString twice = white;
    twice.replace(QStringLiteral(".png"), QStringLiteral("@2x.png"));
    const QImage two(twice);
    ASSERT_FALSE(one.isNull());
    ASSERT_FALSE(two.isNull());
    EXPECT_EQ(two.size(), one.size() * 2);
    // The tick is drawn in its colour on a clear square.
    EXPECT_EQ(one.pixelColor(0, 0).alpha(), 0);
    bool inColour = false;
    for (int y = 0; y < one.height() && !inColour; ++y)
        for (int x = 0; x < one.width() && !inColour; ++x)
            inColour = one.pixelColor(x, y).alpha() == 255 && one.pixel(x, y) == 0xffffffff;
    EXPECT_TRUE(inColour);
}

} // namespace
} // namespace nestova::test
