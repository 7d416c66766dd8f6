#include "treetestsupport.h"

#include <gtest/gtest.h>

using namespace veltrask;

namespace
{
const uint32_t uiOctreeEntryBytes = 32;
const int32_t iSceneDepth = 7;
const uint32_t uiSceneMaxObjects = 5;

void ExpectTables(const RenderOctree& tree, const NodeRows& nodes, const LeafRows& leaves,
                  const IndexRows& indices)
{
    EXPECT_EQ(NodeTableOf(tree), nodes) << "inner-node table";
    EXPECT_EQ(LeafTableOf(tree), leaves) << "leaf table";
    EXPECT_EQ(IndexTableOf(tree), indices) << "index table";
    ExpectOneBlock(tree, uiOctreeEntryBytes);
}
} // namespace

// Six points at the centre lie on all three dividing planes, so every octant gets all six;
// inside an octant the point is a corner and lies in one sub-octant only, the same one at
// every level. Each octant is therefore a chain of six inner nodes and a leaf.
TEST(RenderOctree, PointOnAllPlanesMakesEightChains)
{
    TreeInput input;
    for (uint32_t i = 0; i < 6; ++i)
        input.Add(i, {1, 1, 1}, {1, 1, 1});
    RenderOctree tree;
    tree.Build(input.lsObjects, {0, 0, 0}, {2, 2, 2}, iSceneDepth, uiSceneMaxObjects);

    // The slot, within the octant of slot s, of the sub-octant at the octant's corner that
    // touches the centre (the opposite half on every axis).
    const int aiChainSlot[8] = {6, 7, 4, 5, 2, 3, 0, 1};
    NodeRows nodes = {{1, 7, 13, 19, 25, 31, 37, 43}};
    LeafRows leaves;
    IndexRows indices;
    for (int iOctant = 0; iOctant < 8; ++iOctant)
    {
        for (int iLink = 0; iLink < 6; ++iLink)
        {
            std::vector<int32_t> entry(8, -1);
            const int32_t iNumber = 1 + 6 * iOctant + iLink;
            entry[aiChainSlot[iOctant]] = iLink < 5 ? iNumber + 1 : 49 + iOctant;
            nodes.push_back(entry);
        }
        leaves.emplace_back(6, 6 * iOctant);
        for (uint32_t i = 0; i < 6; ++i)
            indices.push_back(i);
    }
    ASSERT_EQ(tree.NodeCount(), 49u);
    ExpectTables(tree, nodes, leaves, indices);
}

// One object inside each of the octants of slots 0 to 5, listed in reverse: the leaves
// follow the slots. With a three-bit octant index (x, y, z as bits) the entity indices would
// come out in another order.
TEST(RenderOctree, SlotOrderOfTheOctantsAndTheStoredForm)
{
    const Vec3 vObjectMin[6] = {{0.5f, 0.5f, 0.5f}, {1.5f, 0.5f, 0.5f}, {1.5f, 0.5f, 1.5f},
                                {0.5f, 0.5f, 1.5f}, {0.5f, 1.5f, 0.5f}, {1.5f, 1.5f, 0.5f}};
    TreeInput input;
    for (int iSlot = 5; iSlot >= 0; --iSlot)
        input.Add(20 + iSlot, vObjectMin[iSlot], vObjectMin[iSlot] + Vec3{0.1f, 0.1f, 0.1f});
    RenderOctree tree;
    tree.Build(input.lsObjects, {0, 0, 0}, {2, 2, 2}, iSceneDepth, uiSceneMaxObjects);

    const NodeRows nodes = {{1, 2, 3, 4, 5, 6, -1, -1}};
    const LeafRows leaves = {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}};
    const IndexRows indices = {20, 21, 22, 23, 24, 25};
    ExpectTables(tree, nodes, leaves, indices);

    ExpectedChunks expected = ExpectedChunks::File();
    expected.Begin("OCTR")
        .Floats({2.0f, 2.0f, 2.0f}, "box maximum")
        .Floats({0.0f, 0.0f, 0.0f}, "box minimum")
        .UInt(1, "inner-node count")
        .UInt(6, "leaf count")
        .UInt(6, "index count")
        .UInt(32 + 6 * 8 + 6 * 4, "table size");
    expected.Begin("OCTD");
    for (int32_t iChild : {1, 2, 3, 4, 5, 6, -1, -1})
        expected.Int(iChild, "iChild");
    for (uint32_t uiLeaf = 0; uiLeaf < 6; ++uiLeaf)
        expected.UInt(1, "uiCount").UInt(uiLeaf, "uiFirst");
    for (uint32_t uiIndex = 20; uiIndex < 26; ++uiIndex)
        expected.UInt(uiIndex, "entity index");
    expected.End().End().End();
    EXPECT_TRUE(SameChunkBytes(expected, WrittenTreeFile(tree)));
}

