// The binary scene and object formats in one place: chunk tokens, numeric codes and the
// order of the fields of every record. Writers (tools/veltrask, commonsrc/render) and
// readers (tools/chunkdump, the renderer's loader) agree on what is written here.
//
// Container (see chunkfile.h): magic "CHNK", then one root chunk 'CHNK'. A chunk is
//   token, length (whole chunk, header and end token included), depth, payload, token.
// All 32-bit values are big-endian. Strings are NUL-terminated and padded with 1 to 4
// bytes of '0' (0x30) to the next multiple of four strictly beyond the NUL.
#pragma once

#include <cstdint>

namespace veltrask
{

// A four-character code; the first character is the most significant byte, so the
// characters appear in reading order in the big-endian file.
constexpr uint32_t MakeToken(char a, char b, char c, char d)
{
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) |
           (uint32_t(uint8_t(c)) << 8) | uint32_t(uint8_t(d));
}

// Container tokens.
constexpr uint32_t tokenChunkFile = MakeToken('C', 'H', 'N', 'K'); // magic and root chunk
constexpr uint32_t tokenFinished = MakeToken('F', 'I', 'N', 'I');  // reader: no further sub-chunk
constexpr uint32_t tokenUndefined = MakeToken('U', 'N', 'D', 'F'); // record not filled yet

// Scene file (".scene"): the root holds one or two 'SCEN' chunks per SCENE element.
constexpr uint32_t tokenScene = MakeToken('S', 'C', 'E', 'N');       // one scene chunk
constexpr uint32_t tokenHeader = MakeToken('H', 'E', 'A', 'D');      // scene chunk header
constexpr uint32_t tokenCameras = MakeToken('C', 'A', 'M', 'S');     // camera records
constexpr uint32_t tokenFogs = MakeToken('F', 'O', 'G', 'S');        // fog records
constexpr uint32_t tokenSplines = MakeToken('S', 'P', 'L', 'N');     // spline records
constexpr uint32_t tokenNullObjects = MakeToken('N', 'U', 'L', 'O'); // null object records
constexpr uint32_t tokenObjects = MakeToken('O', 'B', 'J', 'S');     // entity set
constexpr uint32_t tokenEntity = MakeToken('E', 'N', 'T', 'Y');      // one entity
constexpr uint32_t tokenStop = MakeToken('S', 'T', 'O', 'P');        // empty marker in 'OBJS'
constexpr uint32_t tokenFirstStatic = MakeToken('F', 'S', 'T', 'M'); // closes a main dynamic chunk
constexpr uint32_t tokenNoCollision =
    MakeToken('N', 'O', 'C', 'L');                                // closes a back/foreground chunk
constexpr uint32_t tokenDefaults = MakeToken('D', 'F', 'L', 'T'); // default camera and fog
constexpr uint32_t tokenBspTree = MakeToken('B', 'S', 'T', 'R');  // two-child tree header
constexpr uint32_t tokenBspData = MakeToken('B', 'S', 'P', 'D');  // two-child tree tables
constexpr uint32_t tokenOctree = MakeToken('O', 'C', 'T', 'R');   // octree header
constexpr uint32_t tokenOctreeData = MakeToken('O', 'C', 'T', 'D'); // octree tables

// Format version written first in 'HEAD' and in the root of an object file.
constexpr float fFormatVersion = 1.0f + 0.3f; // 3F A6 66 66

// Longest name of a camera, fog, null object or entity; spline names are four-character codes.
constexpr unsigned uiMaxNameLength = 15;
constexpr unsigned uiMaxSplineNameLength = 4;

// 'HEAD': version (float), scene name (string), SceneChunkType (int), then the counts
// (int each): cameras, fogs, splines, null objects, entities, lights, effects.
enum SceneChunkType : uint32_t
{
    sceneChunkBackground = 1,  // a background scene; closed by 'NOCL'
    sceneChunkMainStatic = 2,  // static models of a main scene; closed by 'BSTR'
    sceneChunkMainDynamic = 3, // sets and remaining entities of a main scene; closed by 'FSTM'
    sceneChunkForeground = 4,  // a foreground scene; closed by 'NOCL'
};

