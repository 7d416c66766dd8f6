// The example documents convert completely: the crate object and the sparks effect byte
// for byte, and the harbour level's entities in the scene chunks where they belong,
// with the static tree over its architecture.
#include "entitytest.h"

#include <cmath>
#include <cstring>
#include <sstream>

using namespace veltrask;

namespace
{
Conversion ConvertExample(const char* szName)
{
    return ConvertXml(ReadFileText(ExamplePath(szName)), szName);
}

// Matrix floats derived by hand may differ from the converter's in the last bits: checks
// that the twelve floats at uiOffset lie within four units in the last place and then
// puts the expected bits there, so that the rest of the file is still compared exactly.
void ExpectMatrixNear(std::vector<uint8_t>& bytes, size_t uiOffset, const float (&expected)[12])
{
    ASSERT_LE(uiOffset + 48, bytes.size());
    for (int i = 0; i < 12; ++i)
    {
        uint8_t* p = bytes.data() + uiOffset + 4 * i;
        uint32_t uiBits = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        float fActual;
        std::memcpy(&fActual, &uiBits, 4);
        float fUlp = std::nextafter(std::fabs(expected[i]), INFINITY) - std::fabs(expected[i]);
        EXPECT_LE(std::fabs(fActual - expected[i]), 4 * fUlp)
            << "matrix float " << i << ": " << fActual << " instead of " << expected[i];
        uint32_t uiWant = FloatBits(expected[i]);
        for (int b = 0; b < 4; ++b)
            p[b] = uint8_t(uiWant >> (24 - 8 * b));
    }
}

TEST(Examples, CrateObject)
{
    Conversion result = ConvertExample("crate.xml");
    ASSERT_EQ(result.iStatus, 0) << result.szOut << result.szErr;
    // Rotated by 45 degrees about y and lifted by 0.5.
    const float c = 0.70710678f, s = 0.70710678f;
    const float matrix[12] = {c, 0, s, 0, 0, 1, 0, 0.5f, -s, 0, c, 0};
    // Magic and root header, version, 'ENTY' header, type, flag, the name (16 bytes) and the
    // scaling: then the matrix.
    ExpectMatrixNear(result.bytes, 16 + 4 + 12 + 8 + 16 + 12, matrix);

    ExpectedChunks block;
    block.String("crate_small", "name").Floats({0.5f, 0.5f, 0.5f}, "scaling");
    for (float f : matrix)
        block.Float(f, "matrix");
    block.Floats({-0.5f, 0, -0.5f, 0.5f, 1, 0.5f}, "box");
    block.UInt(1, "visibility").UInt(0x0F, "render flags").Int(0, "link flag");
    block.String("models/props/crate.mdl", "model file").UInt(20).UInt(2, "level count");
    block.Float(40.0f).String("models/props/crate_lod1.mdl").UInt(20);
    block.UInt(0, "submesh count").String("", "animation").Float(0).Float(0);
    block.UInt(1, "colour map count").String("wd00wd03", "colour maps").String("", "light map");
    block.Int(0, "ambient light flag").Int(0).Int(4, "dynamic light count").Int(0);
    block.Int(0, "bone modifiers").Int(0, "fog index");
    EXPECT_TRUE(SameChunkBytes(ObjectFile(entityTypeModel, block), result.bytes));
}

TEST(Examples, SparksEffect)
{
    Conversion result = ConvertExample("sparks.xml");
    ASSERT_EQ(result.iStatus, 0) << result.szOut << result.szErr;
    CommonBlock common;
    common.szName = "sparks_hit";
    common.uiRenderFlags = 0x01;
    ExpectedChunks block = CommonBlockBytes(common);
    block.String("effects/impacts.par").String("effects/spark.tga").String("sparks_metal");
    block.Float(0.8f, "length").UInt(0, "paused").UInt(0, "looped");
    block.Float(0.25f).Float(0.25f);
    EXPECT_TRUE(SameChunkBytes(ObjectFile(entityTypeEffect, block), result.bytes));
}

std::string TokenText(uint32_t uiToken)
{
    std::string sz;
    for (int iShift = 24; iShift >= 0; iShift -= 8)
        sz += char(uiToken >> iShift);
    return sz;
}

// One line per scene chunk: its type, then per item of 'OBJS' "type/flag/name" or
// "STOP", then the tree's counts and tables when there is one.
std::vector<std::string> SceneSummary(const std::vector<uint8_t>& bytes)
{
    std::vector<std::string> lsLines;
    ChunkFile file;
    if (!file.OpenBuffer(bytes.data(), bytes.size()))
        return lsLines;
    while (file.BeginReadChunk() == tokenScene)
    {
        std::ostringstream line;
        for (uint32_t uiToken = file.BeginReadChunk(); uiToken != tokenFinished;
             uiToken = file.BeginReadChunk())
        {
            if (uiToken == tokenHeader)
            {
                file.ReadFloat();
                line << file.ReadString() << " type " << file.ReadInt() << ":";
                file.SkipChunk();
            }
            else if (uiToken == tokenObjects)
            {
                line << " | OBJS";
                for (uint32_t uiItem = file.BeginReadChunk(); uiItem != tokenFinished;
                     uiItem = file.BeginReadChunk())
                {
                    if (uiItem == tokenEntity)
                    {
                        uint32_t uiType = file.ReadUInt();
                        uint32_t uiFlag = file.ReadUInt();
                        line << " " << uiType << "/" << uiFlag << "/" << file.ReadString();
                    }
                    else
                        line << " " << TokenText(uiItem);
                    file.SkipChunk();
                }
                file.EndReadChunk();
            }
            else if (uiToken == tokenBspTree)
            {
                for (int i = 0; i < 6; ++i)
                    file.ReadFloat();
                line << " | tree";
                for (int i = 0; i < 4; ++i)
                    line << " " << file.ReadUInt();
                file.BeginReadChunk();
                line << " :";
                while (file.BytesLeftInChunk() > 0)
                    line << " " << file.ReadInt();
                file.EndReadChunk();
                file.EndReadChunk();
            }
            else
            {
                line << " | " << TokenText(uiToken);
                file.SkipChunk();
            }
        }
        file.EndReadChunk();
        lsLines.push_back(line.str());
    }
    return lsLines;
}

TEST(Examples, HarbourLevelEntities)
{
    Conversion result = ConvertExample("harbour.xml");
    ASSERT_EQ(result.iStatus, 0) << result.szOut << result.szErr;
    EXPECT_EQ(result.szOut, "");
    std::vector<std::string> lsExpected = {
        "harbour_sky type 1: | CAMS | OBJS 1/1/skydome | NOCL | DFLT",
        // Lights go into the dynamic chunk, the static lantern too.
        "harbour type 3: | CAMS | FOGS | SPLN | NULO | OBJS 1/1/boat 2/1/harbour_amb 4/1/lantern "
        "5/1/lighthouse 6/1/chimney_smoke STOP | FSTM | DFLT",
        // Box (-66,-2,-10)-(60,42,90): split on x at -3, the lower half again on z at 40.
        "harbour type 2: | OBJS STOP 1/0/pier_west 1/0/pier_east 1/0/warehouse_a 1/0/warehouse_b "
        "1/0/crane 1/0/lighthouse_twr 1/0/harbour_water | tree 2 3 11 84 : 1 4 2 3 3 0 5 3 3 "
        "8 0 4 6 0 2 3 5 6 1 3 6 | DFLT",
        "harbour_hud type 4: | OBJS 6/1/rain | NOCL | DFLT",
    };
    EXPECT_EQ(SceneSummary(result.bytes), lsExpected);
}
} // namespace
