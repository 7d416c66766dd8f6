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
// Every model also enters the input of the static tree: its custom box widens the
// running scene bounds and a TreeObject with the current entity index is appended to
// lsTreeObjects, for static and dynamic models of scenes and object documents alike.
#include "veltrask.h"

#include "formattables.h"
#include "strutil.h"
#include "xmlread.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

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
const TiXmlElement* NextElement(const TiXmlElement* pElement)
{
    return pElement->NextSiblingElement();
}

void ReadLodLevel(ConversionContext& ctx, const TiXmlElement* pLevel, const char* szCondition,
                  LodLevel& level)
{
    QueryFloat(pLevel, "distance", level.fDistance);
    const char* szFilename = pLevel->Attribute("filename");
    VT_REQUIRE_AT(ctx, pLevel, szFilename, szCondition);
    level.szFilename = szFilename;
}

// The submesh ranges of LOD_SUBMESH. Returns the number of level entries walked; the
// ranges that an entry did not name stay unset. Only the ranges named by an entry are
// held, so that a large "meshCount" costs no memory of its own.
int ReadSubMeshRanges(ConversionContext& ctx, const TiXmlElement* pSubMesh, int& uiSubMeshCount,
                      std::map<int, SubMeshRange>& lsRanges)
{
    QueryInt(pSubMesh, "meshCount", uiSubMeshCount);
    if (uiSubMeshCount < 0)
        ctx.Fail(pSubMesh,
                 Format("ERROR: Attribute \"meshCount\" of LOD_SUBMESH is negative (%d)!\n",
                        uiSubMeshCount));

    int iEntryCount = 0;
    int iCurrentIndex = 0; // an entry without "index" names the submesh of the entry before it
    for (const TiXmlElement* pEntry = FindChild(pSubMesh, "LODLEVEL"); pEntry;
         pEntry = NextElement(pEntry))
    {
        QueryInt(pEntry, "index", iCurrentIndex);
        if (iCurrentIndex < 0 || iCurrentIndex >= uiSubMeshCount)
            ctx.Fail(pEntry, Format("ERROR: Submesh index %d of %s in LOD_SUBMESH lies outside 0 "
                                    "to meshCount - 1 (meshCount %d)!\n",
                                    iCurrentIndex, pEntry->Value(), uiSubMeshCount));
        SubMeshRange& range = lsRanges[iCurrentIndex];
        QueryFloat(pEntry, "start", range.fStart);
        QueryFloat(pEntry, "end", range.fEnd);
        // Valid: both unset, an ordered range, or a start without an end.
        VT_REQUIRE_AT(ctx, pEntry,
                      ((range.fStart == -1.f) && (range.fEnd == -1.f)) ||
                          (range.fStart <= range.fEnd) ||
                          ((range.fStart >= 0.f) && (range.fEnd == -1.f)),
                      "((pSubMeshLodStart[iCurrentIndex] == -1.f)&&(pSubMeshLodEnd[iCurrentIndex] "
                      "== -1.f)) || (pSubMeshLodStart[iCurrentIndex] <= "
                      "pSubMeshLodEnd[iCurrentIndex]) || ((pSubMeshLodStart[iCurrentIndex]>=0.f) "
                      "&& (pSubMeshLodEnd[iCurrentIndex]==-1.f))");
        ++iEntryCount;
    }
    return iEntryCount;
}

// A texture identifier of a COLORMAP: required, exactly MAX_TEXID_LENGTH characters.
const char* ReadTextureId(ConversionContext& ctx, const TiXmlElement* pColorMap,
                          const char* szAttribute, const char* szPresentCondition,
                          const char* szLengthCondition)
{
    const char* szTex = pColorMap->Attribute(szAttribute);
    VT_REQUIRE_AT(ctx, pColorMap, szTex, szPresentCondition);
    VT_REQUIRE_AT(ctx, pColorMap, std::strlen(szTex) == MAX_TEXID_LENGTH, szLengthCondition);
    return szTex;
}

int CountChildren(const TiXmlElement* pParent, const char* szName)
{
    int iCount = 0;
    for (const TiXmlElement* pChild = FindChild(pParent, szName); pChild;
         pChild = pChild->NextSiblingElement(szName))
        ++iCount;
    return iCount;
}

// Bone modifier codes by value, compared without regard to case.
int32_t BoneModifierCode(ConversionContext& ctx, const TiXmlElement* pBoneMod,
                         const char* szBoneName, const char* szModValue)
{
    if (const FormatName* pModifier = aBoneModifierNames.ByName(szModValue))
        return int32_t(pModifier->uiCode);
    // The name is already written; no code would follow it, so the file cannot be finished.
    VT_FAIL_WITH_MESSAGE(ctx, pBoneMod,
                         Format("Wrong Bone Modifier specified: %s/%s", szBoneName, szModValue));
}

