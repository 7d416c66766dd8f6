#include "treetestsupport.h"

#include <gtest/gtest.h>

using namespace veltrask;

namespace
{
const uint32_t uiBspEntryBytes = 8;
const char* const szBspSplitCheck = "!((pNode->pChild[0]==NULL)&&(pNode->pChild[1]==NULL))";

// The converter's limits.
const int32_t iSceneDepth = 7;
const uint32_t uiSceneMaxObjects = 5;

void ExpectTables(const RenderBSPTree& tree, const NodeRows& nodes, const LeafRows& leaves,
                  const IndexRows& indices)
{
    EXPECT_EQ(NodeTableOf(tree), nodes) << "inner-node table";
    EXPECT_EQ(LeafTableOf(tree), leaves) << "leaf table";
    EXPECT_EQ(IndexTableOf(tree), indices) << "index table";
    ExpectOneBlock(tree, uiBspEntryBytes);
}

ExpectedChunks ExpectedBspFile(Vec3 vMin, Vec3 vMax, const NodeRows& nodes, const LeafRows& leaves,
                               const IndexRows& indices)
{
    return ExpectedTreeFile("BSTR", "BSPD", vMin, vMax, nodes, leaves, indices, uiBspEntryBytes);
}

// The six objects along x of the box (0,0,0)-(8,2,2); index 5 spans the plane x = 4.
TreeInput SixAlongX()
{
    TreeInput input;
    input.Add(0, {0, 0, 0}, {1, 1, 1})
        .Add(1, {1, 0, 0}, {2, 1, 1})
        .Add(2, {2, 0, 0}, {3, 1, 1})
        .Add(3, {5, 0, 0}, {6, 1, 1})
        .Add(4, {6, 0, 0}, {7, 1, 1})
        .Add(5, {3.5f, 0, 0}, {4.5f, 1, 1});
    return input;
}
} // namespace

TEST(RenderBSPTree, SplitsOnXAtTheCentreAndStoresTheTables)
{
    TreeInput input = SixAlongX();
    RenderBSPTree tree;
    tree.Build(input.lsObjects, {0, 0, 0}, {8, 2, 2}, iSceneDepth, uiSceneMaxObjects);

    ExpectTables(tree, {{1, 2}}, {{4, 0}, {3, 4}}, {0, 1, 2, 5, 3, 4, 5});

    // The stored form, value by value: box maximum first, the counts, the table size,
    // then the 13 table values.
    ExpectedChunks expected = ExpectedChunks::File();
    expected.Begin("BSTR")
        .Floats({8.0f, 2.0f, 2.0f}, "box maximum")
        .Floats({0.0f, 0.0f, 0.0f}, "box minimum")
        .UInt(1, "inner-node count")
        .UInt(2, "leaf count")
        .UInt(7, "index count")
        .UInt(52, "table size");
    expected.Begin("BSPD").Int(1, "iChild[0]").Int(2, "iChild[1]");
    expected.UInt(4, "uiCount").UInt(0, "uiFirst").UInt(3, "uiCount").UInt(4, "uiFirst");
    for (uint32_t uiIndex : {0, 1, 2, 5, 3, 4, 5})
        expected.UInt(uiIndex, "entity index");
    expected.End().End().End();
    EXPECT_TRUE(SameChunkBytes(expected, WrittenTreeFile(tree)));
}

TEST(RenderBSPTree, YSplitPutsTheUpperHalfInSlotZero)
{
    TreeInput input;
    for (uint32_t i = 0; i < 6; ++i)
        input.Add(i, {0, float(i), 0}, {1, float(i) + 0.5f, 1});
    RenderBSPTree tree;
    tree.Build(input.lsObjects, {0, 0, 0}, {1, 6, 1}, iSceneDepth, uiSceneMaxObjects);

    // Object 3 touches the plane y = 3 and is in both leaves.
    ExpectTables(tree, {{1, 2}}, {{3, 0}, {4, 3}}, {3, 4, 5, 0, 1, 2, 3});
}

