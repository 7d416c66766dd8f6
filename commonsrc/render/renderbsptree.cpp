#include "renderoctree.h"

#include "spatialtreebuild.h"

template class SpatialTreeTables<2>;

RenderBSPTree::RenderBSPTree() = default;
RenderBSPTree::~RenderBSPTree() = default;

void RenderBSPTree::Build(const TreeObjectList& lsObjects, const Vec3& vMin, const Vec3& vMax,
                          int32_t iDepth, uint32_t uiMaxObjects)
{
    BuildTree(lsObjects, vMin, vMax, iDepth, uiMaxObjects, &RenderBSPTree::SplitNode,
              &RenderBSPTree::BuildNode);
}

void RenderBSPTree::Write(ChunkFile& chunkFile) const
{
    WriteTables(chunkFile, tokenBspTree, tokenBspData);
}

TreeNodeRecord* RenderBSPTree::BuildNode(const Vec3& vMin, const Vec3& vMax, int32_t iDepth,
                                         int32_t iMaxObjects, const TreeBuildList& lsObjects,
                                         TreeNodeList& lsNodes, TreeLeafList& lsLeafs)
{
    return BuildTreeNode(vMin, vMax, iDepth, iMaxObjects, lsObjects, lsNodes, lsLeafs,
                         &RenderBSPTree::SplitNode);
}

void RenderBSPTree::SplitNode(const Vec3& vMin, const Vec3& vMax, int32_t iDepth,
                              int32_t iMaxObjects, TreeNode* pNode, const TreeBuildList& lsObjects,
                              TreeNodeList& lsNodes, TreeLeafList& lsLeafs)
{
    const Vec3 vDiff = vMax - vMin;

    // Both children start as the whole box, as offsets from vMin; the split axis is then
    // cut at half its side. Every far end is vMin + (vMax - vMin), computed in floats like
    // the dividing plane vMin + half, so that the halves meet exactly.
    Vec3 vLower[2] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    Vec3 vUpper[2] = {vDiff, vDiff};
    if (vDiff.x >= vDiff.y && vDiff.x >= vDiff.z)
    {
        const float fHalf = (vMax.x - vMin.x) * 0.5f;
        vUpper[0].x = fHalf; // slot 0: lower half
        vLower[1].x = fHalf; // slot 1: upper half
    }
    else if (vDiff.y >= vDiff.x && vDiff.y >= vDiff.z)
    {
        const float fHalf = (vMax.y - vMin.y) * 0.5f;
        vLower[0].y = fHalf; // slot 0: upper half
        vUpper[1].y = fHalf; // slot 1: lower half
    }
    else
    {
        const float fHalf = (vMax.z - vMin.z) * 0.5f;
        vUpper[0].z = fHalf; // slot 0: lower half
        vLower[1].z = fHalf; // slot 1: upper half
    }

    for (int iSlot = 0; iSlot < 2; ++iSlot)
    {
        const Vec3 vChildMin = vMin + vLower[iSlot];
        const Vec3 vChildMax = vMin + vUpper[iSlot];
        pNode->pChild[iSlot] =
            BuildNode(vChildMin, vChildMax, iDepth - 1, iMaxObjects, lsObjects, lsNodes, lsLeafs);
    }
    VT_REQUIRE(!((pNode->pChild[0] == nullptr) && (pNode->pChild[1] == nullptr)),
               "!((pNode->pChild[0]==NULL)&&(pNode->pChild[1]==NULL))");
}
