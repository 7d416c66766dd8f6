// DecodeChunkFile: walks the chunk tree with a ChunkCursor.
//
// Before the cursor enters a chunk, its header is checked in full (length inside the
// parent, depth, end token), so that every fault of it is described. A chunk that fails
// the check is shown with its raw header and the rest of its parent is skipped: without a
// trustworthy length no later sibling can be found. Inside a chunk every value read is
// checked against the bytes left (FieldReader). The root alone is entered whatever its
// header says (EnterRootUpTo, with a payload cut to the file), so that a truncated file
// still shows everything before the cut.
//
// Which chunks are decoded depends on the token and the place:
//   root:  'SCEN' (scene file) or, after the version float, 'ENTY' (object file)
//   'SCEN': 'HEAD', 'CAMS', 'FOGS', 'SPLN', 'NULO', 'OBJS', 'FSTM', 'NOCL', 'BSTR',
//           'OCTR', 'DFLT'
//   'OBJS': 'ENTY', 'STOP'
//   'BSTR': 'BSPD'; 'OCTR': 'OCTD'
// Any other chunk is shown with a hex view of its payload.
#include "decodeinternal.h"

#include <algorithm>
#include <iterator>

namespace veltrask
{

namespace
{
enum class Place
{
    Root,
    Scene,
    Objects,
    Tree,
};

constexpr uint64_t uiHexViewBytes = 32;

DumpField DerivedUInt(const char* szName, uint32_t uiValue, uint64_t uiOffset)
{
    DumpField field = MakeGroup(szName, uiOffset);
    field.eKind = DumpField::Kind::UInt;
    field.uiBits = uiValue;
    return field;
}

DumpField HexField(const char* szName, const ChunkCursor& raw, uint64_t uiOffset, uint64_t uiSize)
{
    DumpField field = MakeGroup(szName, uiOffset);
    field.eKind = DumpField::Kind::Hex;
    field.szText = HexView(raw, uiOffset, uiSize, uiHexViewBytes);
    return field;
}

class Decoder
{
public:
    Decoder(ChunkCursor& cursor, uint64_t uiRootPayloadEnd, DumpFile& file, DumpSink* pSink)
        : m_cursor(cursor), m_file(file), m_pSink(pSink)
    {
        m_view.pFile = &cursor;
        m_view.uiRootPayloadEnd = uiRootPayloadEnd;
    }

    bool Opened(const DumpChunk& chunk) const
    {
        return !m_lsOpen.empty() && m_lsOpen.back() == &chunk;
    }

    void DecodeRoot(DumpChunk& root)
    {
        FieldReader r(m_cursor, root.szPath, m_file.lsProblems);
        uint64_t uiStart = m_cursor.Offset();
        uint64_t uiEnd = uiStart + m_cursor.Left();
        m_bObjectFile = r.Left() >= 4 && !StartsWithChunk(m_cursor, uiStart, uiEnd);
        m_object.szPath = root.szPath;
        m_object.uiOffset = root.uiOffset;
        m_object.bObjectFile = true;
        if (m_bObjectFile)
        {
            float fVersion = 0;
            m_object.bHasVersion = r.Float(root.lsFields, "version", &fVersion);
            m_object.uiVersionBits = root.lsFields.back().uiBits;
            if (m_object.uiVersionBits != FormatVersionBits())
                r.Note(uiStart, "version " + FormatFloat(fVersion) + " is not " +
                                    FormatFloat(fFormatVersion));
        }
        int iDamagedBefore = m_iDamagedHeaders;
        Open(root);
        Children(root, Place::Root, nullptr);
        m_object.bWalkComplete = m_iDamagedHeaders == iDamagedBefore;

        bool bHasScenes = m_bRootHasScene;
        if (m_bObjectFile)
        {
            m_file.eKind = DumpFileKind::Object;
            if (m_object.bWalkComplete)
                CheckObjectFile(m_object, m_file.lsProblems);
            m_file.lsScenes.push_back(m_object);
        }
        else if (bHasScenes)
            m_file.eKind = DumpFileKind::Scene;
        else if (m_uiRootChildren == 0)
            m_file.eKind = DumpFileKind::Empty;
        else
            m_file.eKind = DumpFileKind::Other;

        for (const RootChild& child : m_lsRootScenesAndEntities)
        {
            if (m_bObjectFile && child.uiToken == tokenScene)
                AddProblem(m_file.lsProblems, child.uiOffset, child.szPath,
                           "a 'SCEN' chunk in an object file");
            if (!m_bObjectFile && bHasScenes && child.uiToken == tokenEntity)
                AddProblem(m_file.lsProblems, child.uiOffset, child.szPath,
                           "an 'ENTY' chunk in the root of a scene file");
        }
    }

private:
    // What the checks after the walk need of the root's 'SCEN' and 'ENTY' chunks.
    struct RootChild
    {
        uint32_t uiToken;
        uint64_t uiOffset;
        std::string szPath;
    };

