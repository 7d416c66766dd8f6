// The chunk container: bytes written, bytes read back, and misuse refused.
#include "chunkexpect.h"
#include "testfiles.h"
#include "veltrask/chunkfile.h"

#include <functional>

using namespace veltrask;

namespace
{
// Writes a file through `fill` (the root chunk is current when it runs) and returns it.
std::vector<uint8_t> WriteChunkFile(const std::function<void(ChunkFile&)>& fill)
{
    TempDir dir;
    std::string szPath = dir.File("out.bin");
    {
        ChunkFile chunkFile;
        // EXPECT, not ASSERT: gtest's ASSERT macros return without a value, which a function
        // returning a vector cannot do.
        EXPECT_TRUE(chunkFile.Open(szPath, false));
        fill(chunkFile);
        // Close ends the root chunk and gives the output its final name, so the bytes can be read
        // only after it. It also requires that `fill` has ended the chunks it began.
        chunkFile.Close();
    }
    return ReadFileBytes(szPath);
}

// Runs `action` and returns the condition text of the requirement check it fails.
std::string FailedCondition(const std::function<void()>& action)
{
    // Objects made inside `action` are destroyed while the exception unwinds, so a failed writer
    // is gone before the condition is returned. An exception unrelated to RequirementFailure is
    // not caught here and fails the calling test.
    try
    {
        action();
    }
    catch (const RequirementFailure& failure)
    {
        return failure.Condition();
    }
    return "(no requirement check failed)";
}
} // namespace

// With no failure and no chunk open besides the root, the destructor finishes the file as Close
// does. The empty root is 12 bytes of header and 4 of end token, hence length 0x10 in a 20-byte
// file.
TEST(ChunkFileWrite, DestroyingRightAfterOpenLeavesTheEmptyRootChunk)
{
    TempDir dir;
    std::string szPath = dir.File("empty.bin");
    {
        ChunkFile chunkFile;
        ASSERT_TRUE(chunkFile.Open(szPath, false));
    }
    EXPECT_EQ(ReadFileBytes(szPath),
              BigEndian({0x43484E4B, 0x43484E4B, 0x00000010, 0x00000000, 0x43484E4B}));
}

TEST(ChunkFileWrite, EntityChunkInsideTheRoot)
{
    std::vector<uint8_t> bytes = WriteChunkFile(
        [](ChunkFile& f)
        {
            // The length of a chunk is not known when it begins and is filled in when it ends: 12
            // + 4 + 4 = 20 at EndChunk, then 12 + 20 + 4 = 36 for the root at Close.
            f.BeginChunk(tokenEntity);
            f.WriteUInt(1);
            f.EndChunk();
        });
    // Root length 36, file 40 bytes; 'ENTY' at 16 with length 20 and depth 1.
    EXPECT_EQ(bytes, BigEndian({0x43484E4B, 0x43484E4B, 36, 0, 0x454E5459, 20, 1, 1, 0x454E5459,
                                0x43484E4B}));
}

TEST(ChunkFileWrite, NestedChunksCarryTheirDepthAndParentsCountThemWhole)
{
    std::vector<uint8_t> bytes = WriteChunkFile(
        [](ChunkFile& f)
        {
            f.BeginChunk(tokenScene);
            f.WriteInt(-1);
            f.BeginChunk(tokenHeader);
            f.WriteFloat(1.3f);
            f.EndChunk();
            f.WriteString("ab");
            f.EndChunk();
        });
    ExpectedChunks expected = ExpectedChunks::File();
    expected.Begin("SCEN").Int(-1).Begin("HEAD").Float(1.3f).End().String("ab").End().End();
    EXPECT_TRUE(SameChunkBytes(expected, bytes));
    // The depth field of 'HEAD' reads 2 and 'SCEN' counts its 20 bytes.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 32, bytes.begin() + 44),
              BigEndian({0x48454144, 20, 2}));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 16, bytes.begin() + 28),
              BigEndian({0x5343454E, 16 + 4 + 20 + 4, 1}));
}

