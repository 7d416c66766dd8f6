// Boxes and the spatial trees of the render layer.
//
// BoundingBox / BoxesOverlap: axis-aligned boxes under closed intervals.
// TreeObject / TreeObjectList: one static entity's index and box, and the list of them
//   (by value) that the converter collects while it writes a main scene's static models.
// RenderBSPTree: halves a box along its longest axis while it holds too many objects,
//   then flattens the tree into an inner-node, a leaf and an index table ('BSTR'/'BSPD').
// RenderOctree: the same with eight octants per split ('OCTR'/'OCTD').
//
// A build reads the caller's list and keeps nothing of it. It works on heap node records
// (TreeNode, TreeLeaf) that the two working lists own; once the tables are filled the
// records are dropped, and the tree is only its box, its three counts and one table
// block. Both the records and the block are owned by smart pointers, so a requirement
// check that throws in the middle of a build leaks nothing.
#pragma once

#include "veltrask/failure.h"
#include "veltrask/vecmath.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace veltrask
{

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

// The objects a tree is built over, in the order their indices enter the leaves.
typedef std::vector<TreeObject> TreeObjectList;

// --- node records of a build ---

enum TreeNodeType : uint32_t
{
    treeNodeTypeNone = 0,  // only while the shared part of a record is constructed
    treeNodeTypeInner = 1, // the record is a TreeNode
    treeNodeTypeLeaf = 2,  // the record is a TreeLeaf
};

// The part both kinds of record begin with; uiType tells which kind a child pointer
// points to. uiListPosition is where the working list of its kind holds the record, so
// that numbering a node does not search the list.
struct TreeNodeRecord
{
    uint32_t uiType = treeNodeTypeNone;
    uint32_t uiListPosition = 0;
};

// Inner node. The two-child tree uses pChild[0] and pChild[1], the octree all eight; a
// split assigns every slot its tree uses, the others stay null.
struct TreeNode : TreeNodeRecord
{
    TreeNode() { uiType = treeNodeTypeInner; }
    TreeNodeRecord* pChild[8] = {};
};

// Leaf: the entity indices of the objects that overlap its box, in the order of the list
// it was built from.
struct TreeLeaf : TreeNodeRecord
{
    TreeLeaf() { uiType = treeNodeTypeLeaf; }
    std::vector<uint32_t> lsEntityIndices;
};

// A working list of one build: owns its records, in creation order.
template <class TRecord> class TreeRecordList
{
public:
    TRecord* Append(std::unique_ptr<TRecord> pRecord)
    {
        pRecord->uiListPosition = uint32_t(m_lsRecords.size());
        m_lsRecords.push_back(std::move(pRecord));
        return m_lsRecords.back().get();
    }
    size_t Size() const { return m_lsRecords.size(); }
    TRecord* At(size_t uiPosition) const { return m_lsRecords[uiPosition].get(); }
    // The record's position from 0, or -1 when it is not in this list.
    int32_t Position(const TreeNodeRecord* pRecord) const
    {
        const uint32_t uiPosition = pRecord->uiListPosition;
        if (uiPosition < m_lsRecords.size() && m_lsRecords[uiPosition].get() == pRecord)
            return int32_t(uiPosition);
        return -1;
    }

private:
    std::vector<std::unique_ptr<TRecord>> m_lsRecords;
};

typedef TreeRecordList<TreeNode> TreeNodeList; // lsNodes: inner nodes in creation order
typedef TreeRecordList<TreeLeaf> TreeLeafList; // lsLeafs: leaves in creation order

// An object as a build passes it from level to level: a copy of its box and its index.
// Each level reads one contiguous array of the objects that reached it, in list order.
struct TreeBuildObject
{
    BoundingBox bbox;
    uint32_t uiEntityIndex;
};
typedef std::vector<TreeBuildObject> TreeBuildList;

// What every step of one build shares: the leaf limit, the two working lists, and the
// note of the caller for a split that leaves every child empty (see Build).
struct TreeBuild
{
    int32_t iMaxObjects; // the caller's unsigned limit, compared as that count
    const CheckNote& emptySplit;
    TreeNodeList lsNodes;
    TreeLeafList lsLeafs;
};

// --- the flat tables ---

// One inner node: per slot the number of the child, or -1 for an empty slot.
template <int iSlotCount> struct TreeNodeEntry
{
    int32_t iChild[iSlotCount];
};

// One leaf: its object count and the position of its first entry in the index table.
struct TreeLeafEntry
{
    uint32_t uiCount;
    uint32_t uiFirst;
};

// What both trees share: the box, the counts and the table block, the flattening of the
// working lists into the tables, node numbering, and the stored form. Node numbers: inner
// nodes 0 to uiNodeCount - 1 in creation order, then the leaves in creation order; the
// root is number 0. The block holds the node table, the leaf table and the index table
// back to back, with no gaps.
template <int iSlotCount> class SpatialTreeTables
{
public:
    typedef TreeNodeEntry<iSlotCount> NodeEntry;
    typedef TreeLeafEntry LeafEntry;
    static constexpr uint32_t uiNodeEntrySize = uint32_t(sizeof(NodeEntry));
    static constexpr uint32_t uiLeafEntrySize = uint32_t(sizeof(LeafEntry));
    static constexpr uint32_t uiIndexEntrySize = uint32_t(sizeof(uint32_t));

    const Vec3& BoxMax() const { return vBoxMax; }
    const Vec3& BoxMin() const { return vBoxMin; }
    uint32_t NodeCount() const { return uiNodeCount; }
    uint32_t LeafCount() const { return uiLeafCount; }
    uint32_t IndexCount() const { return uiIndexCount; }
    // Null until built; each holds the count of entries above.
    const NodeEntry* NodeTable() const { return pNodeTable; }
    const LeafEntry* LeafTable() const { return pLeafTable; }
    const uint32_t* IndexTable() const { return pIndexTable; }
    const void* TableMemory() const { return pTableMemory.get(); }
    // Bytes of the table block, which is also the payload size of the data chunk.
    uint32_t TableSize() const
    {
        return uiNodeCount * uiNodeEntrySize + uiLeafCount * uiLeafEntrySize +
               uiIndexCount * uiIndexEntrySize;
    }

protected:
    SpatialTreeTables();
    ~SpatialTreeTables();
    SpatialTreeTables(const SpatialTreeTables&) = delete;
    SpatialTreeTables& operator=(const SpatialTreeTables&) = delete;

    // Drops any earlier tables and takes the box of a new build.
    void BeginBuild(const Vec3& vMin, const Vec3& vMax);
    // The whole build of either tree, with its own split and node steps: the root rule,
    // the recursion and the flattening into the tables.
    template <class TSplit, class TBuildNode>
    void BuildTree(const TreeObjectList& lsObjects, const Vec3& vMin, const Vec3& vMax,
                   int32_t iDepth, uint32_t uiMaxObjects, const CheckNote& emptySplit,
                   TSplit splitNode, TBuildNode buildNode);
    // Fills the counts and the table block from the node records of a build.
    void Flatten(const TreeNodeList& lsNodes, const TreeLeafList& lsLeafs);
    // The tree chunk with the box (maximum first), the counts and the table size, and
    // inside it the data chunk with the three tables.
    void WriteTables(ChunkFile& chunkFile, uint32_t uiTreeToken, uint32_t uiDataToken) const;
    // The node number of a record of this build, -1 when it is in neither list.
    static int32_t FindNodeIndex(const TreeNodeRecord* pNode, const TreeNodeList& lsNodes,
                                 const TreeLeafList& lsLeafs);

    Vec3 vBoxMax;
    Vec3 vBoxMin;
    std::unique_ptr<unsigned char[]> pTableMemory;
    uint32_t uiNodeCount;
    NodeEntry* pNodeTable;
    uint32_t uiLeafCount;
    LeafEntry* pLeafTable;
    uint32_t uiIndexCount;
    uint32_t* pIndexTable;
};

// Instantiated by the tree sources.
extern template class SpatialTreeTables<2>;
extern template class SpatialTreeTables<8>;

// The public operations of both trees. Build once per tree object, then Write any
// number of times.
class RenderBSPTree : public SpatialTreeTables<2>
{
public:
    RenderBSPTree();
    ~RenderBSPTree();
    RenderBSPTree(const RenderBSPTree&) = delete;
    RenderBSPTree& operator=(const RenderBSPTree&) = delete;

    // iDepth: how many more splits any path from the root may take (not negative);
    // uiMaxObjects: how many objects a box may hold and still be a leaf while splits remain.
    // A split whose children all stay empty fails its requirement check (a box with its
    // minimum above its maximum overlaps no half); emptySplit is that check's note, so
    // that the caller can say in its own words what went wrong.
    void Build(const TreeObjectList& lsObjects, const Vec3& vMin, const Vec3& vMax, int32_t iDepth,
               uint32_t uiMaxObjects, const CheckNote& emptySplit = CheckNote());
    // 'BSTR' with 'BSPD' inside, begun in the chunk that is current.
    void Write(ChunkFile& chunkFile) const;

private:
    // A node over the box for the objects of the list that overlap it: null when none
    // does, an inner node when more than iMaxObjects do and iDepth allows a split, a leaf
    // otherwise. Inner nodes and leaves are appended in pre-order.
    static TreeNodeRecord* BuildNode(const Vec3& vMin, const Vec3& vMax, int32_t iDepth,
                                     const TreeBuildList& lsObjects, TreeBuild& build);
    // Halves the box along its longest axis (ties to the earlier axis) and builds the two
    // children of pNode from the list; on the y axis slot 0 is the upper half.
    static void SplitNode(const Vec3& vMin, const Vec3& vMax, int32_t iDepth, TreeNode* pNode,
                          const TreeBuildList& lsObjects, TreeBuild& build);
};

class RenderOctree : public SpatialTreeTables<8>
{
public:
    RenderOctree();
    ~RenderOctree();
    RenderOctree(const RenderOctree&) = delete;
    RenderOctree& operator=(const RenderOctree&) = delete;

    // As RenderBSPTree::Build.
    void Build(const TreeObjectList& lsObjects, const Vec3& vMin, const Vec3& vMax, int32_t iDepth,
               uint32_t uiMaxObjects, const CheckNote& emptySplit = CheckNote());
    // 'OCTR' with 'OCTD' inside, begun in the chunk that is current.
    void Write(ChunkFile& chunkFile) const;

private:
    static TreeNodeRecord* BuildNode(const Vec3& vMin, const Vec3& vMax, int32_t iDepth,
                                     const TreeBuildList& lsObjects, TreeBuild& build);
    // Splits the box into octants at its centre and builds the eight children of pNode.
    // Slots 0 to 3 are the quarters of the lower y half in the (x, z) order lower-lower,
    // upper-lower, upper-upper, lower-upper; slots 4 to 7 those of the upper y half.
    static void SplitNode(const Vec3& vMin, const Vec3& vMax, int32_t iDepth, TreeNode* pNode,
                          const TreeBuildList& lsObjects, TreeBuild& build);
};

} // namespace veltrask
