// The parts of a build that the two-child tree and the octree share: the tables, the
// flattening, node numbering, the stored form, and the recursive step that gathers the
// objects of a box and decides between an inner node, a leaf and no node. Included by
// the two tree sources only; each instantiates the tables for its slot count.
#pragma once

#include "veltrask/renderoctree.h"

#include "veltrask/boxoverlap.h"

#include "veltrask/chunkfile.h"
#include "veltrask/failure.h"

#include <new>

namespace veltrask
{

// The objects of a build with their boxes, in list order.
inline TreeBuildList MakeBuildList(const TreeObjectList& lsObjects)
{
    TreeBuildList lsBuild;
    lsBuild.reserve(lsObjects.size());
    for (const TreeObject& object : lsObjects)
        lsBuild.push_back({object.bbox, object.uiEntityIndex});
    return lsBuild;
}

template <int iSlotCount>
SpatialTreeTables<iSlotCount>::SpatialTreeTables()
    : vBoxMax{0.0f, 0.0f, 0.0f}, vBoxMin{0.0f, 0.0f, 0.0f}, uiNodeCount(0), pNodeTable(nullptr),
      uiLeafCount(0), pLeafTable(nullptr), uiIndexCount(0), pIndexTable(nullptr)
{
}

template <int iSlotCount> SpatialTreeTables<iSlotCount>::~SpatialTreeTables() = default;

template <int iSlotCount>
void SpatialTreeTables<iSlotCount>::BeginBuild(const Vec3& vMin, const Vec3& vMax)
{
    pNodeTable = nullptr;
    pLeafTable = nullptr;
    pIndexTable = nullptr;
    pTableMemory.reset();
    uiNodeCount = uiLeafCount = uiIndexCount = 0;
    vBoxMin = vMin;
    vBoxMax = vMax;
}

template <int iSlotCount>
template <class TSplit, class TBuildNode>
void SpatialTreeTables<iSlotCount>::BuildTree(const TreeObjectList& lsObjects, const Vec3& vMin,
                                              const Vec3& vMax, int32_t iDepth,
                                              uint32_t uiMaxObjects, const CheckNote& emptySplit,
                                              TSplit splitNode, TBuildNode buildNode)
{
    // A negative depth would never reach the leaf rule and split without end.
    VT_REQUIRE(iDepth >= 0, "iDepth>=0");
    TreeBuild build{int32_t(uiMaxObjects), emptySplit, {}, {}};
    BeginBuild(vMin, vMax);

    const TreeBuildList lsBuild = MakeBuildList(lsObjects);
    if (lsBuild.size() > uiMaxObjects && iDepth != 0)
    {
        // The root is split without testing the objects against the box; only its
        // children test them.
        TreeNode* pRoot = build.lsNodes.Append(std::make_unique<TreeNode>());
        splitNode(vMin, vMax, iDepth, pRoot, lsBuild, build);
    }
    else
    {
        buildNode(vMin, vMax, iDepth, lsBuild, build);
    }

    Flatten(build.lsNodes, build.lsLeafs);
}

template <int iSlotCount>
int32_t SpatialTreeTables<iSlotCount>::FindNodeIndex(const TreeNodeRecord* pNode,
                                                     const TreeNodeList& lsNodes,
                                                     const TreeLeafList& lsLeafs)
{
    if (pNode->uiType == treeNodeTypeInner)
        return lsNodes.Position(pNode);
    if (pNode->uiType == treeNodeTypeLeaf)
    {
        int32_t iPosition = lsLeafs.Position(pNode);
        return iPosition < 0 ? -1 : int32_t(lsNodes.Size()) + iPosition;
    }
    VT_REQUIRE(false, "false");
    return -1;
}

template <int iSlotCount>
void SpatialTreeTables<iSlotCount>::Flatten(const TreeNodeList& lsNodes,
                                            const TreeLeafList& lsLeafs)
{
    // The counts, and the size of the block in 64 bits: an index table can hold an object
    // once per leaf it overlaps, and the block must fit the 32-bit size field.
    uint64_t uiIndexTotal = 0;
    for (size_t i = 0; i < lsLeafs.Size(); ++i)
    {
        const TreeLeaf* pLeaf = lsLeafs.At(i);
        VT_REQUIRE(pLeaf, "pNode");
        VT_REQUIRE(pLeaf->uiType == treeNodeTypeLeaf, "pNode->uiType==2");
        uiIndexTotal += pLeaf->lsEntityIndices.size();
    }
    const uint64_t uiTableSize = uint64_t(lsNodes.Size()) * uiNodeEntrySize +
                                 uint64_t(lsLeafs.Size()) * uiLeafEntrySize +
                                 uiIndexTotal * uiIndexEntrySize;
    VT_REQUIRE(uiTableSize <= 0xFFFFFFFFu, "uiTableSize<=0xFFFFFFFF");
    uiIndexCount = uint32_t(uiIndexTotal);
    uiNodeCount = uint32_t(lsNodes.Size());
    uiLeafCount = uint32_t(lsLeafs.Size());

    // One block of exactly the three tables; the entries are created in place.
    pTableMemory.reset(new unsigned char[size_t(uiTableSize)]);
    unsigned char* pNext = pTableMemory.get();
    pNodeTable = reinterpret_cast<NodeEntry*>(pNext);
    pNext += size_t(uiNodeCount) * uiNodeEntrySize;
    pLeafTable = reinterpret_cast<LeafEntry*>(pNext);
    pNext += size_t(uiLeafCount) * uiLeafEntrySize;
    pIndexTable = reinterpret_cast<uint32_t*>(pNext);

    for (uint32_t uiNode = 0; uiNode < uiNodeCount; ++uiNode)
    {
        const TreeNode* pNode = lsNodes.At(uiNode);
        NodeEntry* pEntry = new (&pNodeTable[uiNode]) NodeEntry;
        for (int iSlot = 0; iSlot < iSlotCount; ++iSlot)
        {
            if (!pNode->pChild[iSlot])
            {
                pEntry->iChild[iSlot] = -1;
                continue;
            }
            int32_t iFoundIndex = FindNodeIndex(pNode->pChild[iSlot], lsNodes, lsLeafs);
            VT_REQUIRE(iFoundIndex != 0, "uiFoundIndex!=0");
            pEntry->iChild[iSlot] = iFoundIndex;
        }
    }

    uint32_t uiFirst = 0;
    for (uint32_t uiLeaf = 0; uiLeaf < uiLeafCount; ++uiLeaf)
    {
        uint32_t uiCount = uint32_t(lsLeafs.At(uiLeaf)->lsEntityIndices.size());
        new (&pLeafTable[uiLeaf]) LeafEntry{uiCount, uiFirst};
        uiFirst += uiCount;
    }

    uint32_t* pIndex = pIndexTable;
    for (uint32_t uiLeaf = 0; uiLeaf < uiLeafCount; ++uiLeaf)
    {
        const TreeLeaf* pLeaf = lsLeafs.At(uiLeaf);
        VT_REQUIRE(pLeaf, "pNode");
        for (uint32_t uiEntityIndex : pLeaf->lsEntityIndices)
            *pIndex++ = uiEntityIndex;
    }
}

template <int iSlotCount>
void SpatialTreeTables<iSlotCount>::WriteTables(ChunkFile& chunkFile, uint32_t uiTreeToken,
                                                uint32_t uiDataToken) const
{
    chunkFile.BeginChunk(uiTreeToken);
    chunkFile.WriteFloat(vBoxMax.x);
    chunkFile.WriteFloat(vBoxMax.y);
    chunkFile.WriteFloat(vBoxMax.z);
    chunkFile.WriteFloat(vBoxMin.x);
    chunkFile.WriteFloat(vBoxMin.y);
    chunkFile.WriteFloat(vBoxMin.z);
    chunkFile.WriteUInt(uiNodeCount);
    chunkFile.WriteUInt(uiLeafCount);
    chunkFile.WriteUInt(uiIndexCount);
    chunkFile.WriteUInt(TableSize());

    chunkFile.BeginChunk(uiDataToken);
    for (uint32_t uiNode = 0; uiNode < uiNodeCount; ++uiNode)
        for (int iSlot = 0; iSlot < iSlotCount; ++iSlot)
            chunkFile.WriteInt(pNodeTable[uiNode].iChild[iSlot]);
    for (uint32_t uiLeaf = 0; uiLeaf < uiLeafCount; ++uiLeaf)
    {
        chunkFile.WriteUInt(pLeafTable[uiLeaf].uiCount);
        chunkFile.WriteUInt(pLeafTable[uiLeaf].uiFirst);
    }
    for (uint32_t uiIndex = 0; uiIndex < uiIndexCount; ++uiIndex)
        chunkFile.WriteUInt(pIndexTable[uiIndex]);
    chunkFile.EndChunk();
    chunkFile.EndChunk();
}

// The recursive step of both trees. The objects of the list whose boxes overlap the given
// box are gathered in list order; none gives no node, more than iMaxObjects while iDepth
// is not 0 an inner node that is appended before its subtree is built (so inner nodes are
// numbered in pre-order), anything else a leaf with the gathered objects.
//
template <class TSplit>
TreeNodeRecord* BuildTreeNode(const Vec3& vMin, const Vec3& vMax, int32_t iDepth,
                              const TreeBuildList& lsObjects, TreeBuild& build, TSplit splitNode)
{
    // Every object is stored and the count advances only for an overlapping one: with
    // objects scattered at random a branch here would be mispredicted about every other
    // time and would stall the loads of the following boxes. The scratch block is left
    // uninitialised, so only the entries actually written are touched.
    std::unique_ptr<TreeBuildObject[]> pScratch(new TreeBuildObject[lsObjects.size() + 1]);
    size_t uiGathered = 0;
    for (const TreeBuildObject& object : lsObjects)
    {
        pScratch[uiGathered] = object;
        uiGathered += BoxesOverlapInline(object.bbox.vMin, object.bbox.vMax, vMin, vMax) ? 1 : 0;
    }
    TreeBuildList lsGathered(pScratch.get(), pScratch.get() + uiGathered);
    pScratch.reset();
    if (lsGathered.empty())
        return nullptr;

    if (lsGathered.size() > uint32_t(build.iMaxObjects) && iDepth != 0)
    {
        TreeNode* pNode = build.lsNodes.Append(std::make_unique<TreeNode>());
        splitNode(vMin, vMax, iDepth, pNode, lsGathered, build);
        return pNode;
    }

    TreeLeaf* pLeaf = build.lsLeafs.Append(std::make_unique<TreeLeaf>());
    pLeaf->lsEntityIndices.reserve(lsGathered.size());
    for (const TreeBuildObject& object : lsGathered)
        pLeaf->lsEntityIndices.push_back(object.uiEntityIndex);
    return pLeaf;
}

} // namespace veltrask
