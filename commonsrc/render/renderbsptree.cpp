/*
 * Fits the shared tree build to a two-way split. Build hands BuildTree the split and node steps,
 * which then recurse: BuildNode passes SplitNode to BuildTreeNode, and SplitNode calls BuildNode
 * for each half. Write needs only the finished tables.
 */
#include "veltrask/renderoctree.h"

#include "spatialtreebuild.h"
#include "veltrask/treechildbox.h"

namespace veltrask
{

template class SpatialTreeTables<2>;

RenderBSPTree::RenderBSPTree() = default;
RenderBSPTree::~RenderBSPTree() = default;

void RenderBSPTree::Build(const TreeObjectList& lsObjects, const Vec3& vMin, const Vec3& vMax,
                          int32_t iDepth, uint32_t uiMaxObjects, const CheckNote& emptySplit)
{
    BuildTree(lsObjects, vMin, vMax, iDepth, uiMaxObjects, emptySplit, &RenderBSPTree::SplitNode,
              &RenderBSPTree::BuildNode);
}

void RenderBSPTree::Write(ChunkFile& chunkFile) const
{
    WriteTables(chunkFile, tokenBspTree, tokenBspData);
}

TreeNodeRecord* RenderBSPTree::BuildNode(const Vec3& vMin, const Vec3& vMax, int32_t iDepth,
                                         const TreeBuildList& lsObjects, TreeBuild& build)
{
    return BuildTreeNode(vMin, vMax, iDepth, lsObjects, build, &RenderBSPTree::SplitNode);
}

void RenderBSPTree::SplitNode(const Vec3& vMin, const Vec3& vMax, int32_t iDepth, TreeNode* pNode,
                              const TreeBuildList& lsObjects, TreeBuild& build)
{
    for (int iSlot = 0; iSlot < 2; ++iSlot)
    {
        Vec3 vChildMin, vChildMax;
        // A box from (0,0,0) to (4,8,2) is cut at y = 4: slot 0 gets y 4 to 8, slot 1 gets y 0 to
        // 4.
        TreeChildBox(2, vMin, vMax, iSlot, vChildMin, vChildMax);
        // Slot 0's subtree is finished before slot 1 starts; creation order sets the stored node
        // numbers, so swapping them would renumber the tree.
        pNode->pChild[iSlot] = BuildNode(vChildMin, vChildMax, iDepth - 1, lsObjects, build);
    }
    VT_REQUIRE(!((pNode->pChild[0] == nullptr) && (pNode->pChild[1] == nullptr)),
               "!((pNode->pChild[0]==NULL)&&(pNode->pChild[1]==NULL))", build.emptySplit);
}

} // namespace veltrask
