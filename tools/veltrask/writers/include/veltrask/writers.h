// The writers: one function per chunk kind, one source file per group of them.
//
//   scene.cpp      WriteScene (type, pre-pass, static rules), WriteSceneChunk ('SCEN')
//   transform.cpp  BuildTransformation and the transformation block
//   camera.cpp     'CAMS': camera records and their bindings
//   sets.cpp       'FOGS', 'SPLN', 'NULO': fog, spline and null object records
//   entityset.cpp  'OBJS': which entity goes into which scene chunk; the static tree and
//                  its input (EntitySetState, context.h)
//   entitiesahead.cpp  a large set's entities written ahead on helper threads and placed
//                  in order (entitiesahead.h, private; ConversionContext::SetWriterThreads)
//   entity.cpp     the entity common block
//   model.cpp      the model block; feeds the static tree
//   light.cpp      the light blocks (and the colour block that fog uses too)
//   effect.cpp     the effect block
//   xmlread.cpp    element lookup and attribute reading (xmlread.h)
//
// Every writer takes the conversion's ConversionContext, the open ChunkFile and the element
// it converts, writes its chunks and values in document order, ends every chunk it begins
// and returns nothing.
#pragma once

#include "veltrask/chunkfile.h"
#include "veltrask/context.h"
#include "veltrask/sceneformat.h"
#include "veltrask/vecmath.h"
#include "veltrask/xmlview.h"

#include <cstdint>
#include <string>
#include <vector>

namespace veltrask
{

// --- scenes (scene.cpp) ---

struct EntitySet;

// The counts of a scene chunk's 'HEAD', in the order they are written.
struct SceneChunkCounts
{
    uint32_t uiCameraCount = 0;
    uint32_t uiFogCount = 0;
    uint32_t uiSplineCount = 0;
    uint32_t uiNullObjectCount = 0;
    uint32_t uiEntityCount = 0;
    uint32_t uiLightCount = 0;
    uint32_t uiEffectCount = 0;
};

void WriteScene(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pSceneNode);
// Checks and classifies the items of the scene's first ENTITYSET before anything of the
// scene is written: per ENTITY its "static" (required, true or false; true only in a
// main scene), then its "type" (required, a known one). Stops at the first offending
// ENTITY. A SCENE without ENTITYSET has no items. A large set that the view holds as a table
// is classified in slices on the context's helper threads up to its first offending item.
EntitySet ClassifyEntitySet(ConversionContext& ctx, XmlNode pScene, XmlSceneType eXmlSceneType);
// One 'SCEN' chunk; its 'OBJS' holds the items of entitySet that belong into eChunkType.
void WriteSceneChunk(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pScene,
                     SceneChunkType eChunkType, const SceneChunkCounts& counts,
                     const EntitySet& entitySet);

// --- transformations (transform.cpp) ---

struct Transformation
{
    Matrix4x4 mTransposedTransformation; // for column vectors; rows 1-3 are written
    Vec3 vScaling;                       // written beside the matrix, never applied to it
};

// TRANSLATION, ROTATION (degrees, X then Y then Z) and SCALING of a TRANSFORMATION
// element; each element and its "x", "y", "z" are required.
Transformation BuildTransformation(ConversionContext& ctx, XmlNode pTransformation);
// The first twelve floats of the matrix (cameras).
void WriteTransformationMatrix(ChunkFile& chunkFile, const Matrix4x4& mTransposedTransformation);
// Scaling x, y, z, then the twelve matrix floats (entities, null objects).
void WriteTransformationBlock(ChunkFile& chunkFile, const Transformation& transformation);

// --- scene sets (camera.cpp, sets.cpp) ---

void WriteCameraSet(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pScene);
void WriteCameraBinding(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pBinding);
void WriteFogSet(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pScene);
void WriteSplineSet(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pScene);
void WriteNullObjectSet(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pScene);

// --- entity sets (entityset.cpp) ---

// The entity type (EntityType) that szType names, compared without regard to case, or -1.
int FindEntityType(const char* szType);

// One child node of a scene's ENTITYSET, classified once by the scene's first pass and
// reused by the 'OBJS' of every scene chunk.
struct EntitySetItem
{
    enum Role : uint8_t
    {
        entity,
        stop,
        unknown, // reported wherever an 'OBJS' is written
    };
    XmlNode pNode;
    Role eRole;
    uint8_t uiType; // entity: its EntityType
    bool bDynamic;  // entity: static="false"
};

// The items of a scene's ENTITYSET in document order, and the counts of its entities.
struct EntitySet
{
    std::vector<EntitySetItem> lsItems;
    uint32_t uiModelCount = 0;
    uint32_t uiLightCount = 0;
    uint32_t uiEffectCount = 0;
    uint32_t uiStaticCount = 0;
    uint32_t uiDynamicCount = 0;
};

// 'OBJS' with the entities of the set that belong into a scene chunk of this type.
void WriteEntitySet(ConversionContext& ctx, ChunkFile& chunkFile, const EntitySet& entitySet,
                    SceneChunkType eChunkType);
// The same for a SCENE element on its own, classified as the items of a main scene.
void WriteEntitySet(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pScene,
                    SceneChunkType eChunkType);
// The closing chunk of a main scene's static part: the tree over the tree objects and
// bounds of the entity set just written (ctx.Entities()), the static models of pScene.
void WriteStaticTree(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pScene = nullptr);

// --- entities (entity.cpp, model.cpp, light.cpp, effect.cpp) ---
// Each is called with the entity's 'ENTY' chunk current and its type and dynamic flag
// written, and leaves that chunk current.

void WriteEntityCommon(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pEntity);
void WriteModelEntity(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pEntity);
void WriteEffectEntity(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pEntity);
void WriteAmbientLight(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pEntity);
void WriteDirectionalLight(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pEntity);
void WritePointLight(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pEntity);
void WriteSpotLight(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pEntity);

// Light blocks; each looks up its own child element of pElement. WriteLightColor also
// serves the FOG records of a scene.
void WriteLightColor(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pElement);
void WriteLightRange(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pEntity);
void WriteLightDisposable(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pEntity);
void WriteDistanceAttenuation(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pEntity);
void WriteAngleAttenuation(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pEntity);

} // namespace veltrask
