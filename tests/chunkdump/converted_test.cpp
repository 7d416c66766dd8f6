// chunkdump --verify on what the converter writes: every example and fixture document that
// converts gives a file without a problem, and the counts the converter's rules leave out of
// 'OBJS' are notes.
#include "chunkdump.h"
#include "samplefiles.h"
#include "testfiles.h"
#include "veltrask/sceneformat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

using namespace veltrask;

namespace fs = std::filesystem;

namespace
{
// Converts a fixture and writes its output to dir as <name>.scene or .object.
std::string ConvertedFile(const TempDir& dir, const std::string& szXmlPath)
{
    Conversion conversion = ConvertXml(ReadFileText(szXmlPath));
    if (conversion.iStatus != 0 || !conversion.bOutputExists)
        return std::string();
    bool bObject = DecodeChunkFile(conversion.bytes).eKind == DumpFileKind::Object;
    std::string szPath =
        dir.File(fs::path(szXmlPath).stem().string() + (bObject ? ".object" : ".scene"));
    WriteFileBytes(szPath, conversion.bytes);
    return szPath;
}
} // namespace

TEST(ChunkdumpConverted, EveryConvertedDocumentVerifiesInOneCall)
{
    TempDir dir;
    std::vector<std::string> lsArgs = {"--verify"};
    std::string szExpectedSummaries;
    for (const std::string& szDocument : ShippedDocuments())
    {
        std::string szFile = ConvertedFile(dir, szDocument);
        if (szFile.empty())
            continue; // a document the converter rejects on purpose
        lsArgs.push_back(szFile);
    }
    ASSERT_GE(lsArgs.size(), 6u) << "the examples and the fixtures must convert";

    ToolRun run = Chunkdump(lsArgs);
    EXPECT_EQ(run.iStatus, 0) << run.szOut;
    EXPECT_EQ(run.szErr, "");
    // Every line is a note or a summary of a sound file; none reports a problem.
    std::istringstream lines(run.szOut);
    std::string szLine;
    size_t uiSummaries = 0;
    while (std::getline(lines, szLine))
    {
        SCOPED_TRACE(szLine);
        bool bNote = szLine.find(": note: ") != std::string::npos;
        bool bSound = szLine.size() > 7 && (szLine.compare(szLine.size() - 7, 7, ": sound") == 0 ||
                                            szLine.find(": sound, ") != std::string::npos);
        EXPECT_TRUE(bNote || bSound);
        uiSummaries += bSound;
    }
    EXPECT_EQ(uiSummaries, lsArgs.size() - 1);
}

// The counts a scene chunk's 'HEAD' holds but its 'OBJS' does not, by the converter's own
// rules, are legal: notes, and the file is sound.
TEST(ChunkdumpConverted, CountsTheRulesLeaveOutAreNotes)
{
    struct Case
    {
        const char* szFixture;
        const char* szCounts[2]; // the 'HEAD' counts noted, in offset order
        const char* szWhy;
    };
    const Case aCases[] = {
        {"chunkdump/background-lights.xml",
         {"light count", nullptr},
         "counted but not stored: a background scene chunk holds no lights"},
        {"chunkdump/main-static-lights.xml",
         {"light count", "effect count"},
         "counted but not stored: without a dynamic entity the chunk has no 'OBJS'"},
    };
    TempDir dir;
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.szFixture);
        std::string szFile = ConvertedFile(dir, FixturePath(c.szFixture));
        ASSERT_FALSE(szFile.empty());
        std::vector<uint8_t> bytes = ReadFileBytes(szFile);
        DumpFile file = DecodeChunkFile(bytes);
        const DumpField* pHead[2] = {};
        std::string szExpected;
        int iNotes = 0;
        for (const char* szCount : c.szCounts)
        {
            if (!szCount)
                continue;
            const DumpChunk& head =
                *file.root.Children(tokenScene).at(0)->Children(tokenHeader).at(0);
            pHead[iNotes] = head.Find(szCount);
            ASSERT_NE(pHead[iNotes], nullptr);
            szExpected += szFile + ": note: offset " + std::to_string(pHead[iNotes]->uiOffset) +
                          ", CHNK/SCEN/HEAD: " + szCount + " " +
                          std::to_string(pHead[iNotes]->AsInt()) + " " + c.szWhy + "\n";
            ++iNotes;
        }
        szExpected +=
            szFile + ": sound, " + std::to_string(iNotes) + (iNotes == 1 ? " note\n" : " notes\n");

        ToolRun run = Chunkdump({"--verify", szFile});
        EXPECT_EQ(run.iStatus, 0);
        EXPECT_EQ(run.szOut, szExpected);
        EXPECT_EQ(run.szErr, "");
        EXPECT_TRUE(file.lsProblems.empty());
        for (int i = 0; i < iNotes; ++i)
            EXPECT_GT(pHead[i]->AsInt(), 0);
    }
}

// The same counts are problems where the rules store what they count: a main dynamic chunk
// whose 'OBJS' holds fewer lights than its 'HEAD' says.
TEST(ChunkdumpConverted, CountsTheRulesStoreStayProblems)
{
    std::vector<uint8_t> bytes = SampleSceneFile();
    uint64_t uiLights = FieldOffset(bytes, "CHNK/SCEN/HEAD", "light count");
    SetWord(bytes, uiLights, GetWord(bytes, uiLights) + 1);
    std::vector<DumpProblem> lsNotes;
    std::vector<DumpProblem> lsProblems = VerifyChunkFile(bytes, &lsNotes);
    ASSERT_EQ(lsProblems.size(), 1u);
    EXPECT_EQ(lsProblems[0].Text(), "offset " + std::to_string(uiLights) +
                                        ", CHNK/SCEN/HEAD: light count 5 but OBJS holds 4 lights");
    EXPECT_TRUE(lsNotes.empty());
}
