// 'OBJS': the entities of a scene's ENTITYSET that belong into one scene chunk, and the
// static tree that closes the static chunk of a main scene.
//
// Which entities a scene chunk holds, and the dynamic flag written after the type, are
// the scene-chunk rules of formattables.h. A skipped entity writes nothing and does not
// count. STOP items become empty 'STOP' chunks in every 'OBJS'; any other node is
// reported and passed over.
#include "veltrask/writers.h"

#include "veltrask/plainwords.h"
#include "veltrask/formattables.h"
#include "veltrask/strutil.h"
#include "veltrask/vocabularycheck.h"
#include "veltrask/xmlread.h"

namespace veltrask
{

namespace
{
typedef void (*EntityWriter)(ConversionContext&, ChunkFile&, XmlNode );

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

void WriteEntityItem(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pEntity,
                     uint32_t uiType, bool bDynamic, SceneChunkType eChunkType)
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
    ++ctx.uiEntityIndex;
}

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
    ctx.ResetEntitySet();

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
            ctx.Report(item.pNode, "Unknown node type!");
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
    RenderBSPTree sceneBSPTree;
    Vec3 vMin = ctx.vSceneMin;
    Vec3 vMax = ctx.vSceneMax;
    try
    {
        sceneBSPTree.Build(ctx.lsTreeObjects, vMin, vMax, 7, 5);
    }
    catch (const RequirementFailure& failure)
    {
        ExplainTreeFailure(ctx, pScene, failure, vMin, vMax);
        throw;
    }
    WarnUnreachedTreeObjects(ctx, sceneBSPTree, ctx.lsTreeObjects, pScene);
    sceneBSPTree.Write(chunkFile);
}

} // namespace veltrask
