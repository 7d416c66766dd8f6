// The HTML view's C++ side: the data in the page is the JSON dump's decoding, the file's
// text cannot leave its script element, and --html writes the page the way the other
// outputs are written. What the page does with the data is tested in a real browser
// (tests/browser).
#include "chunkdump.h"
#include "samplefiles.h"
#include "testfiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

using namespace veltrask;
using nlohmann::json;

namespace
{
const char* const szHostileName = "</script><img src=x onerror=alert(1)>";

json JsonOf(const std::vector<uint8_t>& bytes)
{
    std::ostringstream out;
    RenderJson(DecodeChunkFile(bytes), out);
    return json::parse(out.str());
}

json PageDataOf(const std::vector<uint8_t>& bytes)
{
    std::ostringstream out;
    RenderHtmlData(DecodeChunkFile(bytes), out);
    return json::parse(out.str());
}

size_t Occurrences(const std::string& szText, const std::string& szWhat)
{
    size_t uiCount = 0;
    for (size_t uiAt = szText.find(szWhat); uiAt != std::string::npos;
         uiAt = szText.find(szWhat, uiAt + 1))
        ++uiCount;
    return uiCount;
}

// The child chunks of a JSON chunk with a token, in order.
std::vector<json> Children(const json& chunk, const std::string& szToken)
{
    std::vector<json> lsFound;
    for (const json& child : chunk["children"])
        if (child["token"] == szToken)
            lsFound.push_back(child);
    return lsFound;
}

// The 'ENTY' chunks of a scene chunk's 'OBJS', or of an object file's root.
std::vector<json> EntityChunks(const json& chunk)
{
    std::vector<json> lsEntities = Children(chunk, "ENTY");
    for (const json& objects : Children(chunk, "OBJS"))
        for (const json& entity : Children(objects, "ENTY"))
            lsEntities.push_back(entity);
    return lsEntities;
}

// Every record of the chunks with this token: its key and fields.
json Records(const json& scene, const std::string& szToken)
{
    json lsRecords = json::array();
    for (const json& chunk : Children(scene, szToken))
        for (auto& record : chunk["fields"].items())
            lsRecords.push_back({{"key", record.key()}, {"fields", record.value()}});
    return lsRecords;
}

// The page's records without the path of their chunk (the JSON dump names no paths).
json Unplaced(json lsRecords)
{
    for (json& record : lsRecords)
        record.erase("path");
    return lsRecords;
}
} // namespace

TEST(ChunkdumpHtml, ScriptSafeJsonEscapesWhatCouldEndTheElement)
{
    struct Case
    {
        const char* szIn;
        const char* szOut;
    };
    const Case aCases[] = {
        {"\"</script><img src=x>\"", "\"\\u003c/script\\u003e\\u003cimg src=x\\u003e\""},
        {"\"<!-- &amp; -->\"", "\"\\u003c!-- \\u0026amp; --\\u003e\""},
        // U+2028 and U+2029; the characters around them and other three-byte ones stay.
        {"\"a\xE2\x80\xA8z\xE2\x80\xA9\"", "\"a\\u2028z\\u2029\""},
        {"\"\xE2\x80\xA7\xE2\x82\xAC\xC3\xA9\"", "\"\xE2\x80\xA7\xE2\x82\xAC\xC3\xA9\""},
        // A sequence cut at the end of the text is left as it is.
        {"\"\xE2\x80", "\"\xE2\x80"},
        {"{\"a\":[1,2.5,null,true]}", "{\"a\":[1,2.5,null,true]}"},
    };
    for (const Case& c : aCases)
        EXPECT_EQ(JsonForScript(c.szIn), c.szOut) << c.szIn;

    // The escaped text is the same JSON value.
    json value = {{"name", std::string(szHostileName) + "\xE2\x80\xA8&"}, {"n", {1, 2}}};
    std::string szSafe = JsonForScript(value.dump());
    EXPECT_EQ(szSafe.find_first_of("<>&"), std::string::npos) << szSafe;
    EXPECT_EQ(json::parse(szSafe), value);
}