TEST(ChunkFileWrite, ValueEncodings)
{
    struct Case
    {
        const char* szName;
        std::function<void(ChunkFile&)> write;
        std::vector<uint8_t> payload;
    };
    // After its NUL a string gets 4 - (length + 1) % 4 '0' characters, which is 1 to 4 and not 0
    // to 3: "ab" needs one to reach 4 bytes, while "abc" fills 4 with its NUL and still gets four
    // more. Numbers are stored highest byte first; 1.3 becomes the nearest float, 0x3FA66666.
    const Case cases[] = {
        {"float 1.3", [](ChunkFile& f) { f.WriteFloat(1.3f); }, {0x3F, 0xA6, 0x66, 0x66}},
        {"float 1.0", [](ChunkFile& f) { f.WriteFloat(1.0f); }, {0x3F, 0x80, 0x00, 0x00}},
        {"int -1", [](ChunkFile& f) { f.WriteInt(-1); }, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"uint", [](ChunkFile& f) { f.WriteUInt(0x01020304); }, {1, 2, 3, 4}},
        {"empty string", [](ChunkFile& f) { f.WriteString(""); }, {0, '0', '0', '0'}},
        {"two characters", [](ChunkFile& f) { f.WriteString("ab"); }, {'a', 'b', 0, '0'}},
        {"three characters: four pad bytes",
         [](ChunkFile& f) { f.WriteString("abc"); },
         {'a', 'b', 'c', 0, '0', '0', '0', '0'}},
        {"seven characters",
         [](ChunkFile& f) { f.WriteString("abcdefg"); },
         {'a', 'b', 'c', 'd', 'e', 'f', 'g', 0, '0', '0', '0', '0'}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        std::vector<uint8_t> bytes = WriteChunkFile(c.write);
        // The payload is wrapped by hand in a root that holds nothing else, whose length is 16
        // more than the payload: the 12 bytes of the seven-character string give 28.
        std::vector<uint8_t> expected =
            BigEndian({0x43484E4B, 0x43484E4B, uint32_t(16 + c.payload.size()), 0});
        expected.insert(expected.end(), c.payload.begin(), c.payload.end());
        std::vector<uint8_t> endToken = BigEndian({0x43484E4B});
        expected.insert(expected.end(), endToken.begin(), endToken.end());
        EXPECT_EQ(bytes, expected);
    }
}

TEST(ChunkFileWrite, LengthPatchedAfterTheBufferWasFlushed)
{
    // A chunk whose header has long left the buffer when it ends: its length is patched
    // in the file itself, the inner chunks' lengths still in the buffer.
    const int iCount = 40000;
    std::vector<uint8_t> bytes = WriteChunkFile(
        [&](ChunkFile& f)
        {
            f.BeginChunk(tokenObjects);
            for (int i = 0; i < iCount; ++i)
            {
                f.BeginChunk(tokenStop);
                f.WriteUInt(uint32_t(i));
                f.EndChunk();
            }
            f.EndChunk();
        });
    ExpectedChunks expected = ExpectedChunks::File();
    expected.Begin("OBJS");
    for (int i = 0; i < iCount; ++i)
        expected.Begin("STOP").UInt(uint32_t(i)).End();
    expected.End().End();
    // Guards the premise of the test: with a larger buffer or fewer chunks, the 'OBJS' header
    // could still be in memory at its EndChunk, and patching the file itself would go untested.
    ASSERT_GT(bytes.size(), 4 * ChunkFile::uiWriteBufferSize);
    EXPECT_TRUE(SameChunkBytes(expected, bytes));
}

// Chunks written in memory at a file's current depth and appended there read exactly as
// the same chunks written in the file: their depths, their lengths (also one patched after
// the memory's buffer was flushed) and the lengths of the chunks around them.
TEST(ChunkFileWrite, ChunksWrittenInMemoryAndAppendedAreTheSame)
{
    struct Case
    {
        const char* szLabel;
        int iStops; // STOP chunks inside the ENTY written in memory
    };
    const Case cases[] = {{"a small chunk", 1}, {"a chunk longer than the buffer", 20000}};
    auto fnEntity = [](ChunkFile& f, int iStops)
    {
        f.BeginChunk(tokenEntity);
        f.WriteString("crate");
        for (int i = 0; i < iStops; ++i)
        {
            f.BeginChunk(tokenStop);
            f.WriteUInt(uint32_t(i));
            f.EndChunk();
        }
        f.EndChunk();
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szLabel);
        std::vector<uint8_t> written = WriteChunkFile(
            [&](ChunkFile& f)
            {
                f.BeginChunk(tokenObjects);
                fnEntity(f, c.iStops);
                fnEntity(f, 2);
                f.EndChunk();
            });
        std::vector<uint8_t> appended = WriteChunkFile(
            [&](ChunkFile& f)
            {
                f.BeginChunk(tokenObjects);
                ChunkFile memory;
                // The depth must be taken after 'OBJS' has begun. It decides the depth fields of
                // the chunks built in memory, which have to read 2 for 'ENTY' and 3 for 'STOP', as
                // in the file written directly.
                memory.OpenInMemory(f.WritingDepth(), "out.bin");
                fnEntity(memory, c.iStops);
                std::vector<uint8_t> lsChunks;
                // Taken once 'ENTY' has ended, since its length is not final before that. With
                // 20000 stops it is 12 + 8 + 20000 * 20 + 4 = 400024.
                memory.TakeBytes(lsChunks);
                f.AppendChunks(lsChunks.data(), lsChunks.size());
                // Written straight to the file after the append: a position or an 'OBJS' length
                // left wrong by AppendChunks would show here.
                fnEntity(f, 2);
                f.EndChunk();
            });
        EXPECT_TRUE(SameChunkBytes(written, appended));
    }
}

