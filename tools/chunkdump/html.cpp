// The HTML view: one self-contained page that draws the file in 3D with WebGL2. The page
// is the template of web/ (view.html with view.css and view.js put in place of their
// markers), embedded at build time (embedweb.cmake), and the file's decoding as one JSON
// document in its <script type="application/json"> element. The data is written entity by
// entity, so that a large level never stands in memory as one JSON tree.
//
// The data: the keys that head the JSON dump ("file", "size", "byte_order", "kind",
// "format_version"), "problems", "notes", then "scenes": one object per 'SCEN' chunk, or
// one for the root of an object file ("object_file": true), with
//   "path", "offset"          of its chunk
//   "head", "defaults"        the fields of its 'HEAD' and 'DFLT' chunks, or null
//   "cameras", "fogs", "splines", "null_objects"
//                             one object per record: "path" (its chunk), "key" (the record's
//                             key in that chunk's fields, "camera_0") and "fields"
//   "entities"                one object per entity, numbered as the tree's indices count
//                             them: "path", "offset" and "fields" of its 'ENTY' chunk
//   "trees"                   one object per 'BSTR' / 'OCTR' chunk: "path", "token", "fields"
//                             (the tree's header), and "leaves": per leaf its "node", its
//                             "region" (when the walk from the root reaches it) and the
//                             indices of its "entities"
// Every "fields" object is exactly what --json shows for that chunk or record.
#include "jsonvalues.h"
#include "veltrask/sceneformat.h"
#include "webpage.h"

#include <ostream>

