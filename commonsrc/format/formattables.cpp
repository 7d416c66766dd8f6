/*
 * Maps the numeric values of the scene format to names, and holds the rules for how a scene's
 * chunks are built. The name tables are plain constant data. Two static tables carry the rules:
 * one says which entities a scene chunk takes and which tokens close it, the other in which order
 * a scene's children come. SceneChunkRuleOf hands out a row of the first, while SceneChildRank
 * consults both to turn a token into a position. Nothing here changes at run time, so the calls
 * need no order.
 */
#include "veltrask/formattables.h"

#include <cstring>

namespace veltrask
{

uint32_t FormatVersionBits()
{
    // Copies the bit pattern as ChunkWriter::WriteFloat does; a cast would convert the value
    // instead, turning 1.5 into 1.
    uint32_t uiBits;
    std::memcpy(&uiBits, &fFormatVersion, sizeof uiBits);
    return uiBits;
}

// Each row holds the value and two spellings. They differ only here and in aEntityTypeNames, so
// swapped columns would go unnoticed in the other tables.
const FormatNames<2> aCameraTypeNames = {{
    {perspCam, "persp", "perspective"},
    {orthoCam, "ortho", "orthographic"},
}};

const FormatNames<3> aBindTypeNames = {{
    {bindTypeNone, "none", "none"},
    {bindTypeBone, "bone", "bone"},
    {bindTypeSpline, "spline", "spline"},
}};

const FormatNames<6> aFogTypeNames = {{
    {fogTypeOff, "off", "off"},
    {fogTypeLinear, "linear", "linear"},
    {fogTypeExp, "exp", "exp"},
    {fogTypeExp2, "exp2", "exp2"},
    {fogTypeRevExp, "revexp", "revexp"},
    {fogTypeRevExp2, "revexp2", "revexp2"},
}};

const FormatNames<5> aRenderFlagNames = {{
    {renderFlagDefault, "default", "default"},
    {renderFlagShadowCaster, "shadowcaster", "shadowcaster"},
    {renderFlagShadowReceiver, "shadowreceiver", "shadowreceiver"},
    {renderFlagMirrorVisible, "mirrorvis", "mirrorvis"},
    {renderFlagIsMirror, "ismirror", "ismirror"},
}};

const FormatNames<2> aBoneModifierNames = {{
    {uint32_t(boneModNoFix), "noFix", "noFix"},
    {uint32_t(boneModYFixed), "yFixed", "yFixed"},
}};

const FormatNames<4> aDistanceAttenuationNames = {{
    {distAttenOff, "off", "off"},
    {distAttenGentle, "gentle", "gentle"},
    {distAttenMedium, "medium", "medium"},
    {distAttenSteep, "steep", "steep"},
}};

const FormatNames<7> aAngleAttenuationNames = {{
    {angleAttenOff, "off", "off"},
    {angleAttenFlat, "flat", "flat"},
    {angleAttenCos, "cos", "cos"},
    {angleAttenCos2, "cos2", "cos2"},
    {angleAttenSharp, "sharp", "sharp"},
    {angleAttenRing, "ring", "ring"},
    {angleAttenRing2, "ring2", "ring2"},
}};

const FormatNames<3> aXmlSceneTypeNames = {{
    {xmlSceneTypeBackground, "background", "background"},
    {xmlSceneTypeMain, "main", "main"},
    {xmlSceneTypeForeground, "foreground", "foreground"},
}};

// One entry more than aXmlSceneTypeNames, because a main scene is split into a static and a
// dynamic chunk.
const FormatNames<4> aSceneChunkTypeNames = {{
    {sceneChunkBackground, "background", "background"},
    {sceneChunkMainStatic, "main static", "main static"},
    {sceneChunkMainDynamic, "main dynamic", "main dynamic"},
    {sceneChunkForeground, "foreground", "foreground"},
}};

const FormatNames<6> aEntityTypeNames = {{
    {entityTypeModel, "model", "model"},
    {entityTypeAmbLight, "amblight", "ambient light"},
    {entityTypeDirLight, "dirlight", "directional light"},
    {entityTypePointLight, "pointlight", "point light"},
    {entityTypeSpotLight, "spotlight", "spot light"},
    {entityTypeEffect, "effect", "effect"},
}};

EntityKind EntityKindOf(uint32_t uiType)
{
    // Relies on the light types having consecutive values from ambient to spot.
    if (uiType >= entityTypeAmbLight && uiType <= entityTypeSpotLight)
        return EntityKind::light;
    // Unknown types also come back as model, so the result does not show that uiType is valid.
    return uiType == entityTypeEffect ? EntityKind::effect : EntityKind::model;
}

// Indexed by head count; a name missing at the end would compile and leave a null pointer.
const char* const aszHeadCountNames[headCountTotal] = {
    "camera count", "fog count",   "spline count", "null object count",
    "entity count", "light count", "effect count"};

// Same order as the first four names above and as ranks 1 to 4 in auiSceneChildOrder.
const uint32_t auiSetTokens[iSetCount] = {tokenCameras, tokenFogs, tokenSplines, tokenNullObjects};

namespace
{
// Short names keep the matrix below readable. In the two main rows each column has exactly one
// entry other than X, so every entity lands in one chunk; change such cells in pairs.
constexpr EntityPlacement X = placementLeftOut, S = placementStatic, D = placementDynamic;

// Background and foreground scenes hold dynamic models and effects, and store no light
// (their documents have no static entities: the converter rejects them there). A main
// scene's dynamic chunk holds its dynamic models and every light and effect, static ones
// too, all with the flag 1; its static chunk holds the static models, with the flag 0,
// and a tree over them.
//                                                  model     light     effect
//                                                  st  dyn   st  dyn   st  dyn
const SceneChunkRule aSceneChunkRules[] = {
    {sceneChunkBackground, true, false, tokenNoCollision, 0, {{X, D}, {X, X}, {D, D}}},
    {sceneChunkMainStatic, false, true, tokenBspTree, tokenOctree, {{S, X}, {X, X}, {X, X}}},
    {sceneChunkMainDynamic, true, true, tokenFirstStatic, 0, {{X, D}, {D, D}, {D, D}}},
    {sceneChunkForeground, true, false, tokenNoCollision, 0, {{X, D}, {X, X}, {D, D}}},
};

// The index is the rank: tokenHeader gets 0, tokenObjects 5. The 0 entry keeps position 6 free, so
// tokenDefaults gets 7.
const uint32_t auiSceneChildOrder[] = {tokenHeader,      tokenCameras, tokenFogs, tokenSplines,
                                       tokenNullObjects, tokenObjects, 0,         tokenDefaults};
} // namespace

const SceneChunkRule* SceneChunkRuleOf(uint32_t uiChunkType)
{
    for (const SceneChunkRule& rule : aSceneChunkRules)
        if (uint32_t(rule.eType) == uiChunkType)
            return &rule;
    // Callers must expect null for a type without a rule.
    return nullptr;
}

int SceneChildRank(uint32_t uiToken)
{
    // Closing tokens of every chunk type share one rank, so the rank does not tell whether the
    // token fits the scene at hand.
    for (const SceneChunkRule& rule : aSceneChunkRules)
        if (rule.Closes(uiToken))
            return iClosingRank;
    // The test against 0 keeps a zero token from matching the free position.
    for (int i = 0; i < int(sizeof auiSceneChildOrder / sizeof auiSceneChildOrder[0]); ++i)
        if (auiSceneChildOrder[i] == uiToken && uiToken != 0)
            return i;
    return -1;
}

} // namespace veltrask