TEST(ChunkFileWrite, WriteCallsGrowWithTheFileSizeNotTheChunkCount)
{
    TempDir dir;
    ChunkFile chunkFile;
    ASSERT_TRUE(chunkFile.Open(dir.File("many.bin"), false));
    for (int i = 0; i < 100000; ++i)
    {
        chunkFile.BeginChunk(tokenStop);
        chunkFile.EndChunk();
    }
    // 4 bytes of magic, 16 for the root's header and end token and 16 for each empty chunk make
    // 1600020; the division below rounds down to full buffers. Patching each length in the file
    // would cost at least 100000 calls.
    uint64_t uiBytes = 4 + 16 + 100000 * 16;
    uint64_t uiBufferFills = uiBytes / ChunkFile::uiWriteBufferSize;
    // Each buffer fill is one write; an occasional root-level patch may add one more.
    EXPECT_LE(chunkFile.WriteCalls(), uiBufferFills + 2);
    chunkFile.Close();
}

TEST(ChunkFileWrite, ChunkLongerThanItsLengthFieldIsRefused)
{
    TempDir dir;
    std::string szPath = dir.File("long.bin");
    ChunkFile chunkFile(64); // as if the length field held at most 64
    ASSERT_TRUE(chunkFile.Open(szPath, false));
    chunkFile.BeginChunk(tokenScene);
    for (int i = 0; i < 9; ++i)
        chunkFile.WriteUInt(0); // 12 + 36 = 48 bytes: fits
    try
    {
        // 13 characters, NUL and 2 pad bytes make 16, so the string itself just fits: 48 + 16 =
        // 64. Both calls stand inside the try, so the test accepts the refusal from either one.
        chunkFile.WriteString("0123456789abc"); // 64 bytes, the end token makes 68
        chunkFile.EndChunk();
        FAIL() << "an oversized chunk was accepted";
    }
    catch (const IoFailure& failure)
    {
        EXPECT_NE(std::string(failure.what()).find("'SCEN'"), std::string::npos) << failure.what();
        EXPECT_NE(std::string(failure.what()).find(szPath), std::string::npos) << failure.what();
    }
    // 'SCEN' may still be open after the failure, and Close refuses open chunks; Discard gives the
    // file up without that requirement.
    chunkFile.Discard();
    EXPECT_FALSE(FileExists(szPath));
}

