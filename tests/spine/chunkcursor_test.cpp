// ChunkCursor: the non-throwing reading side. A failed step changes nothing, returns false
// and leaves a problem naming the offset, the chunk path and what was expected.
#include "chunkexpect.h"
#include "veltrask/chunkcursor.h"

#include <gtest/gtest.h>

using namespace veltrask;

namespace
{
// Shifting makes the bytes big-endian on any host: 0x01020304 gives 01 02 03 04. Word n starts at
// offset 4 * n, which ties the word indices below to the offsets in the problem texts.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> bytes;
    for (uint32_t uiWord : words)
        for (int iShift = 24; iShift >= 0; iShift -= 8)
            bytes.push_back(uint8_t(uiWord >> iShift));
    return bytes;
}

// CHNK root (48 bytes) holding 'SCEN' (32 bytes) holding 'STOP' (16 bytes); 52 bytes.
const std::vector<uint8_t> kNested =
    Words({tokenChunkFile, tokenChunkFile, 48, 0, tokenScene, 32, 1, tokenStop, 16, 2, tokenStop,
           tokenScene, tokenChunkFile});
} // namespace

TEST(ChunkCursor, WalksNestedChunksAndNamesTheirPath)
{
    ChunkCursor cursor(kNested.data(), kNested.size());
    ASSERT_TRUE(cursor.ReadMagic());
    uint32_t uiToken = 0;
    ASSERT_TRUE(cursor.Enter(&uiToken));
    EXPECT_EQ(uiToken, tokenChunkFile);
    ASSERT_TRUE(cursor.Enter(&uiToken));
    EXPECT_EQ(uiToken, tokenScene);
    // A chunk's length counts its 12-byte header, payload and 4-byte end token, while Left counts
    // payload alone: 32 - 12 - 4 = 16 here, exactly the 'STOP' chunk, whose own 16 bytes leave it
    // 0.
    EXPECT_EQ(cursor.Left(), 16u);
    ASSERT_TRUE(cursor.Enter(&uiToken));
    EXPECT_EQ(cursor.Path(), "CHNK/SCEN/STOP");
    EXPECT_EQ(cursor.Left(), 0u);
    // A Leave reads the end token of the innermost open chunk. The third takes the root's token
    // and so ends at 4 bytes of magic + 48 of root = 52.
    EXPECT_TRUE(cursor.Leave());
    EXPECT_TRUE(cursor.Leave());
    EXPECT_TRUE(cursor.Leave());
    EXPECT_FALSE(cursor.InChunk());
    EXPECT_EQ(cursor.Offset(), kNested.size());
    EXPECT_FALSE(cursor.HasProblem());
}

TEST(ChunkCursor, ReadsValuesAndPaddedStrings)
{
    // Root with 0x01020304, -2, the float 1.5, "abcd" (8 bytes with its padding: NUL, '0'
    // x3) and "x" with one bad pad byte.
    std::vector<uint8_t> bytes =
        Words({tokenChunkFile, tokenChunkFile, 40, 0, 0x01020304, 0xFFFFFFFE, 0x3FC00000,
               0x61626364, 0x00303030, 0x78003031, tokenChunkFile});
    ChunkCursor cursor(bytes.data(), bytes.size());
    ASSERT_TRUE(cursor.ReadMagic());
    ASSERT_TRUE(cursor.Enter()) << cursor.Problem().Text();
    uint32_t uiValue = 0;
    int32_t iValue = 0;
    float fValue = 0;
    std::string szText;
    bool bPadOk = false;
    uint64_t uiBadPad = 0;
    EXPECT_TRUE(cursor.ReadUInt(uiValue));
    EXPECT_EQ(uiValue, 0x01020304u);
    EXPECT_TRUE(cursor.ReadInt(iValue));
    EXPECT_EQ(iValue, -2);
    EXPECT_TRUE(cursor.ReadFloat(fValue));
    EXPECT_EQ(fValue, 1.5f);
    EXPECT_TRUE(cursor.ReadString(szText, &bPadOk));
    EXPECT_EQ(szText, "abcd");
    EXPECT_TRUE(bPadOk);
    // Wrong padding is reported through the two out-parameters and does not fail the read. "x"
    // starts at offset 36, its NUL is at 37, a good '0' at 38, and the byte 0x31 at 39 is the one
    // named.
    EXPECT_TRUE(cursor.ReadString(szText, &bPadOk, &uiBadPad));
    EXPECT_EQ(szText, "x");
    EXPECT_FALSE(bPadOk);
    EXPECT_EQ(uiBadPad, 39u);
    EXPECT_TRUE(cursor.Leave());
}

