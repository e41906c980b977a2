/*
 * Checks the picture that invites people to a group or channel, by two routes. One takes the
 * finished PNG from groupInvitePostImage, decodes it and compares single pixels with fixed
 * colours, which pins down shapes and paint order. The other paints through paintGroupInvite onto
 * an image the test owns and reads the returned text records, so lines, boxes and fonts are
 * compared without recognising glyphs. Stories are expected to show the square layout moved down
 * by 420 pixels. The last test covers the line-cutting helpers by themselves.
 */
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include "app/utils/elided_text.h"
#include "app/utils/group_invite_post_image.h"
#include "engine/app_fonts.h"

namespace nestova {
namespace {

struct Drawn {
    QImage image;
    QList<InviteImageText> texts;

    // The returned reference points into texts, so it lives no longer than this Drawn; on a
    // temporary it must be used or copied within the same statement. If two records shared a role,
    // the first would win. A missing role throws, which gtest reports as a failure of the running
    // test.
    const InviteImageText &text(const QString &role) const
    {
        for (const InviteImageText &t : texts) {
            if (t.role == role)
                return t;
        }
        throw std::runtime_error("no such text");
    }
};

Drawn draw(const QString &name, bool channel, bool story)
{
    AppFonts::load();
    Drawn drawn{QImage(1080, story ? 1920 : 1080, QImage::Format_ARGB32_Premultiplied), {}};
    // A new QImage holds uninitialised memory, so without the fill a pixel the painter leaves
    // alone would have a random value.
    drawn.image.fill(Qt::transparent);
    QPainter painter(&drawn.image);
    drawn.texts = paintGroupInvite(painter, name, channel, story);
    return drawn;
}

// A failed load is recorded but does not stop the test: the image stays null, and the checks that
// follow then fail as well.
QImage decode(const QByteArray &png)
{
    QImage image;
    EXPECT_TRUE(image.loadFromData(png, "PNG"));
    return image.convertToFormat(QImage::Format_ARGB32);
}

TEST(GroupInvitePostImage, PostsAndStoriesDecodeAtTheirSizes)
{
    AppFonts::load();
    for (const bool channel : {false, true}) {
        const QImage post = decode(groupInvitePostImage(QStringLiteral("Hall 7"), channel, false));
        EXPECT_EQ(post.size(), QSize(1080, 1080));
        const QImage story = decode(groupInvitePostImage(QStringLiteral("Hall 7"), channel, true));
        EXPECT_EQ(story.size(), QSize(1080, 1920));
    }
}

// The avatar centres lie on y = 335, the left one at x = 408 with radius 82, the middle one at x =
// 540. The probe at x = 460 is 52 from the left centre and 80 from the middle one, so both avatars
// reach it, and its colour tells which was painted on top.
TEST(GroupInvitePostImage, GroupPostGeometry)
{
    const QImage image = decode(groupInvitePostImage(QStringLiteral("Physics study circle"), false, false));
    // Background outside the card, card fill inside, its outline on the edge.
    EXPECT_EQ(image.pixel(20, 1060), 0xFFF2EEF7u);
    EXPECT_EQ(image.pixel(1040, 150), 0xFFF2EEF7u);
    EXPECT_EQ(image.pixel(540, 700), 0xFFFFFDFFu);
    EXPECT_EQ(image.pixel(540, 180), 0xFFE2DAECu);
    EXPECT_EQ(image.pixel(40, 600), 0xFFF2EEF7u); // left of the card
    // Avatars: the middle one over the others, white head and body inside each.
    EXPECT_EQ(image.pixel(460, 335), 0xFF6850A1u);
    EXPECT_EQ(image.pixel(540, 335 + 60), 0xFFFFFDFFu); // body
    EXPECT_EQ(image.pixel(540, 335 - 21), 0xFFFFFDFFu); // head
    // The outer avatars are probed at mirrored points, 210 pixels to either side of x = 540.
    EXPECT_EQ(image.pixel(330, 335), 0xFF9D8AB7u);
    EXPECT_EQ(image.pixel(750, 335), 0xFF728F88u);
    EXPECT_EQ(image.pixel(408 - 82 - 4, 335), 0xFFFFFDFFu); // the white ring around the left avatar
    // The divider.
    EXPECT_EQ(image.pixel(500, 888), 0xFFE2DAECu);
    EXPECT_EQ(image.pixel(500, 886), 0xFFFFFDFFu);
    // x = 100 is inside the card but left of the text column at 128, so the divider must not reach
    // it.
    EXPECT_EQ(image.pixel(100, 888), 0xFFFFFDFFu);
}

TEST(GroupInvitePostImage, TextBoxesSitWhereTheyBelong)
{
    const Drawn group = draw(QStringLiteral("  Physics study circle  "), false, false);
    EXPECT_EQ(group.text("wordmark").lines, QStringList{QStringLiteral("Nestova")});
    EXPECT_EQ(group.text("wordmark").box.topLeft(), QPointF(80, 72));
    EXPECT_EQ(group.text("heading").lines, QStringList{QStringLiteral("GROUP INVITATION")});
    EXPECT_EQ(group.text("heading").box.topLeft(), QPointF(128, 492));
    EXPECT_EQ(group.text("name").lines, QStringList{QStringLiteral("Physics study circle")});
    EXPECT_EQ(group.text("name").box.topLeft(), QPointF(128, 552));
    EXPECT_EQ(group.text("name").font.pixelSize(), 80);
    // A line takes 1.12 times the font size, here 89.6 pixels, which is why the search for ink
    // below covers 90 rows.
    EXPECT_DOUBLE_EQ(group.text("name").box.height(), 80 * 1.12);
    EXPECT_EQ(group.text("footer").lines, QStringList{QStringLiteral("Join this group on Nestova")});
    EXPECT_EQ(group.text("footer").box.topLeft(), QPointF(128, 922));
    // 824 is the image width less the 128 margin on both sides: 1080 − 2 × 128.
    for (const InviteImageText &t : group.texts)
        EXPECT_LE(t.box.width(), 824) << t.role.toStdString();
    // The name is painted inside its box, in the dark text colour.
    bool ink = false;
    // Glyph edges are blended with the card, so the exact text colour is found where a stroke
    // covers a whole pixel. The scan goes column by column and stops at the first hit.
    for (int x = 128; x < 128 + int(group.text("name").box.width()) && !ink; ++x) {
        for (int y = 552; y < 552 + 90 && !ink; ++y)
            ink = group.image.pixel(x, y) == 0xFF29213Cu;
    }
    EXPECT_TRUE(ink);

    // A channel's texts start at x = 80 instead of 128, which leaves 1080 − 2 × 80 = 920 pixels
    // for its name.
    const Drawn channel = draw(QStringLiteral("Campus radio"), true, false);
    EXPECT_EQ(channel.text("heading").lines, QStringList{QStringLiteral("CHANNEL")});
    EXPECT_EQ(channel.text("heading").box.topLeft(), QPointF(80, 560));
    EXPECT_EQ(channel.text("name").box.topLeft(), QPointF(80, 622));
    EXPECT_EQ(channel.text("footer").lines, QStringList{QStringLiteral("Follow this channel on Nestova")});
    EXPECT_EQ(channel.text("footer").box.topLeft(), QPointF(80, 978));
    EXPECT_EQ(channel.text("footer").font.pixelSize(), 27);
}

TEST(GroupInvitePostImage, NamesSizeAndCut)
{
    const QString exactly56(56, QLatin1Char('a'));
    // 56 characters still get the large size; the 57th brings it down to 64.
    EXPECT_EQ(draw(exactly56, false, false).text("name").font.pixelSize(), 80);
    EXPECT_EQ(draw(exactly56 + QLatin1Char('b'), false, false).text("name").font.pixelSize(), 64);

    const QString longName = QStringLiteral(
        "The very long name of the combined first year engineering, architecture and applied sciences study group "
        "that meets every Thursday evening in the library annex");
    for (const bool channel : {false, true}) {
        // Copied, not bound by reference, since the Drawn is a temporary that is gone after this
        // statement.
        const InviteImageText name = draw(longName, channel, false).text("name");
        // Stops the test on a wrong count, so that lines[2] below is never read out of range.
        ASSERT_EQ(name.lines.size(), 3);
        EXPECT_TRUE(name.lines[2].endsWith(QStringLiteral("…")));
        EXPECT_LE(name.box.width(), channel ? 920 : 824);
        EXPECT_DOUBLE_EQ(name.box.height(), 3 * 64 * 1.12);
    }

    // A blank name and a null one both give a placeholder, whose wording depends on the kind.
    EXPECT_EQ(draw(QStringLiteral("   "), false, false).text("name").lines, QStringList{QStringLiteral("Your campus group")});
    EXPECT_EQ(draw(QString(), true, false).text("name").lines, QStringList{QStringLiteral("Campus updates")});
}

// The square sits in the middle of the tall image: (1920 − 1080) / 2 = 420, so it covers rows 420
// to 1499. Rows 419 and 1510 probe just outside it, and the sums below are a post's y plus 420.
TEST(GroupInvitePostImage, StoriesCentreTheSquare)
{
    const QImage group = decode(groupInvitePostImage(QStringLiteral("Hall 7"), false, true));
    // The light background over the whole height; the card from y = 420 + 180.
    for (const int y : {0, 300, 419, 1510, 1919})
        EXPECT_EQ(group.pixel(540, y), 0xFFF2EEF7u) << y;
    EXPECT_EQ(group.pixel(540, 420 + 700), 0xFFFFFDFFu);
    EXPECT_EQ(group.pixel(460, 420 + 335), 0xFF6850A1u);
    EXPECT_EQ(group.pixel(500, 420 + 888), 0xFFE2DAECu);
    const Drawn drawn = draw(QStringLiteral("Hall 7"), false, true);
    EXPECT_EQ(drawn.text("name").box.topLeft(), QPointF(128, 420 + 552));
    EXPECT_EQ(drawn.text("footer").box.topLeft(), QPointF(128, 420 + 922));

    const QImage channel = decode(groupInvitePostImage(QStringLiteral("Radio"), true, true));
    // The gradient runs over the whole tall image: dark at the bottom right, lighter at the top left.
    const QColor top = channel.pixelColor(2, 2);
    const QColor bottom = channel.pixelColor(1077, 1917);
    // The probes sit two pixels in from the corners, where the gradient has already moved a
    // little, hence a tolerance instead of an exact colour.
    EXPECT_NEAR(top.red(), 0x33, 2);
    EXPECT_NEAR(bottom.red(), 0x1D, 2);
    EXPECT_EQ(channel.pixel(200, 420 + 240), 0xFFBCA6E7u); // the emblem tile
    EXPECT_EQ(channel.pixel(200, 420 + 335), 0xFF29213Cu); // the megaphone
    EXPECT_EQ(channel.pixel(500, 420 + 946), 0xFF6C5A88u); // the divider
}

TEST(GroupInvitePostImage, ChannelPostGeometry)
{
    const QImage image = decode(groupInvitePostImage(QStringLiteral("Radio"), true, false));
    EXPECT_NEAR(image.pixelColor(1, 1).red(), 0x33, 2);
    EXPECT_NEAR(image.pixelColor(1078, 1078).red(), 0x1D, 2);
    EXPECT_EQ(image.pixel(100, 240), 0xFFBCA6E7u);
    EXPECT_EQ(image.pixel(160, 335), 0xFF29213Cu);
    EXPECT_EQ(image.pixel(196, 390), 0xFF29213Cu); // the handle
    EXPECT_EQ(image.pixel(500, 946), 0xFF6C5A88u);
    // The faint arcs: the right-most point of the middle arc (630 + 270, 320) is tinted, not plain gradient.
    const QColor arc = image.pixelColor(900, 320);
    const QColor beside = image.pixelColor(900, 330 + 40);
    // The second probe is in the same column, about 274.6 from the arc's centre and so 4.6 beyond
    // its radius of 270; the gradient alone changes little over those 50 rows.
    EXPECT_GT(arc.red(), beside.red() + 10);
}

TEST(GroupInvitePostImage, BrandTextsUseTheBrandFamily)
{
    const Drawn drawn = draw(QStringLiteral("Hall 7"), false, false);
    for (const char *role : {"wordmark", "name"}) {
        const QFont font = drawn.text(role).font;
        // QFont::family() gives the name asked for, while QFontInfo below gives the face Qt really
        // resolved it to, so the two may differ.
        EXPECT_EQ(font.family(), QStringLiteral("NestovaBrand"));
        // Until a brand font is installed, the family stands for the heaviest text face.
        const QFontInfo info(font);
        EXPECT_EQ(info.family(), AppFonts::textFamily());
        EXPECT_EQ(info.weight(), int(QFont::Black));
    }
    EXPECT_EQ(drawn.text("footer").font.family(), AppFonts::textFamily());
}

TEST(ElidedText, CutsAfterTheLastAllowedLine)
{
    AppFonts::load();
    QFont font(AppFonts::textFamily());
    font.setPixelSize(14);
    EXPECT_EQ(elidedLines(QStringLiteral("short"), font, 200, 1), QStringList{QStringLiteral("short")});
    const QStringList lines = elidedLines(QStringLiteral("one two three four five six seven eight nine ten"), font, 60, 2);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("…")));
    // The ellipsis belongs to the last allowed line alone; earlier lines are wrapped, not cut.
    EXPECT_FALSE(lines[0].endsWith(QStringLiteral("…")));
    EXPECT_TRUE(needsElision(QStringLiteral("one two three four five six"), font, 60, 2));
    EXPECT_FALSE(needsElision(QStringLiteral("one"), font, 60, 2));
}

} // namespace
} // namespace nestova
