#include "veltrask.h"

#include "formattables.h"
#include "strutil.h"
#include "xmlread.h"

#include <cstring>

namespace
{
// The item counts of one SCENE element, gathered before anything of it is written.
struct SceneCounts
{
    uint32_t uiCameraCount = 0;
    uint32_t uiFogCount = 0;
    uint32_t uiSplineCount = 0;
    uint32_t uiNullObjectCount = 0;
    uint32_t uiModelEntityCount = 0;
    uint32_t uiLightEntityCount = 0;
    uint32_t uiEffectEntityCount = 0;
    uint32_t uiStaticEntityCount = 0;
    uint32_t uiDynamicEntityCount = 0;
};

XmlSceneType SceneTypeOf(const char* szSceneType)
{
    const FormatName* pType = aXmlSceneTypeNames.ByName(szSceneType);
    return pType ? XmlSceneType(pType->uiCode) : xmlSceneTypeNone;
}

// The items of the first set element of this name; an absent set holds none.
uint32_t CountSetItems(const TiXmlElement* pScene, const char* szSetName, const char* szItemName)
{
    uint32_t uiCount = 0;
    if (const TiXmlElement* pSet = FindChild(pScene, szSetName))
        for (const TiXmlNode* pNode = pSet->FirstChild(); pNode; pNode = pNode->NextSibling())
            if (IsItem(pNode, szItemName))
                ++uiCount;
    return uiCount;
}

// Counts the entities by kind and by static flag, and rejects what no scene chunk can
// hold. Stops at the first offending ENTITY, before anything of the scene is written.
// A SCENE without ENTITYSET has no entities.
void CountEntities(ConversionContext& ctx, const TiXmlElement* pScene, XmlSceneType eXmlSceneType,
                   SceneCounts& counts)
{
    const TiXmlElement* pEntitySet = FindChild(pScene, "ENTITYSET");
    if (!pEntitySet)
        return;
    for (const TiXmlNode* pNode = pEntitySet->FirstChild(); pNode; pNode = pNode->NextSibling())
    {
        if (!IsItem(pNode, "ENTITY"))
            continue;
        const TiXmlElement* pEntity = pNode->ToElement();

        const char* szEntityStatic = pEntity->Attribute("static");
        VT_REQUIRE_AT(ctx, pEntity, szEntityStatic, "szEntityStatic");
        if (EqualsNoCase(szEntityStatic, "true"))
        {
            ++counts.uiStaticEntityCount;
            if (eXmlSceneType != xmlSceneTypeMain)
                VT_FAIL_WITH_MESSAGE(ctx, pEntity,
                                     "Static entities are only allowed in the mainscene!.");
        }
        else if (EqualsNoCase(szEntityStatic, "false"))
            ++counts.uiDynamicEntityCount;
        else
            VT_FAIL_WITH_MESSAGE(ctx, pEntity, "Unknown static type should be true or false.");

        const char* szEntityType = pEntity->Attribute("type");
        VT_REQUIRE_AT(ctx, pEntity, szEntityType, "szEntityType");
        const FormatName* pType = aEntityTypeNames.ByName(szEntityType);
        if (!pType)
            VT_FAIL_WITH_MESSAGE(ctx, pEntity, "Unknown entity type.");
        switch (EntityKindOf(pType->uiCode))
        {
        case EntityKind::model:
            ++counts.uiModelEntityCount;
            break;
        case EntityKind::light:
            ++counts.uiLightEntityCount;
            break;
        case EntityKind::effect:
            ++counts.uiEffectEntityCount;
            break;
        }
    }
}

// One default of 'DFLT': present flag, then the name when the element exists. szKind
// names the item in the message about a name that is too long.
void WriteDefault(ConversionContext& ctx, ChunkFile& chunkFile, const TiXmlElement* pSettings,
                  const char* szElement, const char* szKind)
{
    const TiXmlElement* pDefault = FindChild(pSettings, szElement);
    chunkFile.WriteUInt(pDefault ? 1 : 0);
    if (!pDefault)
        return;
    const char* szName = pDefault->Attribute("name");
    VT_REQUIRE_AT(ctx, pDefault, szName, "szName");
    if (std::strlen(szName) > uiMaxNameLength)
        ctx.Fail(pDefault, Format("ERROR: %s-Name is to long %s use max %i chars!\n", szKind,
                                  szName, int(uiMaxNameLength)));
    chunkFile.WriteString(szName);
}
} // namespace