// The split axis is the longest side, ties to the earlier axis. Six objects near the
// corners of the box, each in a different combination of halves, show which axis was cut
// (and, on y, that slot 0 took the upper half). The box does not start at the origin, so
// child boxes are offsets from its minimum.
TEST(RenderBSPTree, SplitAxisIsTheLongestSideTiesToTheEarlierAxis)
{
    // Upper (1) or lower (0) half per axis for objects 0 to 5.
    const int halves[6][3] = {{0, 0, 0}, {0, 1, 1}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {1, 1, 1}};
    const LeafRows xLeaves = {{3, 0}, {3, 3}};
    const IndexRows xIndices = {0, 1, 2, 3, 4, 5};
    const LeafRows yLeaves = {{3, 0}, {3, 3}};
    const IndexRows yIndices = {1, 3, 5, 0, 2, 4};
    const LeafRows zLeaves = {{2, 0}, {4, 2}};
    const IndexRows zIndices = {0, 3, 1, 2, 4, 5};
    struct AxisCase
    {
        const char* szName;
        Vec3 vSide;
        const LeafRows& leaves;
        const IndexRows& indices;
    };
    const AxisCase cases[] = {
        {"cube: x", {2, 2, 2}, xLeaves, xIndices},
        {"x ties y: x", {2, 2, 1}, xLeaves, xIndices},
        {"x ties z: x", {2, 1, 2}, xLeaves, xIndices},
        {"y ties z, longer than x: y", {1, 2, 2}, yLeaves, yIndices},
        {"y longest: y", {1, 2, 1}, yLeaves, yIndices},
        {"z longest: z", {1, 1, 2}, zLeaves, zIndices},
    };
    const Vec3 vMin = {-4, 10, 3};
    for (const AxisCase& c : cases)
    {
        SCOPED_TRACE(c.szName);
        TreeInput input;
        for (uint32_t i = 0; i < 6; ++i)
        {
            // Lower objects from 0.1 to 0.2 of the side, upper ones from 0.8 to 0.9.
            auto corner = [&](float fLower, float fUpper)
            {
                auto at = [&](int iAxis, float fSide, float fStart)
                { return fStart + fSide * (halves[i][iAxis] ? fUpper : fLower); };
                return Vec3{at(0, c.vSide.x, vMin.x), at(1, c.vSide.y, vMin.y),
                            at(2, c.vSide.z, vMin.z)};
            };
            const Vec3 vLow = corner(0.1f, 0.8f);
            const Vec3 vHigh = corner(0.2f, 0.9f);
            input.Add(i, vLow, vHigh);
        }
        RenderBSPTree tree;
        tree.Build(input.lsObjects, vMin, vMin + c.vSide, iSceneDepth, uiSceneMaxObjects);
        ExpectTables(tree, {{1, 2}}, c.leaves, c.indices);
    }
}

// An object that spans two split planes lies in three leaves; the root's second child is
// a leaf, numbered after all inner nodes.
TEST(RenderBSPTree, ObjectInThreeLeavesHasThreeIndexEntries)
{
    TreeInput input;
    input.Add(0, {0.1f, 0, 0}, {0.2f, 1, 1})
        .Add(1, {0.3f, 0, 0}, {0.4f, 1, 1})
        .Add(2, {2.5f, 0, 0}, {2.6f, 1, 1})
        .Add(3, {2.7f, 0, 0}, {2.8f, 1, 1})
        .Add(4, {6, 0, 0}, {7, 1, 1})
        .Add(5, {3, 0, 0}, {3.1f, 1, 1})
        .Add(6, {1, 0, 0}, {5, 1, 1});
    RenderBSPTree tree;
    tree.Build(input.lsObjects, {0, 0, 0}, {8, 2, 2}, iSceneDepth, uiSceneMaxObjects);

    // Root 0 = [0,8]: slot 0 inner node 1 = [0,4], slot 1 leaf 4 = [4,8];
    // node 1: leaf 2 = [0,2], leaf 3 = [2,4].
    ExpectTables(tree, {{1, 4}, {2, 3}}, {{3, 0}, {4, 3}, {2, 7}}, {0, 1, 6, 2, 3, 5, 6, 4, 6});
}

