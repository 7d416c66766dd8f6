// The byte comparison names the chunk and field of a difference, which is what makes a
// failing byte-exact test readable.
#include "chunkexpect.h"

using namespace veltrask;

TEST(SameChunkBytes, NamesTheChunkAndFieldOfTheFirstDifference)
{
    ExpectedChunks expected = ExpectedChunks::File();
    expected.Begin("SCEN").Begin("HEAD").Float(1.3f, "version").String("harbour", "scene name");
    expected.Int(3, "chunk type").End().End().Begin("SCEN").Empty("NOCL").End().End();

    std::vector<uint8_t> actual = expected.Bytes();
    actual[59] = 2; // the low byte of "chunk type"
    ::testing::AssertionResult result = SameChunkBytes(expected, actual);
    ASSERT_FALSE(result);
    std::string szMessage = result.message();
    EXPECT_NE(szMessage.find("CHNK/SCEN/HEAD, field 'chunk type' (int)"), std::string::npos)
        << szMessage;
    EXPECT_NE(szMessage.find("uint 3"), std::string::npos) << szMessage;
    EXPECT_NE(szMessage.find("uint 2"), std::string::npos) << szMessage;

    std::vector<uint8_t> second = expected.Bytes();
    second[second.size() - 24] = 'X'; // the second 'SCEN''s 'NOCL' header
    result = SameChunkBytes(expected, second);
    ASSERT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("CHNK/SCEN[1]/NOCL"), std::string::npos)
        << result.message();
}

TEST(SameChunkBytes, WalksHeadersOfUnlabelledBytes)
{
    ExpectedChunks expected = ExpectedChunks::File();
    expected.Begin("OBJS").Begin("ENTY").UInt(1).End().Begin("ENTY").UInt(1).UInt(9).End().End();
    expected.End();
    std::vector<uint8_t> bytes = expected.Bytes();
    std::string szWhere = DescribeChunkOffset(bytes, bytes.size() - 16);
    EXPECT_NE(szWhere.find("CHNK/OBJS/ENTY[1], payload byte 4"), std::string::npos) << szWhere;
}
