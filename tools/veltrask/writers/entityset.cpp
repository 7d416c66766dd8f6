// 'OBJS': the entities of a scene's ENTITYSET that belong into one scene chunk, and the
// static tree that closes the static chunk of a main scene.
//
// Which entities a scene chunk holds, and the dynamic flag written after the type, are
// the scene-chunk rules of formattables.h. A skipped entity writes nothing and does not
// count. STOP items become empty 'STOP' chunks in every 'OBJS'; any other node is
// reported and passed over.
#include "veltrask/writers.h"

#include "veltrask/formattables.h"
#include "veltrask/plainwords.h"
#include "veltrask/strutil.h"
#include "veltrask/vocabularycheck.h"
#include "veltrask/xmlread.h"

#include "entitiesahead.h"

#include <algorithm>
#include <memory>
#include <system_error>

namespace veltrask
{

namespace
{
typedef void (*EntityWriter)(ConversionContext&, ChunkFile&, XmlNode);

// The block writer of every entity type.
EntityWriter WriterOf(uint32_t uiType)
{
    switch (uiType)
    {
    case entityTypeModel:
        return WriteModelEntity;
    case entityTypeAmbLight:
        return WriteAmbientLight;
    case entityTypeDirLight:
        return WriteDirectionalLight;
    case entityTypePointLight:
        return WritePointLight;
    case entityTypeSpotLight:
        return WriteSpotLight;
    case entityTypeEffect:
        return WriteEffectEntity;
    }
    return nullptr;
}

void WriteEntityItem(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pEntity, uint32_t uiType,
                     bool bDynamic, SceneChunkType eChunkType)
{
    // Lights and effects marked static go into the dynamic chunk with the flag 1.
    EntityPlacement ePlacement =
        SceneChunkRuleOf(eChunkType)->Placement(EntityKindOf(uiType), bDynamic);
    if (ePlacement == placementLeftOut)
        return;

    chunkFile.BeginChunk(tokenEntity);
    chunkFile.WriteUInt(uiType);
    chunkFile.WriteUInt(uint32_t(ePlacement));
    WriterOf(uiType)(ctx, chunkFile, pEntity);
    chunkFile.EndChunk();
    ctx.Entities().CountEntity();
}

} // namespace

EntityAhead AheadWriter::Write(const EntitySetItem& item, SceneChunkType eChunkType,
                               uint32_t uiDepth, const std::string& szOutputName)
{
    EntityAhead ahead;
    const EntityPlacement ePlacement =
        SceneChunkRuleOf(eChunkType)->Placement(EntityKindOf(item.uiType), item.bDynamic);
    if (ePlacement == placementLeftOut)
        return ahead; // nothing to write: in order, where it costs nothing
    try
    {
        m_context.Entities().Reset();
        m_file.OpenInMemory(uiDepth, szOutputName);
        m_file.SetMaxFileSize(uiAheadEntityBytes);
        m_file.BeginChunk(tokenEntity);
        m_file.WriteUInt(item.uiType);
        m_file.WriteUInt(uint32_t(ePlacement));
        WriterOf(item.uiType)(m_context, m_file, item.pNode->ToElement());
        m_file.EndChunk();
        std::vector<uint8_t>& lsBytes = m_alsBytes[m_uiBuffer];
        const size_t uiOffset = lsBytes.size();
        m_file.TakeBytes(lsBytes);
        const TreeObjectList& lsModels = m_context.Entities().TreeObjects();
        ahead.plsBytes = &lsBytes;
        ahead.uiOffset = uiOffset;
        ahead.uiSize = lsBytes.size() - uiOffset;
        ahead.bModel = lsModels.size() == 1;
        if (ahead.bModel)
            ahead.box = lsModels[0].bbox;
        // A model adds one box; anything else is written in order, as is whatever printed.
        ahead.bUsable = lsModels.size() <= 1 && m_out.tellp() == 0 && m_err.tellp() == 0;
    }
    catch (...)
    {
        m_file.Discard();
        ahead = EntityAhead();
    }
    if (!ahead.bUsable && (m_out.tellp() != 0 || m_err.tellp() != 0))
    {
        m_out.str(std::string());
        m_err.str(std::string());
        m_out.clear();
        m_err.clear();
    }
    return ahead;
}

namespace
{
// Strict comparisons: a NaN never enters the bounds.
void Widen(float fNewMin, float fNewMax, float& fSceneMin, float& fSceneMax)
{
    if (fNewMin < fSceneMin)
        fSceneMin = fNewMin;
    if (fNewMax > fSceneMax)
        fSceneMax = fNewMax;
}

// The plain words before the failed check of a static tree split whose children all
// stay empty.
class EmptySplitNote : public CheckNote
{
public:
    EmptySplitNote(Diagnostics& diagnostics, XmlNode pScene, const Vec3& vMin, const Vec3& vMax)
        : m_diagnostics(diagnostics), m_pScene(pScene), m_vMin(vMin), m_vMax(vMax)
    {
    }
    void BeforeFailure(const char*) const override
    {
        ExplainEmptyTreeSplit(m_diagnostics, m_pScene, m_vMin, m_vMax);
    }

private:
    Diagnostics& m_diagnostics;
    XmlNode m_pScene;
    Vec3 m_vMin;
    Vec3 m_vMax;
};

// The lines of [pBegin, pEnd) when that is a short range forward, else of the uiOther bytes
// from pBegin, fetched ahead: pBegin's own byte is read (TouchPage), the rest only hinted.
void PrefetchRange(const void* pBegin, const void* pEnd, size_t uiOther)
{
    const uintptr_t uiBegin = reinterpret_cast<uintptr_t>(pBegin);
    const uintptr_t uiEnd = reinterpret_cast<uintptr_t>(pEnd);
    TouchPage(pBegin);
    PrefetchBytes(pBegin, uiEnd > uiBegin && uiEnd - uiBegin <= 16384 ? uiEnd - uiBegin : uiOther);
}

// While item i is written, what the next items' writing reads: the records of item i + 2
// (the view keeps a subtree's records together, up to the next item's), and for item
// i + 1, whose records came while the last item was written, its attributes and the text
// of its start tags (both kept in document order too).
void PrefetchItemsAfter(const std::vector<EntitySetItem>& lsItems, size_t i, size_t uiEnd)
{
    if (i + 3 < uiEnd)
        PrefetchRange(lsItems[i + 2].pNode.Address(), lsItems[i + 3].pNode.Address(), 1024);
    if (i + 2 < uiEnd)
    {
        const XmlNode pNode = lsItems[i + 1].pNode, pNext = lsItems[i + 2].pNode;
        const XmlAttribute pAttribute = pNode->FirstAttribute();
        const XmlAttribute pNextAttribute = pNext->FirstAttribute();
        if (pAttribute)
            PrefetchRange(pAttribute.Address(), pNextAttribute ? pNextAttribute.Address() : nullptr,
                          512);
        PrefetchRange(pNode->Value(), pNext->Value(), 1024);
    }
}

// The items [uiBegin, uiEnd) in order. With lsAhead (item i at i - uiBegin), an entity written
// ahead with nothing to say is placed as it was written; any other is written here.
void WriteItems(ConversionContext& ctx, ChunkFile& chunkFile,
                const std::vector<EntitySetItem>& lsItems, size_t uiBegin, size_t uiEnd,
                SceneChunkType eChunkType, const std::vector<EntityAhead>* pAhead)
{
    for (size_t i = uiBegin; i < uiEnd; ++i)
    {
        const EntitySetItem& item = lsItems[i];
        if (!pAhead)
            PrefetchItemsAfter(lsItems, i, uiEnd);
        switch (item.eRole)
        {
        case EntitySetItem::entity:
            if (pAhead && (*pAhead)[i - uiBegin].bUsable)
                PlaceEntity(ctx, chunkFile, (*pAhead)[i - uiBegin]);
            else
                WriteEntityItem(ctx, chunkFile, item.pNode->ToElement(), item.uiType, item.bDynamic,
                                eChunkType);
            break;
        case EntitySetItem::stop:
            chunkFile.BeginChunk(tokenStop);
            chunkFile.EndChunk();
            break;
        case EntitySetItem::unknown:
            ctx.Diag().Report(item.pNode, "Unknown node type!");
            break;
        }
    }
}

// A large set's entities written ahead, a batch at a time by the helper threads and this
// one, each batch then placed in order. False when the set is written in order alone (no
// helper threads, a small set).
bool WriteItemsAhead(ConversionContext& ctx, ChunkFile& chunkFile,
                     const std::vector<EntitySetItem>& lsItems, SceneChunkType eChunkType)
{
    if (ctx.WriterThreads() == 0 || lsItems.size() < uiAheadItems)
        return false;
    const uint32_t uiDepth = chunkFile.WritingDepth();
    // Two batches: the helpers write the next one while this thread places the last. What
    // they write into is made before them, so that it outlives them (an exception stops
    // them where they are).
    std::vector<EntityAhead> alsAhead[2];
    const std::string szOutputName = ctx.OutputPath();
    std::unique_ptr<AheadBatches> pBatches;
    try
    {
        pBatches = std::make_unique<AheadBatches>(ctx, ctx.WriterThreads());
    }
    catch (const std::system_error&)
    {
        return false; // no thread to be had: in order, as ever
    }
    // Batch n holds the items [uiBegin, uiEnd) into alsAhead[n % 2].
    auto fnStart = [&](size_t uiBatch, size_t uiBegin, size_t uiEnd)
    {
        std::vector<EntityAhead>& lsAhead = alsAhead[uiBatch % 2];
        lsAhead.assign(uiEnd - uiBegin, EntityAhead());
        pBatches->Start(uiBegin, uiEnd,
                        [&lsAhead, &lsItems, eChunkType, uiDepth, &szOutputName,
                         uiBegin](AheadWriter& writer, size_t i)
                        {
                            PrefetchItemsAfter(lsItems, i, lsItems.size());
                            if (lsItems[i].eRole == EntitySetItem::entity)
                                lsAhead[i - uiBegin] =
                                    writer.Write(lsItems[i], eChunkType, uiDepth, szOutputName);
                        });
    };
    // A batch is started while it and the batch not yet placed, taken as two batches of the
    // larger size, of the largest entities still fit below the output's size limit and far
    // below the 32-bit chunk lengths: then no check of a size (before a write, or as the
    // bytes reach the file) can fail inside the batch being placed or the one being written.
    // Each batch is twice the last, up to uiMostBatchItems, or as large as fits down to
    // uiBatchItems; when none fits, the rest is written in order.
    const uint64_t uiLimit = std::min(uiAheadOutputLimit, ctx.Output().uiMaxSize);
    auto fnNextSize = [&](size_t uiLastSize)
    {
        size_t uiSize = uiLastSize == 0 ? uiBatchItems : std::min(2 * uiLastSize, uiMostBatchItems);
        for (; uiSize >= uiBatchItems; uiSize /= 2)
            if (chunkFile.WrittenBytes() +
                    2 * (std::max(uiSize, uiLastSize) + 1) * uiAheadEntityBytes <
                uiLimit)
                return uiSize;
        return size_t(0);
    };
    size_t uiPlaced = 0;
    size_t uiSize = fnNextSize(0);
    size_t uiEnd = std::min(lsItems.size(), uiSize);
    if (uiSize > 0)
        fnStart(0, 0, uiEnd);
    for (size_t uiBatch = 0; uiSize > 0; ++uiBatch)
    {
        pBatches->Wait();
        const size_t uiBegin = uiPlaced;
        const size_t uiLast = uiEnd;
        uiSize = uiLast < lsItems.size() ? fnNextSize(uiSize) : 0;
        if (uiSize > 0)
        {
            uiEnd = std::min(lsItems.size(), uiLast + uiSize);
            fnStart(uiBatch + 1, uiLast, uiEnd);
        }
        WriteItems(ctx, chunkFile, lsItems, uiBegin, uiLast, eChunkType, &alsAhead[uiBatch % 2]);
        uiPlaced = uiLast;
    }
    WriteItems(ctx, chunkFile, lsItems, uiPlaced, lsItems.size(), eChunkType, nullptr);
    return true;
}
} // namespace

int FindEntityType(const char* szType)
{
    const FormatName* pType = aEntityTypeNames.ByName(szType);
    return pType ? int(pType->uiCode) : -1;
}

void WriteEntitySet(ConversionContext& ctx, ChunkFile& chunkFile, const EntitySet& entitySet,
                    SceneChunkType eChunkType)
{
    chunkFile.BeginChunk(tokenObjects);
    // A new entity set: the bounds, the entity index and the tree's records start over,
    // so nothing of an earlier scene chunk or object document enters this one's tree.
    ctx.Entities().Reset();
    const std::vector<EntitySetItem>& lsItems = entitySet.lsItems;
    if (!WriteItemsAhead(ctx, chunkFile, lsItems, eChunkType))
        WriteItems(ctx, chunkFile, lsItems, 0, lsItems.size(), eChunkType, nullptr);
    chunkFile.EndChunk();
}

void WriteEntitySet(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pScene,
                    SceneChunkType eChunkType)
{
    WriteEntitySet(ctx, chunkFile, ClassifyEntitySet(ctx, pScene, xmlSceneTypeMain), eChunkType);
}

void WriteStaticTree(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pScene)
{
    // Depth 7 and at most 5 objects per leaf, over the models of the entity set just
    // written and the bounds they grew.
    const EntitySetState& entities = ctx.Entities();
    RenderBSPTree sceneBSPTree;
    sceneBSPTree.Build(
        entities.TreeObjects(), entities.SceneMin(), entities.SceneMax(), 7, 5,
        EmptySplitNote(ctx.Diag(), pScene, entities.SceneMin(), entities.SceneMax()));
    WarnUnreachedTreeObjects(ctx.Diag(), sceneBSPTree, entities.TreeObjects(), pScene);
    sceneBSPTree.Write(chunkFile);
}

void EntitySetState::AddModel(const BoundingBox& box)
{
    Widen(box.vMin.x, box.vMax.x, m_vSceneMin.x, m_vSceneMax.x);
    Widen(box.vMin.y, box.vMax.y, m_vSceneMin.y, m_vSceneMax.y);
    Widen(box.vMin.z, box.vMax.z, m_vSceneMin.z, m_vSceneMax.z);
    m_lsTreeObjects.push_back({m_uiEntityIndex, box});
}

} // namespace veltrask
