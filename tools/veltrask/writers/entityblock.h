// Between the entity writers (entity.cpp, model.cpp, light.cpp, effect.cpp): the fixed
// children of an ENTITY, found in one walk, and the blocks that take them.
#pragma once

#include "veltrask/writers.h"

namespace veltrask
{

// The child elements an entity writer reads, each by its exact (case-sensitive) name;
// only the first child of a name counts.
enum EntityChild
{
    // common block
    entityChildTransformation,
    entityChildCustomBox,
    entityChildVisibility,
    entityChildRenderFlags,
    entityChildObjectLink,
    // model block
    entityChildModel,
    entityChildAnimation,
    entityChildLodModel,
    entityChildLodSubMesh,
    entityChildColorMap,
    entityChildLightmap,
    entityChildAmbientLight,
    entityChildLights,
    entityChildBoneModifiers,
    entityChildFog,
    // light blocks
    entityChildColor,
    entityChildRange,
    entityChildDisposable,
    entityChildDistanceAttenuation,
    entityChildAngleAttenuation,
    // effect block
    entityChildDescription,
    entityChildPlayback,
    entityChildParticleScale,
    entityChildCount
};

struct EntityChildren
{
    XmlNode apChild[entityChildCount];
    XmlNode operator[](EntityChild eChild) const { return apChild[eChild]; }
};

// One walk over the entity's children; finds what FindChild finds for every name above.
EntityChildren FindEntityChildren(XmlNode pEntity);

// The common block; returns the custom box as it wrote it (zero where not given), for the
// static tree.
BoundingBox WriteEntityCommonBlock(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pEntity,
                                   const EntityChildren& children);

// The light blocks of a found child element (null: the element is absent).
void WriteColorBlock(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pColor);
void WriteRangeBlock(ChunkFile& chunkFile, XmlNode pRange);
void WriteDisposableBlock(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pDisposable);
void WriteDistanceAttenuationBlock(ConversionContext& ctx, ChunkFile& chunkFile,
                                   XmlNode pAttenuation);
void WriteAngleAttenuationBlock(ConversionContext& ctx, ChunkFile& chunkFile, XmlNode pAttenuation);

} // namespace veltrask