TEST(ChunkFileWrite, MisuseFailsItsRequirementCheck)
{
    TempDir dir;
    struct Case
    {
        const char* szName;
        std::function<void()> action;
        const char* szCondition;
    };
    std::string szPath = dir.File("misuse.bin");
    // Write is used for the path it returns; the real content follows in the next statement. An
    // empty file would not do, as Open in reading mode answers false for one.
    std::string szExisting = dir.Write("existing.bin", "");
    // An exported (empty) chunk file for the reading-mode cases.
    WriteFileBytes(szExisting, BigEndian({0x43484E4B, 0x43484E4B, 16, 0, 0x43484E4B}));
    // The conditions are the literal text of the checks, spacing included, so rewording a check
    // means updating this table. Several cases share szPath, which works because a failed writer
    // leaves nothing there.
    const Case cases[] = {
        {"write before Open",
         []
         {
             ChunkFile f;
             f.WriteUInt(1);
         },
         "m_pCurrentChunk"},
        {"string before Open",
         []
         {
             ChunkFile f;
             f.WriteString("x");
         },
         "m_pCurrentChunk"},
        {"null string",
         [&]
         {
             ChunkFile f;
             f.Open(szPath, false);
             f.WriteString(nullptr);
         },
         "szString"},
        {"Open twice",
         [&]
         {
             ChunkFile f;
             f.Open(szPath, false);
             f.Open(szPath, false);
         },
         "m_pFileStream==NULL"},
        {"write in reading mode",
         [&]
         {
             ChunkFile f;
             f.Open(szExisting, true);
             f.WriteInt(0);
         },
         "!m_bReadingMode"},
        {"read in writing mode",
         [&]
         {
             ChunkFile f;
             f.Open(szPath, false);
             f.ReadUInt();
         },
         "m_bReadingMode"},
        {"EndChunk with no chunk open",
         [&]
         {
             ChunkFile f;
             f.EndChunk();
         },
         "m_pCurrentChunk"},
        {"chunk left open at Close",
         [&]
         {
             ChunkFile f;
             f.Open(szPath, false);
             // Close ends the root by itself but not chunks begun by the caller: the two left open
             // here make it fail its check.
             f.BeginChunk(tokenScene);
             f.BeginChunk(tokenHeader);
             f.Close();
         },
         "0 == m_pChunkStack.size()"},
        {"output that cannot be created",
         [&]
         {
             ChunkFile f;
             f.Open(dir.File("no/such/dir/out.bin"), false);
         },
         "m_pFileStream"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(FailedCondition(c.action), c.szCondition);
    }
    // None of the failed writers left a file behind.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"existing.bin"});
}

TEST(ChunkFileWrite, UnfinishedFileIsDiscardedAndAnExistingOutputKept)
{
    TempDir dir;
    std::string szPath = dir.Write("level.scene", "previous output");
    // Output goes to a temporary file that takes the final name at Close. The exception destroys
    // the writer with 'SCEN' still open, so the temporary file is removed and the earlier output
    // stays untouched.
    try
    {
        ChunkFile chunkFile;
        chunkFile.Open(szPath, false);
        chunkFile.BeginChunk(tokenScene);
        chunkFile.WriteUInt(7);
        throw std::runtime_error("conversion failed");
    }
    catch (const std::runtime_error&)
    {
    }
    EXPECT_EQ(ReadFileText(szPath), "previous output");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"level.scene"});
}

TEST(ChunkFileWrite, UnfinishedOutputNeverLooksLikeAnInput)
{
    // While a file is written (or after a run was killed) only a temporary file exists,
    // and its name must not qualify as a batch input ("*.xml*").
    TempDir dir;
    ChunkFile chunkFile;
    // The output name itself contains ".xml", so a temporary name made by adding a suffix to it
    // would match the batch pattern and be caught here.
    ASSERT_TRUE(chunkFile.Open(dir.File("three.xml.scene"), false));
    std::vector<std::string> lsEntries = dir.Entries();
    ASSERT_EQ(lsEntries.size(), 1u);
    EXPECT_EQ(lsEntries[0].find(".xml"), std::string::npos) << lsEntries[0];
    chunkFile.Close();
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"three.xml.scene"});
}

// --- reading ---

