// Boxes and the spatial trees of the render layer.
//
// BoundingBox / BoxesOverlap: axis-aligned boxes under closed intervals.
// TreeObject / TreeObjectList: one static entity's index and box, and the list of them
//   that the converter collects while it writes a main scene's static models.
// RenderBSPTree: halves a box along its longest axis while it holds too many objects,
//   then flattens the tree into an inner-node, a leaf and an index table ('BSTR'/'BSPD').
// RenderOctree: the same with eight octants per split ('OCTR'/'OCTD').
#pragma once

#include "vecmath.h"

#include <cstdint>
#include <memory>
#include <vector>

class ChunkFile;

struct BoundingBox
{
    Vec3 vMin;
    Vec3 vMax;
};

// True unless the boxes are separated on some axis by a strict IEEE comparison: touching
// boxes overlap, and a comparison with a NaN never separates.
bool BoxesOverlap(const Vec3& vMinA, const Vec3& vMaxA, const Vec3& vMinB, const Vec3& vMaxB);

struct TreeObject
{
    uint32_t uiEntityIndex; // copied into the index table, never interpreted
    BoundingBox bbox;
};

// Pointers to records owned elsewhere (the converter deletes them when it empties the list).
typedef std::vector<TreeObject*> TreeObjectList;

// The public operations of both trees. Build once per tree object, then Write any
// number of times. (The render layer completes the classes: node records, private
// build steps, tables.)
class RenderBSPTree
{
public:
    RenderBSPTree();
    ~RenderBSPTree();
    RenderBSPTree(const RenderBSPTree&) = delete;
    RenderBSPTree& operator=(const RenderBSPTree&) = delete;

    void Build(const TreeObjectList& lsObjects, const Vec3& vMin, const Vec3& vMax, int32_t iDepth,
               uint32_t uiMaxObjects);
    void Write(ChunkFile& chunkFile) const;
};

class RenderOctree
{
public:
    RenderOctree();
    ~RenderOctree();
    RenderOctree(const RenderOctree&) = delete;
    RenderOctree& operator=(const RenderOctree&) = delete;

    void Build(const TreeObjectList& lsObjects, const Vec3& vMin, const Vec3& vMax, int32_t iDepth,
               uint32_t uiMaxObjects);
    void Write(ChunkFile& chunkFile) const;
};
