/*
 * Checks how an avatar turns a user's JSON into either a round photo or an initial, and where its
 * colours come from. A table runs each username through the static initialOf() and through a built
 * avatar, so the two paths must agree. The fixture tests then cover the photo choice, its 40 × 40
 * size and the fallback to theme colours.
 */
#include <QJsonObject>

#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/user_avatar.h"
#include "engine/theme/theme_scope.h"
#include "tests/support/app_test.h"

namespace nestova::test {
namespace {

struct InitialCase {
    const char *name;
    QJsonValue username;
    QString initial;
};

TEST(UserAvatarTest, TheInitialIsTheWholeFirstCharacterUpperCased)
{
    // A character is what a reader sees, not one QChar: "e" plus U+0301 comes back as both code
    // points with the letter raised, and 𐐨, two UTF-16 units, becomes 𐐀. Empty, missing or
    // non-text input gives "?".
    const InitialCase cases[] = {
        {"plain", "ana", "A"},
        {"precomposed accent", QString::fromUtf8("émile"), QString::fromUtf8("É")},
        {"combining accent", QString::fromUtf8("e\u0301mile"), QString::fromUtf8("E\u0301")},
        {"joined emoji", QString::fromUtf8("👩‍💻dev"), QString::fromUtf8("👩‍💻")},
        {"flag", QString::fromUtf8("🇫🇷paris"), QString::fromUtf8("🇫🇷")},
        {"emoji with skin tone", QString::fromUtf8("👍🏽yes"), QString::fromUtf8("👍🏽")},
        {"surrogate pair letter", QString::fromUtf8("𐐨abc"), QString::fromUtf8("𐐀")},
        {"one letter", "z", "Z"},
        {"empty", "", "?"},
        {"absent", QJsonValue(QJsonValue::Undefined), "?"},
        {"null", QJsonValue(QJsonValue::Null), "?"},
        {"not text", 42, "?"},
    };
    for (const InitialCase &c : cases) {
        EXPECT_EQ(UserAvatar::initialOf(c.username), c.initial) << c.name;
        QJsonObject user;
        // The undefined row becomes a user object with no username key, while the null row keeps
        // the key.
        if (!c.username.isUndefined())
            user.insert("username", c.username);
        const UserAvatar avatar(user);
        EXPECT_EQ(avatar.initial(), c.initial) << c.name;
        EXPECT_EQ(avatar.photo(), nullptr) << c.name;
    }
}

class UserAvatarWidgetTest : public AppTest {};

TEST_F(UserAvatarWidgetTest, APhotoUrlShowsTheCircularPhotoAndOtherwiseTheInitial)
{
    const UserAvatar withPhoto(QJsonObject{{"username", "ana"}, {"photoUrl", "https://example.org/a.jpg"}});
    ASSERT_NE(withPhoto.photo(), nullptr);
    EXPECT_EQ(withPhoto.photo()->photoUrl(), "https://example.org/a.jpg");
    EXPECT_TRUE(withPhoto.photo()->isCircular());
    EXPECT_EQ(withPhoto.photo()->size(), QSize(40, 40));

    // A photo field that is not text is no photo.
    const UserAvatar notText(QJsonObject{{"username", "ana"}, {"photoUrl", QJsonValue::Null}});
    EXPECT_EQ(notText.photo(), nullptr);
}

TEST_F(UserAvatarWidgetTest, ColoursGivenWinAndAbsentOnesFollowTheTheme)
{
    const UserAvatar given(QJsonObject{{"username", "ana"}}, QColor(Qt::red), QColor(Qt::white));
    EXPECT_EQ(given.background(), QColor(Qt::red));
    EXPECT_EQ(given.foreground(), QColor(Qt::white));

    const UserAvatar themed(QJsonObject{{"username", "ana"}});
    // Reading the theme through the widget avoids fixed colours here. fromRgba() keeps the alpha
    // byte, which QColor equality also compares.
    const MaterialTheme theme = ThemeScope::of(&themed);
    EXPECT_EQ(themed.background(), QColor::fromRgba(theme.scheme.primaryContainer));
    EXPECT_EQ(themed.foreground(), QColor::fromRgba(theme.scheme.onPrimaryContainer));
}

} // namespace
} // namespace nestova::test
