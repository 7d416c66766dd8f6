#include "veltrask/writers.h"

#include "veltrask/formattables.h"
#include "veltrask/plainwords.h"
#include "veltrask/slices.h"
#include "veltrask/strutil.h"
#include "veltrask/xmlread.h"

#include "entitiesahead.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace veltrask
{

namespace
{
XmlSceneType SceneTypeOf(const char* szSceneType)
{
    const FormatName* pType = aXmlSceneTypeNames.ByName(szSceneType);
    return pType ? XmlSceneType(pType->uiCode) : xmlSceneTypeNone;
}

// The items of the first set element of this name; an absent set holds none.
uint32_t CountSetItems(XmlNode pScene, const char* szSetName, const char* szItemName)
{
    uint32_t uiCount = 0;
    if (XmlNode pSet = FindChild(pScene, szSetName))
        for (XmlNode pNode = pSet->FirstChild(); pNode; pNode = pNode->NextSibling())
            if (IsItem(pNode, szItemName))
                ++uiCount;
    return uiCount;
}

// Counts an entity of this type by its kind.
void CountKind(uint32_t uiType, EntitySet& entitySet)
{
    switch (EntityKindOf(uiType))
    {
    case EntityKind::model:
        ++entitySet.uiModelCount;
        break;
    case EntityKind::light:
        ++entitySet.uiLightCount;
        break;
    case EntityKind::effect:
        ++entitySet.uiEffectCount;
        break;
    }
}

// The row of the entity's type in the table of entity types, counting the entity by its
// kind.
uint8_t ClassifyType(ConversionContext& ctx, XmlNode pEntity, EntitySet& entitySet)
{
    const char* szEntityType = pEntity->Attribute(attrType);
    ExplainIfMissing(ctx.Diag(), pEntity, "type", szEntityType);
    VT_REQUIRE(szEntityType, "szEntityType", ctx.At(pEntity));
    int iType = FindEntityType(szEntityType);
    if (iType < 0)
    {
        ExplainWrongValue(ctx.Diag(), pEntity, "type");
        VT_REQUIRE(false, "false", ctx.At(pEntity, "Unknown entity type."));
    }
    CountKind(uint32_t(iType), entitySet);
    return uint8_t(iType);
}

// Whether the entity is dynamic, counting it as static or dynamic.
bool ClassifyStatic(ConversionContext& ctx, XmlNode pEntity, XmlSceneType eXmlSceneType,
                    EntitySet& entitySet)
{
    const char* szEntityStatic = pEntity->Attribute(attrStatic);
    ExplainIfMissing(ctx.Diag(), pEntity, "static", szEntityStatic);
    VT_REQUIRE(szEntityStatic, "szEntityStatic", ctx.At(pEntity));
    if (EqualsNoCase(szEntityStatic, "true"))
    {
        ++entitySet.uiStaticCount;
        if (eXmlSceneType != xmlSceneTypeMain)
        {
            ExplainStaticOutsideMain(ctx.Diag(), pEntity);
            VT_REQUIRE(false, "false",
                       ctx.At(pEntity, "Static entities are only allowed in the mainscene!."));
        }
        return false;
    }
    if (EqualsNoCase(szEntityStatic, "false"))
    {
        ++entitySet.uiDynamicCount;
        return true;
    }
    ExplainWrongValue(ctx.Diag(), pEntity, "static");
    VT_REQUIRE(false, "false", ctx.At(pEntity, "Unknown static type should be true or false."));
}

// One default of 'DFLT': present flag, then the name when the element exists. szKind
// names the item in the message about a name that is too long.
void WriteDefault(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pSettings,
                  const char* szElement, const char* szKind)
{
    XmlNode pDefault = FindChild(pSettings, szElement);
    chunkFile.WriteUInt(pDefault ? 1 : 0);
    if (!pDefault)
        return;
    const char* szName = pDefault->Attribute("name");
    ExplainIfMissing(ctx.Diag(), pDefault, "name", szName);
    VT_REQUIRE(szName, "szName", ctx.At(pDefault));
    if (std::strlen(szName) > uiMaxNameLength)
        ctx.Diag().Fail(pDefault, Format("ERROR: %s-Name is to long %s use max %i chars!\n", szKind,
                                         szName, int(uiMaxNameLength)));
    chunkFile.WriteString(szName);
}
} // namespace

namespace
{
// What the classification of an item gives when it has nothing to say: its role, type and
// part, and what it counts. bRegular false: the item needs a message (a missing or unknown
// "static" or "type", a static entity outside a main scene) and is left to the
// classification that tells it.
struct RegularItem
{
    EntitySetItem item;
    bool bRegular;
};

RegularItem ClassifyRegularItem(XmlNode pNode, XmlSceneType eXmlSceneType)
{
    RegularItem regular = {{pNode, EntitySetItem::unknown, 0, false}, true};
    if (IsItem(pNode, tagStop))
        regular.item.eRole = EntitySetItem::stop;
    if (!IsItem(pNode, tagEntity))
        return regular;
    regular.item.eRole = EntitySetItem::entity;
    const char* szStatic = pNode->Attribute(attrStatic);
    const char* szType = pNode->Attribute(attrType);
    const int iType = szType ? FindEntityType(szType) : -1;
    const bool bStatic = szStatic && EqualsNoCase(szStatic, "true");
    regular.item.bDynamic = szStatic && EqualsNoCase(szStatic, "false");
    regular.item.uiType = uint8_t(iType < 0 ? 0 : iType);
    regular.bRegular =
        iType >= 0 && (regular.item.bDynamic || (bStatic && eXmlSceneType == xmlSceneTypeMain));
    return regular;
}

void CountItem(const EntitySetItem& item, EntitySet& entitySet)
{
    if (item.eRole != EntitySetItem::entity)
        return;
    ++(item.bDynamic ? entitySet.uiDynamicCount : entitySet.uiStaticCount);
    CountKind(item.uiType, entitySet);
}

// The items [uiBegin, uiEnd) of the table into lsItems (sized for all), counted into
// entitySet, up to the first that is not regular: returns where it stopped.
size_t ClassifyRegularRange(const XmlChildTable& table, size_t uiBegin, size_t uiEnd,
                            XmlSceneType eXmlSceneType, std::vector<EntitySetItem>& lsItems,
                            EntitySet& entitySet)
{
    for (size_t i = uiBegin; i < uiEnd; ++i)
    {
        // The items are apart in memory: their records and the text of their start tags
        // are fetched a few items ahead.
        if (i + 16 < uiEnd)
            PrefetchNode(table[i + 16], 64);
        if (i + 8 < uiEnd)
            PrefetchStartTag(table[i + 8]);
        const RegularItem regular = ClassifyRegularItem(table[i], eXmlSceneType);
        if (!regular.bRegular)
            return i;
        lsItems[i] = regular.item;
        CountItem(regular.item, entitySet);
    }
    return uiEnd;
}

// The regular items of a table of items from the first on, classified on this thread and,
// for a large set, on the helper threads in slices of their own. Returns how many items
// lie before the first that is not regular; entitySet holds them and their counts.
size_t ClassifyRegularItems(ConversionContext& ctx, const XmlChildTable& table,
                            XmlSceneType eXmlSceneType, EntitySet& entitySet)
{
    const size_t uiSize = table.Size();
    std::vector<EntitySetItem>& lsItems = entitySet.lsItems;
    lsItems.resize(uiSize);
    const size_t uiSlices =
        uiSize >= uiAheadItems ? std::min<size_t>(ctx.WriterThreads() + 1, uiSize / 1024) : 1;
    std::vector<EntitySet> lsCounts(uiSlices);
    std::vector<size_t> lsStops(uiSlices);
    auto fnSlice = [&](size_t uiSlice)
    {
        const size_t uiBegin = uiSize * uiSlice / uiSlices;
        const size_t uiEnd = uiSize * (uiSlice + 1) / uiSlices;
        lsStops[uiSlice] =
            ClassifyRegularRange(table, uiBegin, uiEnd, eXmlSceneType, lsItems, lsCounts[uiSlice]);
    };
    RunSlices(uiSlices, fnSlice);
    // The slices in order, up to the first item that is not regular.
    size_t uiRegular = 0;
    for (size_t i = 0; i < uiSlices; ++i)
    {
        entitySet.uiModelCount += lsCounts[i].uiModelCount;
        entitySet.uiLightCount += lsCounts[i].uiLightCount;
        entitySet.uiEffectCount += lsCounts[i].uiEffectCount;
        entitySet.uiStaticCount += lsCounts[i].uiStaticCount;
        entitySet.uiDynamicCount += lsCounts[i].uiDynamicCount;
        uiRegular = lsStops[i];
        if (lsStops[i] != uiSize * (i + 1) / uiSlices)
            break;
    }
    lsItems.resize(uiRegular);
    return uiRegular;
}
} // namespace

EntitySet ClassifyEntitySet(ConversionContext& ctx, XmlNode pScene, XmlSceneType eXmlSceneType)
{
    EntitySet entitySet;
    XmlNode pEntitySet = FindChild(pScene, tagEntitySet);
    if (!pEntitySet)
        return entitySet;
    // Where the view holds the items as a table, the items before the first one that has
    // something to say are classified from it; that one and all after it in order, here.
    XmlNode pFirst = pEntitySet->FirstChild();
    const XmlChildTable table = pEntitySet->ChildTable();
    if (table.Size() > 0)
    {
        const size_t uiRegular = ClassifyRegularItems(ctx, table, eXmlSceneType, entitySet);
        pFirst = uiRegular < table.Size() ? table[uiRegular] : XmlNode();
    }
    for (XmlNode pNode = pFirst; pNode; pNode = pNode->NextSibling())
    {
        if (XmlNode pNext = pNode->NextSibling())
            PrefetchNode(pNext, 512); // the next item and its attributes
        EntitySetItem item = {pNode, EntitySetItem::unknown, 0, false};
        if (IsItem(pNode, tagEntity))
        {
            item.eRole = EntitySetItem::entity;
            item.bDynamic = ClassifyStatic(ctx, pNode->ToElement(), eXmlSceneType, entitySet);
            item.uiType = ClassifyType(ctx, pNode->ToElement(), entitySet);
        }
        else if (IsItem(pNode, tagStop))
            item.eRole = EntitySetItem::stop;
        entitySet.lsItems.push_back(item);
    }
    return entitySet;
}

void WriteScene(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pSceneNode)
{
    XmlNode pScene = pSceneNode->ToElement();
    if (!pScene)
        return; // comments and other non-element nodes between scenes hold nothing

    const char* szSceneType = pScene->Attribute("type");
    ExplainIfMissing(ctx.Diag(), pScene, "type", szSceneType);
    VT_REQUIRE(szSceneType, "szSceneType", ctx.At(pScene));
    XmlSceneType eXmlSceneType = SceneTypeOf(szSceneType);
    if (eXmlSceneType == xmlSceneTypeNone)
        ExplainWrongValue(ctx.Diag(), pScene, "type");
    VT_REQUIRE((eXmlSceneType > 0) && (eXmlSceneType < xmlSceneTypeCount),
               "(eXmlSceneType>0) && (eXmlSceneType < xmlSceneTypeCount)", ctx.At(pScene));

    // The sets' counts, and every entity checked and classified once for all chunks.
    SceneChunkCounts counts;
    counts.uiCameraCount = CountSetItems(pScene, "CAMERASET", "CAMERA");
    counts.uiFogCount = CountSetItems(pScene, "FOGSET", "FOG");
    counts.uiSplineCount = CountSetItems(pScene, "SPLINESET", "SPLINE");
    counts.uiNullObjectCount = CountSetItems(pScene, "NULLOBJECTSET", "NULLOBJECT");
    EntitySet entitySet = ClassifyEntitySet(ctx, pScene, eXmlSceneType);

    // Every counted entity is one kind and either static or dynamic.
    VT_REQUIRE((entitySet.uiModelCount + entitySet.uiLightCount + entitySet.uiEffectCount) ==
                   (entitySet.uiStaticCount + entitySet.uiDynamicCount),
               "(uiModelEntityCount+uiLightEntityCount+uiEffectEntityCount)=="
               "(uiStaticEntityCount+uiDynamicEntityCount)",
               ctx.At(pScene));

    // Light and effect counts are totals over static and dynamic entities alike.
    counts.uiEntityCount = entitySet.uiDynamicCount;
    counts.uiLightCount = entitySet.uiLightCount;
    counts.uiEffectCount = entitySet.uiEffectCount;
    switch (eXmlSceneType)
    {
    case xmlSceneTypeBackground:
        WriteSceneChunk(ctx, chunkFile, pScene, sceneChunkBackground, counts, entitySet);
        break;
    case xmlSceneTypeForeground:
        WriteSceneChunk(ctx, chunkFile, pScene, sceneChunkForeground, counts, entitySet);
        break;
    case xmlSceneTypeMain:
        // The dynamic part carries the sets; a main scene with nothing in either part
        // writes no chunk at all.
        if (counts.uiEntityCount || counts.uiCameraCount || counts.uiFogCount ||
            counts.uiNullObjectCount || counts.uiSplineCount)
            WriteSceneChunk(ctx, chunkFile, pScene, sceneChunkMainDynamic, counts, entitySet);
        if (entitySet.uiStaticCount)
        {
            SceneChunkCounts staticCounts;
            staticCounts.uiEntityCount = entitySet.uiStaticCount;
            WriteSceneChunk(ctx, chunkFile, pScene, sceneChunkMainStatic, staticCounts, entitySet);
        }
        break;
    default:
        break; // rejected by the scene type check above
    }
}

void WriteSceneChunk(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pScene,
                     SceneChunkType eChunkType, const SceneChunkCounts& counts,
                     const EntitySet& entitySet)
{
    chunkFile.BeginChunk(tokenScene);

    chunkFile.BeginChunk(tokenHeader);
    chunkFile.WriteFloat(fFormatVersion);
    const char* szSceneName = pScene->Attribute("name");
    ExplainIfMissing(ctx.Diag(), pScene, "name", szSceneName);
    VT_REQUIRE(szSceneName, "szSceneName", ctx.At(pScene));
    chunkFile.WriteString(szSceneName);
    chunkFile.WriteInt(int32_t(eChunkType));
    // The header lists splines before null objects, in the order the sets are written.
    chunkFile.WriteInt(int32_t(counts.uiCameraCount));
    chunkFile.WriteInt(int32_t(counts.uiFogCount));
    chunkFile.WriteInt(int32_t(counts.uiSplineCount));
    chunkFile.WriteInt(int32_t(counts.uiNullObjectCount));
    chunkFile.WriteInt(int32_t(counts.uiEntityCount));
    chunkFile.WriteInt(int32_t(counts.uiLightCount));
    chunkFile.WriteInt(int32_t(counts.uiEffectCount));
    chunkFile.EndChunk();

    // The sets belong to every chunk but the static part of a main scene.
    if (SceneChunkRuleOf(eChunkType)->bHoldsSets)
    {
        if (counts.uiCameraCount)
            WriteCameraSet(ctx, chunkFile, pScene);
        if (counts.uiFogCount)
            WriteFogSet(ctx, chunkFile, pScene);
        if (counts.uiSplineCount)
            WriteSplineSet(ctx, chunkFile, pScene);
        if (counts.uiNullObjectCount)
            WriteNullObjectSet(ctx, chunkFile, pScene);
    }

    if (counts.uiEntityCount)
        WriteEntitySet(ctx, chunkFile, entitySet, eChunkType);

    const uint32_t uiClosingToken = SceneChunkRuleOf(eChunkType)->uiClosingToken;
    if (uiClosingToken == tokenBspTree)
        WriteStaticTree(ctx, chunkFile, pScene);
    else
    {
        chunkFile.BeginChunk(uiClosingToken);
        chunkFile.EndChunk();
    }

    // The boxes collected for this chunk must not reach the tree of a later one.
    ctx.Entities().ClearTreeObjects();

    chunkFile.BeginChunk(tokenDefaults);
    XmlNode pSettings = FindChild(pScene, "SETTINGS");
    WriteDefault(ctx, chunkFile, pSettings, "CAMERA", "Camera");
    WriteDefault(ctx, chunkFile, pSettings, "FOG", "Fog");
    chunkFile.EndChunk();

    chunkFile.EndChunk();
}

} // namespace veltrask
