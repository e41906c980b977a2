/*
 * Checks the colour maths behind the themes. Schemes generated from seeds are compared with a JSON
 * file nested by seed, brightness and role, and colours taken apart into hue, chroma and tone must
 * come back. Both tests allow a difference of one per channel.
 */
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "tests/support/test_paths.h"
#include "engine/theme/color_scheme.h"
#include "engine/theme/hct.h"

namespace nestova::test {
namespace {

// Gives an empty object if the file cannot be opened or parsed. The caller must check for that,
// because a loop over no seeds would pass.
QJsonObject reference()
{
    QFile file(nestova::test::sourcePath(QStringLiteral("tests/engine/theme/tonal_spot_reference.json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Gives the largest difference of a single channel, not the sum: 0xFF102030 and 0xFF112031 are 1
// apart.
int channelDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

// Every seed of the theme catalogue, both brightnesses, every role: within one unit per channel
// of the reference implementation's output.
TEST(TonalSpotScheme, MatchesReferenceForEveryCatalogueSeed)
{
    const QJsonObject seeds = reference();
    ASSERT_FALSE(seeds.isEmpty()) << "reference JSON missing";
    for (auto seedIt = seeds.begin(); seedIt != seeds.end(); ++seedIt) {
        const QRgb seed = 0xFF000000u | seedIt.key().toUInt(nullptr, 16);
        for (const auto &[name, brightness] : {std::pair{"light", Brightness::Light}, {"dark", Brightness::Dark}}) {
            const ColorScheme scheme = ColorScheme::tonalSpot(seed, brightness);
            const QJsonObject expected = seedIt.value().toObject().value(QLatin1String(name)).toObject();
            // Only the roles known to the code are looped over, so equal counts keep an extra role
            // in the file from going unnoticed.
            ASSERT_EQ(expected.size(), int(ColorScheme::roles().size()));
            for (const auto &[role, member] : ColorScheme::roles()) {
                const QRgb want = expected.value(QLatin1String(role)).toString().toUInt(nullptr, 16);
                EXPECT_LE(channelDistance(scheme.*member, want), 1)
                    << seedIt.key().toStdString() << " " << name << " " << role << ": got "
                    << QString::number(scheme.*member, 16).toStdString() << " want "
                    << QString::number(want, 16).toStdString();
            }
        }
    }
}

TEST(Hct, RoundTripsOpaqueColours)
{
    // Black and white are included because they have almost no chroma, which leaves their hue
    // without meaning.
    for (QRgb argb : {0xFF4F3E94u, 0xFF0EA5E9u, 0xFF000000u, 0xFFFFFFFFu, 0xFFDC2626u, 0xFF00FF41u}) {
        const Hct hct = Hct::fromArgb(argb);
        EXPECT_LE(channelDistance(Hct::solve(hct.hue(), hct.chroma(), hct.tone()), argb), 1)
            << QString::number(argb, 16).toStdString();
    }
}

} // namespace
} // namespace nestova::test
