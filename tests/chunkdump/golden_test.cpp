// Whole dumps compared with reviewed golden files: the text and JSON dumps of the sample
// files (every record kind, hand-made), the picture of the sample's static part, and the
// dumps of the shipped example once the converter writes it.
#include "chunkdump.h"
#include "samplefiles.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace veltrask;

namespace
{
std::string Text(const std::vector<uint8_t>& bytes)
{
    std::ostringstream out;
    RenderText(DecodeChunkFile(bytes), out);
    return out.str();
}

std::string Json(const std::vector<uint8_t>& bytes)
{
    std::ostringstream out;
    RenderJson(DecodeChunkFile(bytes), out);
    return out.str();
}

struct GoldenCase
{
    const char* szName;
    std::vector<uint8_t> (*build)();
};

const GoldenCase aGoldenCases[] = {
    {"sample-scene", SampleSceneFile},
    {"sample-object", SampleObjectFile},
    {"sample-octree", SampleOctreeFile},
};
} // namespace

TEST(ChunkdumpGolden, TextAndJsonDumpsOfTheSampleFiles)
{
    for (const GoldenCase& golden : aGoldenCases)
    {
        SCOPED_TRACE(golden.szName);
        std::vector<uint8_t> bytes = golden.build();
        EXPECT_TRUE(MatchesGolden(Text(bytes), std::string(golden.szName) + ".txt"));
        EXPECT_TRUE(MatchesGolden(Json(bytes), std::string(golden.szName) + ".json"));
    }
}

TEST(ChunkdumpGolden, PictureOfTheSampleStaticPart)
{
    std::ostringstream out;
    std::string szError;
    ASSERT_TRUE(RenderSvg(DecodeChunkFile(SampleSceneFile()), -1, SvgPlane::XZ, out, szError))
        << szError;
    EXPECT_TRUE(MatchesGolden(out.str(), "sample-scene-xz.svg"));
}

namespace
{
std::vector<uint8_t> ConvertedExample()
{
    Conversion conversion = ConvertXml(ReadFileText(ExamplePath("harbour.xml")));
    EXPECT_EQ(conversion.iStatus, 0) << conversion.szOut << conversion.szErr;
    return conversion.bytes;
}
} // namespace

// The shipped example as the converter writes it; a change of the converter's output shows
// here as a reviewed diff of the dumps.
TEST(ChunkdumpGolden, DumpsOfTheShippedExample)
{
    std::vector<uint8_t> bytes = ConvertedExample();
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(MatchesGolden(Text(bytes), "example-harbour.txt"));
    EXPECT_TRUE(MatchesGolden(Json(bytes), "example-harbour.json"));
}

// The README's picture is the example's static part seen from above; its SVG source in docs
// stays what chunkdump draws (the PNG beside it is rendered from it with rsvg-convert).
TEST(ChunkdumpGolden, ReadmePictureIsTheExamplesStaticPart)
{
    std::ostringstream out;
    std::string szError;
    ASSERT_TRUE(RenderSvg(DecodeChunkFile(ConvertedExample()), -1, SvgPlane::XZ, out, szError))
        << szError;
    EXPECT_TRUE(MatchesGoldenFile(out.str(), VELTRASK_SOURCE_DIR "/docs/chunkdump-example.svg"));
}
