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

// The bytes from one item's node up to the next item's node: the first item's
// attributes and children (see PrefetchNode).
void PrefetchSubtree(XmlNode pNode, XmlNode pNextNode)
{
    uintptr_t uiStart = reinterpret_cast<uintptr_t>(pNode.Address());
    uintptr_t uiEnd = reinterpret_cast<uintptr_t>(pNextNode.Address());
    PrefetchNode(pNode, uiEnd > uiStart && uiEnd - uiStart <= 16384 ? uiEnd - uiStart : 1024);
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
    for (size_t i = 0; i < lsItems.size(); ++i)
    {
        const EntitySetItem& item = lsItems[i];
        // While this item is written, the next one is fetched.
        if (i + 2 < lsItems.size())
            PrefetchSubtree(lsItems[i + 1].pNode, lsItems[i + 2].pNode);
        switch (item.eRole)
        {
        case EntitySetItem::entity:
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
