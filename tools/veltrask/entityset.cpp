// 'OBJS': the entities of a scene's ENTITYSET that belong into one scene chunk, and the
// static tree that closes the static chunk of a main scene.
//
// Which entities a scene chunk holds, and the dynamic flag written after the type, are
// the scene-chunk rules of formattables.h. A skipped entity writes nothing and does not
// count. STOP items become empty 'STOP' chunks in every 'OBJS'; any other node is
// reported and passed over.
#include "veltrask.h"

#include "formattables.h"
#include "strutil.h"
#include "xmlread.h"

namespace
{
typedef void (*EntityWriter)(ConversionContext&, ChunkFile&, const TiXmlElement*);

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

// The type and static attributes were checked when the scene was counted; the checks
// here only keep the writer safe on its own.
void WriteEntityItem(ConversionContext& ctx, ChunkFile& chunkFile, const TiXmlElement* pEntity,
                     SceneChunkType eChunkType)
{
    const char* szEntityType = pEntity->Attribute("type");
    VT_REQUIRE_AT(ctx, pEntity, szEntityType, "szEntityType");
    const char* szEntityStatic = pEntity->Attribute("static");
    VT_REQUIRE_AT(ctx, pEntity, szEntityStatic, "szEntityStatic");

    const FormatName* pType = aEntityTypeNames.ByName(szEntityType);
    if (!pType)
        VT_FAIL_WITH_MESSAGE(ctx, pEntity, "Unknown entity type.");

    bool bDynamic;
    if (EqualsNoCase(szEntityStatic, "false"))
        bDynamic = true;
    else if (EqualsNoCase(szEntityStatic, "true"))
        bDynamic = false;
    else
        VT_FAIL_WITH_MESSAGE(ctx, pEntity, "Unknown static type should be true or false.");

    // Lights and effects marked static go into the dynamic chunk with the flag 1.
    EntityPlacement ePlacement =
        SceneChunkRuleOf(eChunkType)->Placement(EntityKindOf(pType->uiCode), bDynamic);
    if (ePlacement == placementLeftOut)
        return;

    chunkFile.BeginChunk(tokenEntity);
    chunkFile.WriteUInt(pType->uiCode);
    chunkFile.WriteUInt(uint32_t(ePlacement));
    WriterOf(pType->uiCode)(ctx, chunkFile, pEntity);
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

void WriteStaticTree(ConversionContext& ctx, ChunkFile& chunkFile)
{
    // Depth 7 and at most 5 objects per leaf, over the models of the entity set just
    // written and the bounds they grew.
    RenderBSPTree sceneBSPTree;
    Vec3 vMin = ctx.vSceneMin;
    Vec3 vMax = ctx.vSceneMax;
    sceneBSPTree.Build(ctx.lsTreeObjects, vMin, vMax, 7, 5);
    sceneBSPTree.Write(chunkFile);
}