TEST(ChunkFileRead, RoundTripOfEveryValueKind)
{
    std::vector<uint8_t> bytes = WriteChunkFile(
        [](ChunkFile& f)
        {
            f.WriteFloat(1.3f);
            f.BeginChunk(tokenEntity);
            f.WriteUInt(0xDEADBEEF);
            f.WriteInt(-7);
            f.WriteString("abc");
            f.BeginChunk(tokenStop);
            f.EndChunk();
            f.EndChunk();
        });
    ChunkFile reader;
    // OpenBuffer reads the magic and enters the root, so the root's values can be read at once and
    // 'ENTY' is at depth 1. Reads must follow the order of the writes, since the values carry no
    // type marks.
    ASSERT_TRUE(reader.OpenBuffer(bytes.data(), bytes.size()));
    EXPECT_EQ(reader.ReadFloat(), 1.3f);
    EXPECT_EQ(reader.BeginReadChunk(), tokenEntity);
    EXPECT_EQ(reader.CurrentDepth(), 1u);
    EXPECT_EQ(reader.ReadUInt(), 0xDEADBEEFu);
    EXPECT_EQ(reader.ReadInt(), -7);
    bool bPadding = false;
    EXPECT_EQ(reader.ReadString(&bPadding), "abc");
    EXPECT_TRUE(bPadding);
    EXPECT_EQ(reader.BeginReadChunk(), tokenStop);
    // tokenFinished says that the current chunk has no further sub-chunk. Nothing is entered, so
    // the EndReadChunk that follows ends 'STOP' itself.
    EXPECT_EQ(reader.BeginReadChunk(), tokenFinished); // 'STOP' is empty
    reader.EndReadChunk();
    EXPECT_EQ(reader.BeginReadChunk(), tokenFinished); // nothing after 'STOP'
    reader.EndReadChunk();
    EXPECT_EQ(reader.BeginReadChunk(), tokenFinished); // nothing after 'ENTY'
    reader.Close();
}

TEST(ChunkFileRead, LittleEndianFileIsReadByItsMagic)
{
    // The same content as a big-endian file, every 32-bit word byte-reversed.
    std::vector<uint8_t> big = BigEndian(
        {0x43484E4B, 0x43484E4B, 36, 0, 0x454E5459, 20, 1, 0x01020304, 0x454E5459, 0x43484E4B});
    std::vector<uint8_t> little(big.size());
    for (size_t i = 0; i < big.size(); i += 4)
        for (int j = 0; j < 4; ++j)
            little[i + j] = big[i + 3 - j];
    ChunkFile reader;
    ASSERT_TRUE(reader.OpenBuffer(little.data(), little.size()));
    EXPECT_FALSE(reader.IsBigEndianFile());
    EXPECT_EQ(reader.BeginReadChunk(), tokenEntity);
    EXPECT_EQ(reader.ReadUInt(), 0x01020304u);
    reader.EndReadChunk();
    reader.Close();
}

// Input without the magic is answered with false and fails no requirement check, unlike a file
// with the magic but a damaged structure. An empty file opened by its path gets the same answer.
TEST(ChunkFileRead, NotAChunkFile)
{
    const std::vector<std::vector<uint8_t>> inputs = {{}, {'C', 'H', 'N'}, {'X', 'M', 'L', '!'}};
    for (const std::vector<uint8_t>& input : inputs)
    {
        ChunkFile reader;
        EXPECT_FALSE(reader.OpenBuffer(input.data(), input.size())) << input.size() << " bytes";
    }
    TempDir dir;
    ChunkFile reader;
    EXPECT_FALSE(reader.Open(dir.Write("empty.scene", ""), true));
}

