// ChunkFile::RequireRoomFor: refusing what cannot fit before any of it is written.
#include "chunkexpect.h"
#include "testfiles.h"
#include "veltrask/chunkfile.h"

#include <functional>

using namespace veltrask;

namespace
{
// With the length field holding at most 64: the root (12 bytes so far), 'SCEN' with two
// values (20 bytes so far) and 'ENTY' just begun (12 bytes), the current chunk.
constexpr uint64_t uiMaxLength = 64;

void BeginNested(ChunkFile& chunkFile)
{
    chunkFile.BeginChunk(tokenScene);
    chunkFile.WriteUInt(1);
    chunkFile.WriteUInt(2);
    chunkFile.BeginChunk(tokenEntity);
}

// The message of the IoFailure that `action` throws, or "" when it throws none.
std::string FailureText(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const IoFailure& failure)
    {
        return failure.what();
    }
    return "";
}

std::string TooLong(const std::string& szPath, const char* szToken)
{
    return "Unable to write output file " + szPath + ": chunk '" + szToken +
           "' would be longer than its 32-bit length field can hold";
}
} // namespace

TEST(ChunkFileRoom, RefusesWhatWouldOverflowTheCurrentChunkOrOneAroundIt)
{
    struct Case
    {
        uint64_t uiBytes;
        const char* szToken; // the chunk named in the refusal; null: room enough
    };
    // Finished, 'ENTY' is 12 + b + 4 bytes long, 'SCEN' 20 + (16 + b) + 4, the root
    // 12 + (40 + b) + 4.
    const Case cases[] = {
        {0, nullptr},           {8, nullptr}, {12, "CHNK"}, {24, "CHNK"},
        {28, "SCEN"},           {48, "SCEN"}, {52, "ENTY"}, {uint64_t(1) << 40, "ENTY"},
        {~uint64_t(0), "ENTY"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.uiBytes);
        TempDir dir;
        std::string szPath = dir.File("out.bin");
        ChunkFile chunkFile(uiMaxLength);
        ASSERT_TRUE(chunkFile.Open(szPath, false));
        BeginNested(chunkFile);
        std::string szRefusal = FailureText([&] { chunkFile.RequireRoomFor(c.uiBytes); });
        EXPECT_EQ(szRefusal, c.szToken ? TooLong(szPath, c.szToken) : "");
        chunkFile.Discard();
        if (c.uiBytes > 1024)
            continue;

        // The check says what the writes themselves would: writing those bytes and
        // ending the chunks fails with the same message, or succeeds.
        ChunkFile written(uiMaxLength);
        ASSERT_TRUE(written.Open(szPath, false));
        std::string szWriteFailure = FailureText(
            [&]
            {
                BeginNested(written);
                for (uint64_t i = 0; i < c.uiBytes; i += 4)
                    written.WriteUInt(0);
                written.EndChunk();
                written.EndChunk();
                written.Close();
            });
        written.Discard();
        EXPECT_EQ(szWriteFailure, szRefusal);
        EXPECT_EQ(FileExists(szPath), !c.szToken);
    }
}

TEST(ChunkFileRoom, WritesNothing)
{
    // Accepted or refused, the check leaves the file as it would be without it.
    auto write = [](bool bCheck)
    {
        TempDir dir;
        std::string szPath = dir.File("out.bin");
        {
            ChunkFile chunkFile(uiMaxLength);
            EXPECT_TRUE(chunkFile.Open(szPath, false));
            BeginNested(chunkFile);
            if (bCheck)
            {
                chunkFile.RequireRoomFor(8);
                EXPECT_THROW(chunkFile.RequireRoomFor(60), IoFailure);
            }
            chunkFile.WriteUInt(3);
            chunkFile.WriteUInt(4);
            chunkFile.EndChunk();
            chunkFile.EndChunk();
            chunkFile.Close();
        }
        return ReadFileBytes(szPath);
    };
    std::vector<uint8_t> expected =
        BigEndian({0x43484E4B, 0x43484E4B, 64, 0, 0x5343454E, 48, 1, 1, 2, 0x454E5459, 24, 2, 3, 4,
                   0x454E5459, 0x5343454E, 0x43484E4B});
    EXPECT_TRUE(SameChunkBytes(write(false), expected));
    EXPECT_TRUE(SameChunkBytes(write(true), expected));
}

TEST(ChunkFileRoom, FileSizeLimitHoldsForChecksAndWrites)
{
    // A limit past the write buffer, so that the refusal may come at a flush in the middle
    // of the file. The nest holds 48 bytes, its three end tokens 12 more: b bytes in 'ENTY'
    // make a file of 60 + b.
    const uint64_t uiLimit = 3 * ChunkFile::uiWriteBufferSize / 2;
    const std::string szRefusal = " would be larger than " + std::to_string(uiLimit) + " bytes";
    for (uint64_t uiBytes : {uiLimit - 64, uiLimit - 60, uiLimit - 56, 4 * uiLimit})
    {
        SCOPED_TRACE(uiBytes);
        const bool bFits = 60 + uiBytes <= uiLimit;
        TempDir dir;
        std::string szPath = dir.File("out.bin");
        ChunkFile chunkFile;
        chunkFile.SetMaxFileSize(uiLimit);
        ASSERT_TRUE(chunkFile.Open(szPath, false));
        BeginNested(chunkFile);
        std::string szChecked = FailureText([&] { chunkFile.RequireRoomFor(uiBytes); });
        chunkFile.Discard();
        EXPECT_EQ(szChecked,
                  bFits ? "" : "Unable to write output file " + szPath + ": it" + szRefusal);

        ChunkFile written;
        written.SetMaxFileSize(uiLimit);
        ASSERT_TRUE(written.Open(szPath, false));
        std::string szWritten = FailureText(
            [&]
            {
                BeginNested(written);
                for (uint64_t i = 0; i < uiBytes; i += 4)
                    written.WriteUInt(0);
                written.EndChunk();
                written.EndChunk();
                written.Close();
            });
        written.Discard();
        EXPECT_EQ(szWritten, szChecked);
        EXPECT_EQ(FileExists(szPath), bFits);
        if (bFits)
        {
            EXPECT_EQ(ReadFileBytes(szPath).size(), 60 + uiBytes);
        }
        EXPECT_EQ(dir.Entries(),
                  bFits ? std::vector<std::string>{"out.bin"} : std::vector<std::string>{});
    }
}

TEST(ChunkFileRoom, MisuseFailsItsRequirementCheck)
{
    ChunkFile chunkFile;
    try
    {
        chunkFile.RequireRoomFor(4);
        FAIL() << "accepted with no file open";
    }
    catch (const RequirementFailure& failure)
    {
        EXPECT_EQ(failure.Condition(), "m_pCurrentChunk");
    }
}