// "type" of a SCENE element; differs in numbering from SceneChunkType.
enum XmlSceneType
{
    xmlSceneTypeNone = 0,
    xmlSceneTypeBackground = 1,
    xmlSceneTypeMain = 2,
    xmlSceneTypeForeground = 3,
    xmlSceneTypeCount = 4,
};

// First value of every 'ENTY' chunk; the second is the dynamic flag (0 or 1).
enum EntityType : uint32_t
{
    entityTypeModel = 1,
    entityTypeAmbLight = 2,
    entityTypeDirLight = 3,
    entityTypePointLight = 4,
    entityTypeSpotLight = 5,
    entityTypeEffect = 6,
};

// Camera record: name, CameraType, settings (persp: fov, ratio; ortho: top, bottom, left,
// right), near, far, 12 matrix floats, then three binding records (position, target, up).
enum CameraType : uint32_t
{
    perspCam = 1,
    orthoCam = 2,
};

// Binding record: BindType; unless none: scene name, object name, (bone only) sub name,
// offset x, y, z.
enum BindType : uint32_t
{
    bindTypeNone = 0,
    bindTypeBone = 1,
    bindTypeSpline = 2,
};

// Fog record: name, activation index (int), FogType, near, far, range adjustment (0/1),
// then, only when the FOG has a COLOR, the colour r, g, b, a (uint each).
enum FogType : uint32_t
{
    fogTypeOff = 0,
    fogTypeLinear = 1,
    fogTypeExp = 2,
    fogTypeExp2 = 3,
    fogTypeRevExp = 4,
    fogTypeRevExp2 = 5,
};

// Spline record: name as a four-character code (zero-filled), file name (string).
// Null object record: name, transformation block (3 scaling + 12 matrix floats).

// Entity common block: name, scaling x y z, 12 matrix floats, custom box min x y z and
// max x y z, visibility (uint), render flags (uint), link flag (int) and, when it is 1,
// link scene name, link object name, link sub name.
enum RenderFlag : uint32_t
{
    renderFlagDefault = 0x01,
    renderFlagShadowCaster = 0x02,
    renderFlagShadowReceiver = 0x04,
    renderFlagMirrorVisible = 0x08,
    renderFlagIsMirror = 0x20,
};
constexpr uint32_t uiDefaultRenderFlags = renderFlagDefault | renderFlagMirrorVisible; // 0x09

// Model block: see tools/veltrask/writers/model.cpp for the field order. Each level of detail
// entry is followed by the level word 20.
constexpr uint32_t uiLodLevelWord = 20;
constexpr unsigned MAX_TEXID_LENGTH = 4;

enum BoneModifier : int32_t
{
    boneModNoFix = 1,
    boneModYFixed = 2,
};

// Light blocks after the common block (colour only when COLOR is present; both
// attenuations only when their element is present):
//   ambient, directional: colour
//   point: colour, range squared (float, -1 when absent), disposable (uint), distance attenuation
//   spot:  the same, then angle attenuation
enum DistanceAttenuation : uint32_t
{
    distAttenOff = 0,
    distAttenGentle = 1,
    distAttenMedium = 2,
    distAttenSteep = 3,
};

enum AngleAttenuation : uint32_t
{
    angleAttenOff = 0,
    angleAttenFlat = 1,
    angleAttenCos = 2,
    angleAttenCos2 = 3,
    angleAttenSharp = 4,
    angleAttenRing = 5,
    angleAttenRing2 = 6,
};

// Effect block: archive file, texture file, effect name (strings), length (float),
// paused (uint), looped (uint), particle scale x, y (floats).

// 'BSTR' / 'OCTR': box maximum x y z, box minimum x y z (floats), inner-node count,
// leaf count, index count, table size (uint each), then 'BSPD' / 'OCTD' holding the
// inner-node table (2 or 8 ints per node: child number or -1), the leaf table (count,
// first index per leaf) and the index table (one entity index per entry).

} // namespace veltrask