TEST(ChunkFileRead, FindChunkSkipsSiblingsAndAnswersFiniWhenAbsent)
{
    std::vector<uint8_t> bytes = WriteChunkFile(
        [](ChunkFile& f)
        {
            f.BeginChunk(tokenHeader);
            f.WriteUInt(1);
            f.EndChunk();
            f.BeginChunk(tokenDefaults);
            f.WriteUInt(2);
            f.EndChunk();
        });
    ChunkFile reader;
    ASSERT_TRUE(reader.OpenBuffer(bytes.data(), bytes.size()));
    // 'HEAD' is passed over whole and the chunk found is entered, so ReadUInt returns its 2, and
    // an EndReadChunk is needed before the root can be searched again.
    EXPECT_EQ(reader.FindChunk(tokenDefaults), tokenDefaults);
    EXPECT_EQ(reader.ReadUInt(), 2u);
    reader.EndReadChunk();
    EXPECT_EQ(reader.FindChunk(tokenScene), tokenFinished);
    EXPECT_EQ(reader.CurrentToken(), tokenChunkFile); // still inside the root
}

TEST(ChunkFileRead, InconsistentFilesFailTheirChecks)
{
    const std::vector<uint8_t> good =
        BigEndian({0x43484E4B, 0x43484E4B, 36, 0, 0x454E5459, 20, 1, 5, 0x454E5459, 0x43484E4B});
    struct Case
    {
        const char* szName;
        size_t uiWord;     // which 32-bit word of `good` to replace
        uint32_t uiValue;  // its new value
        size_t uiTruncate; // or the file size to cut to (0: keep)
        const char* szCondition;
    };
    // 'ENTY' may take 36 - 12 - 4 = 20 bytes of the root, so 24 is too long. The root may take 40
    // - 4 = 36 of the file, so 40 is too long, and a file cut to 36 bytes has just 32 left for it.
    // 19 passes the minimum of 16 but is no multiple of 4.
    const Case cases[] = {
        {"wrong root token", 1, 0x53434E45, 0, "uiChunkToken == 'CHNK'"},
        {"wrong depth", 6, 2, 0, "uiRecursionDepth == uiSize"},
        {"wrong end token", 8, 0x53544F50, 0, "m_pCurrentChunk->m_uiChunkToken == uiEndToken"},
        {"chunk longer than its parent", 5, 24, 0, "uiLength <= uiParentLeft"},
        {"length not a whole number of words", 5, 19, 0, "uiLength >= 16 && uiLength % 4 == 0"},
        {"root longer than the file", 2, 40, 0, "uiLength <= uiFileLeft"},
        {"truncated tail", 0, 0, 36, "uiLength <= uiFileLeft"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        std::vector<uint8_t> bytes = good;
        if (c.uiTruncate)
            bytes.resize(c.uiTruncate);
        else
            for (int j = 0; j < 4; ++j)
                bytes[c.uiWord * 4 + j] = uint8_t(c.uiValue >> (24 - 8 * j));
        // The whole read is one action because the cases fail at different steps: a damaged root
        // while opening, a damaged 'ENTY' header in BeginReadChunk, a wrong end token in
        // EndReadChunk. The result of OpenBuffer is not tested, since a failed check throws.
        std::string szCondition = FailedCondition(
            [&]
            {
                ChunkFile reader;
                reader.OpenBuffer(bytes.data(), bytes.size());
                reader.BeginReadChunk();
                reader.ReadUInt();
                reader.EndReadChunk();
                reader.EndReadChunk();
            });
        EXPECT_EQ(szCondition, c.szCondition);
    }
}

// The remaining length that the reader checks includes the end token: after its header 'ENTY' has
// 20 - 12 = 8 bytes, enough for the value and for the token read as a value. The third read finds
// 0 left.
TEST(ChunkFileRead, ReadingPastTheChunkEndFails)
{
    std::vector<uint8_t> bytes = WriteChunkFile(
        [](ChunkFile& f)
        {
            f.BeginChunk(tokenEntity);
            f.WriteUInt(1);
            f.EndChunk();
        });
    ChunkFile reader;
    ASSERT_TRUE(reader.OpenBuffer(bytes.data(), bytes.size()));
    ASSERT_EQ(reader.BeginReadChunk(), tokenEntity);
    reader.ReadUInt();
    reader.ReadUInt(); // the end token: the last word of the chunk
    EXPECT_EQ(FailedCondition([&] { reader.ReadUInt(); }),
              "m_pCurrentChunk->m_uiCurrentLength > 0");
}