TEST(RenderOctree, EmptyListStoresTheBoxAndZeroCounts)
{
    TreeObjectList lsNone;
    RenderOctree tree;
    tree.Build(lsNone, {-1, -2, -3}, {4, 5, 6}, iSceneDepth, uiSceneMaxObjects);

    EXPECT_EQ(tree.NodeCount() + tree.LeafCount() + tree.IndexCount(), 0u);
    std::vector<uint8_t> bytes = WrittenTreeFile(tree);
    EXPECT_TRUE(SameChunkBytes(
        ExpectedTreeFile("OCTR", "OCTD", {-1, -2, -3}, {4, 5, 6}, {}, {}, {}, uiOctreeEntryBytes),
        bytes));
    EXPECT_EQ(bytes.size(), 4u + 12u + 72u + 4u);
}

// The octants end exactly at the box maximum (unlike the two-child tree's halves, which
// are offsets from the minimum): points on the maximum x face reach the upper x octants,
// and on the y and z centre planes all four of them.
TEST(RenderOctree, UpperOctantsEndAtTheBoxMaximum)
{
    TreeInput input;
    for (uint32_t i = 0; i < 6; ++i)
        input.Add(i, {2, 0.5f, 0.5f}, {2, 0.5f, 0.5f});
    RenderOctree tree;
    tree.Build(input.lsObjects, {-0.1f, 0, 0}, {2, 1, 1}, iSceneDepth, uiSceneMaxObjects);

    ASSERT_GT(tree.NodeCount(), 0u);
    const std::vector<int32_t> root = NodeTableOf(tree)[0];
    for (int iSlot : {0, 3, 4, 7}) // lower x
        EXPECT_EQ(root[iSlot], -1) << "slot " << iSlot;
    for (int iSlot : {1, 2, 5, 6}) // upper x
        EXPECT_GT(root[iSlot], 0) << "slot " << iSlot;
    EXPECT_EQ(tree.LeafCount(), 4u);
}

// The caller's note hears of the failed split check, before it is thrown, and of no other
// failure.
TEST(RenderOctree, RequirementChecksOfTheBuild)
{
    const std::string szSplitCheck =
        "!((pNode->pChild[0]==NULL)&&(pNode->pChild[1]==NULL)&&(pNode->pChild[2]==NULL)&&"
        "(pNode->pChild[3]==NULL)&&(pNode->pChild[4]==NULL)&&(pNode->pChild[5]==NULL)&&"
        "(pNode->pChild[6]==NULL)&&(pNode->pChild[7]==NULL))";
    TreeInput outside;
    for (uint32_t i = 0; i < 6; ++i)
        outside.Add(i, {10, 0, 0}, {11, 1, 1});
    std::vector<std::string> lsNoted;
    RenderOctree tree;
    EXPECT_EQ(FailedCondition(
                  [&]
                  {
                      tree.Build(outside.lsObjects, {0, 0, 0}, {2, 2, 2}, iSceneDepth,
                                 uiSceneMaxObjects, RecordingNote(lsNoted));
                  }),
              szSplitCheck);
    EXPECT_EQ(lsNoted, std::vector<std::string>{szSplitCheck});

    lsNoted.clear();
    RenderOctree negative;
    EXPECT_EQ(FailedCondition(
                  [&]
                  {
                      negative.Build(outside.lsObjects, {0, 0, 0}, {2, 2, 2}, -1, uiSceneMaxObjects,
                                     RecordingNote(lsNoted));
                  }),
              "iDepth>=0");
    EXPECT_TRUE(lsNoted.empty());
}
