// Both backends build the same view of every example, fixture and regression document.
#include "testfiles.h"
#include "veltrask/xmlview.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace veltrask;

namespace
{
std::vector<std::string> FilesIn(const std::string& szDirectory, bool bXmlOnly)
{
    std::vector<std::string> lsFiles;
    if (!std::filesystem::is_directory(szDirectory))
        return lsFiles;
    for (const auto& entry : std::filesystem::directory_iterator(szDirectory))
    {
        if (entry.is_regular_file() && (!bXmlOnly || entry.path().extension() == ".xml"))
            lsFiles.push_back(entry.path().string());
    }
    std::sort(lsFiles.begin(), lsFiles.end());
    return lsFiles;
}

struct Parsed
{
    XmlLoadResult tinyResult, fastResult;
    std::unique_ptr<XmlDocumentView> pTiny, pFast;
};

Parsed ParseBoth(const std::string& szPath)
{
    std::string szText = ReadFileText(szPath);
    PrepareLikeLoadFile(szText);
    Parsed parsed;
    parsed.pTiny = ParseXmlView(szText, XmlBackend::tinyxml, parsed.tinyResult);
    parsed.pFast = ParseXmlView(szText, XmlBackend::fast, parsed.fastResult);
    return parsed;
}

// The examples and fixtures are ordinary documents: the fast backend vouches for them
// itself, and its view is TinyXML's.
TEST(Sameness, ExamplesAndFixturesWithoutFallback)
{
    std::vector<std::string> lsFiles = FilesIn(VELTRASK_SOURCE_DIR "/examples", true);
    for (const std::string& szPath : FilesIn(VELTRASK_FIXTURES, true))
        lsFiles.push_back(szPath);
    for (const std::string& szPath : FilesIn(VELTRASK_FIXTURES "/chunkdump", true))
        lsFiles.push_back(szPath);
    ASSERT_GE(lsFiles.size(), 4u);
    for (const std::string& szPath : lsFiles)
    {
        Parsed parsed = ParseBoth(szPath);
        ASSERT_TRUE(parsed.tinyResult.bLoaded) << szPath;
        EXPECT_FALSE(parsed.fastResult.bFellBack)
            << szPath << ": " << parsed.fastResult.szFallbackReason;
        EXPECT_EQ(CompareXmlViews(parsed.pTiny.get(), parsed.tinyResult, parsed.pFast.get(),
                                  parsed.fastResult),
                  "")
            << szPath;
        EXPECT_GT(CountXmlNodes(*parsed.pFast), 10u) << szPath;
    }
}

// Odd documents (the fuzzing seeds) and every input on which the backends ever disagreed.
TEST(Sameness, OddAndRegressionDocuments)
{
    std::vector<std::string> lsFiles = FilesIn(VELTRASK_SOURCE_DIR "/fuzz/xmlseeds", false);
    for (const std::string& szPath : FilesIn(VELTRASK_FIXTURES "/xmlview", false))
        lsFiles.push_back(szPath);
    ASSERT_GE(lsFiles.size(), 30u);
    size_t uiVouched = 0;
    for (const std::string& szPath : lsFiles)
    {
        Parsed parsed = ParseBoth(szPath);
        EXPECT_EQ(CompareXmlViews(parsed.pTiny.get(), parsed.tinyResult, parsed.pFast.get(),
                                  parsed.fastResult),
                  "")
            << szPath << " (fast " << (parsed.fastResult.bFellBack ? "fell back: " : "vouched")
            << parsed.fastResult.szFallbackReason << ")";
        uiVouched += parsed.fastResult.bFellBack ? 0 : 1;
    }
    // Many of them are read without TinyXML's help (else this compares TinyXML with itself).
    EXPECT_GE(uiVouched, lsFiles.size() / 3);
}

// A large text has pugixml's tree freed as the pass reads it, and its records fill many
// blocks: every kind of node, attributes that need decoding, elements whose attributes
// straddle two blocks and one with more than a block holds, in a document past that size;
// and the same document failing late (a duplicate attribute, an unclosed element), which
// TinyXML then reads from the text the pass has half read.
TEST(Sameness, LargeTextsFreedAsTheyAreRead)
{
    std::string szBody;
    for (int i = 0; szBody.size() < (size_t(3) << 20); ++i)
    {
        const std::string szIndex = std::to_string(i);
        szBody += "  <ENTITY name=\"e" + szIndex +
                  "\" type=\"model\">\n"
                  "    <!-- entity " +
                  szIndex +
                  " -->\n"
                  "    <TRANSFORMATION><TRANSLATION x=\"" +
                  szIndex +
                  ".5\" y=\"-1\" z=\"0\"/>"
                  "</TRANSFORMATION>\n"
                  "    <MODEL filename=\"a&amp;b" +
                  szIndex +
                  ".mdl\"/>"
                  "<?note " +
                  szIndex +
                  "?>\n"
                  "    <NOTE>  text   &lt;" +
                  szIndex +
                  "&gt;  </NOTE><CODE><![CDATA[<x>]]></CODE>\n"
                  "    <LOD_MDL count=\"2\"><LODLEVEL distance=\"1\"><DEEP><DEEPER/></DEEP>"
                  "</LODLEVEL></LOD_MDL>\n"
                  "  </ENTITY>\n";
    }
    // More attributes on one element than a block of attribute records holds.
    szBody += "  <MANY";
    for (int i = 0; i < 9000; ++i)
        szBody += " a" + std::to_string(i) + "=\"" + std::to_string(i % 7) + "\"";
    szBody += "/>\n";
    const std::string szHead = "<?xml version=\"1.0\"?>\n<!DOCTYPE SCENE>\n<SCENE>\n<ENTITYSET>\n";
    const std::string szTail = "</ENTITYSET>\n</SCENE>\n<!-- end -->\n";
    const std::string szGood = szHead + szBody + szTail;
    const std::string szLateDuplicate =
        szHead + szBody + "  <ENTITY name=\"x\" type=\"model\" name=\"y\"/>\n" + szTail;
    const std::string szLateUnclosed = szHead + szBody + "  <ENTITY>\n</SCENE>\n";
    struct Case
    {
        const char* szName;
        const std::string& szText;
        bool bFallsBack;
    };
    for (const Case& c : {Case{"ordinary", szGood, false},
                          Case{"duplicate attribute at the end", szLateDuplicate, true},
                          Case{"unclosed element at the end", szLateUnclosed, true}})
    {
        SCOPED_TRACE(c.szName);
        XmlLoadResult tinyResult, fastResult;
        auto pTiny = ParseXmlView(c.szText, XmlBackend::tinyxml, tinyResult);
        auto pFast = ParseXmlView(c.szText, XmlBackend::fast, fastResult);
        EXPECT_EQ(fastResult.bFellBack, c.bFallsBack) << fastResult.szFallbackReason;
        EXPECT_EQ(CompareXmlViews(pTiny.get(), tinyResult, pFast.get(), fastResult), "");
        if (!c.bFallsBack)
        {
            EXPECT_GT(CountXmlNodes(*pFast), 100000u);
        }
    }
}

// The fast backend keeps a table of the children of each element with many of them (the
// comparison checks every table against the links): from the threshold on, also nested in
// another element with a table, and with comments, text and dropped white space among them.
TEST(Sameness, TablesOfManyChildren)
{
    auto fnItems = [](size_t uiCount, const std::string& szInner)
    {
        std::string szItems;
        for (size_t i = 0; i < uiCount; ++i)
            szItems += i == uiCount / 2 ? szInner
                       : i % 3 == 0     ? "  <!-- c" + std::to_string(i) + " -->\n"
                       : i % 3 == 1     ? "  <ENTITY name=\"e" + std::to_string(i) + "\"/>\n"
                                        : " text " + std::to_string(i) + " ";
        return szItems;
    };
    struct Case
    {
        const char* szName;
        size_t uiOuter, uiInner; // children of ENTITYSET and of the one in its middle
    };
    for (const Case& c : {Case{"one child too few", uiChildTableMinimum - 1, 2},
                          Case{"just enough", uiChildTableMinimum, 2},
                          Case{"a table inside a table", 2 * uiChildTableMinimum + 1, 1500}})
    {
        SCOPED_TRACE(c.szName);
        const std::string szText =
            "<SCENE>\n<ENTITYSET>\n" +
            fnItems(c.uiOuter, "<GROUP>" + fnItems(c.uiInner, "<X/>") + "</GROUP>") +
            "</ENTITYSET>\n</SCENE>\n";
        XmlLoadResult tinyResult, fastResult;
        auto pTiny = ParseXmlView(szText, XmlBackend::tinyxml, tinyResult);
        auto pFast = ParseXmlView(szText, XmlBackend::fast, fastResult);
        ASSERT_FALSE(fastResult.bFellBack) << fastResult.szFallbackReason;
        EXPECT_EQ(CompareXmlViews(pTiny.get(), tinyResult, pFast.get(), fastResult), "");
        const XmlNode pSet = pFast->FirstChildElement("SCENE").FirstChildElement("ENTITYSET");
        const XmlNode pGroup = pSet.FirstChildElement("GROUP");
        EXPECT_EQ(pSet.ChildTable().Size(), c.uiOuter < uiChildTableMinimum ? 0 : c.uiOuter);
        EXPECT_EQ(pGroup.ChildTable().Size(), c.uiInner < uiChildTableMinimum ? 0 : c.uiInner);
        EXPECT_EQ(
            pTiny->FirstChildElement("SCENE").FirstChildElement("ENTITYSET").ChildTable().Size(),
            0u);
    }
}

// The pass surveys the text 16 bytes at a time and the last few bytes one by one: whatever
// the survey must find (a reference or a multi-byte sequence in an attribute value, a line's
// end, a carriage return, a NUL, a processing instruction) is found at every offset of a
// text long enough for both, and the view is TinyXML's.
TEST(Sameness, WhatTheSurveyFindsAtEveryOffset)
{
    struct Case
    {
        const char* szName;
        std::string szInsert;
        bool bFallsBack;
    };
    const Case lsCases[] = {
        {"reference in a value", "&amp;", false},
        {"two-byte sequence in a value", "\xc3\xa9", false},
        {"line's end in a value", "\n", false},
        {"carriage return", "\r", true},
        {"NUL", std::string(1, '\0'), true},
    };
    const std::string szHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<A v=\"";
    for (const Case& c : lsCases)
    {
        for (size_t uiAt = 0; uiAt < 120; ++uiAt)
        {
            SCOPED_TRACE(std::string(c.szName) + " at " + std::to_string(szHead.size() + uiAt));
            std::string szValue(120, 'x');
            szValue.insert(uiAt, c.szInsert);
            const std::string szText =
                szHead + szValue + "\">\n<B/><?pi " + std::to_string(uiAt) + "?>\n</A>\n";
            XmlLoadResult tinyResult, fastResult;
            auto pTiny = ParseXmlView(szText, XmlBackend::tinyxml, tinyResult);
            auto pFast = ParseXmlView(szText, XmlBackend::fast, fastResult);
            ASSERT_EQ(fastResult.bFellBack, c.bFallsBack) << fastResult.szFallbackReason;
            ASSERT_EQ(CompareXmlViews(pTiny.get(), tinyResult, pFast.get(), fastResult), "");
        }
    }
}

// A large text is surveyed in slices on helper threads: what each slice finds counts, and a
// processing instruction whose '<' ends one slice is found by the next. 4.5 MiB and three
// helpers: four slices of 1,179,648 bytes.
TEST(Sameness, SurveyInSlicesFindsWhatTheWholeSurveyFinds)
{
    const size_t uiSize = size_t(9) << 19;
    const size_t uiSlice = uiSize / 4;
    // uiSize bytes of short elements, one per line, with each text inserted at its offset.
    auto fnText = [uiSize](const std::vector<std::pair<size_t, std::string>>& lsInserts)
    {
        std::string szText = "<SCENE>\n";
        for (const auto& insert : lsInserts)
        {
            while (szText.size() + 5 <= insert.first)
                szText += "<N/>\n";
            szText.append(insert.first - szText.size(), ' ');
            szText += insert.second;
        }
        const std::string szTail = "</SCENE>\n";
        while (szText.size() + 5 + szTail.size() <= uiSize)
            szText += "<N/>\n";
        szText.append(uiSize - szTail.size() - szText.size(), ' ');
        return szText + szTail;
    };
    struct Case
    {
        const char* szName;
        std::string szText;
        const char* szFallback; // why the fast backend refuses it, or null
    };
    const Case lsCases[] = {
        {"an instruction whose '<' ends the first slice",
         fnText({{uiSlice - 1, "<?pi across?>"}, {2 * uiSlice - 2, "<?pi near?>"}}), nullptr},
        {"a reference in the last slice only", fnText({{3 * uiSlice + 10, "<R v=\"a&amp;b\"/>"}}),
         nullptr},
        {"a carriage return in the last slice only", fnText({{3 * uiSlice + 10, "\r"}}),
         "carriage return in the text"},
    };
    for (const Case& c : lsCases)
    {
        SCOPED_TRACE(c.szName);
        ASSERT_EQ(c.szText.size(), uiSize);
        XmlLoadResult tinyResult, fastResult;
        auto pTiny = ParseXmlView(c.szText, XmlBackend::tinyxml, tinyResult);
        std::string szReason;
        auto pFast = ParseFastXmlView(XmlText(c.szText), SIZE_MAX, SIZE_MAX, szReason, 3);
        if (c.szFallback)
        {
            EXPECT_FALSE(pFast);
            EXPECT_EQ(szReason, c.szFallback);
            continue;
        }
        ASSERT_TRUE(pFast) << szReason;
        fastResult.bLoaded = true;
        EXPECT_EQ(CompareXmlViews(pTiny.get(), tinyResult, pFast.get(), fastResult), "");
    }
}

// The comparison itself finds each kind of difference.
TEST(Sameness, ComparisonNamesTheFirstDifference)
{
    struct Case
    {
        const char *szA, *szB, *szDifference;
    };
    for (const Case& c : std::vector<Case>{
             {"<a/>", "<b/>", "node 1 (element \"a\"): value \"b\""},
             {"<a/>", "<!--a-->", "node 1 (element \"a\"): kind comment"},
             {"<a b='1'/>", "<a b='2'/>",
              "node 1 (element \"a\"): attribute 0 \"b\"=\"1\" vs \"b\"=\"2\""},
             {"<a/>", "\n<a/>", "node 1 (element \"a\"): position 1:1 vs 2:1"},
             {"<a><b/></a>", "<a/><b/>", "node 1 (element \"a\"): links differ"},
             {"<a>x</a>", "<a><![CDATA[x]]></a>", "node 2 (text \"x\"): CDATA flag differs"},
             {"<a/>", "<a/><b/>", "node 1 (element \"a\"): links differ"},
             {"<a><b/>x</a>", "<a><b/></a>", "node 2 (element \"b\"): links differ"},
             {"<a><b/></a><c/>", "<a><b/></a><d/>", "node 3 (element \"c\"): value \"d\""},
             {"<?xml version='1.0'?><a/>", "<?xml version='1.1'?><a/>",
              "node 1 (declaration \"\"): declaration values differ"},
             {"<a/>", "<a>", "load outcome differs: loaded vs failed"},
             {"<a b='1' b='2'/>", "\n <a b='1' b='2'/>",
              "load error differs: Error parsing Element. at 1:10 vs Error parsing Element. at "
              "2:11"}})
    {
        XmlLoadResult resultA, resultB;
        auto pA = ParseXmlView(c.szA, XmlBackend::fast, resultA);
        auto pB = ParseXmlView(c.szB, XmlBackend::tinyxml, resultB);
        EXPECT_EQ(CompareXmlViews(pA.get(), resultA, pB.get(), resultB), c.szDifference)
            << c.szA << " / " << c.szB;
    }
}
} // namespace
