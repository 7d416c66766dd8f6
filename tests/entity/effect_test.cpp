// Effect entities through object documents: description, playback flags and particle scale.
#include "entitytest.h"

using namespace veltrask;

namespace
{
// Converts whole object documents of type "effect" and compares the resulting files byte for byte.
// A table row gives the child elements and the value expected for each effect field, defaults
// included. The test appends those values to a default common block in file order, so a field that
// is missing, moved or of another size fails the comparison.
struct EffectCase
{
    const char* szLabel;
    const char* szChildren;
    const char* szArchive;
    const char* szTexture;
    const char* szEffect;
    // -1 is expected when length is missing or not a number.
    float fTime;
    uint32_t uiPaused;
    uint32_t uiLooped;
    float fScaleX;
    float fScaleY;
};

void PrintTo(const EffectCase& c, std::ostream* os)
{
    *os << c.szLabel;
}

// The two flags differ in their defaults: a missing or empty looped gives 1, a missing or empty
// paused gives 0. Any other text counts as true only if it spells "true" in whatever case, so
// "yes" gives 0 for both.
const EffectCase effectCases[] = {
    {"no optional element", "", "", "", "", -1.0f, 0, 1, 1.0f, 1.0f},
    {"description",
     "<DESCRIPTION archivefile=\"effects/impacts.par\" texturefile=\"effects/spark.tga\" "
     "effectname=\"sparks_metal\"/>",
     "effects/impacts.par", "effects/spark.tga", "sparks_metal", -1.0f, 0, 1, 1.0f, 1.0f},
    {"paused in capitals and not looped",
     "<PLAYBACK length=\"2.5\" paused=\"TRUE\" looped=\"false\"/>", "", "", "", 2.5f, 1, 0, 1.0f,
     1.0f},
    {"empty looped text loops", "<PLAYBACK length=\"1\" paused=\"false\" looped=\"\"/>", "", "", "",
     1.0f, 0, 1, 1.0f, 1.0f},
    {"empty paused text does not pause", "<PLAYBACK paused=\"\" looped=\"true\"/>", "", "", "",
     -1.0f, 0, 1, 1.0f, 1.0f},
    {"playback without paused and looped", "<PLAYBACK length=\"4\"/>", "", "", "", 4.0f, 0, 1, 1.0f,
     1.0f},
    {"other texts clear both flags", "<PLAYBACK paused=\"yes\" looped=\"yes\"/>", "", "", "", -1.0f,
     0, 0, 1.0f, 1.0f},
    {"looped true in mixed case", "<PLAYBACK paused=\"tRUE\" looped=\"True\"/>", "", "", "", -1.0f,
     1, 1, 1.0f, 1.0f},
    {"length that is not a number stays -1", "<PLAYBACK length=\"long\"/>", "", "", "", -1.0f, 0, 1,
     1.0f, 1.0f},
    {"particle scale with only x", "<PARTICLE_SCALE x=\"2\"/>", "", "", "", -1.0f, 0, 1, 2.0f,
     1.0f},
    {"particle scale with both", "<PARTICLE_SCALE x=\"0.25\" y=\"0.5\"/>", "", "", "", -1.0f, 0, 1,
     0.25f, 0.5f},
};

class EffectBlockTest : public ::testing::TestWithParam<EffectCase>
{
};

TEST_P(EffectBlockTest, WritesTheObjectFile)
{
    const EffectCase& c = GetParam();
    Conversion result = ConvertXml(ObjectXml("effect", c.szChildren));
    ASSERT_EQ(result.iStatus, 0) << result.szOut << result.szErr;
    // The order of the calls below is the order in the file: common block, three strings, length,
    // both flags, then the scale.
    ExpectedChunks block = CommonBlockBytes();
    block.String(c.szArchive, "archive file")
        .String(c.szTexture, "texture file")
        .String(c.szEffect, "effect name");
    block.Float(c.fTime, "length").UInt(c.uiPaused, "paused").UInt(c.uiLooped, "looped");
    block.Float(c.fScaleX, "particle scale x").Float(c.fScaleY, "particle scale y");
    EXPECT_TRUE(SameChunkBytes(ObjectFile(entityTypeEffect, block), result.bytes));
    // None of these inputs may print anything, not even the length that is not a number.
    EXPECT_EQ(result.szOut, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, EffectBlockTest, ::testing::ValuesIn(effectCases),
                         [](const ::testing::TestParamInfo<EffectCase>& info)
                         { return CaseName(info.param.szLabel); });
} // namespace
