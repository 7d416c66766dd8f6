// 'OBJS': the entities of a scene's ENTITYSET that belong into one scene chunk, and the
// static tree that closes the static chunk of a main scene.
//
// Which entities a scene chunk holds (flag: the dynamic flag written after the type):
//
//   entity                 background, foreground   main dynamic   main static
//   model, dynamic         flag 1                   flag 1         -
//   model, static          -                        -              flag 0
//   light (any)            -                        flag 1         -
//   effect (any)           flag 1                   flag 1         -
//
// A skipped entity writes nothing and does not count. STOP items become empty 'STOP'
// chunks in every 'OBJS'; any other node is reported and passed over.
#include "veltrask.h"

#include "plainwords.h"
#include "strutil.h"
#include "vocabularycheck.h"
#include "xmlread.h"

namespace
{
typedef void (*EntityWriter)(ConversionContext&, ChunkFile&, const TiXmlElement*);

struct EntityTypeEntry
{
    const char* szType;
    EntityType eEntityType;
    EntityKind eKind;
    EntityWriter pWriter;
};

const EntityTypeEntry entityTypes[] = {
    {"model", entityTypeModel, EntityKind::Model, WriteModelEntity},
    {"amblight", entityTypeAmbLight, EntityKind::Light, WriteAmbientLight},
    {"dirlight", entityTypeDirLight, EntityKind::Light, WriteDirectionalLight},
    {"pointlight", entityTypePointLight, EntityKind::Light, WritePointLight},
    {"spotlight", entityTypeSpotLight, EntityKind::Light, WriteSpotLight},
    {"effect", entityTypeEffect, EntityKind::Effect, WriteEffectEntity},
};

// Whether an entity of this kind belongs into a scene chunk of this type.
bool BelongsInto(EntityKind eKind, bool bDynamic, SceneChunkType eChunkType)
{
    switch (eKind)
    {
    case EntityKind::Model:
        return bDynamic ? eChunkType != sceneChunkMainStatic : eChunkType == sceneChunkMainStatic;
    case EntityKind::Light:
        return eChunkType == sceneChunkMainDynamic;
    case EntityKind::Effect:
        return eChunkType != sceneChunkMainStatic;
    }
    return false;
}

void WriteEntityItem(ConversionContext& ctx, ChunkFile& chunkFile, const TiXmlElement* pEntity,
                     const EntityTypeEntry& type, bool bDynamic, SceneChunkType eChunkType)
{
    if (!BelongsInto(type.eKind, bDynamic, eChunkType))
        return;

    // Only a static model is written with the flag 0; lights marked static are written
    // into the dynamic chunk with the flag 1.
    bool bStaticModel = type.eKind == EntityKind::Model && !bDynamic;
    chunkFile.BeginChunk(tokenEntity);
    chunkFile.WriteUInt(type.eEntityType);
    chunkFile.WriteUInt(bStaticModel ? 0 : 1);
    type.pWriter(ctx, chunkFile, pEntity);
    chunkFile.EndChunk();
    ++ctx.uiEntityIndex;
}

// The bytes from one item's node up to the next item's node: the first item's
// attributes and children (see PrefetchNode).
void PrefetchSubtree(const TiXmlNode* pNode, const TiXmlNode* pNextNode)
{
    uintptr_t uiStart = reinterpret_cast<uintptr_t>(pNode);
    uintptr_t uiEnd = reinterpret_cast<uintptr_t>(pNextNode);
    PrefetchNode(pNode, uiEnd > uiStart && uiEnd - uiStart <= 16384 ? uiEnd - uiStart : 1024);
}
} // namespace

int FindEntityType(const char* szType)
{
    for (size_t i = 0; i < sizeof entityTypes / sizeof entityTypes[0]; ++i)
        if (EqualsNoCase(szType, entityTypes[i].szType))
            return int(i);
    return -1;
}

EntityKind EntityKindOf(uint8_t uiType)
{
    return entityTypes[uiType].eKind;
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
            WriteEntityItem(ctx, chunkFile, item.pNode->ToElement(), entityTypes[item.uiType],
                            item.bDynamic, eChunkType);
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

void WriteEntitySet(ConversionContext& ctx, ChunkFile& chunkFile, const TiXmlElement* pScene,
                    SceneChunkType eChunkType)
{
    WriteEntitySet(ctx, chunkFile, ClassifyEntitySet(ctx, pScene, xmlSceneTypeMain), eChunkType);
}

void WriteStaticTree(ConversionContext& ctx, ChunkFile& chunkFile, const TiXmlElement* pScene)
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