// Every scene chunk's head, records, entities and tree leaves in the page are the JSON
// dump's fields of the same chunks.
TEST(ChunkdumpHtml, PageDataIsTheJsonDumpsDecoding)
{
    const std::pair<const char*, std::vector<uint8_t>> aFiles[] = {
        {"scene", SampleSceneFile()},
        {"object", SampleObjectFile()},
        {"octree", SampleOctreeFile()},
    };
    for (const auto& file : aFiles)
    {
        SCOPED_TRACE(file.first);
        json dump = JsonOf(file.second), data = PageDataOf(file.second);
        for (const char* szKey :
             {"size", "byte_order", "kind", "format_version", "problems", "notes"})
            EXPECT_EQ(data[szKey], dump[szKey]) << szKey;

        const json& root = dump["root"];
        std::vector<json> lsScenes = Children(root, "SCEN");
        bool bObject = dump["kind"] == "object";
        if (bObject)
            lsScenes = {root};
        ASSERT_EQ(data["scenes"].size(), lsScenes.size());
        for (size_t i = 0; i < lsScenes.size(); ++i)
        {
            const json &scene = lsScenes[i], &page = data["scenes"][i];
            SCOPED_TRACE("scene chunk " + std::to_string(i));
            EXPECT_EQ(page["offset"], scene["offset"]);
            EXPECT_EQ(page["object_file"], bObject);
            std::vector<json> lsHead = Children(scene, "HEAD");
            EXPECT_EQ(page["head"], lsHead.empty() ? json() : lsHead[0]["fields"]);
            std::vector<json> lsDefaults = Children(scene, "DFLT");
            EXPECT_EQ(page["defaults"], lsDefaults.empty() ? json() : lsDefaults[0]["fields"]);
            EXPECT_EQ(Unplaced(page["cameras"]), Records(scene, "CAMS"));
            EXPECT_EQ(Unplaced(page["fogs"]), Records(scene, "FOGS"));
            EXPECT_EQ(Unplaced(page["splines"]), Records(scene, "SPLN"));
            EXPECT_EQ(Unplaced(page["null_objects"]), Records(scene, "NULO"));

            std::vector<json> lsEntities = EntityChunks(scene);
            ASSERT_EQ(page["entities"].size(), lsEntities.size());
            for (size_t j = 0; j < lsEntities.size(); ++j)
            {
                EXPECT_EQ(page["entities"][j]["offset"], lsEntities[j]["offset"]);
                EXPECT_EQ(page["entities"][j]["fields"], lsEntities[j]["fields"]) << j;
            }

            std::vector<json> lsTrees = Children(scene, "BSTR");
            for (const json& octree : Children(scene, "OCTR"))
                lsTrees.push_back(octree);
            ASSERT_EQ(page["trees"].size(), lsTrees.size());
            for (size_t t = 0; t < lsTrees.size(); ++t)
            {
                const json &tree = lsTrees[t], &pageTree = page["trees"][t];
                EXPECT_EQ(pageTree["offset"], tree["offset"]);
                EXPECT_EQ(pageTree["token"], tree["token"]);
                EXPECT_EQ(pageTree["fields"], tree["fields"]);
                const json& leaves = tree["children"][0]["fields"]["leaves"];
                ASSERT_EQ(pageTree["leaves"].size(), leaves.size());
                for (size_t l = 0; l < leaves.size(); ++l)
                {
                    json lsIndices = json::array();
                    for (const json& entity : leaves[l]["entities"])
                        lsIndices.push_back(entity["index"]);
                    EXPECT_EQ(pageTree["leaves"][l]["entities"], lsIndices) << "leaf " << l;
                    EXPECT_EQ(pageTree["leaves"][l]["region"], leaves[l]["region"]) << "leaf " << l;
                    EXPECT_EQ(pageTree["leaves"][l]["node"], leaves[l]["node"]) << "leaf " << l;
                }
            }
        }
        EXPECT_GT(data["scenes"].size(), 0u);
    }
}

// The file's text stays inside the data element: the page has the template's two script
// elements and nothing else that a name could have opened.
TEST(ChunkdumpHtml, HostileNamesStayInsideTheDataElement)
{
    std::string szXml = ReadFileText(ExamplePath("crate.xml"));
    size_t uiAt = szXml.find("crate_small");
    ASSERT_NE(uiAt, std::string::npos);
    szXml.replace(uiAt, 11, "&lt;/script&gt;&lt;img src=x onerror=alert(1)&gt;&#x2028;&amp;");
    Conversion conversion = ConvertXml(szXml, "crate.xml");
    ASSERT_EQ(conversion.iStatus, 0) << conversion.szErr;

    std::string szPage = HtmlPageOf(conversion.bytes, "</script><b>crate.object");
    EXPECT_EQ(szPage.compare(0, 15, "<!DOCTYPE html>"), 0);
    EXPECT_EQ(szPage.find("/*@"), std::string::npos) << "a marker of the template is left";
    EXPECT_EQ(szPage.find("<img"), std::string::npos);
    EXPECT_EQ(szPage.find("<b>"), std::string::npos);
    EXPECT_EQ(szPage.find("\xE2\x80\xA8"), std::string::npos);
    EXPECT_EQ(Occurrences(szPage, "<script"), 2u);
    EXPECT_EQ(Occurrences(szPage, "</script"), 2u);

    const std::string szStart = "<script type=\"application/json\" id=\"veltrask-data\">";
    size_t uiData = szPage.find(szStart);
    ASSERT_NE(uiData, std::string::npos);
    uiData += szStart.size();
    json data = json::parse(szPage.substr(uiData, szPage.find("</script>", uiData) - uiData));
    EXPECT_EQ(data["file"], "</script><b>crate.object");
    EXPECT_EQ(data["scenes"][0]["entities"][0]["fields"]["common"]["name"],
              std::string(szHostileName) + "\xE2\x80\xA8&");
}