    // A chunk whose fields are complete and whose sub-chunks follow: the sink sees it now.
    void Open(const DumpChunk& chunk)
    {
        if (!m_pSink)
            return;
        m_pSink->Open(chunk);
        m_lsOpen.push_back(&chunk);
    }

    // A finished sub-chunk: kept in its parent, or handed to the sink and dropped.
    void Finished(DumpChunk& parent, DumpChunk&& child, Place ePlace)
    {
        if (ePlace == Place::Root)
        {
            ++m_uiRootChildren;
            m_bRootHasScene = m_bRootHasScene || child.uiToken == tokenScene;
            if (child.uiToken == tokenScene || child.uiToken == tokenEntity)
                m_lsRootScenesAndEntities.push_back({child.uiToken, child.uiOffset, child.szPath});
        }
        if (!m_pSink)
        {
            parent.lsChildren.push_back(std::move(child));
            return;
        }
        if (Opened(child))
            m_lsOpen.pop_back();
        else
            m_pSink->Open(child);
        m_pSink->Close(child);
    }

    // The sub-chunks of the current chunk, up to its end.
    void Children(DumpChunk& parent, Place ePlace, DumpScene* pScene)
    {
        SiblingNames names;
        for (;;)
        {
            uint32_t uiLeft = m_cursor.Left();
            if (uiLeft == 0)
                return;
            uint64_t uiOffset = m_cursor.Offset();
            uint64_t uiEnd = uiOffset + uiLeft;
            uint32_t uiToken = m_cursor.WordAt(uiOffset);
            std::string szPath = uiLeft >= 16 ? names.Next(parent.szPath, uiToken) : parent.szPath;
            HeaderCheck check = CheckSubChunkHeader(m_cursor, uiOffset, uiEnd, m_cursor.Depth(),
                                                    szPath, parent.szPath, m_file.lsProblems);
            if (!check.bSound || !m_cursor.Enter())
            {
                ++m_iDamagedHeaders;
                if (uiLeft >= 16)
                {
                    DumpChunk damaged;
                    damaged.uiToken = check.uiToken;
                    damaged.uiOffset = uiOffset;
                    damaged.uiLength = check.uiLength;
                    damaged.uiDepth = check.uiDepth;
                    damaged.szPath = szPath;
                    uint64_t uiShown = std::min<uint64_t>(check.uiLength, uiLeft);
                    uiShown = uiShown >= 12 ? uiShown - 12 : 0;
                    damaged.lsFields.push_back(
                        HexField("payload", m_cursor, uiOffset + 12, uiShown));
                    Finished(parent, std::move(damaged), ePlace);
                }
                m_cursor.SkipRest();
                return;
            }

            DumpChunk child;
            child.uiToken = check.uiToken;
            child.uiOffset = uiOffset;
            child.uiLength = check.uiLength;
            child.uiDepth = check.uiDepth;
            child.szPath = szPath;
            Decode(child, ePlace, pScene);
            // The end token was checked with the header.
            m_cursor.SkipRest();
            m_cursor.Leave();
            Finished(parent, std::move(child), ePlace);
            m_pFieldSource.reset();
        }
    }