TEST(ChunkCursor, LittleEndianMagicTurnsEveryValue)
{
    std::vector<uint8_t> big = Words({tokenChunkFile, tokenChunkFile, 20, 0, 7, tokenChunkFile});
    std::vector<uint8_t> little(big.size());
    for (size_t i = 0; i < big.size(); i += 4)
        for (int j = 0; j < 4; ++j)
            little[i + j] = big[i + 3 - j];
    ChunkCursor cursor(little.data(), little.size());
    // The magic word settles the byte order for what follows, headers included: the root's length
    // 20, stored as 14 00 00 00, must be turned for Enter to accept it.
    ASSERT_TRUE(cursor.ReadMagic());
    EXPECT_FALSE(cursor.IsBigEndian());
    uint32_t uiValue = 0;
    ASSERT_TRUE(cursor.Enter());
    EXPECT_TRUE(cursor.ReadUInt(uiValue));
    EXPECT_EQ(uiValue, 7u);
    EXPECT_TRUE(cursor.Leave());
}

// Every failed step: its fault, offset, path and expectation; the cursor stays where it was.
TEST(ChunkCursor, FailedStepsLeaveAProblemAndChangeNothing)
{
    struct Case
    {
        const char* szName;
        std::vector<uint8_t> bytes;
        int iEnters; // chunks entered before the failing step
        int iStep;   // 0 Enter, 1 ReadUInt, 2 Leave, 3 ReadString
        ChunkFault eFault;
        const char* szProblem;
    };
    // Returns a copy of kNested with one word replaced, leaving the original intact for the other
    // cases. with(5, 27) writes 00 00 00 1B to bytes 20 to 23, the length field of 'SCEN'.
    auto with = [](size_t uiWord, uint32_t uiValue)
    {
        std::vector<uint8_t> bytes = kNested;
        for (int j = 0; j < 4; ++j)
            bytes[uiWord * 4 + j] = uint8_t(uiValue >> (24 - 8 * j));
        return bytes;
    };
    std::vector<uint8_t> cut = kNested;
    // Keeps the 4 bytes of magic and 8 of the root's 12 header bytes, the 8 that the problem text
    // reports as found.
    cut.resize(12);
    // The offset named depends on the fault: the length field for a bad length, the depth field
    // for a bad depth, the chunk's start for a cut header, the cursor's position for the value,
    // string and Leave cases. The limits come from the space around the chunk: 48 - 12 - 4 = 32
    // for 'SCEN' in the root, 52 - 4 = 48 for the root in the file. Length 36 is a multiple of 4,
    // so it fails on its parent and not as badLength.
    const Case aCases[] = {
        {"wrong depth", with(6, 2), 1, 0, ChunkFault::wrongDepth,
         "offset 24, CHNK: expected depth 1 for 'SCEN', found 2"},
        {"length not of words", with(5, 27), 1, 0, ChunkFault::badLength,
         "offset 20, CHNK: expected a chunk length (a multiple of 4, at least 16) for 'SCEN', "
         "found 27"},
        {"longer than its parent", with(5, 36), 1, 0, ChunkFault::pastParent,
         "offset 20, CHNK: expected a length of at most 32 for 'SCEN' inside its parent, found "
         "36"},
        {"root longer than the file", with(2, 52), 0, 0, ChunkFault::pastFile,
         "offset 8, file: expected a length of at most 48 for 'CHNK' inside the file, found 52"},
        {"header cut", cut, 0, 0, ChunkFault::headerCut,
         "offset 4, file: expected a 12-byte chunk header, found 8 bytes"},
        {"no sub-chunk left", kNested, 3, 0, ChunkFault::noChunkLeft,
         "offset 40, CHNK/SCEN/STOP: expected a sub-chunk, found the end token"},
        {"value in an empty chunk", kNested, 3, 1, ChunkFault::valuePastEnd,
         "offset 40, CHNK/SCEN/STOP: expected a 4-byte value, found the end of 'STOP'"},
        {"leave with payload left", kNested, 2, 2, ChunkFault::payloadLeft,
         "offset 28, CHNK/SCEN: expected the end of 'SCEN', found 16 bytes of payload left"},
        {"wrong end token", with(10, tokenScene), 3, 2, ChunkFault::wrongEndToken,
         "offset 40, CHNK/SCEN/STOP: expected the end token 'STOP', found 'SCEN'"},
        {"string without NUL",
         Words({tokenChunkFile, tokenChunkFile, 24, 0, 0x41424344, 0x45464748, tokenChunkFile}), 1,
         3, ChunkFault::unterminated,
         "offset 16, CHNK: expected a NUL-terminated string before the end of 'CHNK'"},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.szName);
        ChunkCursor cursor(c.bytes.data(), c.bytes.size());
        ASSERT_TRUE(cursor.ReadMagic());
        for (int i = 0; i < c.iEnters; ++i)
            ASSERT_TRUE(cursor.Enter());
        // Taken after the successful Enter calls, so that the comparison below measures the
        // failing step alone.
        uint64_t uiOffset = cursor.Offset();
        uint32_t uiDepth = cursor.Depth();
        uint32_t uiValue = 0;
        std::string szText;
        bool bOk = c.iStep == 0   ? cursor.Enter()
                   : c.iStep == 1 ? cursor.ReadUInt(uiValue)
                   : c.iStep == 2 ? cursor.Leave()
                                  : cursor.ReadString(szText);
        EXPECT_FALSE(bOk);
        EXPECT_EQ(cursor.Problem().eFault, c.eFault);
        EXPECT_EQ(cursor.Problem().Text(), c.szProblem);
        EXPECT_EQ(cursor.Offset(), uiOffset);
        EXPECT_EQ(cursor.Depth(), uiDepth);
    }
}

