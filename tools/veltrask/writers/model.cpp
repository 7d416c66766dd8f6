// The model block, written after the entity common block:
//
//   model file (string), level word 20, level count (uint, as read),
//   [count >= 2: second level distance (float), file (string), level word 20]
//   [count >= 3: third level distance (float), file (string), level word 20]
//   submesh count (uint), that many pairs start, end (floats),
//   animation file (string), speed, offset (floats),
//   colour map count (uint), colour map text (string: 4 + 4 characters per map),
//   light map (string), ambient light flag (int) [flag 1: ambient light name (string)],
//   custom light count, dynamic light count, custom light entries (ints), the names,
//   bone modifier count (int), per modifier its bone name (string) and code (int),
//   fog index (int).
//
// Every model also enters the input of the static tree (EntitySetState::AddModel): its
// custom box widens the running scene bounds and is recorded with the current entity
// index, for static and dynamic models of scenes and object documents alike.
#include "entityblock.h"

#include "veltrask/formattables.h"
#include "veltrask/plainwords.h"
#include "veltrask/strutil.h"
#include "veltrask/xmlread.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace veltrask
{

namespace
{
// A distance of a level of detail that is not set.
constexpr float fUnsetDistance = -1.0f;

// A further level of detail of the whole mesh.
struct LodLevel
{
    float fDistance = fUnsetDistance;
    std::string szFilename;
};

// The visible range of one submesh; both ends unset until an entry names them.
struct SubMeshRange
{
    float fStart = fUnsetDistance;
    float fEnd = fUnsetDistance;
};

// The next sibling that is an element, whatever its name (comments are passed over).
XmlNode NextElement(XmlNode pElement)
{
    return pElement->NextSiblingElement();
}

void ReadLodLevel(ConversionContext& ctx, XmlNode pLevel, const char* szCondition, LodLevel& level)
{
    QueryFloat(pLevel, attrDistance, level.fDistance);
    const char* szFilename = pLevel->Attribute(attrFilename);
    ExplainIfMissing(ctx.Diag(), pLevel, "filename", szFilename);
    VT_REQUIRE(szFilename, szCondition, ctx.At(pLevel));
    level.szFilename = szFilename;
}

// The submesh ranges of LOD_SUBMESH. Returns the number of level entries walked; the
// ranges that an entry did not name stay unset. Only the ranges named by an entry are
// held, so that a large "meshCount" costs no memory of its own.
int ReadSubMeshRanges(ConversionContext& ctx, XmlNode pSubMesh, int& iSubMeshCount,
                      std::map<int, SubMeshRange>& lsRanges)
{
    QueryInt(ctx, pSubMesh, "meshCount", iSubMeshCount);
    if (iSubMeshCount < 0)
        ctx.Diag().Fail(pSubMesh,
                        Format("ERROR: Attribute \"meshCount\" of LOD_SUBMESH is negative (%d)!\n",
                               iSubMeshCount));

    int iEntryCount = 0;
    int iCurrentIndex = 0; // an entry without "index" names the submesh of the entry before it
    for (XmlNode pEntry = FindChild(pSubMesh, "LODLEVEL"); pEntry; pEntry = NextElement(pEntry))
    {
        QueryInt(ctx, pEntry, "index", iCurrentIndex);
        if (iCurrentIndex < 0 || iCurrentIndex >= iSubMeshCount)
            ctx.Diag().Fail(pEntry,
                            Format("ERROR: Submesh index %d of %s in LOD_SUBMESH lies outside 0 "
                                   "to meshCount - 1 (meshCount %d)!\n",
                                   iCurrentIndex, pEntry->Value(), iSubMeshCount));
        SubMeshRange& range = lsRanges[iCurrentIndex];
        QueryFloat(pEntry, "start", range.fStart);
        QueryFloat(pEntry, "end", range.fEnd);
        // Valid: both unset, an ordered range, or a start without an end.
        const bool bValidRange = ((range.fStart == -1.f) && (range.fEnd == -1.f)) ||
                                 (range.fStart <= range.fEnd) ||
                                 ((range.fStart >= 0.f) && (range.fEnd == -1.f));
        if (!bValidRange)
            ExplainSubMeshRange(ctx.Diag(), pEntry, iCurrentIndex, range.fStart, range.fEnd);
        VT_REQUIRE(bValidRange,
                   "((pSubMeshLodStart[iCurrentIndex] == -1.f)&&(pSubMeshLodEnd[iCurrentIndex] "
                   "== -1.f)) || (pSubMeshLodStart[iCurrentIndex] <= "
                   "pSubMeshLodEnd[iCurrentIndex]) || ((pSubMeshLodStart[iCurrentIndex]>=0.f) "
                   "&& (pSubMeshLodEnd[iCurrentIndex]==-1.f))",
                   ctx.At(pEntry));
        ++iEntryCount;
    }
    return iEntryCount;
}

// A texture identifier of a COLORMAP: required, exactly MAX_TEXID_LENGTH characters.
const char* ReadTextureId(ConversionContext& ctx, XmlNode pColorMap, const char* szAttribute,
                          const char* szPresentCondition, const char* szLengthCondition)
{
    const char* szTex = pColorMap->Attribute(szAttribute);
    ExplainIfMissing(ctx.Diag(), pColorMap, szAttribute, szTex);
    VT_REQUIRE(szTex, szPresentCondition, ctx.At(pColorMap));
    ExplainTextureIdLength(ctx.Diag(), pColorMap, szAttribute, szTex);
    VT_REQUIRE(std::strlen(szTex) == MAX_TEXID_LENGTH, szLengthCondition, ctx.At(pColorMap));
    return szTex;
}

int CountChildren(XmlNode pParent, XmlName eName)
{
    int iCount = 0;
    for (XmlNode pChild = FindChild(pParent, eName); pChild;
         pChild = pChild->NextSiblingElement(eName))
        ++iCount;
    return iCount;
}

// Bone modifier codes by value, compared without regard to case.
int32_t BoneModifierCode(ConversionContext& ctx, XmlNode pBoneMod, const char* szBoneName,
                         const char* szModValue)
{
    if (const FormatName* pModifier = aBoneModifierNames.ByName(szModValue))
        return int32_t(pModifier->uiCode);
    // The name is already written; no code would follow it, so the file cannot be finished.
    ExplainWrongValue(ctx.Diag(), pBoneMod, "value");
    VT_REQUIRE(
        false, "false",
        ctx.At(pBoneMod, Format("Wrong Bone Modifier specified: %s/%s", szBoneName, szModValue)));
}

// The further levels of detail of the whole mesh: the first LODLEVEL and the element
// after it, whatever its name; further ones are unused.
struct LevelsOfDetail
{
    int iLodLevelCount = 1;
    LodLevel lod2, lod3;
};

LevelsOfDetail ReadLevelsOfDetail(ConversionContext& ctx, XmlNode pLodModel)
{
    LevelsOfDetail levels;
    if (!pLodModel)
        return levels;
    QueryInt(ctx, pLodModel, attrCount, levels.iLodLevelCount);
    if (XmlNode pLevel = FindChild(pLodModel, tagLodLevel))
    {
        ReadLodLevel(ctx, pLevel, "szPathMeshFilenameLod2", levels.lod2);
        if (XmlNode pNext = NextElement(pLevel))
            ReadLodLevel(ctx, pNext, "szPathMeshFilenameLod3", levels.lod3);
    }
    return levels;
}

void WriteLodLevel(ChunkFile& chunkFile, const LodLevel& level)
{
    chunkFile.WriteFloat(level.fDistance);
    chunkFile.WriteString(level.szFilename.c_str());
    chunkFile.WriteUInt(uiLodLevelWord);
}

void WriteLevelsOfDetail(ChunkFile& chunkFile, const char* szModelFilename,
                         const LevelsOfDetail& levels)
{
    chunkFile.WriteString(szModelFilename);
    chunkFile.WriteUInt(uiLodLevelWord);
    chunkFile.WriteUInt(uint32_t(levels.iLodLevelCount)); // as read; at most two levels follow
    if (levels.iLodLevelCount >= 2)
        WriteLodLevel(chunkFile, levels.lod2);
    if (levels.iLodLevelCount >= 3)
        WriteLodLevel(chunkFile, levels.lod3);
}

struct SubMeshes
{
    int iSubMeshCount = 0;
    int iSubMeshEntries = 0;
    std::map<int, SubMeshRange> lsRanges;
};

SubMeshes ReadSubMeshes(ConversionContext& ctx, XmlNode pSubMesh)
{
    SubMeshes subMeshes;
    if (pSubMesh)
        subMeshes.iSubMeshEntries =
            ReadSubMeshRanges(ctx, pSubMesh, subMeshes.iSubMeshCount, subMeshes.lsRanges);
    return subMeshes;
}

void WriteSubMeshes(ChunkFile& chunkFile, const SubMeshes& subMeshes)
{
    // Without a level entry no range is written, whatever "meshCount" says.
    int iWrittenSubMeshes = subMeshes.iSubMeshEntries > 0 ? subMeshes.iSubMeshCount : 0;
    chunkFile.WriteUInt(uint32_t(iWrittenSubMeshes));
    // Two floats per submesh: a count whose ranges alone cannot fit fails before writing.
    chunkFile.RequireRoomFor(uint64_t(iWrittenSubMeshes) * 8);
    const SubMeshRange unsetRange;
    for (int i = 0; i < iWrittenSubMeshes; ++i)
    {
        auto it = subMeshes.lsRanges.find(i);
        const SubMeshRange& range = it != subMeshes.lsRanges.end() ? it->second : unsetRange;
        chunkFile.WriteFloat(range.fStart);
        chunkFile.WriteFloat(range.fEnd);
    }
}

struct Animation
{
    const char* szFilename = "";
    float fSpeed = 0.0f;
    float fOffset = 0.0f;
};

Animation ReadAnimation(ConversionContext& ctx, XmlNode pAnimation)
{
    Animation animation;
    if (pAnimation)
    {
        static const XmlNameSlots names({attrFilename, attrSpeed, attrOffset});
        const char* aszTexts[3];
        FindAttributes(pAnimation, names, aszTexts);
        animation.szFilename = aszTexts[0];
        ExplainIfMissing(ctx.Diag(), pAnimation, "filename", animation.szFilename);
        VT_REQUIRE(animation.szFilename, "szAnimationFilename", ctx.At(pAnimation));
        QueryFloatText(aszTexts[1], animation.fSpeed);
        QueryFloatText(aszTexts[2], animation.fOffset);
    }
    return animation;
}

// The COLORMAP elements from the first one on: their count and the text of their
// texture identifiers, old then new, map after map.
struct ColorMaps
{
    uint32_t uiCount = 0;
    std::string szText;
};

ColorMaps ReadColorMaps(ConversionContext& ctx, XmlNode pFirstColorMap)
{
    ColorMaps maps;
    for (XmlNode pColorMap = pFirstColorMap; pColorMap;
         pColorMap = pColorMap->NextSiblingElement("COLORMAP"))
    {
        maps.szText += ReadTextureId(ctx, pColorMap, "oldtex", "szOldTex",
                                     "strlen(szOldTex) == MAX_TEXID_LENGTH");
        maps.szText += ReadTextureId(ctx, pColorMap, "newtex", "szNewTex",
                                     "strlen(szNewTex) == MAX_TEXID_LENGTH");
        ++maps.uiCount;
    }
    return maps;
}

// A required text attribute of an optional element; szDefault when the element is absent.
const char* ReadOptionalText(ConversionContext& ctx, XmlNode pElement, XmlName eAttribute,
                             const char* szCondition, const char* szDefault)
{
    if (!pElement)
        return szDefault;
    const char* szAttribute = XmlNameText(eAttribute);
    const char* szText = pElement->Attribute(eAttribute);
    ExplainIfMissing(ctx.Diag(), pElement, szAttribute, szText);
    VT_REQUIRE(szText, szCondition, ctx.At(pElement));
    return szText;
}

// Three independent values: nothing relates the counts to the CUSTOMLIGHT elements.
struct LightCounts
{
    int iCustomLightCount = 0;
    int iDynamicLightCount = 0;
    int iCustomLightEntries = 0;
};

LightCounts ReadLightCounts(ConversionContext& ctx, XmlNode pLights)
{
    LightCounts counts;
    if (pLights)
    {
        QueryInt(ctx, pLights, attrCustomCount, counts.iCustomLightCount);
        QueryInt(ctx, pLights, attrDynamicCount, counts.iDynamicLightCount);
        counts.iCustomLightEntries = CountChildren(pLights, tagCustomLight);
    }
    return counts;
}

// The counts, then the name of every CUSTOMLIGHT (each checked as it is written).
void WriteLights(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pLights,
                 const LightCounts& counts)
{
    chunkFile.WriteInt(counts.iCustomLightCount);
    chunkFile.WriteInt(counts.iDynamicLightCount);
    chunkFile.WriteInt(counts.iCustomLightEntries);
    if (!pLights)
        return;
    for (XmlNode pLight = FindChild(pLights, "CUSTOMLIGHT"); pLight;
         pLight = pLight->NextSiblingElement("CUSTOMLIGHT"))
    {
        const char* szLightName = pLight->Attribute("name");
        ExplainIfMissing(ctx.Diag(), pLight, "name", szLightName);
        VT_REQUIRE(szLightName, "szLightName", ctx.At(pLight));
        chunkFile.WriteString(szLightName);
    }
}

// The count, then name and code of every BONEMOD (each checked as it is written).
void WriteBoneModifiers(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pBoneModifiers,
                        int iBoneModCount)
{
    chunkFile.WriteInt(iBoneModCount);
    if (!pBoneModifiers)
        return;
    for (XmlNode pBoneMod = FindChild(pBoneModifiers, "BONEMOD"); pBoneMod;
         pBoneMod = pBoneMod->NextSiblingElement("BONEMOD"))
    {
        const char* szBoneName = pBoneMod->Attribute("name");
        ExplainIfMissing(ctx.Diag(), pBoneMod, "name", szBoneName);
        VT_REQUIRE(szBoneName, "szBoneName", ctx.At(pBoneMod));
        chunkFile.WriteString(szBoneName);
        const char* szModValue = pBoneMod->Attribute("value");
        ExplainIfMissing(ctx.Diag(), pBoneMod, "value", szModValue);
        VT_REQUIRE(szModValue, "szModValue", ctx.At(pBoneMod));
        chunkFile.WriteInt(BoneModifierCode(ctx, pBoneMod, szBoneName, szModValue));
    }
}

} // namespace

void WriteModelEntity(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pEntity)
{
    EntityChildren children = FindEntityChildren(pEntity);
    BoundingBox box = WriteEntityCommonBlock(ctx, chunkFile, pEntity, children);

    // Everything of the block is read and checked in this order before it is written;
    // only the custom light and bone modifier names are checked as they are written.
    const char* szModelFilename =
        ReadOptionalText(ctx, children[entityChildModel], attrFilename, "szModelFilename", "");
    Animation animation = ReadAnimation(ctx, children[entityChildAnimation]);
    LevelsOfDetail levels = ReadLevelsOfDetail(ctx, children[entityChildLodModel]);
    SubMeshes subMeshes = ReadSubMeshes(ctx, children[entityChildLodSubMesh]);
    ColorMaps colorMaps = ReadColorMaps(ctx, children[entityChildColorMap]);
    const char* szLightmapFilename =
        ReadOptionalText(ctx, children[entityChildLightmap], attrTex, "szLightmapFilename", "");
    const char* szAmbilightName = ReadOptionalText(ctx, children[entityChildAmbientLight], attrName,
                                                   "szAmbilightName", nullptr);
    XmlNode pLights = children[entityChildLights];
    LightCounts lightCounts = ReadLightCounts(ctx, pLights);
    XmlNode pBoneModifiers = children[entityChildBoneModifiers];
    int iBoneModCount = pBoneModifiers ? CountChildren(pBoneModifiers, tagBoneMod) : 0;
    int iFogIndex = 0;
    if (XmlNode pFog = children[entityChildFog])
        QueryInt(ctx, pFog, attrIndex, iFogIndex);

    WriteLevelsOfDetail(chunkFile, szModelFilename, levels);
    WriteSubMeshes(chunkFile, subMeshes);
    chunkFile.WriteString(animation.szFilename);
    chunkFile.WriteFloat(animation.fSpeed);
    chunkFile.WriteFloat(animation.fOffset);
    chunkFile.WriteUInt(colorMaps.uiCount);
    chunkFile.WriteString(colorMaps.szText.c_str());
    chunkFile.WriteString(szLightmapFilename);
    chunkFile.WriteInt(szAmbilightName ? 1 : 0);
    if (szAmbilightName)
        chunkFile.WriteString(szAmbilightName);
    WriteLights(ctx, chunkFile, pLights, lightCounts);
    WriteBoneModifiers(ctx, chunkFile, pBoneModifiers, iBoneModCount);
    chunkFile.WriteInt(iFogIndex);

    ctx.Entities().AddModel(box);
}

} // namespace veltrask
