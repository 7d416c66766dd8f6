// TinyXML's work grows with the depth of every node it builds: a document that nests many
// nodes deep is refused before TinyXML reads it, whichever way it would get there, and the
// fast parser, which never walks up the tree, reads it when it vouches for it.
#include "testfiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace veltrask;

namespace
{
std::string Repeat(const std::string& szText, int iCount)
{
    std::string szOut;
    szOut.reserve(szText.size() * size_t(iCount));
    for (int i = 0; i < iCount; ++i)
        szOut += szText;
    return szOut;
}

// An object with iLeaves empty elements iLevels deep below it, after szPrologue.
std::string DeepDocument(const std::string& szPrologue, int iLevels, int iLeaves)
{
    ObjectDocumentXml doc;
    doc.szBefore = "<?xml version=\"1.0\"?>\n" + szPrologue;
    doc.szChildren = Repeat("<A>", iLevels) + Repeat("<k/>", iLeaves) + Repeat("</A>", iLevels);
    return doc.Text();
}

TEST(ParseCost, RefusedBeforeTinyXmlReadsIt)
{
    // 998 levels of A inside ENTITY, 200,000 leaves at depth 1,000: with the declaration, the
    // object's own elements (ENTITY 1, TRANSFORMATION and MODEL 2, its three children 3)
    // and one comment or instruction at the top, these are the levels TinyXML would walk.
    const int iLevels = 998, iLeaves = 200000;
    const unsigned long long ulLevels =
        1 + 1 + 1 + 2 * 2 + 3 * 3 + (2ULL + 999) * 998 / 2 + 1000ULL * iLeaves;
    const std::string szRefusal = "deep.xml: error: Could not load scene or object file. "
                                  "Error='Element nesting too costly to parse (" +
                                  std::to_string(ulLevels) +
                                  " node levels in all, at most 100000000)'. Exiting.\n";
    struct Case
    {
        const char* szLabel;
        const char* szParser;
        std::string szPrologue;
        bool bRefused;
    };
    const Case cases[] = {
        {"TinyXML chosen", "tinyxml", "<!-- a comment is a node too -->\n", true},
        {"TinyXML chosen, an instruction", "tinyxml", "<?app data?>\n", true},
        {"the fast parser vouches for an instruction", "fast", "<?app data?>\n", false},
        {"the fast parser hands it to TinyXML", "fast", "<?xml-stylesheet href=\"s.css\"?>\n",
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szLabel);
        TempDir dir;
        std::string szDocument = DeepDocument(c.szPrologue, iLevels, iLeaves);
        dir.Write("deep.xml", szDocument);
        ProcessResult result =
            RunVeltraskProcess({"--xml-parser", c.szParser, "-w", "deep.xml"}, dir.Path());
        if (c.bRefused)
        {
            EXPECT_EQ(result.iStatus, 1);
            EXPECT_EQ(result.szErr, szRefusal);
            EXPECT_EQ(dir.Entries(), std::vector<std::string>{"deep.xml"});
        }
        else
        {
            EXPECT_EQ(result.iStatus, 0) << result.szOut << result.szErr;
            EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"deep.object", "deep.xml"}));
        }
    }
}

TEST(ParseCost, ShallowDocumentsOfManyNodesAreRead)
{
    // Far more nodes than a scene holds, shallow as scenes are: far below what is refused.
    TempDir dir;
    dir.Write("wide.xml", DeepDocument(Repeat("<!-- note -->\n", 20000), 3, 300000));
    ProcessResult result =
        RunVeltraskProcess({"--xml-parser", "tinyxml", "-w", "wide.xml"}, dir.Path());
    EXPECT_EQ(result.iStatus, 0) << result.szOut << result.szErr;
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"wide.object", "wide.xml"}));
}
} // namespace

#ifndef _WIN32 // POSIX only: see the Windows tests beside them
TEST(ParseCost, InstructionsWithoutTheirOwnCloseCostLittle)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer does not run under an address-space limit";
#else
    // Many "<?" without a '>' of their own: each instruction's text once ran to the next
    // '>' or the end, so a document of 1 MB took gigabytes (found by fuzzing). Under a 2 GiB
    // address-space limit each is read in a moment, with both parsers, as TinyXML reads it.
    struct Case
    {
        const char* szName;
        std::string szDocument;
    };
    const Case lsCases[] = {
        {"no '>' at all", Repeat("<<?x?", 250000)},
        {"one '>' at the end",
         "<ENTITY name=\"a\" static=\"false\">" + Repeat("<?x ", 250000) + "?></ENTITY>"},
    };
    for (const Case& c : lsCases)
        for (const char* szParser : {"fast", "tinyxml"})
        {
            SCOPED_TRACE(std::string(c.szName) + ", " + szParser);
            TempDir dir;
            dir.Write("doc.xml", c.szDocument);
            ProcessResult run = RunProcess("/usr/bin/prlimit",
                                           {"--as=2147483648", VELTRASK_EXE, "--xml-parser",
                                            szParser, "-o", "doc.object", "doc.xml"},
                                           dir.Path());
            EXPECT_EQ(run.iStatus, 1) << run.szErr.substr(0, 500);
            EXPECT_NE(run.szErr.find(": error: "), std::string::npos) << run.szErr.substr(0, 500);
            EXPECT_EQ(run.szErr.find("Out of memory"), std::string::npos)
                << run.szErr.substr(0, 500);
            EXPECT_EQ(dir.Entries(), std::vector<std::string>{"doc.xml"});
        }
#endif
}
#endif
