/*
 * Checks the verified mark from the data up to the screen. It starts with the rule that decides
 * from a user's JSON whether the account is verified, then follows the badge's size, colour and
 * spoken text. After that it measures how the name row shares its width between an elided label
 * and the badge, and ends with the card's texts and icon colour. The layout tests show a holder
 * widget and process events before they read any geometry.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>

#include "app/config/campus_palette.h"
#include "app/utils/account_verification.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/verified_account_badge.h"
#include "app/widgets/verified_account_card.h"
#include "app/widgets/verified_account_name.h"
#include "engine/app_fonts.h"
#include "engine/theme/theme_scope.h"
#include "tests/support/app_test.h"

namespace nestova::test {
namespace {

class VerifiedAccountTest : public AppTest {
protected:
    // The fonts are loaded after the base set-up and before any test body, because the tests
    // measure text widths and draw a glyph from the icon font.
    void SetUp() override
    {
        AppTest::SetUp();
        AppFonts::load();
    }
};

TEST_F(VerifiedAccountTest, WhichUserObjectsAreVerified)
{
    struct Case {
        const char *json;
        bool verified;
    };
    // The boolean true and the number 1 count, and 1.0 is the same JSON number. Text never counts
    // in isVerified, and neither does 2. A status of exactly "approved" is enough even when
    // isVerified is false, but "Approved" is not, so the comparison is case-sensitive.
    const Case cases[] = {
        {R"({"isVerified": true})", true},
        {R"({"isVerified": 1})", true},
        {R"({"isVerified": 1.0})", true},
        {R"({"isVerified": "true"})", false},
        {R"({"isVerified": "1"})", false},
        {R"({"isVerified": 2})", false},
        {R"({"isVerified": false})", false},
        {R"({"isVerified": "true", "accountVerificationStatus": "approved"})", true},
        {R"({"isVerified": false, "accountVerificationStatus": "approved"})", true},
        {R"({"accountVerificationStatus": "pending"})", false},
        {R"({"accountVerificationStatus": "Approved"})", false},
        {R"({})", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(accountIsVerified(QJsonDocument::fromJson(c.json).object()), c.verified) << c.json;
    // Anything that is not an object is unverified, even a bare true: the flag has to sit under
    // its key.
    EXPECT_FALSE(accountIsVerified(QJsonValue()));
    EXPECT_FALSE(accountIsVerified(QJsonValue(QJsonValue::Undefined)));
    EXPECT_FALSE(accountIsVerified(QJsonValue(true)));
}

TEST_F(VerifiedAccountTest, TheMarkFollowsTheFontSize)
{
    // The results fit a font size multiplied by the scale and then held between 16 and 28: 14 ×
    // 1.5 gives 21, while 20 × 2.0 gives 40 and is cut to 28. With no font size the answer is 16.
    EXPECT_EQ(VerifiedAccountName::badgeSizeFor(12), 16);
    EXPECT_EQ(VerifiedAccountName::badgeSizeFor(20), 20);
    EXPECT_EQ(VerifiedAccountName::badgeSizeFor(30), 28);
    EXPECT_EQ(VerifiedAccountName::badgeSizeFor(std::nullopt), 16);
    EXPECT_EQ(VerifiedAccountName::badgeSizeFor(14, 1.5), 21);
    EXPECT_EQ(VerifiedAccountName::badgeSizeFor(20, 2.0), 28);

    QFont style(AppFonts::textFamily());
    for (const auto [px, badge] : {std::pair{12, 16}, std::pair{20, 20}, std::pair{30, 28}}) {
        style.setPixelSize(px);
        VerifiedAccountName name(QStringLiteral("Ama Mensah"), true, style);
        ASSERT_NE(name.badge(), nullptr);
        EXPECT_EQ(name.badge()->size(), QSize(badge, badge));
    }
    // Without a style the surrounding font decides.
    QWidget parent;
    QFont surrounding = parent.font();
    // 22 lies strictly between the limits of 16 and 28, so the result can only come from the
    // surrounding font and not from a limit.
    surrounding.setPixelSize(22);
    parent.setFont(surrounding);
    auto *inherited = new VerifiedAccountName(QStringLiteral("Kofi"), true, std::nullopt, std::nullopt, 1, &parent);
    EXPECT_EQ(inherited->badge()->badgeSize(), 22);
}

TEST_F(VerifiedAccountTest, TheBadgeSpeaksAndShowsItsTooltip)
{
    VerifiedAccountBadge badge(18);
    EXPECT_EQ(badge.toolTip(), QStringLiteral("Verified account"));
    EXPECT_EQ(badge.accessibleName(), QStringLiteral("Verified account"));
    EXPECT_FALSE(AppFonts::iconGlyph(QStringLiteral("verified_rounded")).isEmpty());
    badge.show();
    const QImage image = badge.grab().toImage();
    int blue = 0;
    // Only pixels that match the colour exactly are counted. Blended pixels on the glyph's
    // smoothed edges drop out, so the test asks for a modest minimum instead of an exact area.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            blue += image.pixel(x, y) == CampusPalette().verified() ? 1 : 0;
    }
    EXPECT_GT(blue, 20); // the glyph is drawn in the badge's blue
}

TEST_F(VerifiedAccountTest, ALongNameIsCutAndTheMarkStays)
{
    const QString longName = QStringLiteral("Abena Serwaa Owusu-Ansah of the Kwame Nkrumah University Hall");
    QWidget holder;
    holder.resize(200, 40);
    auto *name = new VerifiedAccountName(longName, true, std::nullopt, std::nullopt, 1, &holder);
    name->resize(200, 30);
    holder.show();
    // The layout settles while events are processed; geometry read before this could still be the
    // initial one.
    QCoreApplication::processEvents();
    EXPECT_TRUE(name->label()->isElided());
    const QStringList lines = name->label()->displayedLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("…")));
    EXPECT_TRUE(name->badge()->isVisible());
    // QRect::right() is x + width - 1, so 199 is the last column inside a row 200 wide. For the
    // same reason the next check adds 1 to reach the first column after the label.
    EXPECT_LE(name->badge()->geometry().right(), 199);
    EXPECT_EQ(name->badge()->x(), name->label()->geometry().right() + 1 + VerifiedAccountName::kSpacing);

    // Two lines when allowed.
    auto *twoLines = new VerifiedAccountName(longName, true, std::nullopt, std::nullopt, 2, &holder);
    twoLines->resize(200, 60);
    QCoreApplication::processEvents();
    EXPECT_EQ(twoLines->label()->displayedLines().size(), 2);

    // A short name is not cut, and the row is as wide as its content.
    VerifiedAccountName shortName(QStringLiteral("Esi"), true);
    EXPECT_FALSE(shortName.label()->isElided());
    EXPECT_EQ(shortName.sizeHint().width(),
              shortName.label()->sizeHint().width() + VerifiedAccountName::kSpacing + shortName.badge()->width());
}

TEST_F(VerifiedAccountTest, CentredNamesCentreTheMark)
{
    QWidget holder;
    auto *name = new VerifiedAccountName(QStringLiteral("Esi"), true, std::nullopt, Qt::AlignHCenter, 1, &holder);
    name->resize(300, 30);
    holder.resize(300, 30);
    holder.show();
    QCoreApplication::processEvents();
    const int left = name->label()->x();
    // This is the free space to the right of the badge, to compare with the label's x on the left.
    // An odd remainder cannot be split evenly, so the two may differ by one pixel.
    const int right = 300 - (name->badge()->geometry().right() + 1);
    EXPECT_LE(std::abs(left - right), 1);

    auto *leading = new VerifiedAccountName(QStringLiteral("Esi"), true, std::nullopt, std::nullopt, 1, &holder);
    leading->resize(300, 30);
    QCoreApplication::processEvents();
    EXPECT_EQ(leading->label()->x(), 0);
}

TEST_F(VerifiedAccountTest, AnUnverifiedNameIsPlainText)
{
    VerifiedAccountName name(QStringLiteral("Yaw"), false);
    // The badge is not created at all, rather than hidden, and the width check shows that no
    // spacing is kept for it either.
    EXPECT_EQ(name.badge(), nullptr);
    EXPECT_TRUE(name.findChildren<VerifiedAccountBadge *>().isEmpty());
    EXPECT_EQ(name.sizeHint().width(), name.label()->sizeHint().width());
    EXPECT_EQ(name.name(), QStringLiteral("Yaw"));
}

TEST_F(VerifiedAccountTest, TheCardTellsTheUserWithThePrimaryColour)
{
    VerifiedAccountCard card;
    // findChildren() searches the whole subtree, so the texts are found however deeply the card
    // nests its labels.
    QStringList texts;
    for (QLabel *label : card.findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Your account is verified")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Your verification has no expiry. You do not need to submit another "
                                              "request. It applies across your stores and property listings.")));
    // Without a catalogue theme: the house primary of the brightness.
    ThemeScope::put(&card, MaterialTheme::fromSeed(0xFF336699, Brightness::Light));
    EXPECT_EQ(card.iconColor(), 0xFF4F3E94u);
    // Both themes use the same seed and only the brightness changes. The second put() has to
    // replace the first on the same card, and iconColor() has to follow without the card being
    // rebuilt.
    ThemeScope::put(&card, MaterialTheme::fromSeed(0xFF336699, Brightness::Dark));
    EXPECT_EQ(card.iconColor(), 0xFFB6A5F1u);
}

} // namespace
} // namespace nestova::test