// A half that receives no object has no node: its slot is -1, written FF FF FF FF.
TEST(RenderBSPTree, EmptyHalfIsMinusOneInTheTableAndTheFile)
{
    TreeInput input;
    for (uint32_t i = 0; i < 3; ++i)
        input.Add(i, {0.5f, 0.5f, 0.5f}, {0.9f, 1, 1});
    for (uint32_t i = 3; i < 6; ++i)
        input.Add(i, {2.5f, 0.5f, 0.5f}, {2.9f, 1, 1});
    RenderBSPTree tree;
    tree.Build(input.lsObjects, {0, 0, 0}, {8, 2, 2}, iSceneDepth, uiSceneMaxObjects);

    const NodeRows nodes = {{1, -1}, {2, 3}};
    const LeafRows leaves = {{3, 0}, {3, 3}};
    const IndexRows indices = {0, 1, 2, 3, 4, 5};
    ExpectTables(tree, nodes, leaves, indices);
    std::vector<uint8_t> bytes = WrittenTreeFile(tree);
    EXPECT_TRUE(
        SameChunkBytes(ExpectedBspFile({0, 0, 0}, {8, 2, 2}, nodes, leaves, indices), bytes));
    // magic, root header, 'BSTR' header and 10 values, 'BSPD' header: then root entry slot 1.
    const size_t uiSlot = 4 + 12 + 12 + 40 + 12 + 4;
    ASSERT_GT(bytes.size(), uiSlot + 4);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + uiSlot, bytes.begin() + uiSlot + 4),
              BigEndian({0xFFFFFFFFu}));
}

namespace
{
// Inner nodes of a full tree of the given height in pre-order, leaves numbered after
// them in the same depth-first order.
int32_t FullTree(int iHeight, int32_t iInnerTotal, NodeRows& nodes, int32_t& iNextLeaf)
{
    if (iHeight == 0)
        return iInnerTotal + iNextLeaf++;
    const size_t uiNumber = nodes.size();
    nodes.push_back({});
    const int32_t iFirst = FullTree(iHeight - 1, iInnerTotal, nodes, iNextLeaf);
    const int32_t iSecond = FullTree(iHeight - 1, iInnerTotal, nodes, iNextLeaf);
    nodes[uiNumber] = {iFirst, iSecond};
    return int32_t(uiNumber);
}
} // namespace

// Six equal point boxes at the origin of a point box: every split gives both halves all
// six, so the tree fills until the depth runs out.
TEST(RenderBSPTree, IdenticalPointsFillTheTreeToTheDepthLimit)
{
    TreeInput input;
    for (uint32_t i = 0; i < 6; ++i)
        input.Add(10 + i, {0, 0, 0}, {0, 0, 0});
    RenderBSPTree tree;
    tree.Build(input.lsObjects, {0, 0, 0}, {0, 0, 0}, iSceneDepth, uiSceneMaxObjects);

    ASSERT_EQ(tree.NodeCount(), 127u);
    ASSERT_EQ(tree.LeafCount(), 128u);
    ASSERT_EQ(tree.IndexCount(), 768u);
    const NodeRows nodes = NodeTableOf(tree);
    EXPECT_EQ(nodes[0], (std::vector<int32_t>{1, 64}));
    EXPECT_EQ(nodes[6], (std::vector<int32_t>{127, 128}));   // end of the leftmost path
    EXPECT_EQ(nodes[126], (std::vector<int32_t>{253, 254})); // the last inner node
    NodeRows fullNodes;
    int32_t iNextLeaf = 0;
    FullTree(7, 127, fullNodes, iNextLeaf);
    LeafRows leaves;
    IndexRows indices;
    for (uint32_t uiLeaf = 0; uiLeaf < 128; ++uiLeaf)
    {
        leaves.emplace_back(6, 6 * uiLeaf);
        for (uint32_t i = 0; i < 6; ++i)
            indices.push_back(10 + i);
    }
    ExpectTables(tree, fullNodes, leaves, indices);
}

