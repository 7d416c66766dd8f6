#include "renderoctree.h"

#include "chunkfile.h"

// Placeholder until the tree is built: see the spatial tree work.
RenderBSPTree::RenderBSPTree() = default;
RenderBSPTree::~RenderBSPTree() = default;
void RenderBSPTree::Build(const TreeObjectList&, const Vec3&, const Vec3&, int32_t, uint32_t) {}
void RenderBSPTree::Write(ChunkFile&) const {}
