/*
 * Fits the shared tree build to an eight-way split, differing from the two-child tree in slot
 * count, split step and chunk tokens. Build starts a recursion in which BuildNode decides what a
 * box becomes and SplitNode calls it back for each octant. The records it leaves are flattened
 * into the tables that Write stores.
 */
#include "veltrask/renderoctree.h"

#include "spatialtreebuild.h"
#include "veltrask/treechildbox.h"

namespace veltrask
{

template class SpatialTreeTables<8>;

RenderOctree::RenderOctree() = default;
RenderOctree::~RenderOctree() = default;

void RenderOctree::Build(const TreeObjectList& lsObjects, const Vec3& vMin, const Vec3& vMax,
                         int32_t iDepth, uint32_t uiMaxObjects, const CheckNote& emptySplit)
{
    BuildTree(lsObjects, vMin, vMax, iDepth, uiMaxObjects, emptySplit, &RenderOctree::SplitNode,
              &RenderOctree::BuildNode);
}

void RenderOctree::Write(ChunkFile& chunkFile) const
{
    WriteTables(chunkFile, tokenOctree, tokenOctreeData);
}

TreeNodeRecord* RenderOctree::BuildNode(const Vec3& vMin, const Vec3& vMax, int32_t iDepth,
                                        const TreeBuildList& lsObjects, TreeBuild& build)
{
    return BuildTreeNode(vMin, vMax, iDepth, lsObjects, build, &RenderOctree::SplitNode);
}

void RenderOctree::SplitNode(const Vec3& vMin, const Vec3& vMax, int32_t iDepth, TreeNode* pNode,
                             const TreeBuildList& lsObjects, TreeBuild& build)
{
    for (int iSlot = 0; iSlot < 8; ++iSlot)
    {
        Vec3 vChildMin, vChildMax;
        // For a box from (0,0,0) to (8,8,8), slot 5 is upper in x and y and lower in z: (4,4,0) to
        // (8,8,4).
        TreeChildBox(8, vMin, vMax, iSlot, vChildMin, vChildMax);
        // Every octant tests the same parent list, and touching counts as overlap, so an object
        // across the centre enters all eight and its index may be stored repeatedly.
        pNode->pChild[iSlot] = BuildNode(vChildMin, vChildMax, iDepth - 1, lsObjects, build);
    }
    // One filled octant is enough; the empty ones stay null and become -1 in the node table.
    VT_REQUIRE(!((pNode->pChild[0] == nullptr) && (pNode->pChild[1] == nullptr) &&
                 (pNode->pChild[2] == nullptr) && (pNode->pChild[3] == nullptr) &&
                 (pNode->pChild[4] == nullptr) && (pNode->pChild[5] == nullptr) &&
                 (pNode->pChild[6] == nullptr) && (pNode->pChild[7] == nullptr)),
               "!((pNode->pChild[0]==NULL)&&(pNode->pChild[1]==NULL)&&(pNode->pChild[2]==NULL)&&"
               "(pNode->pChild[3]==NULL)&&(pNode->pChild[4]==NULL)&&(pNode->pChild[5]==NULL)&&"
               "(pNode->pChild[6]==NULL)&&(pNode->pChild[7]==NULL))",
               build.emptySplit);
}

} // namespace veltrask