TEST(ChunkdumpCommandLine, HtmlModeWritesThePageOrNothing)
{
    TempDir dir;
    std::string szScene = dir.File("level.scene");
    WriteFileBytes(szScene, SampleSceneFile());

    std::string szPage = dir.File("level.html");
    ToolRun run = Chunkdump({"--html", szPage, szScene});
    EXPECT_EQ(run.iStatus, 0) << run.szErr;
    EXPECT_EQ(run.szOut, "");
    EXPECT_EQ(run.szErr, "");
    EXPECT_EQ(ReadFileText(szPage), HtmlPageOf(SampleSceneFile(), szScene));

    ToolRun toOut = Chunkdump({"--html", "-", szScene});
    EXPECT_EQ(toOut.iStatus, 0);
    EXPECT_EQ(toOut.szOut, ReadFileText(szPage));

    // A damaged file still has its page; its problems go to standard error.
    std::vector<uint8_t> damaged = SampleSceneFile();
    damaged.resize(damaged.size() - 4);
    std::string szDamaged = dir.File("cut.scene");
    WriteFileBytes(szDamaged, damaged);
    ToolRun cut = Chunkdump({"--html", dir.File("cut.html"), szDamaged});
    EXPECT_EQ(cut.iStatus, 1);
    EXPECT_EQ(cut.szErr, "chunkdump: " + szDamaged + ": offset 8, CHNK: length " +
                             std::to_string(damaged.size()) + " but the file holds only " +
                             std::to_string(damaged.size() - 4) + " bytes after the magic\n");
    EXPECT_EQ(ReadFileText(dir.File("cut.html")), HtmlPageOf(damaged, szDamaged));

    // Nothing to draw, or nowhere to write: no file, and one that was there stays as it was.
    std::string szNotChunks = dir.Write("notes.txt", "no chunks here");
    std::string szKept = dir.Write("kept.html", "as it was");
    ToolRun nothing = Chunkdump({"--html", szKept, szNotChunks});
    EXPECT_EQ(nothing.iStatus, 1);
    EXPECT_EQ(nothing.szErr, "chunkdump: " + szNotChunks +
                                 ": nothing to draw: the file holds neither scene chunks nor an "
                                 "object\n");
    EXPECT_EQ(ReadFileText(szKept), "as it was");
    ToolRun nowhere = Chunkdump({"--html", dir.File("missing/level.html"), szScene});
    EXPECT_EQ(nowhere.iStatus, 1);
    EXPECT_EQ(nowhere.szErr, "chunkdump: cannot write " + dir.File("missing/level.html") +
                                 ": No such file or directory\n");
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"cut.html", "cut.scene", "kept.html",
                                                       "level.html", "level.scene", "notes.txt"}));
}

// The page of a scene whose chunks stand in another order than the page's sections (its
// parts are gathered before they are written) equals the one of the whole decoded file.
TEST(ChunkdumpCommandLine, HtmlPageOfChunksOutOfOrder)
{
    struct Case
    {
        const char* szMoved;  // a chunk, moved to just before...
        const char* szBefore; // ...this sibling
    };
    const Case aCases[] = {
        {"CHNK/SCEN/CAMS", "CHNK/SCEN/DFLT"},       // a set after the entities
        {"CHNK/SCEN[1]/BSTR", "CHNK/SCEN[1]/OBJS"}, // the tree before the entities it names
        {"CHNK/SCEN/OBJS", "CHNK/SCEN/FOGS"},       // the entities between two sets
    };
    TempDir dir;
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.szMoved);
        std::vector<uint8_t> bytes = SampleSceneFile();
        const uint64_t uiFrom = ChunkOffset(bytes, c.szMoved);
        const uint64_t uiTo = ChunkOffset(bytes, c.szBefore);
        const uint32_t uiLength = GetWord(bytes, uiFrom + 4);
        std::vector<uint8_t> chunk(bytes.begin() + std::ptrdiff_t(uiFrom),
                                   bytes.begin() + std::ptrdiff_t(uiFrom + uiLength));
        bytes.erase(bytes.begin() + std::ptrdiff_t(uiFrom),
                    bytes.begin() + std::ptrdiff_t(uiFrom + uiLength));
        const uint64_t uiAt = uiTo > uiFrom ? uiTo - uiLength : uiTo;
        bytes.insert(bytes.begin() + std::ptrdiff_t(uiAt), chunk.begin(), chunk.end());
        const std::string szFile = dir.File("moved.scene");
        WriteFileBytes(szFile, bytes);

        ToolRun run = Chunkdump({"--html", "-", szFile});
        EXPECT_EQ(run.iStatus, 1); // the order is a problem
        EXPECT_EQ(run.szOut, HtmlPageOf(bytes, szFile));
    }
}
