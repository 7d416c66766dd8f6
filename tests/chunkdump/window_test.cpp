// Files read through a window (ChunkFileWindow): the same findings and dumps as from memory,
// a file shortened while it is read reported rather than a crash, and memory that does not
// grow with the file's entities (chunkdump as a process under an address-space limit).
#include "chunkdump.h"
#include "samplefiles.h"
#include "testfiles.h"
#include "veltrask/chunkfilewindow.h"
#include "veltrask/failure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

using namespace veltrask;

namespace
{
// The sample scene with uiCopies more copies of the first entity of its main static
// chunk's 'OBJS' (a static model), its lengths and entity count grown to match: a sound
// file of any size whose entities are almost all of it.
std::vector<uint8_t> SceneWithManyEntities(uint64_t uiCopies)
{
    std::vector<uint8_t> bytes = SampleSceneFile();
    const uint64_t uiScene = ChunkOffset(bytes, "CHNK/SCEN[1]");
    const uint64_t uiObjects = ChunkOffset(bytes, "CHNK/SCEN[1]/OBJS");
    const uint64_t uiEntity = ChunkOffset(bytes, "CHNK/SCEN[1]/OBJS/ENTY");
    const uint64_t uiCount = FieldOffset(bytes, "CHNK/SCEN[1]/HEAD", "entity count");
    const uint32_t uiLength = GetWord(bytes, uiEntity + 4);
    const uint32_t uiAdded = uint32_t(uiCopies * uiLength);
    SetWord(bytes, 8, GetWord(bytes, 8) + uiAdded);
    SetWord(bytes, uiScene + 4, GetWord(bytes, uiScene + 4) + uiAdded);
    SetWord(bytes, uiObjects + 4, GetWord(bytes, uiObjects + 4) + uiAdded);
    SetWord(bytes, uiCount, GetWord(bytes, uiCount) + uint32_t(uiCopies));
    const std::vector<uint8_t> entity(bytes.begin() + std::ptrdiff_t(uiEntity),
                                      bytes.begin() + std::ptrdiff_t(uiEntity + uiLength));
    std::vector<uint8_t> copies;
    copies.reserve(uiAdded);
    for (uint64_t i = 0; i < uiCopies; ++i)
        copies.insert(copies.end(), entity.begin(), entity.end());
    bytes.insert(bytes.begin() + std::ptrdiff_t(uiEntity + uiLength), copies.begin(), copies.end());
    return bytes;
}

ChunkCursor WindowCursor(ChunkFileWindow& window, const std::string& szPath)
{
    EXPECT_TRUE(window.Open(szPath, std::filesystem::file_size(szPath)));
    ChunkCursor cursor;
    cursor.Reset(&window);
    return cursor;
}
} // namespace

// A file of many pieces: every dump and the verification read through the window equal the
// ones from memory, byte for byte.
TEST(ChunkdumpWindow, ReadsAsFromMemory)
{
    TempDir dir;
    const std::vector<uint8_t> bytes = SceneWithManyEntities(12000);
    ASSERT_GT(bytes.size(), 8 * ChunkFileWindow::uiBlockSize);
    const std::string szPath = dir.File("many.scene");
    WriteFileBytes(szPath, bytes);

    std::ostringstream memoryText, windowText, memoryJson, windowJson;
    EXPECT_TRUE(StreamText(bytes.data(), bytes.size(), memoryText));
    EXPECT_TRUE(StreamJson(bytes.data(), bytes.size(), "many.scene", memoryJson));
    ChunkFileWindow window;
    ChunkCursor file = WindowCursor(window, szPath);
    EXPECT_TRUE(StreamText(file, windowText));
    EXPECT_TRUE(StreamJson(file, "many.scene", windowJson));
    EXPECT_EQ(windowText.str(), memoryText.str());
    EXPECT_EQ(windowJson.str(), memoryJson.str());
    EXPECT_TRUE(VerifyChunkFile(file).empty());
}

// The file becomes shorter after it was opened: the read that misses its bytes throws, for
// the command line to report, instead of handing the decoder bytes that are not there.
TEST(ChunkdumpWindow, FileShortenedWhileRead)
{
    TempDir dir;
    const std::vector<uint8_t> bytes = SceneWithManyEntities(4000);
    const std::string szPath = dir.File("shrinking.scene");
    for (uint64_t uiKept : {uint64_t(0), uint64_t(bytes.size() / 2), uint64_t(bytes.size() - 4)})
    {
        SCOPED_TRACE(uiKept);
        WriteFileBytes(szPath, bytes);
        ChunkFileWindow window;
        ChunkCursor file = WindowCursor(window, szPath);
        std::filesystem::resize_file(szPath, uiKept);
        std::ostringstream out;
        try
        {
            StreamText(file, out);
            ADD_FAILURE() << "no failure reported";
        }
        catch (const IoFailure& failure)
        {
            EXPECT_STREQ(failure.what(), "the file changed while it was read");
        }
    }
}

// chunkdump as a process whose address space cannot hold the file, let alone a record per
// entity: the verification and the JSON dump still read the whole file (170,000 entities).
#ifndef _WIN32 // an address-space limit set with the shell's ulimit
TEST(ChunkdumpWindow, MemoryDoesNotGrowWithTheEntities)
{
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VT_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(VT_TEST_ASAN)
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit an address-space limit";
#else
    const uint64_t uiLimit = uint64_t(20) << 20;
    TempDir dir;
    const std::vector<uint8_t> bytes = SceneWithManyEntities(170000);
    ASSERT_GT(bytes.size(), uiLimit + (uiLimit >> 1));
    WriteFileBytes(dir.File("many.scene"), bytes);

    struct Case
    {
        const char* szShell; // run by bash under the limit; $CD is chunkdump
        const char* szOut;
    };
    const Case aCases[] = {
        {"\"$CD\" --verify many.scene", "many.scene: sound\n"},
        {"\"$CD\" --json many.scene | tail -c 40",
         "\n  },\n  \"problems\": [],\n  \"notes\": []\n}\n"},
    };
    const std::string szLimit = "ulimit -v " + std::to_string(uiLimit / 1024) + " && ";
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.szShell);
        ProcessResult run = RunProcess("/bin/bash", {"-o", "pipefail", "-c", szLimit + c.szShell},
                                       dir.Path(), {"CD=" CHUNKDUMP_EXE});
        EXPECT_EQ(run.iStatus, 0);
        EXPECT_EQ(run.szOut, c.szOut);
        EXPECT_EQ(run.szErr, "");
    }
#endif
}
#endif
