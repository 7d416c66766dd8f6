#include "renderoctree.h"

#include "chunkfile.h"

// Placeholder until the octree is built: see the spatial tree work.
RenderOctree::RenderOctree() = default;
RenderOctree::~RenderOctree() = default;
void RenderOctree::Build(const TreeObjectList&, const Vec3&, const Vec3&, int32_t, uint32_t) {}
void RenderOctree::Write(ChunkFile&) const {}