namespace veltrask
{

std::string JsonForScript(const std::string& szJson)
{
    std::string szSafe;
    szSafe.reserve(szJson.size());
    for (size_t i = 0; i < szJson.size(); ++i)
    {
        char c = szJson[i];
        if (c == '<')
            szSafe += "\\u003c";
        else if (c == '>')
            szSafe += "\\u003e";
        else if (c == '&')
            szSafe += "\\u0026";
        // U+2028 and U+2029 (E2 80 A8, E2 80 A9) end a line in older script parsers.
        else if (c == '\xE2' && i + 2 < szJson.size() && szJson[i + 1] == '\x80' &&
                 (szJson[i + 2] == '\xA8' || szJson[i + 2] == '\xA9'))
        {
            szSafe += szJson[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        }
        else
            szSafe += c;
    }
    return szSafe;
}

namespace
{
// Writes the data as JSON text, each value made safe for the script element. Keys are
// this writer's own identifiers and need no escaping.
class DataWriter
{
public:
    explicit DataWriter(std::ostream& out) : m_out(out) {}

    DataWriter& Raw(const char* szText)
    {
        m_out << szText;
        return *this;
    }
    DataWriter& Key(const char* szKey, bool bFirst = false)
    {
        m_out << (bFirst ? "\"" : ",\"") << szKey << "\":";
        return *this;
    }
    DataWriter& Value(const DumpJson& value)
    {
        m_out << JsonForScript(JsonText(value));
        return *this;
    }

private:
    std::ostream& m_out;
};

DumpJson ChunkPlace(const DumpChunk& chunk)
{
    DumpJson place = DumpJson::object();
    place["path"] = chunk.szPath;
    place["offset"] = std::uint64_t(chunk.uiOffset);
    return place;
}

// The fields of a scene chunk's first child with this token, or null.
DumpJson ChildFields(const DumpChunk& scene, uint32_t uiToken)
{
    std::vector<const DumpChunk*> lsChunks = scene.Children(uiToken);
    return lsChunks.empty() ? DumpJson() : FieldsJson(lsChunks.front()->lsFields);
}

// Every record of every child chunk with this token.
void WriteRecords(DataWriter& w, const DumpChunk& scene, uint32_t uiToken)
{
    w.Raw("[");
    bool bFirst = true;
    for (const DumpChunk* pChunk : scene.Children(uiToken))
        for (const DumpField& record : pChunk->lsFields)
        {
            if (record.eKind != DumpField::Kind::Group)
                continue; // "undecoded" bytes after the records
            DumpJson value = DumpJson::object();
            value["path"] = pChunk->szPath;
            value["key"] = JsonKey(record.szName);
            value["fields"] = FieldsJson(record.lsChildren);
            w.Raw(bFirst ? "" : ",").Value(value);
            bFirst = false;
        }
    w.Raw("]");
}

// The 'ENTY' chunks of a scene chunk (of its 'OBJS' chunks), or of an object file's root.
void CollectEntityChunks(const DumpChunk& chunk, std::vector<const DumpChunk*>& lsOut)
{
    for (const DumpChunk& child : chunk.lsChildren)
        if (child.uiToken == tokenEntity)
            lsOut.push_back(&child);
        else if (child.uiToken == tokenObjects)
            CollectEntityChunks(child, lsOut);
}

// The entities as the decoder numbered them (the tree's indices count them so); a chunk
// whose header was damaged was not decoded and is not among them.
void WriteEntities(DataWriter& w, const DumpScene& scene, const DumpChunk& chunk)
{
    std::vector<const DumpChunk*> lsChunks;
    CollectEntityChunks(chunk, lsChunks);
    w.Raw("[");
    size_t uiNext = 0;
    for (size_t i = 0; i < scene.lsEntities.size(); ++i)
    {
        const DumpEntity& entity = scene.lsEntities[i];
        while (uiNext < lsChunks.size() && lsChunks[uiNext]->uiOffset != entity.uiOffset)
            ++uiNext;
        DumpJson value = DumpJson::object();
        value["path"] = entity.szPath;
        value["offset"] = std::uint64_t(entity.uiOffset);
        value["fields"] =
            uiNext < lsChunks.size() ? FieldsJson(lsChunks[uiNext]->lsFields) : DumpJson();
        w.Raw(i == 0 ? "" : ",").Value(value);
    }
    w.Raw("]");
}

// Per leaf its node, region and entity indices, from the tree data chunk's decoded list.
DumpJson Leaves(const DumpChunk& tree)
{
    DumpJson lsLeaves = DumpJson::array();
    uint32_t uiData = tree.uiToken == tokenOctree ? tokenOctreeData : tokenBspData;
    std::vector<const DumpChunk*> lsData = tree.Children(uiData);
    const DumpField* pLeaves = lsData.empty() ? nullptr : lsData.front()->Find("leaves");
    if (!pLeaves)
        return lsLeaves;
    for (const DumpField& leaf : pLeaves->lsChildren)
    {
        DumpJson value = DumpJson::object();
        if (const DumpField* pNode = leaf.Find("node"))
            value["node"] = std::uint64_t(pNode->uiBits);
        if (const DumpField* pRegion = leaf.Find("region"))
            value["region"] = FieldJson(*pRegion);
        DumpJson lsIndices = DumpJson::array();
        if (const DumpField* pEntities = leaf.Find("entities"))
            for (const DumpField& entity : pEntities->lsChildren)
                if (const DumpField* pIndex = entity.Find("index"))
                    lsIndices.push_back(std::uint64_t(pIndex->uiBits));
        value["entities"] = std::move(lsIndices);
        lsLeaves.push_back(std::move(value));
    }
    return lsLeaves;
}

void WriteTrees(DataWriter& w, const DumpChunk& scene)
{
    w.Raw("[");
    bool bFirst = true;
    for (const DumpChunk& child : scene.lsChildren)
    {
        if (child.uiToken != tokenBspTree && child.uiToken != tokenOctree)
            continue;
        DumpJson value = ChunkPlace(child);
        value["token"] = TokenText(child.uiToken);
        value["fields"] = FieldsJson(child.lsFields);
        value["leaves"] = Leaves(child);
        w.Raw(bFirst ? "" : ",").Value(value);
        bFirst = false;
    }
    w.Raw("]");
}

const DumpChunk* SceneChunk(const DumpFile& file, const DumpScene& scene)
{
    if (scene.bObjectFile)
        return &file.root;
    for (const DumpChunk& child : file.root.lsChildren)
        if (child.uiToken == tokenScene && child.uiOffset == scene.uiOffset)
            return &child;
    return nullptr;
}

void WriteScene(DataWriter& w, const DumpFile& file, const DumpScene& scene)
{
    const DumpChunk* pChunk = SceneChunk(file, scene);
    if (!pChunk)
        return;
    const DumpChunk& chunk = *pChunk;
    w.Raw("{").Key("path", true).Value(chunk.szPath);
    w.Key("offset").Value(std::uint64_t(chunk.uiOffset));
    w.Key("object_file").Value(scene.bObjectFile);
    w.Key("head").Value(ChildFields(chunk, tokenHeader));
    w.Key("defaults").Value(ChildFields(chunk, tokenDefaults));
    w.Key("cameras");
    WriteRecords(w, chunk, tokenCameras);
    w.Key("fogs");
    WriteRecords(w, chunk, tokenFogs);
    w.Key("splines");
    WriteRecords(w, chunk, tokenSplines);
    w.Key("null_objects");
    WriteRecords(w, chunk, tokenNullObjects);
    w.Key("entities");
    WriteEntities(w, scene, chunk);
    w.Key("trees");
    WriteTrees(w, chunk);
    w.Raw("}");
}

// The template with its style and script in place, split where the data goes.
struct PageParts
{
    std::string szBefore, szAfter;
};

std::string Replaced(std::string szText, const std::string& szMarker, const std::string& szBy)
{
    size_t uiAt = szText.find(szMarker);
    if (uiAt != std::string::npos)
        szText.replace(uiAt, szMarker.size(), szBy);
    return szText;
}

PageParts Template()
{
    std::string szPage(reinterpret_cast<const char*>(webViewHtml), sizeof webViewHtml);
    szPage = Replaced(szPage, "/*@style@*/",
                      std::string(reinterpret_cast<const char*>(webViewCss), sizeof webViewCss));
    szPage = Replaced(szPage, "/*@script@*/",
                      std::string(reinterpret_cast<const char*>(webViewJs), sizeof webViewJs));
    const std::string szData = "/*@data@*/";
    size_t uiAt = szPage.find(szData);
    PageParts parts;
    parts.szBefore = szPage.substr(0, uiAt);
    parts.szAfter = uiAt == std::string::npos ? "" : szPage.substr(uiAt + szData.size());
    return parts;
}
} // namespace

void RenderHtmlData(const DumpFile& file, std::ostream& out)
{
    DataWriter w(out);
    DumpJson head = FileHeadJson(file);
    w.Raw("{");
    bool bFirst = true;
    for (auto& item : head.items())
    {
        w.Key(item.key().c_str(), bFirst).Value(item.value());
        bFirst = false;
    }
    w.Key("problems").Value(FindingsJson(file.lsProblems));
    w.Key("notes").Value(FindingsJson(file.lsNotes));
    w.Key("scenes").Raw("[");
    bool bFirstScene = true;
    for (const DumpScene& scene : file.lsScenes)
    {
        if (!SceneChunk(file, scene))
            continue;
        w.Raw(bFirstScene ? "" : ",");
        WriteScene(w, file, scene);
        bFirstScene = false;
    }
    w.Raw("]}");
}

bool RenderHtml(const DumpFile& file, std::ostream& out, std::string& szError)
{
    if (file.eKind != DumpFileKind::Scene && file.eKind != DumpFileKind::Object)
    {
        szError = "nothing to draw: the file holds neither scene chunks nor an object";
        return false;
    }
    PageParts parts = Template();
    out << parts.szBefore;
    RenderHtmlData(file, out);
    out << parts.szAfter;
    return true;
}

} // namespace veltrask
