// The names and rules of the binary format that writers and readers share, next to the
// tokens and codes of sceneformat.h: the names the documents give the codes (and the
// readable titles an inspector shows), the 'HEAD' counts, and for every scene chunk type
// which entities it holds, with which dynamic flag, and the order of its children.
#pragma once

#include "veltrask/sceneformat.h"
#include "veltrask/strutil.h"

#include <cstddef>
#include <cstdint>

namespace veltrask
{

// A code, the name a document gives it, and its title for people ("persp", "perspective").
struct FormatName
{
    uint32_t uiCode;
    const char* szName;
    const char* szTitle;
};

template <size_t n> struct FormatNames
{
    FormatName aNames[n];

    static constexpr size_t Count() { return n; }
    const FormatName* begin() const { return aNames; }
    const FormatName* end() const { return aNames + n; }
    // The entry of a code; null when the code has no name.
    const FormatName* ByCode(uint32_t uiCode) const
    {
        for (const FormatName& name : aNames)
            if (name.uiCode == uiCode)
                return &name;
        return nullptr;
    }
    // The entry of a document's name, in any letter case; null when none has it.
    const FormatName* ByName(const char* szName) const
    {
        for (const FormatName& name : aNames)
            if (EqualsNoCase(szName, name.szName))
                return &name;
        return nullptr;
    }
};

// The names the documents use, compared without regard to case by the converter.
extern const FormatNames<2> aCameraTypeNames;          // CAMERA "type"
extern const FormatNames<3> aBindTypeNames;            // BINDING "type" (none: no binding)
extern const FormatNames<6> aFogTypeNames;             // FOG SETTINGS "type"
extern const FormatNames<5> aRenderFlagNames;          // RENDERFLAGS attributes, by bit
extern const FormatNames<2> aBoneModifierNames;        // bone modifier values
extern const FormatNames<4> aDistanceAttenuationNames; // distance attenuation "fnc"
extern const FormatNames<7> aAngleAttenuationNames;    // angle attenuation "fnc"
extern const FormatNames<3> aXmlSceneTypeNames;        // SCENE "type", by XmlSceneType
extern const FormatNames<4> aSceneChunkTypeNames;      // 'HEAD' chunk type (titles only)

// The 32 bits of fFormatVersion, as a reader finds them.
uint32_t FormatVersionBits();

// --- entities ---

enum class EntityKind
{
    model,
    light,
    effect,
};

// ENTITY "type": "pointlight", shown as "point light".
extern const FormatNames<6> aEntityTypeNames;
// What an entity type is; a model for a code that is no type.
EntityKind EntityKindOf(uint32_t uiType);

// --- 'HEAD' ---

// The counts after the chunk type, in file order.
enum HeadCount
{
    headCountCameras,
    headCountFogs,
    headCountSplines,
    headCountNullObjects,
    headCountEntities,
    headCountLights,
    headCountEffects,
    headCountTotal,
};
extern const char* const aszHeadCountNames[headCountTotal]; // "camera count", ...
// The set chunks whose records the first four counts count: 'CAMS', 'FOGS', 'SPLN', 'NULO'.
constexpr int iSetCount = 4;
extern const uint32_t auiSetTokens[iSetCount];

// --- scene chunks ---

// Where an entity goes in a scene chunk of one type.
enum EntityPlacement : int8_t
{
    placementLeftOut = -1, // not written into this chunk
    placementStatic = 0,   // written with the dynamic flag 0
    placementDynamic = 1,  // written with the dynamic flag 1
};

struct SceneChunkRule
{
    SceneChunkType eType;
    bool bHoldsSets; // 'CAMS', 'FOGS', 'SPLN', 'NULO' (each when its count is non-zero)
    // The scene's document may mark entities static (only a main scene: the converter
    // refuses static entities elsewhere).
    bool bStaticEntities;
    // The chunk after 'OBJS': 'NOCL', 'FSTM' or the static tree ('BSTR', also 'OCTR').
    uint32_t uiClosingToken;
    uint32_t uiOtherClosingToken; // a second accepted closing token, 0 when none
    // By EntityKind, then static (0) or dynamic (1) in the document.
    EntityPlacement aePlacement[3][2];

    EntityPlacement Placement(EntityKind eKind, bool bDynamic) const
    {
        return aePlacement[int(eKind)][bDynamic ? 1 : 0];
    }
    bool Closes(uint32_t uiToken) const
    {
        return uiToken == uiClosingToken || (uiOtherClosingToken && uiToken == uiOtherClosingToken);
    }
};
// The rule of a chunk type; null for a value that is no chunk type.
const SceneChunkRule* SceneChunkRuleOf(uint32_t uiChunkType);

// The children of a 'SCEN' chunk in their order: 'HEAD', the sets, 'OBJS', the closing
// chunk, 'DFLT'. The rank of a token in that order, -1 for a token the order does not
// know; every closing token has the rank iClosingRank.
constexpr int iClosingRank = 6;
int SceneChildRank(uint32_t uiToken);

} // namespace veltrask