TEST(RenderBSPTree, EmptyListStoresA72ByteChunk)
{
    RenderBSPTree tree;
    EXPECT_EQ(tree.TableMemory(), nullptr);
    TreeObjectList lsNone;
    tree.Build(lsNone, {-1, -2, -3}, {4, 5, 6}, iSceneDepth, uiSceneMaxObjects);

    EXPECT_EQ(tree.NodeCount(), 0u);
    EXPECT_EQ(tree.LeafCount(), 0u);
    EXPECT_EQ(tree.IndexCount(), 0u);
    EXPECT_EQ(tree.TableSize(), 0u);
    std::vector<uint8_t> bytes = WrittenTreeFile(tree);
    EXPECT_TRUE(SameChunkBytes(ExpectedBspFile({-1, -2, -3}, {4, 5, 6}, {}, {}, {}), bytes));
    // magic + root header + 'BSTR' + root end token
    EXPECT_EQ(bytes.size(), 4u + 12u + 72u + 4u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 20, bytes.begin() + 24), BigEndian({72}));
}

// Up to the leaf limit the root is a leaf, number 0, with every object in list order.
TEST(RenderBSPTree, FewObjectsMakeTheRootALeaf)
{
    for (uint32_t uiCount = 1; uiCount <= uiSceneMaxObjects; ++uiCount)
    {
        SCOPED_TRACE(uiCount);
        TreeInput input;
        IndexRows indices;
        for (uint32_t i = 0; i < uiCount; ++i)
        {
            // Descending indices, so list order is visible.
            input.Add(90 - i, {float(i), 0, 0}, {float(i) + 2, 1, 1});
            indices.push_back(90 - i);
        }
        RenderBSPTree tree;
        tree.Build(input.lsObjects, {0, 0, 0}, {8, 2, 2}, iSceneDepth, uiSceneMaxObjects);

        ExpectTables(tree, {}, {{uiCount, 0}}, indices);
        EXPECT_TRUE(
            SameChunkBytes(ExpectedBspFile({0, 0, 0}, {8, 2, 2}, {}, {{uiCount, 0}}, indices),
                           WrittenTreeFile(tree)));
    }
}

TEST(RenderBSPTree, ObjectsOutsideTheBoxAreInNoLeaf)
{
    // Up to the leaf limit and none overlapping: no node at all.
    for (uint32_t uiCount = 1; uiCount <= uiSceneMaxObjects; ++uiCount)
    {
        SCOPED_TRACE(uiCount);
        TreeInput input;
        for (uint32_t i = 0; i < uiCount; ++i)
            input.Add(i, {20, 0, 0}, {21, 1, 1});
        RenderBSPTree tree;
        tree.Build(input.lsObjects, {0, 0, 0}, {8, 2, 2}, iSceneDepth, uiSceneMaxObjects);
        EXPECT_EQ(tree.NodeCount() + tree.LeafCount() + tree.IndexCount(), 0u);
    }

    // Six, two of them far away: the root counts them and splits; they reach no leaf.
    TreeInput input;
    input.Add(0, {0.5f, 0, 0}, {1, 1, 1})
        .Add(4, {100, 0, 0}, {101, 1, 1})
        .Add(1, {1.5f, 0, 0}, {2, 1, 1})
        .Add(2, {5, 0, 0}, {6, 1, 1})
        .Add(5, {-50, 0, 0}, {-49, 1, 1})
        .Add(3, {6.5f, 0, 0}, {7, 1, 1});
    RenderBSPTree tree;
    tree.Build(input.lsObjects, {0, 0, 0}, {8, 2, 2}, iSceneDepth, uiSceneMaxObjects);
    ExpectTables(tree, {{1, 2}}, {{2, 0}, {2, 2}}, {0, 1, 2, 3});
}