TEST(ChunkCursor, NoMagicAndEmptyInput)
{
    // No input, a magic cut one byte short, and four other bytes. data() of an empty vector may be
    // null, so the first can hand the cursor a null pointer with size 0.
    const std::vector<uint8_t> lsInputs[] = {{}, {'C', 'H', 'N'}, {'X', 'M', 'L', '!'}};
    for (const std::vector<uint8_t>& input : lsInputs)
    {
        ChunkCursor cursor(input.data(), input.size());
        EXPECT_FALSE(cursor.ReadMagic()) << input.size() << " bytes";
        EXPECT_EQ(cursor.Problem().eFault, ChunkFault::noMagic);
        EXPECT_EQ(cursor.Offset(), 0u);
    }
}

TEST(ChunkCursor, DamagedRootIsReadUpToWhatTheFileHolds)
{
    // The root says 400 bytes; the file holds a 'STOP' chunk and nothing more.
    std::vector<uint8_t> bytes =
        Words({tokenChunkFile, tokenChunkFile, 400, 0, tokenStop, 16, 1, tokenStop});
    ChunkCursor cursor(bytes.data(), bytes.size());
    ASSERT_TRUE(cursor.ReadMagic());
    // The file holds 32 bytes, 28 after the magic, so a root of 400 is refused. The refusal moves
    // nothing, which is why EnterRootUpTo can start from the same header.
    EXPECT_FALSE(cursor.Enter());
    EXPECT_EQ(cursor.Problem().eFault, ChunkFault::pastFile);
    ASSERT_TRUE(cursor.EnterRootUpTo(bytes.size()));
    uint32_t uiToken = 0;
    ASSERT_TRUE(cursor.Enter(&uiToken));
    EXPECT_EQ(uiToken, tokenStop);
    EXPECT_TRUE(cursor.Leave());
    // The root now ends where the file does, so its payload was 32 - 4 - 12 = 16 bytes, all used
    // by 'STOP'.
    EXPECT_EQ(cursor.Left(), 0u);
    EXPECT_TRUE(cursor.Leave()); // no end token of its own
    EXPECT_EQ(cursor.Offset(), bytes.size());
}

TEST(ChunkCursor, FindSkipsSiblingsAndSiblingIndicesNameThePath)
{
    std::vector<uint8_t> bytes =
        Words({tokenChunkFile, tokenChunkFile, 64, 0, tokenStop, 16, 1, tokenStop, tokenStop, 16, 1,
               tokenStop, tokenScene, 16, 1, tokenScene, tokenChunkFile});
    ChunkCursor cursor(bytes.data(), bytes.size());
    ASSERT_TRUE(cursor.ReadMagic() && cursor.Enter());
    ASSERT_TRUE(cursor.Enter());
    ASSERT_TRUE(cursor.Leave());
    ASSERT_TRUE(cursor.Enter());
    // The index counts earlier siblings with the same token and is left out for the first: the
    // second 'STOP' is [1], while 'SCEN', third in the root, has none.
    EXPECT_EQ(cursor.Path(), "CHNK/STOP[1]");
    ASSERT_TRUE(cursor.Leave());
    EXPECT_TRUE(cursor.Find(tokenScene));
    EXPECT_EQ(cursor.Path(), "CHNK/SCEN");
    ASSERT_TRUE(cursor.Leave());
    // Not finding a chunk is an answer and leaves no problem, unlike an Enter at the end of the
    // payload, which reports noChunkLeft.
    EXPECT_FALSE(cursor.Find(tokenScene));
    EXPECT_FALSE(cursor.HasProblem());
    EXPECT_TRUE(cursor.Leave());
}
