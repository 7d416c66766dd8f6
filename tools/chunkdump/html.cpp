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
#include "veltrask/chunkcursor.h"
#include "veltrask/sceneformat.h"
#include "webpage.h"

#include <ostream>
#include <sstream>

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

// A leaf of a tree data chunk's decoded list: its node, region and entity indices.
DumpJson LeafJson(const DumpField& leaf)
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
    return value;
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
        lsLeaves.push_back(LeafJson(leaf));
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

namespace
{
// The page data's opening: the file's head fields, its problems and notes, and the opening
// of the scenes' list.
void WriteDataHead(DataWriter& w, const DumpFile& file)
{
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
}
} // namespace

void RenderHtmlData(const DumpFile& file, std::ostream& out)
{
    DataWriter w(out);
    WriteDataHead(w, file);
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

namespace
{
// --- the page written as the file is decoded ---
//
// The data of a scene is in an order of its own (its 'HEAD' and 'DFLT' first, then the
// sets, the entities and the trees): a first pass through the file finds the problems, the
// notes and the scenes, and keeps each scene's 'HEAD' and 'DFLT' fields; a second one writes
// the rest as the chunks come. A scene whose chunks stand in another order than the page's
// (a damaged file; or an object file, whose root is not checked for order) has its parts
// gathered first and written at its end.

// What the place of a chunk makes of it.
enum class Role
{
    Root,      // the root of a scene file
    Container, // a decoded 'SCEN' chunk, or the root of an object file
    Objects,   // an 'OBJS' chunk in a container
    Tree,      // a 'BSTR' or 'OCTR' chunk in a container
    Other,
};

const char* const aszSections[] = {"cameras",      "fogs",     "splines",
                                   "null_objects", "entities", "trees"};
constexpr int iSections = 6;
constexpr int iEntitySection = 4, iTreeSection = 5;

// The section a child of a container adds to; -1 for none.
int SectionOf(uint32_t uiToken)
{
    switch (uiToken)
    {
    case tokenCameras:
        return 0;
    case tokenFogs:
        return 1;
    case tokenSplines:
        return 2;
    case tokenNullObjects:
        return 3;
    case tokenObjects:
    case tokenEntity:
        return iEntitySection;
    case tokenBspTree:
    case tokenOctree:
        return iTreeSection;
    default:
        return -1;
    }
}

std::string ScriptValue(const DumpJson& value)
{
    return JsonForScript(JsonText(value));
}

// The first 'HEAD' and 'DFLT' of a container, as the page writes them.
struct Captured
{
    uint64_t uiOffset = 0; // of the container
    std::string szHead = "null", szDefaults = "null";
    bool bHead = false, bDefaults = false;
};

// Tracks the roles of the open chunks; the base of both passes' sinks.
class RoleSink : public DumpSink
{
public:
    explicit RoleSink(bool bObjectFile) : m_bObjectFile(bObjectFile) {}

    void Open(const DumpChunk& chunk) override
    {
        Role eRole = Role::Other;
        if (m_lsOpen.empty())
            eRole = m_bObjectFile ? Role::Container : Role::Root;
        else if (m_lsOpen.back() == Role::Root)
            eRole = chunk.uiToken == tokenScene && chunk.bKnown ? Role::Container : Role::Other;
        else if (m_lsOpen.back() == Role::Container)
        {
            if (chunk.uiToken == tokenObjects)
                eRole = Role::Objects;
            else if (chunk.uiToken == tokenBspTree || chunk.uiToken == tokenOctree)
                eRole = Role::Tree;
        }
        Role eParent = m_lsOpen.empty() ? Role::Other : m_lsOpen.back();
        m_lsOpen.push_back(eRole);
        Opened(chunk, eRole, eParent);
    }
    void Close(const DumpChunk& chunk) override
    {
        Role eRole = m_lsOpen.back();
        m_lsOpen.pop_back();
        Closed(chunk, eRole);
    }

protected:
    virtual void Opened(const DumpChunk& chunk, Role eRole, Role eParent) = 0;
    virtual void Closed(const DumpChunk& chunk, Role eRole) = 0;

    bool m_bObjectFile;

private:
    std::vector<Role> m_lsOpen;
};

// The first pass: every container's 'HEAD' and 'DFLT' (the root counts as one, in case the
// file is an object file).
class HeadCapture final : public RoleSink
{
public:
    HeadCapture() : RoleSink(false) {}
    std::vector<Captured> lsCaptured;

private:
    void Opened(const DumpChunk& chunk, Role eRole, Role eParent) override
    {
        if (eRole == Role::Root || eRole == Role::Container)
        {
            lsCaptured.emplace_back();
            lsCaptured.back().uiOffset = chunk.uiOffset;
            m_lsContainers.push_back(lsCaptured.size() - 1);
            return;
        }
        if (eParent != Role::Root && eParent != Role::Container)
            return;
        Captured& captured = lsCaptured[m_lsContainers.back()];
        if (chunk.uiToken == tokenHeader && !captured.bHead)
        {
            captured.szHead = ScriptValue(FieldsJson(chunk.lsFields));
            captured.bHead = true;
        }
        if (chunk.uiToken == tokenDefaults && !captured.bDefaults)
        {
            captured.szDefaults = ScriptValue(FieldsJson(chunk.lsFields));
            captured.bDefaults = true;
        }
    }
    void Closed(const DumpChunk&, Role eRole) override
    {
        if (eRole == Role::Root || eRole == Role::Container)
            m_lsContainers.pop_back();
    }

    std::vector<size_t> m_lsContainers; // into lsCaptured
};

// True when the scene's chunks come in the order of the page's sections.
bool InPageOrder(const DumpScene& scene)
{
    if (scene.bObjectFile)
        return false;
    int iLast = -1;
    for (uint32_t uiToken : scene.lsChildTokens)
    {
        int iSection = SectionOf(uiToken == tokenEntity ? 0 : uiToken);
        if (iSection < 0)
            continue;
        if (iSection < iLast)
            return false;
        iLast = iSection;
    }
    return true;
}

// Collects the leaves of a tree data chunk's fields, each written as the page shows it.
class LeafWriter final : public DumpFieldVisitor
{
public:
    explicit LeafWriter(std::ostream& out) : m_out(out) {}

    void Field(const DumpField& field) override
    {
        if (field.szName == "leaves" && !m_bDone)
        {
            BeginList(field, false);
            for (const DumpField& leaf : field.lsChildren)
                Item(leaf);
            EndList();
        }
    }
    void BeginList(const DumpField& list, bool) override
    {
        m_bInLeaves = list.szName == "leaves" && !m_bDone;
    }
    void Item(const DumpField& leaf) override
    {
        if (!m_bInLeaves)
            return;
        m_out << (m_bAny ? "," : "") << ScriptValue(LeafJson(leaf));
        m_bAny = true;
    }
    void EndList() override
    {
        if (m_bInLeaves)
            m_bDone = true;
        m_bInLeaves = false;
    }

private:
    std::ostream& m_out;
    bool m_bInLeaves = false, m_bDone = false, m_bAny = false;
};

// The second pass: the scenes' data.
class PageSink final : public RoleSink
{
public:
    PageSink(std::ostream& out, const DumpFile& summary, const std::vector<Captured>& lsCaptured)
        : RoleSink(summary.eKind == DumpFileKind::Object), m_out(out), m_summary(summary),
          m_lsCaptured(lsCaptured)
    {
    }

private:
    void Opened(const DumpChunk& chunk, Role eRole, Role eParent) override
    {
        if (eRole == Role::Container)
            BeginScene(chunk);
        else if (eRole == Role::Tree)
            BeginTree(chunk);
        else if (eParent == Role::Container && SectionOf(chunk.uiToken) >= 0 &&
                 SectionOf(chunk.uiToken) < iEntitySection)
            Records(chunk);
        else if (chunk.uiToken == tokenEntity && chunk.bKnown &&
                 (eParent == Role::Objects || (eParent == Role::Container && m_bObjectFile)))
            Entity(chunk);
        else if (eParent == Role::Tree)
            TreeData(chunk);
    }
    void Closed(const DumpChunk&, Role eRole) override
    {
        if (eRole == Role::Tree)
            EndTree();
        else if (eRole == Role::Container)
            EndScene();
    }

    void BeginScene(const DumpChunk& chunk)
    {
        const Captured* pCaptured = nullptr;
        for (const Captured& captured : m_lsCaptured)
            if (captured.uiOffset == chunk.uiOffset)
                pCaptured = &captured;
        const DumpScene* pScene = nullptr;
        for (const DumpScene& scene : m_summary.lsScenes)
            if (scene.uiOffset == chunk.uiOffset)
                pScene = &scene;
        m_bDirect = pScene && InPageOrder(*pScene);
        m_iSection = -1;
        for (int i = 0; i < iSections; ++i)
        {
            m_aBuffers[i].str(std::string());
            m_abAny[i] = false;
        }
        m_out << (m_bAnyScene ? "," : "") << "{\"path\":" << ScriptValue(DumpJson(chunk.szPath))
              << ",\"offset\":" << ScriptValue(DumpJson(std::uint64_t(chunk.uiOffset)))
              << ",\"object_file\":" << ScriptValue(DumpJson(m_bObjectFile))
              << ",\"head\":" << (pCaptured ? pCaptured->szHead : "null")
              << ",\"defaults\":" << (pCaptured ? pCaptured->szDefaults : "null");
        m_bAnyScene = true;
    }

    // The stream a section's next item goes to, its separator written.
    std::ostream& Item(int iSection)
    {
        std::ostream* pOut = &m_aBuffers[iSection];
        if (m_bDirect)
        {
            Advance(iSection);
            pOut = &m_out;
        }
        if (m_abAny[iSection])
            *pOut << ",";
        m_abAny[iSection] = true;
        return *pOut;
    }
    // Direct writing: the sections before iSection are closed, iSection is open.
    void Advance(int iSection)
    {
        while (m_iSection < iSection)
        {
            if (m_iSection >= 0)
                m_out << "]";
            ++m_iSection;
            if (m_iSection < iSections)
                m_out << ",\"" << aszSections[m_iSection] << "\":[";
        }
    }

    void EndScene()
    {
        if (m_bDirect)
            Advance(iSections);
        else
            for (int i = 0; i < iSections; ++i)
                m_out << ",\"" << aszSections[i] << "\":[" << m_aBuffers[i].str() << "]";
        m_out << "}";
    }

    void Records(const DumpChunk& chunk)
    {
        int iSection = SectionOf(chunk.uiToken);
        for (const DumpField& record : chunk.lsFields)
        {
            if (record.eKind != DumpField::Kind::Group)
                continue; // "undecoded" bytes after the records
            DumpJson value = DumpJson::object();
            value["path"] = chunk.szPath;
            value["key"] = JsonKey(record.szName);
            value["fields"] = FieldsJson(record.lsChildren);
            Item(iSection) << ScriptValue(value);
        }
    }

    void Entity(const DumpChunk& chunk)
    {
        DumpJson value = DumpJson::object();
        value["path"] = chunk.szPath;
        value["offset"] = std::uint64_t(chunk.uiOffset);
        value["fields"] = FieldsJson(chunk.lsFields);
        Item(iEntitySection) << ScriptValue(value);
    }

    // A tree: its place and header, then its first data chunk's leaves.
    void BeginTree(const DumpChunk& chunk)
    {
        DumpJson value = ChunkPlace(chunk);
        value["token"] = TokenText(chunk.uiToken);
        value["fields"] = FieldsJson(chunk.lsFields);
        std::string szValue = ScriptValue(value);
        szValue.pop_back(); // the object's closing brace: the leaves follow
        Item(iTreeSection) << szValue << ",\"leaves\":[";
        m_uiDataToken = chunk.uiToken == tokenOctree ? tokenOctreeData : tokenBspData;
        m_bLeavesWritten = false;
    }
    void TreeData(const DumpChunk& chunk)
    {
        if (chunk.uiToken != m_uiDataToken || m_bLeavesWritten)
            return;
        m_bLeavesWritten = true;
        LeafWriter leaves(m_bDirect ? m_out : m_aBuffers[iTreeSection]);
        for (const DumpField& field : chunk.lsFields)
            leaves.Field(field);
        if (chunk.pFieldSource)
            chunk.pFieldSource->Produce(leaves);
    }
    void EndTree() { (m_bDirect ? m_out : m_aBuffers[iTreeSection]) << "]}"; }

    std::ostream& m_out;
    const DumpFile& m_summary;
    const std::vector<Captured>& m_lsCaptured;
    bool m_bAnyScene = false;
    // The scene being written.
    bool m_bDirect = false;
    int m_iSection = -1; // direct writing: the open section
    std::ostringstream m_aBuffers[iSections];
    bool m_abAny[iSections] = {};
    uint32_t m_uiDataToken = 0;
    bool m_bLeavesWritten = false;
};

// Whether the page has something to draw: scene chunks or an object.
bool Drawable(const DumpFile& file, std::string& szError)
{
    if (file.eKind == DumpFileKind::Scene || file.eKind == DumpFileKind::Object)
        return true;
    szError = "nothing to draw: the file holds neither scene chunks nor an object";
    return false;
}
} // namespace

bool StreamHtml(const ChunkCursor& file, const std::string& szSource, std::ostream& out,
                std::string& szError, std::vector<DumpProblem>* pProblems)
{
    HeadCapture capture;
    DumpFile summary = DecodeChunkFile(file, &capture);
    summary.szSource = szSource;
    if (pProblems)
        *pProblems = summary.lsProblems;
    if (!Drawable(summary, szError))
        return false;
    PageParts parts = Template();
    out << parts.szBefore;
    DataWriter w(out);
    WriteDataHead(w, summary);
    PageSink sink(out, summary, capture.lsCaptured);
    DecodeChunkFile(file, &sink);
    w.Raw("]}");
    out << parts.szAfter;
    return true;
}

bool RenderHtml(const DumpFile& file, std::ostream& out, std::string& szError)
{
    if (!Drawable(file, szError))
        return false;
    PageParts parts = Template();
    out << parts.szBefore;
    RenderHtmlData(file, out);
    out << parts.szAfter;
    return true;
}

} // namespace veltrask