// Depth 0 allows no split: one leaf with every overlapping object, however many.
TEST(RenderBSPTree, DepthZeroMakesOneLeaf)
{
    TreeInput input;
    IndexRows indices;
    for (uint32_t i = 0; i < 10; ++i)
    {
        if (i % 4 == 1)
            input.Add(i, {-9, -9, -9}, {-8, -8, -8}); // outside
        else
        {
            input.Add(i, {0, 0, 0}, {1, 1, 1});
            indices.push_back(i);
        }
    }
    RenderBSPTree tree;
    tree.Build(input.lsObjects, {0, 0, 0}, {8, 2, 2}, 0, uiSceneMaxObjects);
    ExpectTables(tree, {}, {{uint32_t(indices.size()), 0}}, indices);
}

// The checks a build can fail through its input. Every node record made before the
// failure is released (the sanitizer build checks for leaks). The caller's note hears of
// a failed split check, before it is thrown, and of no other failure.
TEST(RenderBSPTree, RequirementChecksOfTheBuild)
{
    struct FailureCase
    {
        const char* szName;
        Vec3 vMin, vMax;
        int32_t iDepth;
        std::function<void(TreeInput&)> addObjects;
        const char* szCondition;
    };
    const FailureCase cases[] = {
        {"all objects outside the box: the root's split gets nothing",
         {0, 0, 0},
         {8, 2, 2},
         iSceneDepth,
         [](TreeInput& input)
         {
             for (uint32_t i = 0; i < 6; ++i)
                 input.Add(i, {10, 0, 0}, {11, 1, 1});
         },
         szBspSplitCheck},
        // Inverted boxes (x from 13 down to 11) overlap [8,16] but neither [8,12] nor
        // [12,16]; the leaf of [0,8] and two inner nodes exist when the check fails.
        {"inverted boxes fail a split below the root",
         {0, 0, 0},
         {16, 1, 1},
         iSceneDepth,
         [](TreeInput& input)
         {
             input.Add(0, {1, 0, 0}, {2, 1, 1}).Add(1, {3, 0, 0}, {4, 1, 1});
             for (uint32_t i = 2; i < 8; ++i)
                 input.Add(i, {13, 0, 0}, {11, 1, 1});
         },
         szBspSplitCheck},
        // In floats -0.1 + (2 - -0.1) is just below 2: the upper half ends there, so
        // points at x = 2 lie in the box but in neither half.
        {"far end computed from the minimum",
         {-0.1f, 0, 0},
         {2, 1, 1},
         iSceneDepth,
         [](TreeInput& input)
         {
             for (uint32_t i = 0; i < 6; ++i)
                 input.Add(i, {2, 0.5f, 0.5f}, {2, 0.5f, 0.5f});
         },
         szBspSplitCheck},
        {"negative depth", {0, 0, 0}, {8, 2, 2}, -1, [](TreeInput&) {}, "iDepth>=0"},
    };
    for (const FailureCase& c : cases)
    {
        SCOPED_TRACE(c.szName);
        TreeInput input;
        c.addObjects(input);
        RenderBSPTree tree;
        std::vector<std::string> lsNoted;
        EXPECT_EQ(FailedCondition(
                      [&]
                      {
                          tree.Build(input.lsObjects, c.vMin, c.vMax, c.iDepth, uiSceneMaxObjects,
                                     RecordingNote(lsNoted));
                      }),
                  c.szCondition);
        const std::string szCondition = c.szCondition;
        EXPECT_EQ(lsNoted, szCondition == szBspSplitCheck ? std::vector<std::string>{szCondition}
                                                          : std::vector<std::string>{});
    }
}