    // Reads the current chunk's values with a decoder; what is left is shown in hex.
    template <typename Read> void Payload(DumpChunk& chunk, Read read, bool bReportRest = true)
    {
        chunk.bKnown = true;
        FieldReader r(m_cursor, chunk.szPath, m_file.lsProblems);
        read(r);
        uint32_t uiLeft = r.Left();
        if (uiLeft == 0)
            return;
        if (r.Ok() && bReportRest)
            r.Note(r.Offset(), std::to_string(uiLeft) + " bytes after the decoded values");
        chunk.lsFields.push_back(DerivedUInt("undecoded size", uiLeft, r.Offset()));
        chunk.lsFields.push_back(HexField("undecoded", m_cursor, r.Offset(), uiLeft));
    }

    void Unknown(DumpChunk& chunk)
    {
        uint32_t uiLeft = m_cursor.Left();
        chunk.bKnown = false;
        chunk.lsFields.push_back(DerivedUInt("payload size", uiLeft, chunk.uiOffset + 12));
        chunk.lsFields.push_back(HexField("payload", m_cursor, chunk.uiOffset + 12, uiLeft));
    }

    void Decode(DumpChunk& chunk, Place ePlace, DumpScene* pScene)
    {
        switch (ePlace)
        {
        case Place::Root:
            if (chunk.uiToken == tokenScene && !m_bObjectFile)
            {
                chunk.bKnown = true;
                DumpScene scene;
                scene.szPath = chunk.szPath;
                scene.uiOffset = chunk.uiOffset;
                int iDamagedBefore = m_iDamagedHeaders;
                Open(chunk);
                Children(chunk, Place::Scene, &scene);
                scene.bWalkComplete = m_iDamagedHeaders == iDamagedBefore;
                if (scene.bWalkComplete)
                    CheckScene(scene, m_view, m_file.lsProblems, m_file.lsNotes);
                m_file.lsScenes.push_back(std::move(scene));
            }
            else if (chunk.uiToken == tokenEntity)
                DecodeEntityChunk(chunk, m_object);
            else
                Unknown(chunk);
            return;
        case Place::Scene:
            pScene->lsChildTokens.push_back(chunk.uiToken);
            pScene->lsChildOffsets.push_back(chunk.uiOffset);
            DecodeSceneChild(chunk, *pScene);
            return;
        case Place::Objects:
            if (chunk.uiToken == tokenEntity)
            {
                DecodeEntityChunk(chunk, *pScene);
                ++pScene->lsObjectChunks.back().uiEntities;
            }
            else if (chunk.uiToken == tokenStop)
                Payload(chunk, [](FieldReader&) {});
            else
                Unknown(chunk);
            return;
        case Place::Tree:
        {
            DumpTree& tree = *m_pTree;
            uint32_t uiData = tree.bOctree ? tokenOctreeData : tokenBspData;
            if (chunk.uiToken != uiData)
            {
                Unknown(chunk);
                return;
            }
            if (tree.bHasData)
            {
                AddProblem(m_file.lsProblems, chunk.uiOffset, chunk.szPath,
                           "a second '" + TokenText(uiData) + "' chunk");
                Unknown(chunk);
                return;
            }
            std::unique_ptr<TreeTables> pTables;
            Payload(
                chunk,
                [&](FieldReader& r) { pTables = DecodeTreeData(r, chunk, tree, *pScene, m_view); },
                false);
            if (!pTables)
                return;
            if (!m_pSink)
            {
                // The whole file's decoding holds the fields; the tables come first.
                std::vector<DumpField> lsFields = ProducedFields(*pTables);
                lsFields.insert(lsFields.end(), std::make_move_iterator(chunk.lsFields.begin()),
                                std::make_move_iterator(chunk.lsFields.end()));
                chunk.lsFields = std::move(lsFields);
                return;
            }
            // The sink has the fields made as it writes them (TreeTables): they would take
            // many times the chunk.
            pTables->SetTail(std::move(chunk.lsFields));
            chunk.lsFields.clear();
            chunk.pFieldSource = pTables.get();
            m_pFieldSource = std::move(pTables);
            return;
        }
        }
    }