void ReadBox(const TiXmlElement* pEntity, Vec3& fNewMin, Vec3& fNewMax)
{
    fNewMin = {0.0f, 0.0f, 0.0f};
    fNewMax = {0.0f, 0.0f, 0.0f};
    const TiXmlElement* pBox = FindChild(pEntity, "CUSTOM_BBOX");
    if (!pBox)
        return;
    QueryFloat(pBox, "minx", fNewMin.x);
    QueryFloat(pBox, "miny", fNewMin.y);
    QueryFloat(pBox, "minz", fNewMin.z);
    QueryFloat(pBox, "maxx", fNewMax.x);
    QueryFloat(pBox, "maxy", fNewMax.y);
    QueryFloat(pBox, "maxz", fNewMax.z);
}

// Strict comparisons: a NaN never enters the bounds.
void Widen(float fNewMin, float fNewMax, float& fSceneMin, float& fSceneMax)
{
    if (fNewMin < fSceneMin)
        fSceneMin = fNewMin;
    if (fNewMax > fSceneMax)
        fSceneMax = fNewMax;
}
} // namespace

void WriteModelEntity(ConversionContext& ctx, ChunkFile& chunkFile, const TiXmlElement* pEntity)
{
    WriteEntityCommon(ctx, chunkFile, pEntity);

    const char* szModelFilename = "";
    if (const TiXmlElement* pModel = FindChild(pEntity, "MODEL"))
    {
        szModelFilename = pModel->Attribute("filename");
        VT_REQUIRE_AT(ctx, pModel, szModelFilename, "szModelFilename");
    }

    const char* szAnimationFilename = "";
    float fAnimationSpeed = 0.0f;
    float fAnimationOffset = 0.0f;
    if (const TiXmlElement* pAnimation = FindChild(pEntity, "ANIMATION"))
    {
        szAnimationFilename = pAnimation->Attribute("filename");
        VT_REQUIRE_AT(ctx, pAnimation, szAnimationFilename, "szAnimationFilename");
        QueryFloat(pAnimation, "speed", fAnimationSpeed);
        QueryFloat(pAnimation, "offset", fAnimationOffset);
    }

    // The first LODLEVEL and the element after it, whatever its name; further ones are unused.
    int iLodLevelCount = 1;
    LodLevel lod2, lod3;
    if (const TiXmlElement* pLodModel = FindChild(pEntity, "LOD_MDL"))
    {
        QueryInt(pLodModel, "count", iLodLevelCount);
        if (const TiXmlElement* pLevel = FindChild(pLodModel, "LODLEVEL"))
        {
            ReadLodLevel(ctx, pLevel, "szPathMeshFilenameLod2", lod2);
            if (const TiXmlElement* pNext = NextElement(pLevel))
                ReadLodLevel(ctx, pNext, "szPathMeshFilenameLod3", lod3);
        }
    }

    int uiSubMeshCount = 0;
    int iSubMeshEntries = 0;
    std::map<int, SubMeshRange> lsSubMeshRanges;
    if (const TiXmlElement* pSubMesh = FindChild(pEntity, "LOD_SUBMESH"))
        iSubMeshEntries = ReadSubMeshRanges(ctx, pSubMesh, uiSubMeshCount, lsSubMeshRanges);

    std::string szColorMaps;
    uint32_t uiColorMapCount = 0;
    for (const TiXmlElement* pColorMap = FindChild(pEntity, "COLORMAP"); pColorMap;
         pColorMap = pColorMap->NextSiblingElement("COLORMAP"))
    {
        szColorMaps += ReadTextureId(ctx, pColorMap, "oldtex", "szOldTex",
                                     "strlen(szOldTex) == MAX_TEXID_LENGTH");
        szColorMaps += ReadTextureId(ctx, pColorMap, "newtex", "szNewTex",
                                     "strlen(szNewTex) == MAX_TEXID_LENGTH");
        ++uiColorMapCount;
    }

    const char* szLightmapFilename = "";
    if (const TiXmlElement* pLightmap = FindChild(pEntity, "LIGHTMAP"))
    {
        szLightmapFilename = pLightmap->Attribute("tex");
        VT_REQUIRE_AT(ctx, pLightmap, szLightmapFilename, "szLightmapFilename");
    }

    const char* szAmbilightName = nullptr;
    if (const TiXmlElement* pAmbientLight = FindChild(pEntity, "AMBI_LIGHT"))
    {
        szAmbilightName = pAmbientLight->Attribute("name");
        VT_REQUIRE_AT(ctx, pAmbientLight, szAmbilightName, "szAmbilightName");
    }

    // Three independent values: nothing relates the counts to the CUSTOMLIGHT elements.
    int iCustomLightCount = 0;
    int iDynamicLightCount = 0;
    int iCustomLightEntries = 0;
    const TiXmlElement* pLights = FindChild(pEntity, "LIGHTS");
    if (pLights)
    {
        QueryInt(pLights, "customcount", iCustomLightCount);
        QueryInt(pLights, "dynamiccount", iDynamicLightCount);
        iCustomLightEntries = CountChildren(pLights, "CUSTOMLIGHT");
    }

    const TiXmlElement* pBoneModifiers = FindChild(pEntity, "BONEMODIFIERS");
    int iBoneModCount = pBoneModifiers ? CountChildren(pBoneModifiers, "BONEMOD") : 0;

    int iFogIndex = 0;
    if (const TiXmlElement* pFog = FindChild(pEntity, "FOG"))
        QueryInt(pFog, "index", iFogIndex);

    chunkFile.WriteString(szModelFilename);
    chunkFile.WriteUInt(uiLodLevelWord);
    chunkFile.WriteUInt(uint32_t(iLodLevelCount)); // as read; at most two levels follow
    if (iLodLevelCount >= 2)
    {
        chunkFile.WriteFloat(lod2.fDistance);
        chunkFile.WriteString(lod2.szFilename.c_str());
        chunkFile.WriteUInt(uiLodLevelWord);
    }
    if (iLodLevelCount >= 3)
    {
        chunkFile.WriteFloat(lod3.fDistance);
        chunkFile.WriteString(lod3.szFilename.c_str());
        chunkFile.WriteUInt(uiLodLevelWord);
    }

    // Without a level entry no range is written, whatever "meshCount" says.
    int iWrittenSubMeshes = iSubMeshEntries > 0 ? uiSubMeshCount : 0;
    chunkFile.WriteUInt(uint32_t(iWrittenSubMeshes));
    const SubMeshRange unsetRange;
    for (int i = 0; i < iWrittenSubMeshes; ++i)
    {
        auto it = lsSubMeshRanges.find(i);
        const SubMeshRange& range = it != lsSubMeshRanges.end() ? it->second : unsetRange;
        chunkFile.WriteFloat(range.fStart);
        chunkFile.WriteFloat(range.fEnd);
    }

    chunkFile.WriteString(szAnimationFilename);
    chunkFile.WriteFloat(fAnimationSpeed);
    chunkFile.WriteFloat(fAnimationOffset);

    chunkFile.WriteUInt(uiColorMapCount);
    chunkFile.WriteString(szColorMaps.c_str());

    chunkFile.WriteString(szLightmapFilename);
    chunkFile.WriteInt(szAmbilightName ? 1 : 0);
    if (szAmbilightName)
        chunkFile.WriteString(szAmbilightName);

    chunkFile.WriteInt(iCustomLightCount);
    chunkFile.WriteInt(iDynamicLightCount);
    chunkFile.WriteInt(iCustomLightEntries);
    if (pLights)
        for (const TiXmlElement* pLight = FindChild(pLights, "CUSTOMLIGHT"); pLight;
             pLight = pLight->NextSiblingElement("CUSTOMLIGHT"))
        {
            const char* szLightName = pLight->Attribute("name");
            VT_REQUIRE_AT(ctx, pLight, szLightName, "szLightName");
            chunkFile.WriteString(szLightName);
        }

    chunkFile.WriteInt(iBoneModCount);
    if (pBoneModifiers)
        for (const TiXmlElement* pBoneMod = FindChild(pBoneModifiers, "BONEMOD"); pBoneMod;
             pBoneMod = pBoneMod->NextSiblingElement("BONEMOD"))
        {
            const char* szBoneName = pBoneMod->Attribute("name");
            VT_REQUIRE_AT(ctx, pBoneMod, szBoneName, "szBoneName");
            chunkFile.WriteString(szBoneName);
            const char* szModValue = pBoneMod->Attribute("value");
            VT_REQUIRE_AT(ctx, pBoneMod, szModValue, "szModValue");
            chunkFile.WriteInt(BoneModifierCode(ctx, pBoneMod, szBoneName, szModValue));
        }

    chunkFile.WriteInt(iFogIndex);

    // The model's box for the static tree.
    Vec3 fNewMin, fNewMax;
    ReadBox(pEntity, fNewMin, fNewMax);
    Widen(fNewMin.x, fNewMax.x, ctx.vSceneMin.x, ctx.vSceneMax.x);
    Widen(fNewMin.y, fNewMax.y, ctx.vSceneMin.y, ctx.vSceneMax.y);
    Widen(fNewMin.z, fNewMax.z, ctx.vSceneMin.z, ctx.vSceneMax.z);
    auto pObject = std::make_unique<TreeObject>();
    pObject->uiEntityIndex = ctx.uiEntityIndex;
    pObject->bbox.vMin = fNewMin;
    pObject->bbox.vMax = fNewMax;
    ctx.lsTreeObjects.push_back(pObject.get());
    pObject.release(); // owned by the list now; ClearTreeObjects deletes it
}
