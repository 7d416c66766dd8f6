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

enum class EntityKind
{
    Model,
    Light,
    Effect,
};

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

// The type and static attributes were checked when the scene was counted; the checks
// here only keep the writer safe on its own.
void WriteEntityItem(ConversionContext& ctx, ChunkFile& chunkFile, const TiXmlElement* pEntity,
                     SceneChunkType eChunkType)
{
    const char* szEntityType = pEntity->Attribute("type");
    VT_REQUIRE_AT(ctx, pEntity, szEntityType, "szEntityType");
    const char* szEntityStatic = pEntity->Attribute("static");
    VT_REQUIRE_AT(ctx, pEntity, szEntityStatic, "szEntityStatic");

    const EntityTypeEntry* pType = nullptr;
    for (const EntityTypeEntry& entry : entityTypes)
        if (EqualsNoCase(szEntityType, entry.szType))
            pType = &entry;
    if (!pType)
        VT_FAIL_WITH_MESSAGE(ctx, pEntity, "Unknown entity type.");

    bool bDynamic;
    if (EqualsNoCase(szEntityStatic, "false"))
        bDynamic = true;
    else if (EqualsNoCase(szEntityStatic, "true"))
        bDynamic = false;
    else
        VT_FAIL_WITH_MESSAGE(ctx, pEntity, "Unknown static type should be true or false.");

    if (!BelongsInto(pType->eKind, bDynamic, eChunkType))
        return;

    // Only a static model is written with the flag 0; lights marked static are written
    // into the dynamic chunk with the flag 1.
    bool bStaticModel = pType->eKind == EntityKind::Model && !bDynamic;
    chunkFile.BeginChunk(tokenEntity);
    chunkFile.WriteUInt(pType->eEntityType);
    chunkFile.WriteUInt(bStaticModel ? 0 : 1);
    pType->pWriter(ctx, chunkFile, pEntity);
    chunkFile.EndChunk();
    ++ctx.uiEntityIndex;
}
} // namespace

void WriteEntitySet(ConversionContext& ctx, ChunkFile& chunkFile, const TiXmlElement* pScene,
                    SceneChunkType eChunkType)
{
    chunkFile.BeginChunk(tokenObjects);
    // A new entity set: the bounds, the entity index and the tree's records start over,
    // so nothing of an earlier scene chunk or object document enters this one's tree.
    ctx.ResetEntitySet();

    const TiXmlElement* pEntitySet = FindChild(pScene, "ENTITYSET");
    for (const TiXmlNode* pNode = pEntitySet ? pEntitySet->FirstChild() : nullptr; pNode;
         pNode = pNode->NextSibling())
    {
        if (IsItem(pNode, "ENTITY"))
            WriteEntityItem(ctx, chunkFile, pNode->ToElement(), eChunkType);
        else if (IsItem(pNode, "STOP"))
        {
            chunkFile.BeginChunk(tokenStop);
            chunkFile.EndChunk();
        }
        else
            ctx.Report(pNode, "Unknown node type!");
    }

    chunkFile.EndChunk();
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