    void DecodeEntityChunk(DumpChunk& chunk, DumpScene& scene)
    {
        DumpEntity entity;
        entity.szPath = chunk.szPath;
        Payload(chunk, [&](FieldReader& r) { DecodeEntity(r, chunk, entity); });
        EntityKind eKind = EntityKindOf(entity.uiType);
        scene.iHeldModels += eKind == EntityKind::model && entity.uiType == entityTypeModel;
        scene.iHeldLights += eKind == EntityKind::light;
        scene.iHeldEffects += eKind == EntityKind::effect;
        ++scene.uiEntityCount;
        // The entities are found again in the file when they are needed (ForEachEntity):
        // only the whole file's decoding keeps them all.
        if (!m_pSink || scene.lsEntities.size() < 2)
            scene.lsEntities.push_back(std::move(entity));
    }

    void DecodeRecords(DumpChunk& chunk, DumpScene& scene, int iSet,
                       int64_t (*decode)(FieldReader&, DumpChunk&, bool&))
    {
        Payload(chunk,
                [&](FieldReader& r)
                {
                    bool bComplete = false;
                    int64_t iRecords = decode(r, chunk, bComplete);
                    // A second chunk of a set adds to the first; the order check reports it.
                    scene.aiRecords[iSet] = std::max<int64_t>(scene.aiRecords[iSet], 0) + iRecords;
                    scene.abRecordsComplete[iSet] = bComplete;
                });
    }

    void DecodeSceneChild(DumpChunk& chunk, DumpScene& scene)
    {
        switch (chunk.uiToken)
        {
        case tokenHeader:
            if (scene.bHasHead)
            {
                Unknown(chunk); // the order check reports the second one
                return;
            }
            Payload(chunk, [&](FieldReader& r) { DecodeHead(r, chunk, scene); });
            return;
        case tokenCameras:
            DecodeRecords(chunk, scene, 0, DecodeCameras);
            return;
        case tokenFogs:
            DecodeRecords(chunk, scene, 1, DecodeFogs);
            return;
        case tokenSplines:
            DecodeRecords(chunk, scene, 2, DecodeSplines);
            return;
        case tokenNullObjects:
            DecodeRecords(chunk, scene, 3, DecodeNullObjects);
            return;
        case tokenObjects:
            chunk.bKnown = true;
            scene.bHasObjects = true;
            scene.szObjectsPath = chunk.szPath;
            scene.uiObjectsOffset = chunk.uiOffset;
            scene.lsObjectChunks.push_back({chunk.uiOffset, chunk.szPath, 0});
            Open(chunk);
            Children(chunk, Place::Objects, &scene);
            return;
        case tokenFirstStatic:
        case tokenNoCollision:
            Payload(chunk, [](FieldReader&) {});
            return;
        case tokenBspTree:
        case tokenOctree:
        {
            // Ten values, then the tables' chunk.
            chunk.bKnown = true;
            DumpTree tree;
            tree.bOctree = chunk.uiToken == tokenOctree;
            FieldReader r(m_cursor, chunk.szPath, m_file.lsProblems);
            DecodeTreeHeader(r, chunk, tree);
            if (r.Ok())
            {
                m_pTree = &tree;
                Open(chunk);
                Children(chunk, Place::Tree, &scene);
                m_pTree = nullptr;
            }
            else if (r.Left() > 0)
            {
                chunk.lsFields.push_back(DerivedUInt("undecoded size", r.Left(), r.Offset()));
                chunk.lsFields.push_back(HexField("undecoded", m_cursor, r.Offset(), r.Left()));
            }
            scene.lsTrees.push_back(std::move(tree));
            return;
        }
        case tokenDefaults:
            Payload(chunk, [&](FieldReader& r) { DecodeDefaults(r, chunk); });
            return;
        default:
            Unknown(chunk);
            return;
        }
    }

