// Large entity sets have their entities written ahead by helper threads and placed in order:
// the output, both streams and the status must be those of the same conversion written in
// order alone, also where entities have something to say (they are then written again in
// order) and whichever parser reads the document.
#include "scenegen.h"
#include "testfiles.h"

#include "chunkexpect.h"
#include "veltrask/veltrask.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>

using namespace veltrask;

namespace
{
struct AheadRun
{
    int iStatus = -1;
    std::string szOut, szErr;
    std::vector<uint8_t> lsBytes;
    bool bOutput = false;
};

AheadRun Convert(const TempDir& dir, XmlBackend eBackend, unsigned uiThreads, uint64_t uiMaxSize,
                 bool bWarningsAsErrors)
{
    std::ostringstream out, err;
    ConversionContext ctx(out, err);
    ctx.SetXmlBackend(eBackend);
    ctx.SetWriterThreads(uiThreads);
    ctx.Output().uiMaxSize = uiMaxSize;
    DiagnosticPolicy policy;
    policy.bWarningsAsErrors = bWarningsAsErrors;
    ctx.Diag().SetDiagnosticPolicy(policy);
    const std::string szOutput = dir.File("level.scene");
    std::remove(szOutput.c_str());
    AheadRun run;
    run.iStatus = ConvertFileReporting(ctx, dir.File("level.xml"), dir.File("level"));
    run.szOut = out.str();
    run.szErr = err.str();
    run.bOutput = FileExists(szOutput);
    if (run.bOutput)
        run.lsBytes = ReadFileBytes(szOutput);
    return run;
}

// The text with the first occurrence of szFind after the entity named szEntity replaced.
std::string Replaced(std::string szText, const std::string& szEntity, const std::string& szFind,
                     const std::string& szReplacement)
{
    size_t uiAt = szText.find("<ENTITY name=\"" + szEntity + "\"");
    uiAt = uiAt == std::string::npos ? uiAt : szText.find(szFind, uiAt);
    if (uiAt == std::string::npos)
        ADD_FAILURE() << "no " << szFind << " after entity " << szEntity;
    else
        szText.replace(uiAt, szFind.size(), szReplacement);
    return szText;
}
} // namespace

TEST(EntitiesAhead, WriteWhatWritingInOrderWrites)
{
    // 5,000 entities: batches of 2,048 and 2,952, models static and dynamic, lights and
    // effects; their classification in four slices of 1,250.
    const std::string szScene = GenerateBenchmarkScene(5000);
    const std::string szUnknownType = Replaced(szScene, "e1500", "type=\"", "type=\"x");
    // A warning in each of three slices of the warnings' walk.
    const std::string szWarnings =
        Replaced(Replaced(Replaced(szScene, "e1300", "<VISIBILITY", "<VISIBILITY bogus=\"1\""),
                          "e2600", "<TRANSLATION x=\"", "<TRANSLATION x=\"5m"),
                 "e4900", "<MODEL", "<MODEL filename=\"x\"/><MODEL");
    struct Case
    {
        const char* szLabel;
        std::string szXml;
        uint64_t uiMaxSize;
        bool bWarningsAsErrors;
        int iStatus;
    };
    const Case cases[] = {
        {"every entity written ahead", szScene, UINT64_MAX, false, 0},
        {"an output limit far above the output", szScene, uint64_t(256) << 20, false, 0},
        {"an output limit with room for batches of 2,048 only", szScene, uint64_t(100) << 20, false,
         0},
        {"an entity too large to write ahead (a 20,000-byte file name)",
         Replaced(szScene, "e2100", "models/", "models/" + std::string(20000, 'x')), UINT64_MAX,
         false, 0},
        {"an unknown element among the entities: reported, then passed over",
         Replaced(szScene, "e2500", "<ENTITY", "<BOGUS/><ENTITY"), UINT64_MAX, false, 0},
        {"an invalid number in the second batch",
         Replaced(szScene, "e3000", "<TRANSLATION x=\"", "<TRANSLATION x=\"a"), UINT64_MAX, false,
         1},
        {"a missing transformation in the last batch",
         Replaced(szScene, "e4500", "<TRANSLATION", "<TRANSLATED"), UINT64_MAX, false, 1},
        {"a warning made an error",
         Replaced(szScene, "e4000", "<VISIBILITY", "<VISIBILITY x=\"1\""), UINT64_MAX, true, 1},
        {"the output limit passed inside the entity set", szScene, 600000, false, 1},
        {"warnings in three slices of the walk", szWarnings, UINT64_MAX, false, 0},
        {"the same warnings made errors", szWarnings, UINT64_MAX, true, 1},
        {"an unknown entity type in the second slice", szUnknownType, UINT64_MAX, false, 3},
        {"a static value neither true nor false in the third slice",
         Replaced(szScene, "e3500", "static=\"", "static=\"maybe"), UINT64_MAX, false, 3},
        {"no static in the last slice", Replaced(szScene, "e4700", " static=\"", " statik=\""),
         UINT64_MAX, false, 3},
        {"faults in the second and the last slice: the first one told",
         Replaced(szUnknownType, "e4700", " static=\"", " statik=\""), UINT64_MAX, false, 3},
    };
    TempDir dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szLabel);
        dir.Write("level.xml", c.szXml);
        // TinyXML's view, in order on one thread: what every other way must give.
        const AheadRun inOrder =
            Convert(dir, XmlBackend::tinyxml, 0, c.uiMaxSize, c.bWarningsAsErrors);
        EXPECT_EQ(inOrder.iStatus, c.iStatus) << inOrder.szOut << inOrder.szErr;
        EXPECT_EQ(inOrder.bOutput, c.iStatus == 0);
        for (XmlBackend eBackend : {XmlBackend::fast, XmlBackend::tinyxml})
            for (unsigned uiThreads : {0u, 7u})
            {
                if (eBackend == XmlBackend::tinyxml && uiThreads == 0)
                    continue;
                SCOPED_TRACE(std::string(eBackend == XmlBackend::fast ? "fast parser" : "TinyXML") +
                             ", " + std::to_string(uiThreads) + " helper threads");
                const AheadRun run =
                    Convert(dir, eBackend, uiThreads, c.uiMaxSize, c.bWarningsAsErrors);
                EXPECT_EQ(run.iStatus, inOrder.iStatus);
                EXPECT_EQ(run.szOut, inOrder.szOut);
                EXPECT_EQ(run.szErr, inOrder.szErr);
                EXPECT_EQ(run.bOutput, inOrder.bOutput);
                EXPECT_TRUE(SameChunkBytes(inOrder.lsBytes, run.lsBytes));
            }
    }
}