void WriteScene(ConversionContext& ctx, ChunkFile& chunkFile, const TiXmlNode* pSceneNode)
{
    const TiXmlElement* pScene = pSceneNode->ToElement();
    if (!pScene)
        return; // comments and other non-element nodes between scenes hold nothing

    const char* szSceneType = pScene->Attribute("type");
    VT_REQUIRE_AT(ctx, pScene, szSceneType, "szSceneType");
    XmlSceneType eXmlSceneType = SceneTypeOf(szSceneType);
    VT_REQUIRE_AT(ctx, pScene, (eXmlSceneType > 0) && (eXmlSceneType < xmlSceneTypeCount),
                  "(eXmlSceneType>0) && (eXmlSceneType < xmlSceneTypeCount)");

    SceneCounts counts;
    counts.uiCameraCount = CountSetItems(pScene, "CAMERASET", "CAMERA");
    counts.uiFogCount = CountSetItems(pScene, "FOGSET", "FOG");
    counts.uiSplineCount = CountSetItems(pScene, "SPLINESET", "SPLINE");
    counts.uiNullObjectCount = CountSetItems(pScene, "NULLOBJECTSET", "NULLOBJECT");
    CountEntities(ctx, pScene, eXmlSceneType, counts);

    // Every counted entity is one kind and either static or dynamic.
    VT_REQUIRE_AT(
        ctx, pScene,
        (counts.uiModelEntityCount + counts.uiLightEntityCount + counts.uiEffectEntityCount) ==
            (counts.uiStaticEntityCount + counts.uiDynamicEntityCount),
        "(uiModelEntityCount+uiLightEntityCount+uiEffectEntityCount)=="
        "(uiStaticEntityCount+uiDynamicEntityCount)");

    // Light and effect counts are totals over static and dynamic entities alike.
    auto writeSetsChunk = [&](SceneChunkType eChunkType)
    {
        WriteSceneChunk(ctx, chunkFile, pScene, eChunkType, counts.uiDynamicEntityCount,
                        counts.uiCameraCount, counts.uiFogCount, counts.uiNullObjectCount,
                        counts.uiSplineCount, counts.uiLightEntityCount,
                        counts.uiEffectEntityCount);
    };
    switch (eXmlSceneType)
    {
    case xmlSceneTypeBackground:
        writeSetsChunk(sceneChunkBackground);
        break;
    case xmlSceneTypeForeground:
        writeSetsChunk(sceneChunkForeground);
        break;
    case xmlSceneTypeMain:
        // The dynamic part carries the sets; a main scene with nothing in either part
        // writes no chunk at all.
        if (counts.uiDynamicEntityCount || counts.uiCameraCount || counts.uiFogCount ||
            counts.uiNullObjectCount || counts.uiSplineCount)
            writeSetsChunk(sceneChunkMainDynamic);
        if (counts.uiStaticEntityCount)
            WriteSceneChunk(ctx, chunkFile, pScene, sceneChunkMainStatic,
                            counts.uiStaticEntityCount, 0, 0, 0, 0, 0, 0);
        break;
    default:
        break; // rejected by the scene type check above
    }
}

void WriteSceneChunk(ConversionContext& ctx, ChunkFile& chunkFile, const TiXmlElement* pScene,
                     SceneChunkType eChunkType, uint32_t uiEntityCount, uint32_t uiCameraCount,
                     uint32_t uiFogCount, uint32_t uiNullObjectCount, uint32_t uiSplineCount,
                     uint32_t uiLightCount, uint32_t uiEffectCount)
{
    chunkFile.BeginChunk(tokenScene);

    chunkFile.BeginChunk(tokenHeader);
    chunkFile.WriteFloat(fFormatVersion);
    const char* szSceneName = pScene->Attribute("name");
    VT_REQUIRE_AT(ctx, pScene, szSceneName, "szSceneName");
    chunkFile.WriteString(szSceneName);
    chunkFile.WriteInt(int32_t(eChunkType));
    // The header lists splines before null objects, in the order the sets are written.
    chunkFile.WriteInt(int32_t(uiCameraCount));
    chunkFile.WriteInt(int32_t(uiFogCount));
    chunkFile.WriteInt(int32_t(uiSplineCount));
    chunkFile.WriteInt(int32_t(uiNullObjectCount));
    chunkFile.WriteInt(int32_t(uiEntityCount));
    chunkFile.WriteInt(int32_t(uiLightCount));
    chunkFile.WriteInt(int32_t(uiEffectCount));
    chunkFile.EndChunk();

    // The sets belong to every chunk but the static part of a main scene.
    if (SceneChunkRuleOf(eChunkType)->bHoldsSets)
    {
        if (uiCameraCount)
            WriteCameraSet(ctx, chunkFile, pScene);
        if (uiFogCount)
            WriteFogSet(ctx, chunkFile, pScene);
        if (uiSplineCount)
            WriteSplineSet(ctx, chunkFile, pScene);
        if (uiNullObjectCount)
            WriteNullObjectSet(ctx, chunkFile, pScene);
    }

    if (uiEntityCount)
        WriteEntitySet(ctx, chunkFile, pScene, eChunkType);

    const uint32_t uiClosingToken = SceneChunkRuleOf(eChunkType)->uiClosingToken;
    if (uiClosingToken == tokenBspTree)
        WriteStaticTree(ctx, chunkFile);
    else
    {
        chunkFile.BeginChunk(uiClosingToken);
        chunkFile.EndChunk();
    }

    // The boxes collected for this chunk must not reach the tree of a later one.
    ctx.ClearTreeObjects();

    chunkFile.BeginChunk(tokenDefaults);
    const TiXmlElement* pSettings = FindChild(pScene, "SETTINGS");
    WriteDefault(ctx, chunkFile, pSettings, "CAMERA", "Camera");
    WriteDefault(ctx, chunkFile, pSettings, "FOG", "Fog");
    chunkFile.EndChunk();

    chunkFile.EndChunk();
}