    ChunkCursor& m_cursor;
    DumpFile& m_file;
    DumpSink* m_pSink;
    std::vector<const DumpChunk*> m_lsOpen; // the chunks the sink has seen open, innermost last
    uint64_t m_uiRootChildren = 0;
    bool m_bRootHasScene = false;
    std::vector<RootChild> m_lsRootScenesAndEntities;
    bool m_bObjectFile = false;
    DumpScene m_object;
    DumpTree* m_pTree = nullptr;
    FileView m_view;
    std::unique_ptr<TreeTables> m_pFieldSource; // of the chunk the sink is about to see
    int m_iDamagedHeaders = 0; // sub-chunks whose header stopped the walk of their parent
};
} // namespace

DumpFile DecodeChunkFile(const uint8_t* pData, size_t uiSize, DumpSink* pSink)
{
    return DecodeChunkFile(ChunkCursor(pData, uiSize), pSink);
}

DumpFile DecodeChunkFile(const ChunkCursor& start, DumpSink* pSink)
{
    ChunkCursor cursor = start.Restarted();
    const uint64_t uiSize = cursor.Size();
    DumpFile file;
    file.uiFileSize = uiSize;
    if (uiSize < 4)
    {
        AddProblem(file.lsProblems, 0, "file",
                   "the file has " + std::to_string(uiSize) + " bytes, too few for the magic",
                   true);
        return file;
    }
    if (!cursor.ReadMagic())
    {
        AddProblem(file.lsProblems, 0, "file",
                   "magic " + HexView(cursor, 0, 4, 4) + " is neither byte order of 'CHNK'", true);
        return file;
    }
    file.bBigEndian = cursor.IsBigEndian();
    file.bMagic = true;
    file.eKind = DumpFileKind::Other;

    RootCheck root = CheckRootHeader(cursor, file.lsProblems);
    if (uiSize >= 16)
    {
        file.bHasRoot = true;
        file.root.uiToken = root.uiToken;
        file.root.uiOffset = 4;
        file.root.uiLength = root.uiLength;
        file.root.uiDepth = root.uiDepth;
        file.root.szPath = TokenText(root.uiToken);
        file.root.bKnown = root.bReadable;
    }
    if (!root.bReadable)
    {
        if (uiSize > 16)
            file.root.lsFields.push_back(HexField("payload", cursor, 16, uiSize - 16));
        if (pSink && file.bHasRoot)
        {
            pSink->Open(file.root);
            pSink->Close(file.root);
        }
        return file;
    }

    // The root is entered with the payload its check found readable, whatever its header
    // says; its faults are reported above.
    file.uiRootPayloadEnd = root.uiPayloadEnd;
    Decoder decoder(cursor, root.uiPayloadEnd, file, pSink);
    if (cursor.EnterRootUpTo(root.uiPayloadEnd))
        decoder.DecodeRoot(file.root);
    else
        AddProblem(file.lsProblems, cursor.Problem().uiOffset, file.root.szPath,
                   "reading stopped: expected " + cursor.Problem().szExpected, true);
    if (pSink && file.bHasRoot)
    {
        if (!decoder.Opened(file.root))
            pSink->Open(file.root);
        pSink->Close(file.root);
    }
    auto byOffset = [](const DumpProblem& a, const DumpProblem& b)
    { return a.uiOffset < b.uiOffset; };
    std::stable_sort(file.lsProblems.begin(), file.lsProblems.end(), byOffset);
    std::stable_sort(file.lsNotes.begin(), file.lsNotes.end(), byOffset);
    return file;
}
DumpFile DecodeChunkFile(const std::vector<uint8_t>& bytes)
{
    return DecodeChunkFile(bytes.data(), bytes.size());
}

} // namespace veltrask
